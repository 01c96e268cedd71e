#include "network/tic_model.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "network/network.h"

namespace corvane {

namespace {

// Returns (1 - d * w)^c as c factors multiplied in turn from 1.0, in float.
// Once a product no longer changes, no later factor changes it either.
float repeated_factor(float d, float w, std::uint32_t c) {
  float product = 1.0f;
  for (std::uint32_t i = 0; i < c; ++i) {
    const float next = product * (1.0f - d * w);
    // A factor of 0 makes the product 0 in the first round and ends the loop in the second,
    // however large c is; a d * w too small to move 1.0f ends it at once.
    if (next == product) break;
    product = next;
  }
  return product;
}

// Returns prod (1 - d * p[i]) over the c entries of one pair, multiplied in
// file order from 1.0, in float; for equal p, repeated_factor(d, p[0], c).
float factor_of_entries(float d, const float* p, std::uint32_t c) {
  bool equal = true;
  for (std::uint32_t i = 1; i < c && equal; ++i) equal = p[i] == p[0];
  if (equal) return repeated_factor(d, p[0], c);
  float product = 1.0f;
  for (std::uint32_t i = 0; i < c; ++i) product = product * (1.0f - d * p[i]);
  return product;
}

// Fills the T + 1 entries of del from those of act: the first success at t.
void fill_delay(const float* act, float* del, std::size_t steps) {
  float r = 1.0f;
  for (std::size_t t = 0; t < steps; ++t) {
    del[t] = act[t] * r;
    r = r * (1.0f - act[t]);
  }
}

}  // namespace

tICModel::Arrays tICModel::release() && {
  Arrays arrays{std::move(offsets_), std::move(targets_), std::move(activation_),
                std::move(delay_)};
  node_count_ = 0;
  return arrays;
}

std::vector<float> fading_table(int T, float alpha) {
  std::vector<float> d(static_cast<std::size_t>(T) + 1);
  d[0] = 1.0f;
  // The 64-bit counter can step past T even when T is the largest int, so the loop ends.
  for (std::int64_t t = 1; t <= T; ++t) {
    float exponent = alpha * static_cast<float>(-t);
    d[t] = static_cast<float>(std::exp(static_cast<double>(exponent)));
  }
  return d;
}

tICModel::tICModel(const EdgeList& entries, int weighting_model, bool undirected, float pp, int T,
                   float alpha, float quality_factor, const RunJobs& jobs)
    : tICModel(entries.edge_count, merge_entries(entries, undirected, jobs), weighting_model, pp,
               T, alpha, quality_factor, jobs) {}

tICModel::tICModel(std::int32_t edge_count, MergedEntries&& merged, int weighting_model, float pp,
                   int T, float alpha, float quality_factor, const RunJobs& jobs)
    : node_count_(merged.node_count),
      edge_count_(edge_count),
      T_(T),
      quality_factor_(quality_factor),
      alpha_(alpha),
      offsets_(std::move(merged.offsets)),
      targets_(std::move(merged.targets)) {
  const FlatVector<std::uint32_t> occurrences = std::move(merged.occurrences);
  const FlatVector<std::uint32_t> in_degree = std::move(merged.in_degree);
  const std::vector<float> d = fading_table(T, alpha);
  const std::size_t s = stride();
  activation_.resize(targets_.size() * s);
  delay_.resize(targets_.size() * s);
  const std::vector<std::int32_t> ranges = node_ranges(offsets_);
  if (weighting_model == WeightingModel::given) {
    const FlatVector<float> arc_probabilities = std::move(merged.arc_probabilities);
    const FlatVector<std::uint64_t> arc_offsets = std::move(merged.arc_offsets);
    run_jobs(jobs, ranges.size() - 1, [&](std::size_t r) {
      for (std::int32_t u = ranges[r]; u < ranges[r + 1]; ++u) {
        const float* p = arc_probabilities.data() + arc_offsets[u];
        for (std::uint64_t e = offsets_[u]; e < offsets_[u + 1]; ++e) {
          float* act = activation_.data() + e * s;
          for (std::size_t t = 0; t < s; ++t)
            act[t] = 1.0f - factor_of_entries(d[t], p, occurrences[e]);
          fill_delay(act, delay_.data() + e * s, s);
          p += occurrences[e];
        }
      }
    });
    return;
  }
  run_jobs(jobs, ranges.size() - 1, [&](std::size_t r) {
    for (std::uint64_t e = offsets_[ranges[r]]; e < offsets_[ranges[r + 1]]; ++e) {
      const float w = weighting_model == WeightingModel::IC
                          ? pp
                          : static_cast<float>(1.0 / static_cast<double>(in_degree[targets_[e]]));
      float* act = activation_.data() + e * s;
      for (std::size_t t = 0; t < s; ++t) act[t] = 1.0f - repeated_factor(d[t], w, occurrences[e]);
      fill_delay(act, delay_.data() + e * s, s);
    }
  });
}

std::int64_t tICModel::bytes_needed(std::int32_t nodes, std::int32_t entries, bool undirected,
                                    int T, int weighting_model) {
  // As for a Network: per node a record and the expansion's marks, per entry
  // its two ids as read, per arc at most three ints during the merge, of
  // which the model keeps the target, beside both profiles. Per model the
  // fading table, per worker the profile that expansion builds. Counted in
  // 128 bits, so that no header can overflow the estimate.
  const __int128 steps = static_cast<__int128>(T) + 1;
  const __int128 arcs = (undirected ? 2 : 1) * static_cast<__int128>(entries);
  const __int128 workers = std::max(1u, std::thread::hardware_concurrency());
  // Under given weighting, per entry also its probability as read, per node
  // the start of its arcs, per arc at most three ints more in the merge (its
  // place and probability) and its probability beside the profiles.
  const bool given = weighting_model == WeightingModel::given;
  const __int128 need = (given ? 104 : 96) * static_cast<__int128>(nodes) +
                        (given ? 12 : 8) * static_cast<__int128>(entries) +
                        ((given ? 24 : 12) + 8 * steps) * arcs + 4 * steps + 4 * steps * workers;
  const __int128 most = std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(need > most ? most : need);
}

std::optional<Failure> tICModel::header_check(std::int32_t nodes, std::int32_t entries,
                                              bool undirected, int T, std::int64_t memory_limit,
                                              int weighting_model) {
  const std::int64_t need = bytes_needed(nodes, entries, undirected, T, weighting_model);
  if (need > memory_limit &&
      bytes_needed(nodes, entries, undirected, 0, weighting_model) <= memory_limit)
    return header_over("with the time limit T = " + std::to_string(T) + ", the header's " +
                           std::to_string(nodes) + " nodes and " + std::to_string(entries) +
                           " edges need more than the memory limit of " +
                           std::to_string(memory_limit) + " bytes.",
                       memory_limit);
  return header_over_limit(nodes, entries, need, memory_limit);
}

Loaded<tICModel> tICModel::load(const std::string& network_path, int weighting_model,
                                bool undirected, float pp, int T, float alpha,
                                float quality_factor, std::int64_t memory_limit,
                                const RunJobs& jobs) {
  ReadOptions options;
  options.jobs = jobs;
  options.check = [&](std::int32_t n, std::int32_t m) {
    return header_check(n, m, undirected, T, memory_limit, weighting_model);
  };
  options.probabilities = weighting_model == WeightingModel::given;
  Loaded<EntryBlocks> read = read_entry_blocks(network_path, options);
  if (!read) return Loaded<tICModel>::failure_of(read);
  const std::int32_t m = read.value->edge_count;
  Loaded<tICModel> result;
  result.value.emplace(tICModel(m, merge_entries(std::move(*read.value), undirected, jobs),
                                weighting_model, pp, T, alpha, quality_factor, jobs));
  return result;
}

}  // namespace corvane
