/*
 * Computes the bound with one object per call that holds mu, the node weights W and the current
 * node set T. An iteration counts how often T meets the samples, derives a step from those counts,
 * moves mu and W, and chooses T again from the new weights. The parallel phases split samples by
 * whole 64-bit words and nodes by contiguous ranges, so that workers write to disjoint memory. The
 * order is fixed: step uses the hit counts that norm left behind, and norm counts for the T that
 * scaled_bound marked last.
 */
#include "influence/coverage_bound.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace corvane {

namespace {

constexpr int kPatience = 20;          // iterations without a new least UB before lambda halves
constexpr int kLeastLambdaShift = 11;  // lambda = 2^(1 - h) >= 2^-10
constexpr std::uint8_t kMany = 255;    // |r ∩ T| of at least this is counted again from r
constexpr std::int64_t kNormCap = std::int64_t{1} << 62;

std::int64_t add_capped(std::int64_t a, std::int64_t b) { return std::min(a + b, kNormCap); }

// State of one search, meant for a single run: start_from_misses writes only the nonzero mu and
// relies on the zeros set by the constructor for the rest.
class CoverageSearch {
 public:
  CoverageSearch(const CoverageSamples& samples, std::int64_t k,
                 const CoverageBoundOptions& options);
  CoverageBound run(std::span<const std::int32_t> start, std::int64_t target);

 private:
  void run_on(const std::function<void(unsigned)>& fn) const;
  std::pair<std::int64_t, std::int64_t> range(unsigned w) const;
  void mark(std::span<const std::int32_t> nodes);
  template <typename Fn>
  void for_marked(unsigned w, Fn&& fn) const;
  void count_hits(unsigned w);
  std::int64_t hits(std::int64_t r) const;
  std::int64_t norm();
  void start_from_misses();
  void step(std::int64_t t);
  void add_deltas();
  std::int64_t scaled_bound();
  void report(int iteration, std::int64_t bound) const;

