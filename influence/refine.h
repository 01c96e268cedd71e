// Refining a seed set on a collection of reverse samples: local search by
// swaps for a k-set of larger coverage.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/thread_pool.h"
#include "influence/certificate.h"
#include "influence/coverage_bound.h"

namespace corvane {

struct RefineOptions {
  ThreadPool* pool = nullptr;       // nullptr: the calling thread alone
  std::function<bool()> cancelled;  // polled between swaps; true returns the set reached so far
};

struct Refinement {
  std::vector<std::int32_t> seeds;  // at most k distinct nodes, ranked
  std::int64_t covered = 0;         // samples that seeds meet
  std::int64_t start_covered = 0;   // samples that the start set meets
  bool from_greedy = false;         // the start was greedy rather than given
  std::int64_t swaps = 0;           // swaps made
};

// Returns the refinement on samples of the better of given and greedy (the
// one meeting more samples, given among equals; each as its first k distinct
// nodes of 0..n-1): filled greedily to min(k, n) nodes (most newly met
// samples, the lowest id among equals), then improved by the best swap of a
// seed for a non-seed (the largest gain, then the lowest seed, then the
// lowest node) until none gains or options.cancelled says so, and ranked in
// greedy order on samples. The same on every number of workers.
Refinement refine_coverage(const CoverageSamples& samples, std::span<const std::int32_t> given,
                           std::span<const std::int32_t> greedy, std::int64_t k,
                           const RefineOptions& options);

// Returns the bytes that refine_coverage takes for n nodes, theta samples and
// workers workers.
std::int64_t refine_bytes(std::int64_t n, std::int64_t theta, unsigned workers);

// Makes the refined seeds of certificate, certified for seeds, the set of
// largest lower bound among the refined seeds, seeds themselves (each once,
// when they are at most k) and the greedy seeds, the refined ones first and
// seeds next among equals; a refined set that is the set of seeds takes their
// order. A set chosen on R1 meets more samples of R1 than it will of a fresh
// collection; the lower bounds, from R2, hold together by the union bound of
// certify, so the largest of them holds too. certify calls it on the
// certificate it returns.
void keep_best_refined(Certificate& certificate, std::span<const std::int32_t> seeds);

}  // namespace corvane
