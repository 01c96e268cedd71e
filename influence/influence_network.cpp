#include "influence/influence_network.h"

#include <algorithm>

#include "influence/distribution.h"

namespace corvane {

InfluenceNetwork build_influence_network(const Records& records, const SeedSet& S) {
  InfluenceNetwork W;
  SeedPaths seed_paths(static_cast<std::int32_t>(records.size()));
  std::vector<std::int32_t> U;
  for (std::int32_t s : S.ascending()) {
    const NodeRecord& rec = records[s];
    seed_paths.add_seed(rec);
    if (rec.out)
      for (const PathGroup& g : rec.out->groups) U.push_back(g.target);
  }
  std::sort(U.begin(), U.end());
  U.erase(std::unique(U.begin(), U.end()), U.end());
  W.node_influence.reserve(U.size());
  for (std::int32_t t : U) {
    const auto& arriving = seed_paths.in_groups(t);
    if (S.contains(t)) {
      for (const SeedPaths::Entry& e : arriving)
        if (e.seed == t) W.node_influence.emplace_back(t, e.paths->paths[e.group->begin].probability);
      continue;
    }
    float q = 1.0f;
    for (const SeedPaths::Entry& e : arriving) {
      const std::vector<InfluencePath>& paths = e.paths->paths;
      for (std::uint32_t j = e.group->begin; j < e.group->end; ++j) {
        bool other_seed = false;
        for (std::int32_t i = static_cast<std::int32_t>(j); i >= 0; i = paths[i].parent)
          if (paths[i].last != e.seed && S.contains(paths[i].last)) other_seed = true;
        if (other_seed) continue;
        q = (1.0f - paths[j].probability) * q;
        for (std::int32_t i = static_cast<std::int32_t>(j); paths[i].parent >= 0; i = paths[i].parent)
          W.next_node.emplace_back(paths[paths[i].parent].last, paths[i].last);
      }
    }
    W.node_influence.emplace_back(t, 1.0f - q);
  }
  std::sort(W.next_node.begin(), W.next_node.end());
  W.next_node.erase(std::unique(W.next_node.begin(), W.next_node.end()), W.next_node.end());
  return W;
}

}  // namespace corvane
