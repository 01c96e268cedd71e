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

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "influence/records.h"
#include "influence/thread_pool.h"

namespace corvane {

// Trims the path arrays of every record in candidates. Records that are not
// candidates hold no paths after expansion.
void distribute_paths(Records& records, const CandidateSet& candidates);
// Trims the path arrays of rec, when it holds paths.
void distribute_node_paths(NodeRecord& rec);

// Depth-first numbers x, with the question whether x lies in a union of
// intervals [first, after): the intervals, merged where they nest or meet,
// are indexed by buckets of equal width, about two buckets per interval, so
// that a look-up searches only the few intervals of one bucket.
class IntervalSet {
 public:
  using Interval = std::pair<std::uint32_t, std::uint32_t>;  // [first, after)
  IntervalSet() = default;
  // Returns the set of the union of intervals, given in any order.
  explicit IntervalSet(std::vector<Interval> intervals);
  // Returns the union of this set and more.
  IntervalSet united(std::vector<Interval> more) const;
  bool empty() const { return bucket_.empty(); }
  // Returns true when x lies in one of the intervals.
  bool contains(std::uint32_t x) const {
    const std::uint32_t offset = x - lo_;  // wraps for x below lo_
    if (offset >= span_) return false;
    const std::uint32_t b = offset >> shift_;
    auto it = std::upper_bound(intervals_.begin() + bucket_[b],
                               intervals_.begin() + bucket_[b + 1], x,
                               [](std::uint32_t y, const Interval& iv) { return y < iv.second; });
    return it->first <= x;
  }

 private:
  std::vector<Interval> intervals_;  // disjoint, ascending, then one sentinel
  std::vector<std::uint32_t> bucket_;  // per bucket: the first interval ending after its start
  std::uint32_t lo_ = 0;
  std::uint32_t span_ = 0;
  unsigned shift_ = 0;
};

// Per node, the groups of paths that reach it from the seeds, ascending by
// seed; per seed, its path tree and the paths that hold another seed.
class SeedPaths {
 public:
  // A seed path as the gains read it: its depth-first number and probability.
  struct Arrival {
    std::uint32_t dfs;
    float probability;
  };
  struct Entry {
    std::int32_t seed;
    std::int32_t ordinal;      // the seed's place in the order of choice, from 0
    const RecordPaths* paths;  // the seed's paths
    const PathGroup* group;    // the seed's group for this node
    const Arrival* arrivals;   // the group's paths, arrivals[0 .. count)
    std::uint32_t count;
  };
  // The path tree of one seed in depth-first order: path j's descendants,
  // itself included, are the paths i with first[j] <= first[i] < after[j].
  struct Tree {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> after;
  };
  explicit SeedPaths(std::int32_t n)
      : in_(static_cast<std::size_t>(n)), arriving_(static_cast<std::size_t>(n), 0) {}
  // Adds the groups of the newly chosen seed to the nodes
  // they reach, on the pool's workers when one is given (each group reaches
  // another node). Without through_others, through_other_seed stays empty
  // for every seed.
  void add_seed(const NodeRecord& seed, ThreadPool* pool = nullptr, bool through_others = true);
  // Adds the seeds of records, in the order given, as
  // add_seed adds each, numbering their paths on the pool's workers and
  // entering their groups by ranges of nodes.
  void add_seeds(const Records& records, const std::vector<std::int32_t>& seeds,
                 ThreadPool* pool = nullptr);
  // Returns the groups of the seeds' paths to u, ascending by seed.
  const std::vector<Entry>& in_groups(std::int32_t u) const { return in_[u]; }
  // Returns the number of seed paths that arrive at u.
  std::int64_t arriving(std::int32_t u) const { return arriving_[u]; }
  // Returns the path tree of the seed chosen ordinal-th.
  const Tree& tree(std::int32_t ordinal) const { return trees_[ordinal]; }
  // Returns the depth-first numbers of the seed's paths that hold another of
  // the seeds added so far (their subtrees: every path through such a seed).
  const IntervalSet& through_other_seed(std::int32_t ordinal) const { return others_[ordinal]; }
  std::size_t seed_count() const { return trees_.size(); }

 private:
  // Adds the subtrees of ordinal's paths in group g to the paths through another seed.
  void add_through(std::size_t ordinal, const PathGroup& g);
  // Enters a seed whose paths are numbered by tree.
  void enter_seed(const NodeRecord& seed, Tree&& tree, ThreadPool* pool, bool through_others);
  // Rebuilds the interval sets of the seeds whose paths through others changed.
  void settle(ThreadPool* pool);

  std::vector<std::vector<Entry>> in_;
  std::vector<std::int64_t> arriving_;
  std::vector<Tree> trees_;
  std::vector<std::int32_t> seeds_;  // by ordinal
  std::vector<std::vector<Arrival>> arrivals_;  // by ordinal, by path
  std::vector<std::vector<IntervalSet::Interval>> through_;  // by ordinal, not yet in others_
  std::vector<IntervalSet> others_;  // by ordinal
  std::vector<char> dirty_;          // by ordinal: through_ changed since others_ was built
};

}  // namespace corvane
