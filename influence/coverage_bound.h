// Upper bound on the best k-coverage of a collection of samples.
//
// For theta samples r (sets of nodes 0..n-1) and every mu in [0, 1]^theta,
//   UB(mu) = sum_r (1 - mu_r) + (sum of the k largest w_v),  w_v = sum_{r ∋ v} mu_r,
// is at least the coverage of every k-set T: with y_r = 1 when T meets r,
// else 0, y_r <= 1 and y_r <= |r ∩ T|, so y_r <= (1 - mu_r) + mu_r |r ∩ T|;
// summed over r, coverage(T) <= sum_r (1 - mu_r) + sum_{v in T} w_v <= UB(mu).
// (UB is the Lagrangian dual of the linear relaxation of maximum coverage.)
// A coverage is an integer, so floor(UB(mu)) bounds it too.
//
// The search, a projected subgradient descent on UB:
//   mu      from mu_r = 1 for the samples that the start set misses, else 0
//           (for the first i greedy picks S_i, UB is then L1(S_i) plus the k
//           largest marginal coverages with respect to S_i);
//   T       the k nodes of largest w_v, the lowest id among equals;
//   g_r     |r ∩ T| - 1, a subgradient of UB at mu;
//   N       the sum of g_r^2 over the samples whose step the clamp does not
//           cancel: g_r < 0 with mu_r < 1, or g_r > 0 with mu_r > 0;
//   t       lambda (UB(mu) - target) / N, the Polyak step towards target (the
//           greedy coverage, below the best, hence below every UB);
//   mu      clamp(mu - t g, 0, 1);
//   lambda  from 2, halved after 20 iterations without a new least UB;
// and the least UB found is kept. The search stops after the given number of
// iterations, when lambda would fall below 2^-10, when N or the step is 0,
// when floor(UB) reaches target, below which no bound can go, or when
// cancelled says so.
//
// Exactness: mu_r is held as the integer m_r = mu_r 2^s, with s at most 30
// and small enough that (theta + entries) 2^s < 2^62 (entries: the nodes of
// all samples), and UB 2^s = sum_r (2^s - m_r) + sum_{v in T} W_v with
// W_v = sum_{r ∋ v} m_r, all integer sums; the step is
// t 2^s = floor(floor(2 (UB 2^s - target 2^s) / 2^h) / N) for lambda = 2^(1-h),
// and N sums saturate at 2^62. Every figure, the trajectory and the bound are
// therefore the same however the work is split: each worker takes a
// contiguous range of samples, counts |r ∩ T| there from the index by node,
// visits only the samples with m_r < 2^s or |r ∩ T| > 0 (marked in bit
// arrays; the clamp cancels the others' steps), and moves the W of the nodes
// of its changed samples in its own array, the arrays being added afterwards.
// The bound is floor(UB 2^s / 2^s) of the mu kept, a true UB(mu).
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "base/thread_pool.h"

namespace corvane {

// The samples as the bound reads them: sample r's nodes (each once), and for
// every node the ids of the samples that hold it, ascending, in segments.
class CoverageSamples {
 public:
  virtual ~CoverageSamples() = default;
  virtual std::int32_t node_count() const = 0;
  virtual std::int64_t sample_count() const = 0;
  virtual std::span<const std::int32_t> sample(std::int64_t r) const = 0;
  virtual int segment_count() const = 0;
  virtual std::span<const std::uint32_t> holding(int segment, std::int32_t v) const = 0;
};

// One iteration as on_iteration sees it: mu_r = mu[r] / 2^shift.
struct CoverageBoundStep {
  int iteration = 0;  // 0: the start
  int shift = 0;
  std::span<const std::uint32_t> mu;
  std::int64_t scaled_bound = 0;  // UB(mu) 2^shift, exactly
};

struct CoverageBoundOptions {
  int iterations = 200;
  ThreadPool* pool = nullptr;                                  // nullptr: the calling thread alone
  std::function<void(const CoverageBoundStep&)> on_iteration;  // after every iteration
  std::function<bool()> cancelled;  // polled before every iteration; true ends the search
};

struct CoverageBound {
  std::int64_t count = 0;        // floor of the least UB found
  std::int64_t start_count = 0;  // floor of UB at the start
  int iterations = 0;            // made
};

// Returns the bound on the best k-coverage of samples, searched from the mu
// of start (nodes 0..n-1) towards target, which must not exceed the best
// k-coverage.
CoverageBound coverage_bound(const CoverageSamples& samples, std::int64_t k,
                             std::span<const std::int32_t> start, std::int64_t target,
                             const CoverageBoundOptions& options);

// Returns the bytes that coverage_bound takes for n nodes, theta samples and
// workers workers.
std::int64_t coverage_bound_bytes(std::int64_t n, std::int64_t theta, unsigned workers);

}  // namespace corvane
