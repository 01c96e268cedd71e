// Influence path expansion, the variants side by side.
//
// For every node v in increasing order, expansion enumerates breadth-first the
// simple paths that start at v and whose extension probability stays strictly
// above the threshold, groups them by the node at which they end and sets
// v's value to the sum, in increasing node order, of 1 - prod(1 - p) over the
// paths of each reached node (LT: of the sum of p over them, each in float
// in the order recorded). The start path carries the quality factor.
//   IC:  extending p by the edge (u, w) gives q = p * p(u, w) * quality factor,
//        in double.
//   LT:  extending p by the arc (u, w) gives q = p * w(u, w), in double; the
//        start path has 1. Under LT's live-edge form (each node keeps at most
//        one in-arc, arc (u, w) with probability w(u, w)) the spread of v is
//        exactly the sum over all simple paths from v of their weights
//        (Goyal, Lu and Lakshmanan, SIMPATH, ICDM 2011), so v's value falls
//        short of it only by the paths that the threshold cuts.
//   t-IC: extending p (delay profile a of T entries) by an edge whose delay
//        profile is b gives the profile d[i] = sum_{j<i} a[j] * b[i-1-j],
//        summed in float from 0 in increasing j (a one-hop path takes the
//        edge's first T entries), and q = (sum of d in float from d[0]) *
//        the model's quality factor, in double; T is the model's.
// The expanded records enter the CandidateSet in node order; with a
// multiplier, the set keeps at most multiplier * k records and a record that
// drops out releases its paths at once.
//
// Nodes are expanded on all workers of the pool in batches, and the results
// enter the CandidateSet in node order on the calling thread, so the outcome
// does not depend on the number of workers. A record whose value cannot
// survive its insertion (the set is full and the value is not above its
// lowest) never keeps its paths.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "influence/records.h"
#include "base/thread_pool.h"
#include "network/lt_network.h"
#include "network/network.h"
#include "network/partitioned_network.h"
#include "network/tic_model.h"

namespace corvane {

// What one node's entry into the CandidateSet leaves for a set filled
// elsewhere to replay (mpi/candidate_chain.h).
struct NodeFigure {
  std::int64_t paths = 0;   // paths created
  std::int64_t bytes = -1;  // bytes of its kept paths; -1: never in the set
  std::int64_t kept_paths = 0, kept_groups = 0;
  float value = 0.0f;
  bool over_budget = false;  // gave up past the run's path limit
};

// The log of a CandidateFill: the working bytes of one path and the figure
// of every node entered, in node order.
struct FillLog {
  std::int64_t per_path = 0;
  std::vector<NodeFigure> figures;
};

struct ExpansionOptions {
  ThreadPool* pool = nullptr;  // nullptr: the calling thread alone
  // Called on the calling thread with the number of nodes expanded so far.
  std::function<void(std::int64_t done, std::int64_t total)> tick;
  // Expansion stops when the paths held by the records, counted in node
  // order, would need more bytes than this; each worker's working paths
  // stay within an even share of it.
  std::int64_t path_budget_bytes = std::numeric_limits<std::int64_t>::max();
  // Bytes that the workers' node-sized scratch arrays may take together
  // (scratch_bytes each): fewer workers expand when not all fit; none fits
  // stops the expansion before the first node.
  std::int64_t scratch_budget_bytes = std::numeric_limits<std::int64_t>::max();
  // Bytes of kept paths that expanded records may hold while they wait for
  // their turn to enter the CandidateSet.
  std::int64_t waiting_budget_bytes = std::numeric_limits<std::int64_t>::max();
  // When set, no node is claimed any more and the expansion returns early.
  const std::atomic<bool>* cancel = nullptr;
  // For the part of a network that one process of several holds: the rounds
  // that fetch the rows its nodes miss, and the log of its CandidateFill.
  // With a log and a multiplier, only the replay of every part's log knows
  // the run's set, so the part's own set stops no expansion.
  RowRounds* rounds = nullptr;
  FillLog* log = nullptr;
};

struct ExpansionStats {
  std::int64_t paths_created = 0;    // every path of every node, start paths included
  std::int64_t paths_held = 0;       // paths held by the candidates at the end
  std::int64_t peak_held_bytes = 0;  // most bytes of paths held at once, counted in node order
  bool over_budget = false;          // the budget stopped the expansion
  std::int32_t stopped_at = -1;      // the node at which it stopped; -1: before the first
  unsigned workers = 0;              // the workers that expanded
};

// Returns the bytes of one worker's node-sized scratch arrays for a network
// of n nodes.
std::int64_t scratch_bytes(std::int32_t n);

// Returns the bytes that a record's paths take.
std::int64_t path_bytes(const RecordPaths& paths);

ExpansionStats expand_all_paths(const Network& network, Records& records, float threshold,
                                CandidateSet& candidates, int k, float multiplier,
                                float quality_factor, const ExpansionOptions& options = {});
ExpansionStats expand_all_paths(const tICModel& model, Records& records, float threshold,
                                CandidateSet& candidates, int k, float multiplier,
                                const ExpansionOptions& options = {});
// Expand the nodes that the part owns, in rounds (options.rounds) between
// which the rows they missed are fetched; candidates is the part's own set.
ExpansionStats expand_all_paths(const PartitionedNetwork& network, Records& records,
                                float threshold, CandidateSet& candidates, int k, float multiplier,
                                float quality_factor, const ExpansionOptions& options);
ExpansionStats expand_all_paths(const PartitionedtICModel& model, Records& records,
                                float threshold, CandidateSet& candidates, int k, float multiplier,
                                const ExpansionOptions& options);
ExpansionStats expand_all_paths(const LTNetwork& network, Records& records, float threshold,
                                CandidateSet& candidates, int k, float multiplier,
                                const ExpansionOptions& options = {});
ExpansionStats expand_all_paths(const PartitionedLTNetwork& network, Records& records,
                                float threshold, CandidateSet& candidates, int k, float multiplier,
                                const ExpansionOptions& options);

// Returns the record of v with its paths and value.
NodeRecord& expand_node_paths(const Network& network, Records& records, std::int32_t v,
                              float threshold, float quality_factor);
NodeRecord& expand_node_paths(const tICModel& model, Records& records, std::int32_t v,
                              float threshold);
NodeRecord& expand_node_paths(const LTNetwork& network, Records& records, std::int32_t v,
                              float threshold);

}  // namespace corvane
