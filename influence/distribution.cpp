#include "influence/distribution.h"

#include <algorithm>

namespace corvane {

void distribute_node_paths(Records&, NodeRecord& rec) {
  if (!rec.out) return;
  // Groups are laid out ascending by target, so they already list the
  // reached records in order; only spare capacity is returned.
  rec.out->paths.shrink_to_fit();
  rec.out->groups.shrink_to_fit();
}

void distribute_paths(Records& records, std::int32_t, const CandidateSet& candidates) {
  for (std::int32_t v : candidates.nodes()) distribute_node_paths(records, records[v]);
}

namespace {

// Numbers the paths of a record depth-first from its start path.
SeedPaths::Tree depth_first(const std::vector<InfluencePath>& paths) {
  const std::size_t n = paths.size();
  SeedPaths::Tree tree;
  tree.first.assign(n, 0);
  tree.after.assign(n, 0);
  // Children lists by counting sort on the parent.
  std::vector<std::uint32_t> start(n + 1, 0);
  std::uint32_t root = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (paths[i].parent < 0)
      root = static_cast<std::uint32_t>(i);
    else
      ++start[static_cast<std::size_t>(paths[i].parent) + 1];
  }
  for (std::size_t i = 0; i < n; ++i) start[i + 1] += start[i];
  std::vector<std::uint32_t> children(n > 0 ? n - 1 : 0);
  {
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < n; ++i)
      if (paths[i].parent >= 0) children[fill[paths[i].parent]++] = static_cast<std::uint32_t>(i);
  }
  if (n == 0) return tree;
  std::uint32_t counter = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;  // (path, next child)
  stack.push_back({root, start[root]});
  tree.first[root] = counter++;
  while (!stack.empty()) {
    auto& [path, next] = stack.back();
    if (next < start[path + 1]) {
      std::uint32_t child = children[next++];
      tree.first[child] = counter++;
      stack.push_back({child, start[child]});
    } else {
      tree.after[path] = counter;
      stack.pop_back();
    }
  }
  return tree;
}

}  // namespace

void SeedPaths::add_seed(const NodeRecord& seed) {
  if (!seed.out) return;
  const std::int32_t ordinal = static_cast<std::int32_t>(trees_.size());
  trees_.push_back(depth_first(seed.out->paths));
  for (const PathGroup& g : seed.out->groups) {
    std::vector<Entry>& list = in_[g.target];
    auto at = std::upper_bound(list.begin(), list.end(), seed.node,
                               [](std::int32_t s, const Entry& e) { return s < e.seed; });
    list.insert(at, Entry{seed.node, ordinal, seed.out.get(), &g});
  }
}

}  // namespace corvane
