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

void SeedPaths::add_seed(const NodeRecord& seed) {
  if (!seed.out) return;
  for (const PathGroup& g : seed.out->groups) {
    std::vector<Entry>& list = in_[g.target];
    auto at = std::upper_bound(list.begin(), list.end(), seed.node,
                               [](std::int32_t s, const Entry& e) { return s < e.seed; });
    list.insert(at, Entry{seed.node, seed.out.get(), &g});
  }
}

}  // namespace corvane
