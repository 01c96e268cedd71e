#include "influence/influence_network.h"

#include <algorithm>
#include <iterator>

#include "influence/distribution.h"

namespace corvane {

namespace {

using Edge = std::pair<std::int32_t, std::int32_t>;

// The influence of every node of U[first, last) and the edges of its counted
// paths; sum adds the paths' probabilities up (LT) instead of taking them as
// chances. Every prefix of a counted path ends at a node that is no seed (the
// path holds no other seed) and is a counted path there, so the edges of all
// counted paths are the last edges of the counted paths.
void build_range(const Records& records, const std::vector<std::int32_t>& U, std::size_t first,
                 std::size_t last, const SeedSet& S, const SeedPaths& seed_paths, bool sum,
                 std::vector<std::pair<std::int32_t, float>>& influence, std::vector<Edge>& edges) {
  std::vector<std::int32_t> before;  // the nodes before t on its counted paths
  for (std::size_t i = first; i < last; ++i) {
    const std::int32_t t = U[i];
    const auto& arriving = seed_paths.in_groups(t);
    if (S.contains(t)) {
      for (const SeedPaths::Entry& e : arriving)
        if (seed_paths.seed(e.ordinal) == t)
          influence.emplace_back(t, seed_paths.arrivals(e)[0].probability);
      continue;
    }
    float q = sum ? 0.0f : 1.0f;
    before.clear();
    for (const SeedPaths::Entry& e : arriving) {
      const std::vector<InfluencePath>& paths = records[seed_paths.seed(e.ordinal)].out->paths;
      const IntervalSet& others = seed_paths.through_other_seed(e.ordinal);
      const SeedPaths::Arrival* arrivals = seed_paths.arrivals(e);
      for (std::uint32_t j = 0; j < e.count; ++j) {
        if (others.contains(arrivals[j].dfs)) continue;
        q = sum ? q + arrivals[j].probability : (1.0f - arrivals[j].probability) * q;
        before.push_back(paths[paths[e.begin + j].parent].last);
      }
    }
    influence.emplace_back(t, sum ? q : 1.0f - q);
    std::sort(before.begin(), before.end());
    before.erase(std::unique(before.begin(), before.end()), before.end());
    for (std::int32_t a : before) edges.emplace_back(a, t);
  }
  std::sort(edges.begin(), edges.end());
}

}  // namespace

InfluenceNetwork build_influence_network(const Records& records, const SeedSet& S,
                                         ThreadPool* pool, PathRule rule) {
  InfluenceNetwork W;
  SeedPaths seed_paths(static_cast<std::int32_t>(records.size()));
  seed_paths.add_seeds(records, S.ascending(), pool);
  // U: every node that a seed reaches, ascending.
  std::vector<char> reached(records.size(), 0);
  for (std::int32_t s : S.ascending())
    if (records[s].out)
      for (const PathGroup& g : records[s].out->groups) reached[g.target] = 1;
  std::vector<std::int32_t> U;
  for (std::size_t u = 0; u < reached.size(); ++u)
    if (reached[u]) U.push_back(static_cast<std::int32_t>(u));

  const std::size_t ranges =
      pool && pool->size() > 1 && U.size() >= 1024 ? std::size_t{pool->size()} * 4 : 1;
  std::vector<std::vector<std::pair<std::int32_t, float>>> influence(ranges);
  std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> edges(ranges);
  auto range = [&](std::int64_t r) {
    std::size_t first = U.size() * static_cast<std::size_t>(r) / ranges;
    std::size_t last = U.size() * static_cast<std::size_t>(r + 1) / ranges;
    build_range(records, U, first, last, S, seed_paths, rule == PathRule::LT, influence[r],
                edges[r]);
  };
  if (ranges > 1)
    pool->parallel_for(0, static_cast<std::int64_t>(ranges), 1, range);
  else
    range(0);

  std::size_t nodes = 0;
  for (std::size_t r = 0; r < ranges; ++r) nodes += influence[r].size();
  W.node_influence.reserve(nodes);
  for (std::size_t r = 0; r < ranges; ++r)
    W.node_influence.insert(W.node_influence.end(), influence[r].begin(), influence[r].end());

  // Merge the ranges' sorted edge lists pairwise, in parallel rounds.
  for (std::size_t step = 1; step < ranges; step *= 2) {
    auto merge = [&](std::int64_t i) {
      std::size_t a = static_cast<std::size_t>(i) * 2 * step;
      std::size_t b = a + step;
      if (b >= ranges) return;
      std::vector<std::pair<std::int32_t, std::int32_t>> merged;
      merged.reserve(edges[a].size() + edges[b].size());
      std::set_union(edges[a].begin(), edges[a].end(), edges[b].begin(), edges[b].end(),
                     std::back_inserter(merged));
      edges[a] = std::move(merged);
      edges[b] = {};
    };
    pool->parallel_for(0, static_cast<std::int64_t>((ranges + 2 * step - 1) / (2 * step)), 1,
                       merge);
  }
  W.next_node = std::move(edges[0]);
  return W;
}

}  // namespace corvane