  const CoverageSamples& samples_;
  const CoverageBoundOptions& options_;
  const std::int32_t n_;
  const std::int64_t theta_;
  const std::int64_t k_;
  const unsigned workers_;
  int shift_ = 30;
  std::int64_t one_ = 0;                          // 2^shift
  std::vector<std::uint32_t> mu_;                 // m_r
  std::vector<std::uint8_t> hits_;                // |r ∩ T|, at most kMany
  std::vector<std::uint64_t> below_;              // bit r: m_r < 2^s
  std::vector<std::uint64_t> hit_;                // bit r: |r ∩ T| > 0
  std::vector<std::int64_t> weight_;              // W_v
  std::vector<std::vector<std::int64_t>> delta_;  // per worker: the change of W_v
  std::vector<std::int64_t> free_delta_;          // per worker: the change of sum_r (2^s - m_r)
  std::vector<std::int64_t> norm_;                // per worker
  std::vector<std::int32_t> order_;               // the nodes, T first
  std::vector<std::int32_t> top_;                 // T
  std::vector<std::uint8_t> in_top_;
  std::int64_t free_ = 0;  // sum_r (2^s - m_r)
};

CoverageSearch::CoverageSearch(const CoverageSamples& samples, std::int64_t k,
                               const CoverageBoundOptions& options)
    : samples_(samples),
      options_(options),
      n_(samples.node_count()),
      theta_(samples.sample_count()),
      k_(std::min<std::int64_t>(k, samples.node_count())),
      workers_(options.pool ? options.pool->size() : 1),
      mu_(static_cast<std::size_t>(theta_), 0),
      hits_(static_cast<std::size_t>(theta_), 0),
      below_(static_cast<std::size_t>((theta_ + 63) / 64), 0),
      hit_(below_.size(), 0),
      weight_(static_cast<std::size_t>(n_), 0),
      delta_(workers_, std::vector<std::int64_t>(static_cast<std::size_t>(n_), 0)),
      free_delta_(workers_, 0),
      norm_(workers_, 0),
      order_(static_cast<std::size_t>(n_)),
      in_top_(static_cast<std::size_t>(n_), 0) {
  std::int64_t entries = theta_;
  for (int s = 0; s < samples.segment_count(); ++s)
    for (std::int32_t v = 0; v < n_; ++v)
      entries += static_cast<std::int64_t>(samples.holding(s, v).size());
  // bit_width gives entries < 2^width, so entries * 2^shift stays below 2^62 and run can double a
  // bound without overflow. Entries of 5 * 10^9 have width 33 and give shift 29; up to 2^32 - 1
  // entries the cap of 30 applies, with which m_r fits 32 bits.
  shift_ = std::min(30, 62 - static_cast<int>(std::bit_width(static_cast<std::uint64_t>(entries))));
  one_ = std::int64_t{1} << shift_;
  for (std::int32_t v = 0; v < n_; ++v) order_[static_cast<std::size_t>(v)] = v;
}

// Runs fn once per worker, or once as worker 0 on the calling thread. Callers read the workers'
// results as soon as it returns, so no fn may still be running then.
void CoverageSearch::run_on(const std::function<void(unsigned)>& fn) const {
  if (options_.pool && workers_ > 1)
    options_.pool->run(fn);
  else
    fn(0);
}

// Returns worker w's samples, whole words of the bit arrays.
std::pair<std::int64_t, std::int64_t> CoverageSearch::range(unsigned w) const {
  // Boundaries fall on multiples of 64, so no two workers set bits in the same word of below_ or
  // hit_. With theta = 200 there are 4 words, and 3 workers get [0, 64), [64, 128) and [128, 200).
  const auto words = static_cast<std::int64_t>(below_.size());
  return {std::min(theta_, words * w / workers_ * 64),
          std::min(theta_, words * (w + 1) / workers_ * 64)};
}

// Calls fn(r) for the samples r of worker w's range with m_r < 2^s or
// |r ∩ T| > 0, the only ones whose step the clamp may not cancel.
template <typename Fn>
void CoverageSearch::for_marked(unsigned w, Fn&& fn) const {
  const auto [first, last] = range(w);
  // bits is a copy of the word, so fn may change the below_ bit of the sample it visits without
  // disturbing the loop.
  for (std::int64_t word = first / 64; word * 64 < last; ++word)
    for (std::uint64_t bits = below_[word] | hit_[word]; bits != 0; bits &= bits - 1)
      fn(word * 64 + std::countr_zero(bits));
}

// Makes nodes the set T.
void CoverageSearch::mark(std::span<const std::int32_t> nodes) {
  // The old flags are cleared through top_ before it is overwritten, which costs the size of T and
  // not n.
  for (std::int32_t v : top_) in_top_[static_cast<std::size_t>(v)] = 0;
  top_.assign(nodes.begin(), nodes.end());
  for (std::int32_t v : top_) in_top_[static_cast<std::size_t>(v)] = 1;
}

// Counts |r ∩ T|, at most kMany, for the samples of worker w's range.
void CoverageSearch::count_hits(unsigned w) {
  const auto [first, last] = range(w);
  // hit_ still marks the samples with a nonzero count from the last T, so only those are reset and
  // not the whole range.
  for (std::int64_t word = first / 64; word * 64 < last; ++word) {
    for (std::uint64_t bits = hit_[word]; bits != 0; bits &= bits - 1)
      hits_[word * 64 + std::countr_zero(bits)] = 0;
    hit_[word] = 0;
  }
  for (std::int32_t v : top_) {
    for (int s = 0; s < samples_.segment_count(); ++s) {
      // The list ascends, so the binary search lands on the first sample of this worker's range
      // and the walk stops at its end; a count is thus written by one worker only.
      const auto list = samples_.holding(s, v);
      for (auto it = std::lower_bound(list.begin(), list.end(), static_cast<std::uint64_t>(first));
           it != list.end() && *it < static_cast<std::uint64_t>(last); ++it) {
        std::uint8_t& h = hits_[*it];
        if (h == 0) hit_[*it / 64] |= std::uint64_t{1} << (*it % 64);
        if (h < kMany) ++h;
      }
    }
  }
}

// Returns |r ∩ T|.
std::int64_t CoverageSearch::hits(std::int64_t r) const {
  const std::uint8_t h = hits_[static_cast<std::size_t>(r)];
  if (h < kMany) return h;
  // A saturated count is not exact, so the sample's nodes are looked up in in_top_, which must
  // still describe the T that was counted.
  std::int64_t count = 0;
  for (std::int32_t v : samples_.sample(r)) count += in_top_[static_cast<std::size_t>(v)];
  return count;
}

// Returns N for the current T, having counted |r ∩ T|.
std::int64_t CoverageSearch::norm() {
  run_on([&](unsigned w) {
    count_hits(w);
    std::int64_t sum = 0;
    for_marked(w, [&](std::int64_t r) {
      const std::int64_t g = hits(r) - 1;
      const std::uint32_t m = mu_[static_cast<std::size_t>(r)];
      // A sample met three times with m > 0 adds 4, a missed one with m < 2^s adds 1, and one met
      // exactly once adds nothing, as its g is 0.
      if ((g < 0 && m < one_) || (g > 0 && m > 0)) sum = add_capped(sum, g * g);
    });
    norm_[w] = sum;
  });
  std::int64_t total = 0;
  for (std::int64_t part : norm_) total = add_capped(total, part);
  return total;
}

// Sets m_r = 2^s for the samples that T misses, else 0, and W to match.
void CoverageSearch::start_from_misses() {
  run_on([&](unsigned w) {
    count_hits(w);
    const auto [first, last] = range(w);
    auto& delta = delta_[w];
    std::int64_t met = 0;
    // Every sample is visited here: below_ is still empty, so for_marked would pass over the
    // missed samples that need their m_r set.
    for (std::int64_t r = first; r < last; ++r) {
      if (hits_[static_cast<std::size_t>(r)] != 0) {
        ++met;
        below_[r / 64] |= std::uint64_t{1} << (r % 64);
        continue;
      }
      mu_[static_cast<std::size_t>(r)] = static_cast<std::uint32_t>(one_);
      for (std::int32_t v : samples_.sample(r)) delta[static_cast<std::size_t>(v)] += one_;
    }
    // A met sample keeps m_r = 0 and so contributes the full 2^s to the free sum; a missed one
    // contributes nothing.
    free_delta_[w] = met * one_;
  });
  add_deltas();
}

// Moves mu to clamp(mu - t g) with the g counted last.
void CoverageSearch::step(std::int64_t t) {
  run_on([&](unsigned w) {
    auto& delta = delta_[w];
    std::int64_t free_change = 0;
    for_marked(w, [&](std::int64_t r) {
      const std::int64_t g = hits(r) - 1;
      const std::int64_t m = mu_[static_cast<std::size_t>(r)];
      // The comparisons clamp before t is added or multiplied, so a large t cannot overflow. For g
      // > 0 the limit is m / g rounded up: with m = 10 and g = 3, t = 4 gives 0 and t = 3 gives 1.
      std::int64_t moved = m;
      if (g < 0)
        moved = t >= one_ - m ? one_ : m + t;
      else if (g > 0)
        moved = t >= (m + g - 1) / g ? 0 : m - t * g;
      if (moved == m) return;
      const std::int64_t change = moved - m;
      mu_[static_cast<std::size_t>(r)] = static_cast<std::uint32_t>(moved);
      const std::uint64_t bit = std::uint64_t{1} << (r % 64);
      if (moved < one_)
        below_[r / 64] |= bit;
      else
        below_[r / 64] &= ~bit;
      // The free sum holds 2^s - m_r, so it moves against m_r, while the weights of the sample's
      // nodes move with it.
      free_change -= change;
      for (std::int32_t v : samples_.sample(r)) delta[static_cast<std::size_t>(v)] += change;
    });
    free_delta_[w] = free_change;
  });
  add_deltas();
}

// Adds the workers' changes to W and to sum_r (2^s - m_r).
void CoverageSearch::add_deltas() {
  run_on([&](unsigned w) {
    // The split is by node here: a worker adds up all the workers' arrays over its own nodes and
    // zeroes them, so that the next step starts from no change.
    const std::int64_t first = std::int64_t{n_} * w / workers_;
    const std::int64_t last = std::int64_t{n_} * (w + 1) / workers_;
    for (auto& delta : delta_)
      for (std::int64_t v = first; v < last; ++v) {
        weight_[static_cast<std::size_t>(v)] += delta[static_cast<std::size_t>(v)];
        delta[static_cast<std::size_t>(v)] = 0;
      }
  });
  for (std::int64_t& part : free_delta_) {
    free_ += part;
    part = 0;
  }
}

// Chooses T for the current W and returns UB 2^s.
std::int64_t CoverageSearch::scaled_bound() {
  // k_ is at most n, so top may be the end; nth_element then does nothing and all nodes are taken.
  // Ties broken by id make the first k_ nodes a unique set, and their order among themselves does
  // not affect the sum.
  const auto top = order_.begin() + k_;
  std::nth_element(order_.begin(), top, order_.end(), [&](std::int32_t a, std::int32_t b) {
    const std::int64_t wa = weight_[static_cast<std::size_t>(a)];
    const std::int64_t wb = weight_[static_cast<std::size_t>(b)];
    return wa > wb || (wa == wb && a < b);
  });
  mark({order_.data(), static_cast<std::size_t>(k_)});
  std::int64_t bound = free_;
  for (auto it = order_.begin(); it != top; ++it) bound += weight_[static_cast<std::size_t>(*it)];
  return bound;
}

void CoverageSearch::report(int iteration, std::int64_t bound) const {
  // The callback sees mu_ itself through a span, and the next step overwrites it, so a callback
  // that wants to keep the values must copy them.
  if (options_.on_iteration) options_.on_iteration({iteration, shift_, mu_, bound});
}

CoverageBound CoverageSearch::run(std::span<const std::int32_t> start, std::int64_t target) {
  mark(start);
  start_from_misses();
  std::int64_t bound = scaled_bound();
  report(0, bound);
  // A step may raise the bound, so the least is kept apart from the current one, from which the
  // next step is computed.
  std::int64_t least = bound;
  CoverageBound out;
  out.start_count = bound >> shift_;
  const std::int64_t scaled_target = target * one_;
  int lambda_shift = 0, without_gain = 0;
  while (out.iterations < options_.iterations && (least >> shift_) > target &&
         !(options_.cancelled && options_.cancelled())) {
    const std::int64_t n = norm();
    if (n == 0) break;
    // The shift is applied to the doubled gap before the division: a scaled gap of 1000 with N =
    // 300 gives 2000 / 300 = 6, and after one halving 1000 / 300 = 3.
    const std::int64_t t =
        (2 * std::max<std::int64_t>(bound - scaled_target, 0) >> lambda_shift) / n;
    // Lambda never grows, so once the step rounds to 0 further iterations would leave mu and T as
    // they are.
    if (t == 0) break;
    step(t);
    bound = scaled_bound();
    report(++out.iterations, bound);
    if (bound < least) {
      least = bound;
      without_gain = 0;
    } else if (++without_gain == kPatience) {
      without_gain = 0;
      // A search that never gains ends after 12 * 20 = 240 iterations, so under the default of 200
      // the iteration count ends it first.
      if (++lambda_shift > kLeastLambdaShift) break;
    }
  }
  out.count = least >> shift_;
  return out;
}

}  // namespace

CoverageBound coverage_bound(const CoverageSamples& samples, std::int64_t k,
                             std::span<const std::int32_t> start, std::int64_t target,
                             const CoverageBoundOptions& options) {
  if (samples.sample_count() == 0 || samples.node_count() == 0 || k <= 0) return {};
  return CoverageSearch(samples, k, options).run(start, target);
}

std::int64_t coverage_bound_bytes(std::int64_t n, std::int64_t theta, unsigned workers) {
  // Mirrors the arrays of CoverageSearch and must change with them: 5 bytes a sample for mu_ and
  // hits_, two bit arrays, and per node weight_, one delta_ per worker, order_, top_ and in_top_.
  // For n = 1000, theta = 64000 and 4 workers that is 320000 + 16000 + 49000 = 385000.
  return theta * 5 + (theta + 63) / 64 * 16 +
         n * (8 + 8 * static_cast<std::int64_t>(workers) + 4 + 4 + 1);
}

}  // namespace corvane
