#include "influence/selection.h"

#include <algorithm>
#include <vector>

namespace corvane {

namespace {

bool holds_seed(const std::vector<InfluencePath>& paths, std::int32_t i, const SeedSet& S) {
  for (; i >= 0; i = paths[i].parent)
    if (S.contains(paths[i].last)) return true;
  return false;
}

bool holds_other_seed(const std::vector<InfluencePath>& paths, std::int32_t i, std::int32_t seed,
                      const SeedSet& S) {
  for (; i >= 0; i = paths[i].parent)
    if (paths[i].last != seed && S.contains(paths[i].last)) return true;
  return false;
}

// What the gains of one candidate v need to know beyond v's own paths, found
// once per marginal gain: whether any path of v ends at a seed (else none of
// v's paths holds one); for each seed, the depth-first intervals of its paths
// that end at v, sorted (a seed path passes v exactly when it lies in one of
// them; they are disjoint, since no simple path ends at v twice); and which
// seeds reach another seed (else none of their paths holds one).
struct CandidateView {
  bool reaches_seed = false;
  std::vector<std::uint32_t> offsets;                            // by seed ordinal, into intervals
  std::vector<std::pair<std::uint32_t, std::uint32_t>> intervals;  // (first, after)
  std::vector<char> reaches_other_seed;                          // by seed ordinal

  // Returns true when the path numbered first in seed ordinal's tree passes v.
  bool passes(std::int32_t ordinal, std::uint32_t first) const {
    auto begin = intervals.begin() + offsets[ordinal];
    auto end = intervals.begin() + offsets[ordinal + 1];
    if (begin == end) return false;
    auto it = std::upper_bound(begin, end, first, [](std::uint32_t x, const auto& iv) {
      return x < iv.first;
    });
    if (it == begin) return false;
    --it;
    return first < it->second;
  }
};

CandidateView view_of(const NodeRecord& rec, const SeedSet& S, const SeedPaths& seed_paths) {
  CandidateView view;
  for (const PathGroup& g : rec.out->groups)
    if (S.contains(g.target)) {
      view.reaches_seed = true;
      break;
    }
  const std::size_t seeds = seed_paths.seed_count();
  std::vector<const SeedPaths::Entry*> through(seeds, nullptr);
  for (const SeedPaths::Entry& e : seed_paths.in_groups(rec.node)) through[e.ordinal] = &e;
  view.offsets.assign(seeds + 1, 0);
  for (std::size_t o = 0; o < seeds; ++o) {
    view.offsets[o] = static_cast<std::uint32_t>(view.intervals.size());
    if (!through[o]) continue;
    const SeedPaths::Tree& tree = seed_paths.tree(static_cast<std::int32_t>(o));
    std::size_t from = view.intervals.size();
    for (std::uint32_t r = through[o]->group->begin; r < through[o]->group->end; ++r)
      view.intervals.emplace_back(tree.first[r], tree.after[r]);
    std::sort(view.intervals.begin() + static_cast<std::ptrdiff_t>(from), view.intervals.end());
  }
  view.offsets[seeds] = static_cast<std::uint32_t>(view.intervals.size());
  view.reaches_other_seed.assign(seeds, 0);
  for (std::int32_t x : S.ascending())
    for (const SeedPaths::Entry& e : seed_paths.in_groups(x))
      if (e.seed != x) view.reaches_other_seed[e.ordinal] = 1;
  return view;
}

float gain_for(const NodeRecord& rec, const PathGroup& g, const SeedSet& S,
               const SeedPaths& seed_paths, bool time_constrained, const CandidateView& view) {
  float A = 1.0f;
  float B = 1.0f;
  const std::vector<InfluencePath>& own = rec.out->paths;
  for (std::uint32_t i = g.begin; i < g.end; ++i)
    if (!view.reaches_seed || !holds_seed(own, static_cast<std::int32_t>(i), S))
      B = B * (1.0f - own[i].probability);
  for (const SeedPaths::Entry& e : seed_paths.in_groups(g.target)) {
    const std::vector<InfluencePath>& paths = e.paths->paths;
    const SeedPaths::Tree& tree = seed_paths.tree(e.ordinal);
    const bool check_others = time_constrained && view.reaches_other_seed[e.ordinal];
    for (std::uint32_t j = e.group->begin; j < e.group->end; ++j) {
      if (check_others && holds_other_seed(paths, static_cast<std::int32_t>(j), e.seed, S))
        continue;
      float f = 1.0f - paths[j].probability;
      A = A * f;
      if (!view.passes(e.ordinal, tree.first[j])) B = B * f;
    }
  }
  float reached_with_v = 1.0f - B;
  float reached = 1.0f - A;
  return reached_with_v - reached;
}

}  // namespace

float target_gain(const NodeRecord& rec, const PathGroup& g, const SeedSet& S,
                  const SeedPaths& seed_paths, bool time_constrained) {
  return gain_for(rec, g, S, seed_paths, time_constrained, view_of(rec, S, seed_paths));
}

float marginal_gain(const NodeRecord& rec, const SeedSet& S, const SeedPaths& seed_paths,
                    bool time_constrained, ThreadPool* pool) {
  const std::vector<PathGroup>& groups = rec.out->groups;
  const CandidateView view = view_of(rec, S, seed_paths);
  float total = 0.0f;
  constexpr std::size_t parallel_from = 4096;
  if (pool && pool->size() > 1 && groups.size() >= parallel_from) {
    std::vector<float> gains(groups.size());
    pool->parallel_for(0, static_cast<std::int64_t>(groups.size()), 32, [&](std::int64_t i) {
      gains[i] = gain_for(rec, groups[i], S, seed_paths, time_constrained, view);
    });
    for (float gain : gains) total = total + gain;
    return total;
  }
  for (const PathGroup& g : groups)
    total = total + gain_for(rec, g, S, seed_paths, time_constrained, view);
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
      if (options.cancel && options.cancel->load()) return i;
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
