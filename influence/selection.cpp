#include "influence/selection.h"

#include <vector>

namespace corvane {

namespace {

bool holds_seed(const std::vector<InfluencePath>& paths, std::int32_t i, const SeedSet& S) {
  for (; i >= 0; i = paths[i].parent)
    if (S.contains(paths[i].last)) return true;
  return false;
}

}  // namespace

float target_gain(const NodeRecord& rec, const PathGroup& g, const SeedSet& S,
                  const SeedPaths& seed_paths, bool time_constrained) {
  const std::int32_t v = rec.node;
  float A = 1.0f;
  float B = 1.0f;
  const std::vector<InfluencePath>& own = rec.out->paths;
  for (std::uint32_t i = g.begin; i < g.end; ++i)
    if (!holds_seed(own, static_cast<std::int32_t>(i), S)) B = B * (1.0f - own[i].probability);
  for (const SeedPaths::Entry& e : seed_paths.in_groups(g.target)) {
    const std::vector<InfluencePath>& paths = e.paths->paths;
    for (std::uint32_t j = e.group->begin; j < e.group->end; ++j) {
      bool passes_v = false;
      bool other_seed = false;
      for (std::int32_t i = static_cast<std::int32_t>(j); i >= 0; i = paths[i].parent) {
        std::int32_t x = paths[i].last;
        if (x == v) passes_v = true;
        if (x != e.seed && S.contains(x)) other_seed = true;
      }
      if (time_constrained && other_seed) continue;
      float f = 1.0f - paths[j].probability;
      A = A * f;
      if (!passes_v) B = B * f;
    }
  }
  float reached_with_v = 1.0f - B;
  float reached = 1.0f - A;
  return reached_with_v - reached;
}

float marginal_gain(const NodeRecord& rec, const SeedSet& S, const SeedPaths& seed_paths,
                    bool time_constrained, ThreadPool* pool) {
  const std::vector<PathGroup>& groups = rec.out->groups;
  float total = 0.0f;
  constexpr std::size_t parallel_from = 4096;
  if (pool && pool->size() > 1 && groups.size() >= parallel_from) {
    std::vector<float> gains(groups.size());
    pool->parallel_for(0, static_cast<std::int64_t>(groups.size()), 256, [&](std::int64_t i) {
      gains[i] = target_gain(rec, groups[i], S, seed_paths, time_constrained);
    });
    for (float gain : gains) total = total + gain;
    return total;
  }
  for (const PathGroup& g : groups)
    total = total + target_gain(rec, g, S, seed_paths, time_constrained);
  return total;
}

int select_seeds(Records& records, CandidateSet& candidates, int k, SeedSet& S,
                 SeedPaths& seed_paths, const SelectionOptions& options) {
  std::vector<int> evaluated_in(records.size(), -1);  // the set F, one stamp per iteration
  for (int i = 0; i < k; ++i) {
    std::int32_t v;
    for (;;) {
      if (candidates.empty()) return i;
      v = candidates.take_first();
      if (evaluated_in[v] == i) break;
      NodeRecord& rec = records[v];
      rec.value = marginal_gain(rec, S, seed_paths, options.time_constrained, options.pool);
      candidates.insert(rec);
      evaluated_in[v] = i;
    }
    S.insert(v);
    seed_paths.add_seed(records[v]);
    if (options.on_seed) options.on_seed(i, v);
  }
  return k;
}

}  // namespace corvane
