// The working data of one run: a record per node, the paths that start at a
// node grouped by the node at which they end, the candidate set and the seeds.
//
// A path is stored as a parent link plus its last node and its probability,
// in the path array of the record it starts at; its node sequence is found by
// walking the parent links back to the start path (parent -1). The paths of
// a record are stored group by group, groups ascending by target, and within a
// group in breadth-first order, the order in which expansion recorded them.
// Records that drop out of the candidate set release their paths at once.
#pragma once

#include <cstdint>
#include <memory>
#include <algorithm>
#include <iterator>
#include <set>
#include <span>
#include <vector>

namespace corvane {

struct InfluencePath {
  std::int32_t parent;  // index in the same record's paths, -1 for the start path
  std::int32_t last;    // the node at which the path ends
  float probability;
};

// All kept paths from one source to one target: paths[begin, end) of the
// source's record.
struct PathGroup {
  std::int32_t target;
  std::uint32_t begin;
  std::uint32_t end;
};

// The paths that start at one node.
struct RecordPaths {
  std::vector<InfluencePath> paths;
  std::vector<PathGroup> groups;  // ascending by target: the reached nodes in order
};

struct NodeRecord {
  std::int32_t node;
  float value = 0.0f;
  std::unique_ptr<RecordPaths> out;  // present while the record holds its paths

  explicit NodeRecord(std::int32_t n) : node(n) {}
  // Frees the record's paths; node and value stay.
  void release_paths() { out.reset(); }
  bool holds_paths() const { return out != nullptr; }
};

// Records ordered by value, highest first; equal values in insertion order.
class CandidateSet {
 public:
  void insert(const NodeRecord& rec) { insert(rec.value, rec.node); }
  void insert(float value, std::int32_t node) { set_.insert({value, next_seq_++, node}); }
  // Removes and returns the node of the first record (highest value, earliest inserted).
  std::int32_t take_first() {
    auto it = set_.begin();
    std::int32_t node = it->node;
    set_.erase(it);
    return node;
  }
  // Removes and returns the node of the last record (lowest value, latest inserted).
  std::int32_t take_last() {
    auto it = std::prev(set_.end());
    std::int32_t node = it->node;
    set_.erase(it);
    return node;
  }
  // Returns the value of the last record; the set must not be empty.
  float last_value() const { return std::prev(set_.end())->value; }
  std::size_t size() const { return set_.size(); }
  bool empty() const { return set_.empty(); }
  // Calls visit(node) for the records in set order while it returns true.
  template <typename Visit>
  void visit_in_order(Visit&& visit) const {
    for (const Entry& e : set_)
      if (!visit(e.node)) return;
  }
  // Returns the nodes of the records in set order.
  std::vector<std::int32_t> nodes() const {
    std::vector<std::int32_t> out;
    out.reserve(set_.size());
    for (const Entry& e : set_) out.push_back(e.node);
    return out;
  }

 private:
  struct Entry {
    float value;
    std::uint64_t seq;
    std::int32_t node;
    bool operator<(const Entry& o) const {
      if (value != o.value) return value > o.value;
      return seq < o.seq;
    }
  };
  std::set<Entry> set_;
  std::uint64_t next_seq_ = 0;
};

// The seeds chosen so far, ascending, with a membership mark per node.
class SeedSet {
 public:
  explicit SeedSet(std::int32_t node_count = 0) : mark_(static_cast<std::size_t>(node_count), 0) {}
  void insert(std::int32_t node) {
    if (mark_[node]) return;
    mark_[node] = 1;
    seeds_.insert(std::upper_bound(seeds_.begin(), seeds_.end(), node), node);
  }
  bool contains(std::int32_t node) const { return mark_[node] != 0; }
  const std::vector<std::int32_t>& ascending() const { return seeds_; }
  std::size_t size() const { return seeds_.size(); }

 private:
  std::vector<std::int32_t> seeds_;
  std::vector<char> mark_;
};

// How a model's kept paths make up its spread, as selection's gains and the
// result's influences read them:
//   IC:  the paths to a node are independent chances, 1 - prod (1 - p), and
//        a seed's path through another seed counts for both (IC, IC-N);
//   tIC: the same chances, and a seed's path through another seed does not
//        count (t-IC, t-IC-N);
//   LT:  the weights of the paths to a node add up, and a seed's path through
//        another seed does not count.
enum class PathRule { IC, tIC, LT };

// The records of a run, indexed by node number: those of every node, or, for
// the process of several that owns the nodes [first, after), those of its own
// nodes and of the other nodes it holds records for (hold). A range-for
// visits the records held, ascending by node.
class Records {
 public:
  Records() = default;
  // Returns fresh records of the nodes [first, after) of a network of n nodes.
  Records(std::int32_t n, std::int32_t first, std::int32_t after);

  // Returns the record of node v, which must be held.
  NodeRecord& operator[](std::int32_t v) { return held_[at(v)]; }
  const NodeRecord& operator[](std::int32_t v) const { return held_[at(v)]; }
  // The nodes of the network, of which those held have records.
  std::size_t size() const { return static_cast<std::size_t>(n_); }
  bool holds(std::int32_t v) const;
  bool empty() const { return held_.empty(); }
  // Adds fresh records of the nodes (ascending) that are not held yet.
  void hold(std::span<const std::int32_t> nodes);

  std::vector<NodeRecord>::iterator begin() { return held_.begin(); }
  std::vector<NodeRecord>::iterator end() { return held_.end(); }
  std::vector<NodeRecord>::const_iterator begin() const { return held_.begin(); }
  std::vector<NodeRecord>::const_iterator end() const { return held_.end(); }

 private:
  // Returns the index in held_ of v's record.
  std::size_t at(std::int32_t v) const {
    if (static_cast<std::uint32_t>(v - first_) < static_cast<std::uint32_t>(after_ - first_))
      return own_at_ + static_cast<std::size_t>(v - first_);
    return static_cast<std::size_t>(
        std::lower_bound(held_.begin(), held_.end(), v,
                         [](const NodeRecord& r, std::int32_t u) { return r.node < u; }) -
        held_.begin());
  }

  std::int32_t n_ = 0, first_ = 0, after_ = 0;
  std::size_t own_at_ = 0;        // the index of first_'s record
  std::vector<NodeRecord> held_;  // ascending by node
};

// Returns n fresh records NodeRecord(0) .. NodeRecord(n - 1).
Records make_records(std::int32_t n);

}  // namespace corvane
