// The candidate set of a run whose nodes are expanded by several processes,
// each its own contiguous range, and the memory stop of that run.
//
// A single process enters the records in node order into the CandidateSet,
// which keeps, with a multiplier, the best L = floor(multiplier * k) records
// by (value descending, node ascending), and stops the run at the first node
// v whose working bytes exceed the budget less the bytes of the paths that
// the set holds before v.
//
// Each process fills the set of its own range alike, logging every entry
// (CandidateFill with a FillLog, influence/expansion.h). The global set after
// node v is the best L records of the nodes up to v; each of them is among
// the best L of its own range's nodes up to v, so it is in its range's set at
// that point; a record that its range's set dropped, or never took, can never
// be in the global set again. Replaying in node order the entries of the
// records that the ranges' sets took therefore gives the single-process set
// after every node, and with it the bytes it holds: CandidateChain does that,
// range after range, and so stops the run at the node where a single process
// stops with the same budget. Without a multiplier every record is taken and
// the held bytes are a running sum; a range that passes the budget on its own
// bytes alone stops its expansion there, since the whole run stops there or
// before.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "influence/expansion.h"
#include "influence/records.h"

namespace corvane {

// One record of the global set as the chain carries it.
struct ChainMember {
  float value;
  std::int32_t node;
  std::int64_t bytes, paths, groups;
};

class CandidateChain {
 public:
  // Returns the empty global set of a run for k and multiplier (0: none)
  // under the budget of paths of per_path working bytes each.
  CandidateChain(int k, float multiplier, std::int64_t budget, std::int64_t per_path);

  // Replays the figures of the nodes from first on, until the budget stops
  // the run.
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
  void insert(const ChainMember& member);

  bool limited_;
  double limit_;
  std::int64_t budget_, per_path_;
  CandidateSet set_;
  std::unordered_map<std::int32_t, ChainMember> members_;  // by node, the set's records
  std::int64_t held_ = 0, peak_ = 0, created_ = 0, stopped_at_ = -1;
};

}  // namespace corvane
