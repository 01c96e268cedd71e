// Path distribution: after expansion every candidate holds the paths that
// start at it, grouped by target. Selection and the result need the other
// view, the paths that arrive at a node from each seed; SeedPaths keeps it for
// the seeds chosen so far, built from each seed's groups when it is chosen.
// distribute_paths completes the candidates for that: each candidate's
// reached nodes are the targets of its groups, ascending, itself included.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "influence/records.h"

namespace corvane {

// Hands the groups of every record in the CandidateSet to the nodes they
// reach; records that are not candidates hold no paths after expansion.
void distribute_paths(Records& records, std::int32_t n, const CandidateSet& candidates);
void distribute_node_paths(Records& records, NodeRecord& rec);

// Per node, the groups of paths that reach it from the seeds, ascending by seed.
class SeedPaths {
 public:
  struct Entry {
    std::int32_t seed;
    std::int32_t ordinal;      // the seed's place in the order of choice, from 0
    const RecordPaths* paths;  // the seed's paths
    const PathGroup* group;    // the seed's group for this node
  };
  // The path tree of one seed in depth-first order: path j's descendants,
  // itself included, are the paths i with first[j] <= first[i] < after[j].
  struct Tree {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> after;
  };
  explicit SeedPaths(std::int32_t n) : in_(static_cast<std::size_t>(n)) {}
  // Adds the groups of a newly chosen seed to the nodes they reach.
  void add_seed(const NodeRecord& seed);
  const std::vector<Entry>& in_groups(std::int32_t u) const { return in_[u]; }
  const Tree& tree(std::int32_t ordinal) const { return trees_[ordinal]; }
  std::size_t seed_count() const { return trees_.size(); }

 private:
  std::vector<std::vector<Entry>> in_;
  std::vector<Tree> trees_;
};

}  // namespace corvane
