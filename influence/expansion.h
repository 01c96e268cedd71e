// Influence path expansion, both variants side by side.
//
// For every node v in increasing order, expansion enumerates breadth-first the
// simple paths that start at v and whose extension probability stays strictly
// above the threshold, groups them by the node at which they end and sets
// v's value to the sum, in increasing node order, of 1 - prod(1 - p) over the
// paths of each reached node. The start path carries the quality factor.
//   IC:  extending p by the edge (u, w) gives q = p * p(u, w) * quality factor,
//        in double.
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

#include "influence/records.h"
#include "influence/thread_pool.h"
#include "network/network.h"
#include "network/tic_model.h"

namespace corvane {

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

// Returns the record of v with its paths and value.
NodeRecord& expand_node_paths(const Network& network, Records& records, std::int32_t v,
                              float threshold, float quality_factor);
NodeRecord& expand_node_paths(const tICModel& model, Records& records, std::int32_t v,
                              float threshold);

// One node's expansion as NodeExpander returns it.
struct ExpandedNode {
  float value = 0.0f;
  std::int64_t paths = 0;   // paths created, the start path included
  bool over_budget = false;  // gave up past its path limit; value and paths unknown
  std::unique_ptr<RecordPaths> out;
};

// One thread's expansion of single nodes, for a computation that enters the
// records itself (one spread over several processes). Net is Network,
// tICModel, or a worker's view of a PartitionedNetwork or PartitionedtICModel
// (network/partitioned_network.h); the scratch space is reused from node to
// node.
template <typename Net>
class NodeExpander {
 public:
  // Returns an expander of network's nodes with the threshold and (IC, IC-N)
  // the quality factor; the time-constrained models bring their own.
  NodeExpander(const Net& network, float threshold, float quality_factor);
  ~NodeExpander();
  // Returns v's value and path count, with its paths when keep(value) holds;
  // gives up past max_paths paths.
  ExpandedNode expand(std::int32_t v, std::int64_t max_paths,
                      const std::function<bool(float)>& keep);
  // Returns the working bytes of one path while a node is expanded.
  std::int64_t bytes_per_path() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace corvane
