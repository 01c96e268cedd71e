// Lazy greedy seed selection.
//
// Each iteration takes the first record of the CandidateSet; a record not yet
// re-evaluated in this iteration gets its marginal gain with respect to the
// seeds chosen so far and goes back behind the records of equal value; a
// record that comes first again in the same iteration is the next seed.
//
// The gain of candidate v for one node u it reaches, with A and B from 1:
//   B *= 1 - p for every path of v to u that holds no seed;
//   for every seed s ascending and every path q of s to u (the time-constrained
//   pipeline skips q when it holds another seed): A *= 1 - q, and
//   B *= 1 - q when q does not pass v;
//   gain = (1 - B) - (1 - A), each side rounded to float.
// marginal_gain sums the gains over the reached nodes ascending, in float.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "influence/distribution.h"
#include "influence/records.h"
#include "influence/thread_pool.h"

namespace corvane {

// Returns the gain of rec for node u, reached through rec's group g, given the
// seeds S and their paths.
float target_gain(const NodeRecord& rec, const PathGroup& g, const SeedSet& S,
                  const SeedPaths& seed_paths, bool time_constrained);

// Returns the gain of rec with respect to S, summed over its reached nodes in
// ascending order; the gains of many nodes are computed on the pool's
// workers, the sum stays in order.
float marginal_gain(const NodeRecord& rec, const SeedSet& S, const SeedPaths& seed_paths,
                    bool time_constrained, ThreadPool* pool = nullptr);

struct SelectionOptions {
  bool time_constrained = false;
  ThreadPool* pool = nullptr;
  // Called once per chosen seed, with its index from 0 and its node.
  std::function<void(int index, std::int32_t node)> on_seed;
  // When set, the selection returns before its next gain computation.
  const std::atomic<bool>* cancel = nullptr;
};

// Chooses up to k seeds into S; returns how many were chosen, fewer than k
// when the CandidateSet runs empty.
int select_seeds(Records& records, CandidateSet& candidates, int k, SeedSet& S,
                 SeedPaths& seed_paths, const SelectionOptions& options);

}  // namespace corvane
