// Small helpers for the influence tests: networks from token texts, the
// paths of a record as node sequences, records laid out by hand, and a
// watchdog for work spread over several workers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "influence/records.h"
#include "network/edge_list.h"
#include "network/network.h"
#include "tests/support/entries.h"
#include "tests/support/watchdog.h"

namespace corvane::test {

// Returns a network of n nodes with many overlapping paths: every node has
// entries to three others, read as undirected under WC weighting.
inline Network tangled(std::int32_t n) {
  std::string tokens = std::to_string(n) + " " + std::to_string(3 * n);
  for (std::int32_t u = 0; u < n; ++u)
    for (std::int32_t step : {1, 7, 31})
      tokens += " " + std::to_string(u) + " " + std::to_string((u * 13 + step) % n);
  return Network(testing::entries(tokens), WeightingModel::WC, true, 0.0f);
}


using Nodes = std::vector<std::int32_t>;

using testing::entries;

// Returns the node sequence of the path at index i of paths, from its start.
inline Nodes sequence(const std::vector<InfluencePath>& paths, std::int32_t i) {
  Nodes out;
  for (; i >= 0; i = paths[i].parent) out.push_back(paths[i].last);
  std::reverse(out.begin(), out.end());
  return out;
}

// A path as the tests see it: its nodes and its probability.
struct SeenPath {
  Nodes nodes;
  float probability;
  bool operator==(const SeenPath&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const SeenPath& p) {
  os << "{";
  for (std::size_t i = 0; i < p.nodes.size(); ++i) os << (i ? "->" : "") << p.nodes[i];
  return os << " : " << p.probability << "}";
}

// Returns the record's groups: target -> its paths in stored order, targets in stored order.
inline std::vector<std::pair<std::int32_t, std::vector<SeenPath>>> groups(const NodeRecord& rec) {
  std::vector<std::pair<std::int32_t, std::vector<SeenPath>>> out;
  if (!rec.out) return out;
  for (const PathGroup& g : rec.out->groups) {
    std::vector<SeenPath> paths;
    for (std::uint32_t i = g.begin; i < g.end; ++i)
      paths.push_back({sequence(rec.out->paths, static_cast<std::int32_t>(i)),
                       rec.out->paths[i].probability});
    out.emplace_back(g.target, std::move(paths));
  }
  return out;
}

// Returns the targets of the record's groups, in stored order.
inline Nodes reached(const NodeRecord& rec) {
  Nodes out;
  for (const auto& [target, paths] : groups(rec)) out.push_back(target);
  return out;
}

// Returns the paths of the record's group for target, empty when there is none.
inline std::vector<SeenPath> paths_to(const NodeRecord& rec, std::int32_t target) {
  for (auto& [t, paths] : groups(rec))
    if (t == target) return paths;
  return {};
}

// Returns the record's group for target; fails the test when there is none.
inline const PathGroup& group_for(const NodeRecord& rec, std::int32_t target) {
  for (const PathGroup& g : rec.out->groups)
    if (g.target == target) return g;
  ADD_FAILURE() << "node " << rec.node << " has no group for " << target;
  return rec.out->groups.front();
}

// Gives rec the paths listed in breadth-first order (each path's prefix
// listed before it, the start path first), laid out as expansion lays them
// out: group by group ascending by target, breadth-first within a group.
inline void give_paths(NodeRecord& rec, const std::vector<SeenPath>& bfs) {
  std::map<std::int32_t, std::vector<std::size_t>> by_target;
  for (std::size_t i = 0; i < bfs.size(); ++i) by_target[bfs[i].nodes.back()].push_back(i);
  std::vector<std::int32_t> index_of(bfs.size());
  auto out = std::make_unique<RecordPaths>();
  std::uint32_t next = 0;
  for (const auto& [target, members] : by_target) {
    out->groups.push_back(PathGroup{target, next, next + static_cast<std::uint32_t>(members.size())});
    for (std::size_t i : members) index_of[i] = static_cast<std::int32_t>(next++);
  }
  out->paths.resize(bfs.size());
  for (std::size_t i = 0; i < bfs.size(); ++i) {
    std::int32_t parent = -1;
    if (bfs[i].nodes.size() > 1) {
      Nodes prefix(bfs[i].nodes.begin(), bfs[i].nodes.end() - 1);
      for (std::size_t j = 0; j < i; ++j)
        if (bfs[j].nodes == prefix) parent = index_of[j];
      EXPECT_GE(parent, 0) << "prefix missing for " << bfs[i];
    }
    out->paths[index_of[i]] = InfluencePath{parent, bfs[i].nodes.back(), bfs[i].probability};
  }
  rec.out = std::move(out);
}

}  // namespace corvane::test
