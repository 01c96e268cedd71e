// Path distribution, and the view of the seeds' paths from the nodes they
// reach.
//
// Paths stay in the record of the node they start at. After expansion each
// candidate holds its paths group by group, groups ascending by target, so
// its groups already list the nodes it reaches in ascending order, itself
// included. distribute_paths, the phase between expansion and selection,
// moves nothing: it returns the spare capacity of every candidate's path and
// group arrays, candidates in CandidateSet order.
//
// Selection and the result need the paths that arrive at a node from each
// seed. SeedPaths builds that view one seed at a time, when the seed is
// chosen: per node, the seed's group for it, entries ascending by seed; and
// per seed, its path tree numbered depth first.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "influence/records.h"

namespace corvane {

// Returns nothing; trims the path arrays of every record in candidates (n,
// the node count, is not used). Records that are not candidates hold no
// paths after expansion.
void distribute_paths(Records& records, std::int32_t n, const CandidateSet& candidates);
// Returns nothing; trims the path arrays of rec, when it holds paths.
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
