// The candidate set of a run whose nodes are expanded by several processes,
// each its own contiguous range, and the memory stop of that run.
//
// A single process enters the records in node order into the CandidateSet,
// which keeps, with a multiplier, the best L = floor(multiplier * k) records
// by (value descending, node ascending), and stops the run at the first node
// v whose working bytes exceed the budget less the bytes of the paths that
// the set holds before v.
//
// RangeFill is one process's set of its own range, filled in node order
// alike. The global set after node v is the best L records of the nodes up to
// v; each of them is among the best L of its own range's nodes up to v, so it
// is in its range's set at that point; a record that its range's set dropped,
// or never took, can never be in the global set again. Replaying in node
// order the entries of the records that the ranges' sets took therefore gives
// the single-process set after every node, and with it the bytes it holds:
// CandidateChain does that, range after range, and so stops the run at the
// node where a single process stops with the same budget. Without a
// multiplier every record is taken and the held bytes are a running sum; a
// range that passes the budget on its own bytes alone stops its expansion
// there, since the whole run stops there or before.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "influence/expansion.h"
#include "influence/records.h"

namespace corvane {

// What the chain needs of one node's expansion.
struct NodeFigure {
  std::int64_t paths = 0;   // paths created
  std::int64_t bytes = -1;  // bytes of its kept paths; -1: never in its range's set
  std::int64_t kept_paths = 0, kept_groups = 0;
  float value = 0.0f;
  bool over_budget = false;  // gave up past the run's path limit
};

class RangeFill {
 public:
  // Returns the empty set of a range for k and multiplier (0: none) under the
  // whole run's budget of paths of per_path working bytes each.
  RangeFill(int k, float multiplier, std::int64_t budget, std::int64_t per_path);

  // Returns the most paths a node may create before its expansion gives up.
  std::int64_t max_paths() const { return budget_ / per_path_; }
  // Returns false for a value that cannot enter the range's set (it is full
  // and its lowest value is not below it).
  bool keeps(float value) const { return !(value <= drop_at_); }
  // Returns false when the whole run stops at v or before; else enters v's
  // expansion e (its paths move to records[v]) and records v's figure.
  bool enter(Records& records, std::int32_t v, ExpandedNode& e);

  bool limited() const { return limited_; }
  double limit() const { return limit_; }
  std::int64_t budget() const { return budget_; }
  std::int64_t per_path() const { return per_path_; }
  // The figures of the nodes entered so far, in node order from the range's first.
  const std::vector<NodeFigure>& figures() const { return figures_; }
 private:
  bool limited_;
  double limit_;
  std::int64_t budget_, per_path_;
  CandidateSet set_;
  float drop_at_;
  std::int64_t held_ = 0;
  std::vector<NodeFigure> figures_;
};

// One record of the global set as the chain carries it.
struct ChainMember {
  float value;
  std::int32_t node;
  std::int64_t bytes, paths, groups;
};

class CandidateChain {
 public:
  // Returns the empty global set, with the parameters of fill.
  explicit CandidateChain(const RangeFill& fill);

  // Replays the figures of the nodes from first on, until
  // the budget stops the run.
  void take(std::int32_t first, const std::vector<NodeFigure>& figures);
  // Returns the chain as bytes for the next range's process, and reads them.
  std::vector<char> bytes() const;
  void read(const std::vector<char>& bytes);

  // Returns the node at which the budget stopped the run, or -1.
  std::int64_t stopped_at() const { return stopped_at_; }
  std::int64_t paths_created() const { return created_; }
  std::int64_t peak_bytes() const { return peak_; }
  // Returns the records of the global set in set order (with a multiplier).
  std::vector<ChainMember> members() const;

 private:
  struct Entry {
    float value;
    std::int64_t seq;
    ChainMember member;
    bool operator<(const Entry& o) const {
      if (value != o.value) return value > o.value;
      return seq < o.seq;
    }
  };
  bool limited_;
  double limit_;
  std::int64_t budget_, per_path_;
  std::set<Entry> set_;
  std::int64_t seq_ = 0;
  std::int64_t held_ = 0, peak_ = 0, created_ = 0, stopped_at_ = -1;
};

}  // namespace corvane
