// Collections of samples small enough to hold as lists, as the coverage
// bound and the refinement read them, with the coverage of a node set and
// the best coverage of k nodes by trying every k-set.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "influence/coverage_bound.h"

namespace corvane::testing {

using Sets = std::vector<std::vector<std::int32_t>>;

// Samples held as lists, indexed by node in `segments` contiguous pieces.
class ListSamples final : public CoverageSamples {
 public:
  ListSamples(std::int32_t n, Sets sets, int segments) : n_(n), sets_(std::move(sets)) {
    const auto theta = static_cast<std::int64_t>(sets_.size());
    holding_.resize(static_cast<std::size_t>(segments), std::vector<std::vector<std::uint32_t>>(n));
    for (std::int64_t r = 0; r < theta; ++r)
      for (std::int32_t v : sets_[r])
        holding_[static_cast<std::size_t>(r * segments / theta)][v].push_back(
            static_cast<std::uint32_t>(r));
  }
  std::int32_t node_count() const override { return n_; }
  std::int64_t sample_count() const override { return static_cast<std::int64_t>(sets_.size()); }
  std::span<const std::int32_t> sample(std::int64_t r) const override { return sets_[r]; }
  int segment_count() const override { return static_cast<int>(holding_.size()); }
  std::span<const std::uint32_t> holding(int segment, std::int32_t v) const override {
    return holding_[segment][v];
  }
  const Sets& sets() const { return sets_; }

 private:
  std::int32_t n_;
  Sets sets_;
  std::vector<std::vector<std::vector<std::uint32_t>>> holding_;
};

// Returns the samples of sets that a chosen node meets.
inline std::int64_t coverage(const Sets& sets, const std::vector<bool>& chosen) {
  std::int64_t met = 0;
  for (const auto& r : sets)
    met += std::any_of(r.begin(), r.end(), [&](std::int32_t v) { return chosen[v]; });
  return met;
}

// Returns the samples of sets that one of seeds (nodes 0..n-1) meets.
inline std::int64_t coverage(const Sets& sets, const std::vector<std::int32_t>& seeds,
                             std::int32_t n) {
  std::vector<bool> chosen(n);
  for (std::int32_t v : seeds) chosen[v] = true;
  return coverage(sets, chosen);
}

// Returns the best coverage of k nodes, trying every k-set.
inline std::int64_t best_coverage(const ListSamples& s, int k) {
  const std::int32_t n = s.node_count();
  std::int64_t best = 0;
  for (std::uint32_t set = 0; set < (1u << n); ++set) {
    if (std::popcount(set) != std::min(k, n)) continue;
    std::vector<bool> chosen(n);
    for (std::int32_t v = 0; v < n; ++v) chosen[v] = set >> v & 1;
    best = std::max(best, coverage(s.sets(), chosen));
  }
  return best;
}

}  // namespace corvane::testing
