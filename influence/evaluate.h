// Monte Carlo estimate of the spread of a seed list under a diffusion model.
//
// Each of R runs simulates one cascade from the seeds and counts its nodes;
// the estimate is the mean count with its standard error.
//   IC:    a node that became active at step s tries each out-neighbour that
//          is not yet active once, with the Network's merged probability; a
//          success makes the neighbour active at step s + 1.
//   IC-N:  IC, and every node gets a sign when it becomes active. A seed is
//          positive with probability q. A node reached in one step only by
//          positive activators draws once: positive with probability q. A
//          node reached in its step by at least one negative activator is
//          negative.
//   t-IC:  seeds are active at step -1 (before step 0). A node u active at
//          step s tries each out-neighbour at attempts t = 0..T, attempt t
//          succeeding with activation[t] independently, and the first success
//          at t offers the neighbour step s + 1 + t. A node is active at the
//          earliest step offered to it, and counts only when that step is at
//          most T - 1 (nodes offered only later never become active).
//   t-IC-N: t-IC, and only seeds draw a sign (positive with probability q,
//          the model's quality factor); a node takes the sign of the
//          activators that reach it at its step, negative when any of them is.
//   LT:    every node draws a threshold uniformly from (0, 1] (a 53-bit
//          fraction) when an active in-neighbour first reaches it; it becomes
//          active once the weights of its active in-neighbours, subtracted
//          from its threshold in double as they arrive, leave nothing above
//          0. Active nodes are taken in the order they became active.
// For the signed models the spread counts the positive nodes and the
// activated count counts all; for IC, t-IC and LT both count all active nodes.
//
// Run r draws from its own stream, seeded from (rng_seed, r) by splitmix64,
// and the counts are summed as integers, so the result does not depend on the
// number of workers or on which worker runs which run.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "base/thread_pool.h"
#include "network/edge_list.h"
#include "network/lt_network.h"
#include "network/network.h"
#include "network/partitioned_network.h"
#include "network/tic_model.h"

namespace corvane {

struct SpreadEstimate {
  double mean = 0;
  double standard_error = 0;  // sample standard deviation / sqrt(runs); 0 for one run
  std::int64_t runs = 0;
};

struct Evaluation {
  SpreadEstimate spread;     // positive nodes for the signed models, else active nodes
  SpreadEstimate activated;  // active nodes, whatever their sign
  bool signed_model = false;
};

struct EvaluationOptions {
  std::int64_t runs = 10000;
  std::uint64_t rng_seed = 1;
  ThreadPool* pool = nullptr;  // nullptr: the calling thread alone
  // Bytes the workers' cascade memory may take together (evaluation_bytes
  // each): fewer workers run when not all fit; when not even one does, the
  // estimate throws std::bad_alloc.
  std::int64_t memory_limit = std::numeric_limits<std::int64_t>::max();
  // When set, the workers stop claiming runs and the estimate is meaningless.
  const std::atomic<bool>* cancel = nullptr;
};

// Returns the bytes one worker's cascades may take on a network of n nodes:
// its marks, states and steps, and its lists of active nodes at their longest.
std::int64_t evaluation_bytes(std::int32_t n);

// Returns the estimate for seeds on network: IC when signs is false, IC-N
// with quality factor quality_factor when it is true. Every seed lies in
// 0..node_count - 1; a seed listed twice counts once.
Evaluation evaluate_spread(const Network& network, std::span<const std::int32_t> seeds,
                           bool signs, float quality_factor, const EvaluationOptions& options);

// Returns the estimate for seeds on model: t-IC when signs is false, t-IC-N
// with the model's quality factor when it is true.
Evaluation evaluate_spread(const tICModel& model, std::span<const std::int32_t> seeds,
                           bool signs, const EvaluationOptions& options);

// Returns the estimate for seeds on network under LT.
Evaluation evaluate_spread(const LTNetwork& network, std::span<const std::int32_t> seeds,
                           const EvaluationOptions& options);

// The nodes counted by one cascade: the positive ones and the active ones.
struct CascadeCounts {
  std::uint64_t positive = 0;
  std::uint64_t active = 0;
};

// Integer sums over runs of the counts and of their squares, from which the
// estimate follows exactly whatever the order of the runs.
struct CascadeSums {
  std::uint64_t positive = 0, positive_sq = 0, active = 0, active_sq = 0;
  void add(const CascadeCounts& c);
  void add(const CascadeSums& s);
};

// Returns the estimate of runs runs whose counts summed to sums (signs: the
// signed models).
Evaluation evaluation_of(const CascadeSums& sums, std::int64_t runs, bool signs);

// Returns the sums of the counts of the runs [first, last) of the estimate
// for seeds on the part of a network that this process holds, run r as run r
// of evaluate_spread; the rows the cascades miss are fetched in rounds
// (network/partitioned_network.h). The memory limit leaves room for at
// least one worker.
CascadeSums cascade_sums(const PartitionedNetwork& network, std::span<const std::int32_t> seeds,
                         bool signs, float quality_factor, const EvaluationOptions& options,
                         std::int64_t first, std::int64_t last, RowRounds& rounds);
CascadeSums cascade_sums(const PartitionedtICModel& model, std::span<const std::int32_t> seeds,
                         bool signs, const EvaluationOptions& options, std::int64_t first,
                         std::int64_t last, RowRounds& rounds);
CascadeSums cascade_sums(const PartitionedLTNetwork& network, std::span<const std::int32_t> seeds,
                         const EvaluationOptions& options, std::int64_t first, std::int64_t last,
                         RowRounds& rounds);

}  // namespace corvane
