// The result of a run: the nodes the seeds influence with their probability,
// and the edges of the paths that count.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "helpers.h"
#include "influence/distribution.h"
#include "influence/expansion.h"
#include "influence/influence_network.h"
#include "influence/selection.h"
#include "influence/thread_pool.h"
#include "network/network.h"

namespace corvane {
namespace {

using test::entries;
using test::give_paths;
using test::SeenPath;

using Influence = std::vector<std::pair<std::int32_t, float>>;
using Edges = std::vector<std::pair<std::int32_t, std::int32_t>>;

Records expanded(const Network& g, float quality_factor = 1.0f) {
  Records records = make_records(g.node_count());
  CandidateSet candidates;
  expand_all_paths(g, records, 0.005f, candidates, 1, 0.0f, quality_factor);
  distribute_paths(records, candidates);
  return records;
}

// Inserts in the order listed, so a test can hand over seeds out of node order.
SeedSet seeds(std::int32_t n, std::initializer_list<std::int32_t> nodes) {
  SeedSet S(n);
  for (std::int32_t s : nodes) S.insert(s);
  return S;
}

TEST(InfluenceNetwork, PathsThroughAnotherSeedDoNotCount) {
  // a = 0, b = 1, x = 2, y = 3 with edges a->x, x->b, b->y, a->y (pp 0.5): the
  // kept paths a->x, a->x->b, a->x->b->y, a->y and b->y.
  Network g(entries("4 4 0 2 2 1 1 3 0 3"), WeightingModel::IC, false, 0.5f);
  Records records = expanded(g);
  // Makes sure the three-edge path is really in the record, so that its absence from the result
  // below comes from the seed rule and not from the threshold. Counted, it would lift y from 0.75
  // to 1 - 0.5 * 0.5 * 0.875 = 0.78125.
  ASSERT_EQ(test::paths_to(records[0], 3),
            (std::vector<SeenPath>{{{0, 3}, 0.5f}, {{0, 2, 1, 3}, 0.125f}}));
  InfluenceNetwork W = build_influence_network(records, seeds(4, {0, 1}));
  // y: 1 - (1 - p(a->y)) (1 - p(b->y)); a->x->b->y is skipped.
  EXPECT_EQ(W.node_influence, (Influence{{0, 1.0f}, {1, 1.0f}, {2, 0.5f}, {3, 0.75f}}));
  EXPECT_EQ(W.next_node, (Edges{{0, 2}, {0, 3}, {1, 3}}));  // no (x, b)
}

TEST(InfluenceNetwork, TwoCountedPathsCombineAndEveryEdgeIsHeldOnce) {
  // s = 0, u = 1, v = 2, t = 3: s->u->t with 0.5 and s->v->t with 0.4.
  Records records = make_records(4);
  // The probabilities are set by hand and are not products along edges, so the expected values can
  // only come from what each path stores.
  give_paths(records[0], {{{0}, 1.0f},
                          {{0, 1}, 0.9f},
                          {{0, 2}, 0.8f},
                          {{0, 1, 3}, 0.5f},
                          {{0, 2, 3}, 0.4f}});
  InfluenceNetwork W = build_influence_network(records, seeds(4, {0}));
  // Repeats the product in float, one factor per path in stored order, because the comparison
  // below is exact: 0.5, then 0.5 * 0.6 = 0.3, which leaves 0.7 for t.
  float q = 1.0f;
  q = (1.0f - 0.5f) * q;
  q = (1.0f - 0.4f) * q;
  EXPECT_EQ(W.node_influence,
            (Influence{{0, 1.0f}, {1, 1.0f - (1.0f - 0.9f)}, {2, 1.0f - (1.0f - 0.8f)},
                       {3, 1.0f - q}}));
  EXPECT_FLOAT_EQ(W.node_influence[3].second, 0.7f);
  // Edge (0, 1) lies on both 0->1 and 0->1->3, yet appears once.
  EXPECT_EQ(W.next_node, (Edges{{0, 1}, {0, 2}, {1, 3}, {2, 3}}));
}

TEST(InfluenceNetwork, NodeReachedOnlyThroughAnotherSeedGetsZeroAndNoEdge) {
  // Seed 0 reaches 2 only by 0->1->2 through seed 1, and seed 1's own paths
  // stop at itself.
  Records records = make_records(3);
  give_paths(records[0], {{{0}, 1.0f}, {{0, 1}, 0.5f}, {{0, 1, 2}, 0.25f}});
  give_paths(records[1], {{{1}, 1.0f}});
  InfluenceNetwork W = build_influence_network(records, seeds(3, {0, 1}));
  // Node 2 stays listed although its only path is skipped: with no factor multiplied in, 1 - 1
  // gives 0.
  EXPECT_EQ(W.node_influence, (Influence{{0, 1.0f}, {1, 1.0f}, {2, 0.0f}}));
  EXPECT_TRUE(W.next_node.empty());
}

TEST(InfluenceNetwork, SeedsGetTheirStartPathsProbability) {
  Network g(entries("3 1 0 1"), WeightingModel::IC, false, 0.5f);
  Records records = expanded(g, 0.9f);
  InfluenceNetwork W = build_influence_network(records, seeds(3, {2}));
  // Nodes 0 and 1 are absent here, unlike a node whose paths are all skipped, because seed 2 has
  // no path to them.
  EXPECT_EQ(W.node_influence, (Influence{{2, 0.9f}}));
  EXPECT_TRUE(W.next_node.empty());

  // The path 0->1 ends in a seed, so it neither raises node 1 above its own 0.9 nor adds its edge.
  InfluenceNetwork both = build_influence_network(records, seeds(3, {0, 1}));
  EXPECT_EQ(both.node_influence, (Influence{{0, 0.9f}, {1, 0.9f}}));
  EXPECT_TRUE(both.next_node.empty());
}

TEST(InfluenceNetwork, EmptySeedSetGivesTwoEmptySets) {
  Network g(entries("3 2 0 1 1 2"), WeightingModel::IC, false, 0.5f);
  Records records = expanded(g);
  InfluenceNetwork W = build_influence_network(records, SeedSet(3));
  EXPECT_TRUE(W.node_influence.empty());
  EXPECT_TRUE(W.next_node.empty());
  // No records at all, on a node count of zero, must work too.
  InfluenceNetwork none = build_influence_network(Records(), SeedSet(0));
  EXPECT_TRUE(none.node_influence.empty());
}

TEST(InfluenceNetwork, PathOfMoreThanAThousandNodesGivesAllItsEdges) {
  // A directed chain of 1200 nodes, each with in-degree 1: every edge is certain.
  const int n = 1200;
  std::string tokens = std::to_string(n) + " " + std::to_string(n - 1);
  for (int u = 0; u + 1 < n; ++u) tokens += " " + std::to_string(u) + " " + std::to_string(u + 1);
  Network g(entries(tokens), WeightingModel::WC, false, 0.0f);
  Records records = make_records(n);
  // Only node 0 is expanded, since expanding every node would store 1200 * 1201 / 2 = 720600
  // paths. Each path has probability 1, so the 0.5 threshold cuts none.
  expand_node_paths(g, records, 0, 0.5f, 1.0f);
  InfluenceNetwork W = build_influence_network(records, seeds(n, {0}));
  // Sizes are asserted first because the loops below index up to them.
  ASSERT_EQ(W.node_influence.size(), static_cast<std::size_t>(n));
  ASSERT_EQ(W.next_node.size(), static_cast<std::size_t>(n - 1));
  for (int u = 0; u < n; ++u) EXPECT_EQ(W.node_influence[u], std::make_pair(u, 1.0f));
  for (int u = 0; u + 1 < n; ++u) EXPECT_EQ(W.next_node[u], std::make_pair(u, u + 1));
}

TEST(InfluenceNetwork, SetsAreOrderedByNodeWhateverTheSeedOrder) {
  // Seeds 3 and 0; 3 reaches 1, 0 reaches 2 and 1.
  Network g(entries("4 3 3 1 0 2 0 1"), WeightingModel::IC, false, 0.5f);
  Records records = expanded(g);
  InfluenceNetwork W = build_influence_network(records, seeds(4, {3, 0}));
  // Seeds take their place by node number instead of coming first. Node 1 combines one path from
  // each seed: 1 - 0.5 * 0.5 = 0.75.
  EXPECT_EQ(W.node_influence,
            (Influence{{0, 1.0f}, {1, 1.0f - (1.0f - 0.5f) * ((1.0f - 0.5f) * 1.0f)}, {2, 0.5f},
                       {3, 1.0f}}));
  EXPECT_EQ(W.next_node, (Edges{{0, 1}, {0, 2}, {3, 1}}));
}

TEST(InfluenceNetwork, SameResultOnAnyNumberOfWorkers) {
  const int n = 2000;
  std::string tokens = std::to_string(n) + " " + std::to_string(3 * n);
  for (int u = 0; u < n; ++u)
    for (int step : {1, 7, 31})
      tokens += " " + std::to_string(u) + " " + std::to_string((u * 13 + step) % n);
  Network g(entries(tokens), WeightingModel::WC, true, 0.0f);
  Records records = make_records(n);
  CandidateSet candidates;
  expand_all_paths(g, records, 0.005f, candidates, 12, 0.0f, 1.0f);
  distribute_paths(records, candidates);
  SeedSet S(n);
  SeedPaths seed_paths(n);
  ASSERT_EQ(select_seeds(records, candidates, 12, S, seed_paths, {}), 12);
  // Runs without a pool, as the reference for the pooled runs.
  InfluenceNetwork alone = build_influence_network(records, S);
  // Guards against a result so small that comparing worker counts would prove little.
  ASSERT_GT(alone.node_influence.size(), 100u);
  for (unsigned size : {2u, 5u, 16u}) {
    ThreadPool pool(size);
    InfluenceNetwork shared = build_influence_network(records, S, &pool);
    // Exact float equality: the factors of a node must be combined in the same order however the
    // work is divided, since float products depend on it.
    EXPECT_EQ(shared.node_influence, alone.node_influence) << size;
    EXPECT_EQ(shared.next_node, alone.next_node) << size;
  }
}

}  // namespace
}  // namespace corvane
