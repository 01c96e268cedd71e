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
#include "base/thread_pool.h"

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

// Per node that a seed reaches, the groups of paths that reach it from the
// seeds, ascending by seed; per seed, its path tree and the paths that hold
// another seed. A seed's paths are numbered depth first once (number), and
// SeedPaths keeps of them only their numbers and probabilities, so it holds
// no pointer into the records.
class SeedPaths {
 public:
  // A seed path as the gains read it: its depth-first number and probability.
  struct Arrival {
    std::uint32_t dfs;
    float probability;
  };
  // The group of one seed's paths to a node: the seed's paths
  // begin .. begin + count, whose arrivals are arrivals(entry)[0 .. count).
  struct Entry {
    std::int32_t ordinal;  // the seed's place in the order of choice, from 0
    std::uint32_t begin;
    std::uint32_t count;
  };
  // The paths of one seed numbered depth first, in its record's order: path
  // j's descendants, itself included, are the paths i with
  // arrivals[j].dfs <= arrivals[i].dfs < after[j].
  struct Numbered {
    std::int32_t node = -1;
    std::vector<Arrival> arrivals;
    std::vector<std::uint32_t> after;
    std::vector<PathGroup> groups;  // the record's groups
  };

  explicit SeedPaths(std::int32_t n);
  // Returns the paths of seed, which holds paths, numbered depth first on
  // the pool's workers.
  static Numbered number(const NodeRecord& seed, ThreadPool* pool = nullptr);
  // Adds the groups of the newly chosen seed to the nodes
  // they reach, on the pool's workers when one is given (each group reaches
  // another node), one worker numbering the seed's paths meanwhile. Without
  // through_others, through_other_seed stays empty for every seed.
  void add_seed(const NodeRecord& seed, ThreadPool* pool = nullptr, bool through_others = true);
  // Adds the newly chosen seed whose paths number numbered, as add_seed adds it.
  void add_numbered(Numbered&& seed, ThreadPool* pool = nullptr, bool through_others = true);
  // Adds the seeds of records, in the order given, as
  // add_seed adds each, numbering their paths on the pool's workers and
  // entering their groups by ranges of nodes.
  void add_seeds(const Records& records, const std::vector<std::int32_t>& seeds,
                 ThreadPool* pool = nullptr);
  // Returns the groups of the seeds' paths to u, ascending by seed.
  const std::vector<Entry>& in_groups(std::int32_t u) const {
    const std::uint32_t slot = slot_of(u);
    return slot == 0 ? none_ : lists_[slot - 1];
  }
  // Returns the arrivals of the paths of entry's group.
  const Arrival* arrivals(const Entry& e) const { return arrivals_[e.ordinal].data() + e.begin; }
  // Returns the numbers of the subtree of path j of the seed chosen
  // ordinal-th: [its number, the end of its descendants' numbers).
  IntervalSet::Interval subtree(std::int32_t ordinal, std::uint32_t j) const {
    return {arrivals_[ordinal][j].dfs, after_[ordinal][j]};
  }
  // Returns the number of seed paths that arrive at u.
  std::int64_t arriving(std::int32_t u) const;
  // Returns the node of the seed chosen ordinal-th.
  std::int32_t seed(std::int32_t ordinal) const { return seeds_[ordinal]; }
  // Returns the depth-first numbers of the seed's paths that hold another of
  // the seeds added so far (their subtrees: every path through such a seed).
  const IntervalSet& through_other_seed(std::int32_t ordinal) const { return others_[ordinal]; }
  std::size_t seed_count() const { return seeds_.size(); }

 private:
  // The nodes are indexed in pages of 2^page_bits, a page only once a seed
  // reaches one of its nodes.
  static constexpr unsigned page_bits = 10;
  static constexpr std::uint32_t page_mask = (std::uint32_t{1} << page_bits) - 1;

  // Returns 0 when u has no list of entries, else 1 + its place in lists_.
  std::uint32_t slot_of(std::int32_t u) const {
    const auto x = static_cast<std::uint32_t>(u);
    const std::uint32_t page = page_[x >> page_bits];
    return page == 0 ? 0 : slot_[((page - 1) << page_bits) | (x & page_mask)];
  }
  // Returns u's list of entries, made empty when u had none.
  std::vector<Entry>& list_of(std::int32_t u);
  // Makes a list for the target of every group of groups.
  void make_lists(const std::vector<PathGroup>& groups);
  // Adds the subtrees of ordinal's paths [begin, end) to the paths through another seed.
  void add_through(std::size_t ordinal, std::uint32_t begin, std::uint32_t end);
  // Returns the ordinal of a new seed at node whose groups are groups, with
  // a list for each group's target and, with through_others, the earlier
  // seeds' paths through it.
  std::size_t open_seed(std::int32_t node, const std::vector<PathGroup>& groups,
                        bool through_others);
  // Adds the entries of seed ordinal's groups whose targets lie in the
  // ranges part, part + parts, ... of 16 * parts equal ranges of nodes.
  void enter_part(std::size_t ordinal, const std::vector<PathGroup>& groups, std::int64_t part,
                  std::int64_t parts);
  // Keeps the numbers of seed ordinal and, with through_others, its paths
  // through the earlier seeds.
  void close_seed(std::size_t ordinal, Numbered&& numbered, const std::vector<PathGroup>& groups,
                  ThreadPool* pool, bool through_others);
  // Adds the entries of seed ordinal's groups whose targets lie in [lo, hi).
  void enter_range(std::size_t ordinal, const std::vector<PathGroup>& groups, std::int32_t lo,
                   std::int32_t hi);
  // Rebuilds the interval sets of the seeds whose paths through others changed.
  void settle(ThreadPool* pool);

  std::int32_t n_;
  std::vector<std::uint32_t> page_;  // per page: 0, or 1 + its place among the pages of slot_
  std::vector<std::uint32_t> slot_;  // per node of a page: 0, or 1 + its place in lists_
  std::vector<std::vector<Entry>> lists_;
  std::vector<Entry> none_;
  std::vector<std::int32_t> seeds_;             // by ordinal
  std::vector<std::vector<Arrival>> arrivals_;  // by ordinal, by path
  std::vector<std::vector<std::uint32_t>> after_;  // by ordinal, by path
  std::vector<std::vector<IntervalSet::Interval>> through_;  // by ordinal, not yet in others_
  std::vector<IntervalSet> others_;  // by ordinal
  std::vector<char> dirty_;          // by ordinal: through_ changed since others_ was built
};

// Returns seed in a compact form: per group its target and path count, per
// path its number, the size of its subtree and its probability, the whole
// numbers as variable-length integers.
std::vector<char> pack_numbered(const SeedPaths::Numbered& seed);
// Returns the seed that pack_numbered packed into bytes.
SeedPaths::Numbered unpack_numbered(const std::vector<char>& bytes);
// Returns the paths of the record that seed numbers, as the record held them:
// a path's parent is the path whose subtree most closely holds it.
RecordPaths record_paths_of(const SeedPaths::Numbered& seed);

}  // namespace corvane
