// Influence path expansion: the simple paths above the threshold, grouped by
// the node they end at, the expected spread, and the candidate limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <cstdint>
#include <memory>
#include <vector>

#include "helpers.h"
#include "influence/expansion.h"
#include "base/thread_pool.h"
#include "network/network.h"
#include "network/tic_model.h"

namespace corvane {
namespace {

using test::tangled;

using test::entries;
using test::finishes_or_fails;
using test::groups;
using test::Nodes;
using test::paths_to;
using test::reached;
using test::SeenPath;

// The tokens give the node count, the entry count and then one pair per entry: 3 2 0 1 1 2 is
// three nodes with the edges 0 -> 1 and 1 -> 2. An entry has chance pp, and repeated entries merge
// into one edge, so 0 2 listed twice at 0.5 gives 1 - 0.5 * 0.5 = 0.75.
Network uniform(const std::string& tokens, float pp, bool undirected = false) {
  return Network(entries(tokens), WeightingModel::IC, undirected, pp);
}

// With the default quality factor of 1 a path's probability is the plain product of its edge
// probabilities, which is what the hand-computed values in most IC tests rely on.
NodeRecord& expand_ic(const Network& g, Records& records, std::int32_t v, float threshold,
                      float quality_factor = 1.0f) {
  return expand_node_paths(g, records, v, threshold, quality_factor);
}

// --- IC pipeline --------------------------------------------------------------

TEST(ICExpansion, NodeWithoutOutEdgesKeepsOnlyItsStartPath) {
  Network g = uniform("3 1 0 1", 0.5f);
  Records records = make_records(3);
  NodeRecord& rec = expand_ic(g, records, 2, 0.005f);
  EXPECT_EQ(rec.node, 2);
  EXPECT_EQ(rec.value, 1.0f);
  ASSERT_EQ(groups(rec).size(), 1u);
  EXPECT_EQ(paths_to(rec, 2), (std::vector<SeenPath>{{{2}, 1.0f}}));

  Records n_records = make_records(3);
  NodeRecord& damped = expand_ic(g, n_records, 2, 0.005f, 0.9f);
  // Written as the expansion sums it: start at 0 and add 1 - (1 - p) for each end node, in float.
  // Here the one term comes from the start path, whose probability is the quality factor 0.9 and
  // not 1.
  EXPECT_EQ(damped.value, 0.0f + (1.0f - (1.0f - 0.9f)));
  EXPECT_EQ(paths_to(damped, 2), (std::vector<SeenPath>{{{2}, 0.9f}}));
}

// All probabilities are powers of two, so the float results are exact and can be compared with
// EXPECT_EQ: 1 + 0.5 + 0.25 = 1.75.
TEST(ICExpansion, ChainGivesOneGroupPerReachedNodeAndTheirSpread) {
  Network g = uniform("3 2 0 1 1 2", 0.5f);
  Records records = make_records(3);
  NodeRecord& rec = expand_ic(g, records, 0, 0.005f);
  EXPECT_EQ(reached(rec), (Nodes{0, 1, 2}));
  EXPECT_EQ(paths_to(rec, 0), (std::vector<SeenPath>{{{0}, 1.0f}}));
  EXPECT_EQ(paths_to(rec, 1), (std::vector<SeenPath>{{{0, 1}, 0.5f}}));
  EXPECT_EQ(paths_to(rec, 2), (std::vector<SeenPath>{{{0, 1, 2}, 0.25f}}));
  EXPECT_EQ(rec.value, 1.75f);
}

struct ThresholdCase {
  float threshold;
  // The start path {0} is included: 1 means no extension was made, 2 adds 0 -> 1, and 3 adds 0 ->
  // 1 -> 2.
  std::size_t paths_from_0;  // on the chain 0 -> 1 -> 2 with pp 0.5
};

// gtest finds this overload by argument-dependent lookup and uses it to name the parameter in its
// output; without it the struct would be shown as raw bytes.
void PrintTo(const ThresholdCase& c, std::ostream* os) { *os << "threshold " << c.threshold; }

class ICExpansionThreshold : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(ICExpansionThreshold, ExtensionIsMadeOnlyWhenStrictlyAboveTheThreshold) {
  Network g = uniform("3 2 0 1 1 2", 0.5f);
  Records records = make_records(3);
  NodeRecord& rec = expand_ic(g, records, 0, GetParam().threshold);
  EXPECT_EQ(rec.out->paths.size(), GetParam().paths_from_0);
}

// nextafter gives the float just below 0.25 or 0.5, the largest threshold that still admits a path
// of that probability. The case 1.0 also shows that the start path is exempt from the test: its
// probability 1 is not above 1, yet it is kept.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, ICExpansionThreshold,
    ::testing::Values(ThresholdCase{std::nextafter(0.25f, 0.0f), 3},  // 0.25 made
                      ThresholdCase{0.25f, 2},                         // equal: 0.25 not made
                      ThresholdCase{std::nextafter(0.5f, 0.0f), 2},
                      ThresholdCase{0.5f, 1},  // equal: 0.5 not made
                      ThresholdCase{1.0f, 1}, ThresholdCase{-1.0f, 3}));

// With pp 1 every extension has probability exactly 1, which equals the threshold and so fails the
// strict comparison, however many edges a node has.
TEST(ICExpansion, ThresholdNotBelowAnyExtensionLeavesOnlyStartPaths) {
  Network g = uniform("4 5 0 1 1 2 2 3 3 0 0 2", 1.0f);
  Records records = make_records(4);
  for (std::int32_t v = 0; v < 4; ++v) {
    NodeRecord& rec = expand_ic(g, records, v, 1.0f);
    EXPECT_EQ(groups(rec).size(), 1u) << v;
    EXPECT_EQ(rec.value, 1.0f) << v;
  }
}

// Probability 0 is above -1, so the paths are made and listed, but each adds 1 - (1 - 0) = 0 to
// the value, which stays at the 1 of the start path.
TEST(ICExpansion, NegativeThresholdAdmitsPathsOfProbabilityZero) {
  Network g = uniform("3 2 0 1 1 2", 0.0f);
  Records records = make_records(3);
  NodeRecord& rec = expand_ic(g, records, 0, -1.0f);
  EXPECT_EQ(paths_to(rec, 2), (std::vector<SeenPath>{{{0, 1, 2}, 0.0f}}));
  EXPECT_EQ(rec.value, 1.0f);
}

// A threshold of -1 rules out no extension by its probability, so the expansion ends on a cycle
// just because a path may not enter a node it already contains.
TEST(ICExpansion, CycleNeverRevisitsANode) {
  Network g = uniform("3 3 0 1 1 2 2 0", 0.5f);
  Records records = make_records(3);
  NodeRecord& rec = expand_ic(g, records, 0, -1.0f);
  EXPECT_EQ(paths_to(rec, 0), (std::vector<SeenPath>{{{0}, 1.0f}}));  // no way back to 0
  EXPECT_EQ(paths_to(rec, 1), (std::vector<SeenPath>{{{0, 1}, 0.5f}}));
  EXPECT_EQ(paths_to(rec, 2), (std::vector<SeenPath>{{{0, 1, 2}, 0.25f}}));

  // One undirected entry gives edges both ways. From 0 the paths are {0} and {0, 1}; the step back
  // from 1 to 0 is refused.
  Network pair = uniform("2 1 0 1", 0.5f, true);
  Records pair_records = make_records(2);
  EXPECT_EQ(expand_ic(pair, pair_records, 0, -1.0f).out->paths.size(), 2u);
}

// The entry 0 3 stands last in the text, yet its path comes first in the group because it has one
// hop. The two-hop paths follow in the order in which their middle nodes 1 and 2 were reached.
TEST(ICExpansion, SeveralPathsToOneNodeShareAGroupInBreadthFirstOrder) {
  // 0->3 (0.5), 0->1->3 (0.5 * 0.5), 0->2->3 with 0->2 entered twice (0.75 * 0.5).
  Network g = uniform("4 6 0 1 1 3 0 2 0 2 2 3 0 3", 0.5f);
  Records records = make_records(4);
  NodeRecord& rec = expand_ic(g, records, 0, 0.005f);
  EXPECT_EQ(paths_to(rec, 3),
            (std::vector<SeenPath>{{{0, 3}, 0.5f}, {{0, 1, 3}, 0.25f}, {{0, 2, 3}, 0.375f}}));
  // Node 3 contributes 1 - (1 - 0.5)(1 - 0.25)(1 - 0.375) = 0.765625.
  EXPECT_EQ(rec.value, 1.0f + 0.5f + 0.75f + 0.765625f);
}

// The start path has 0.5, and each hop multiplies by the edge and once more by the factor, 0.5 *
// 0.5 = 0.25: 0.5, then 0.125, then 0.03125. The sum is 0.65625.
TEST(ICExpansion, QualityFactorDampsEveryHopAndTheStartPath) {
  Network g = uniform("3 2 0 1 1 2", 0.5f);
  Records records = make_records(3);
  NodeRecord& rec = expand_ic(g, records, 0, 0.005f, 0.5f);
  EXPECT_EQ(paths_to(rec, 0), (std::vector<SeenPath>{{{0}, 0.5f}}));
  EXPECT_EQ(paths_to(rec, 1), (std::vector<SeenPath>{{{0, 1}, 0.125f}}));
  EXPECT_EQ(paths_to(rec, 2), (std::vector<SeenPath>{{{0, 1, 2}, 0.03125f}}));
  EXPECT_EQ(rec.value, 0.65625f);
}

TEST(ICExpansion, ExtensionProbabilityIsComputedInDoubleAndThenRounded) {
  Network g = uniform("3 2 0 1 1 2", 0.3f);
  const float edge = g.probabilities(0)[0];
  const float qf = 0.9f;
  // The product is taken in double, from left to right, and rounded to float once per hop. The
  // next hop starts from the rounded float, not from the double, so merging both hops into one
  // double product could change the last bit.
  const float one_hop = static_cast<float>(static_cast<double>(qf) * edge * qf);
  const float two_hops = static_cast<float>(static_cast<double>(one_hop) * edge * qf);
  Records records = make_records(3);
  NodeRecord& rec = expand_ic(g, records, 0, 0.005f, qf);
  EXPECT_EQ(paths_to(rec, 1), (std::vector<SeenPath>{{{0, 1}, one_hop}}));
  EXPECT_EQ(paths_to(rec, 2), (std::vector<SeenPath>{{{0, 1, 2}, two_hops}}));
  // Float addition is not associative, so the terms are added one by one in the order in which the
  // nodes are reached: 0, 1, 2.
  float value = 0.0f;
  value = value + (1.0f - (1.0f - qf));
  value = value + (1.0f - (1.0f - one_hop));
  value = value + (1.0f - (1.0f - two_hops));
  EXPECT_EQ(rec.value, value);
}

TEST(ICExpansion, ThresholdTestIsMadeInDouble) {
  // With pp 0.3 the two-hop product in double lies just above its float, so a
  // threshold equal to that float still admits the path.
  Network g = uniform("3 2 0 1 1 2", 0.3f);
  const float edge = g.probabilities(0)[0];
  // The factor 1.0f stands in the place of the quality factor, so that the expression has the same
  // form as the expansion's own product.
  const double q = static_cast<double>(edge) * edge * 1.0f;
  const float threshold = static_cast<float>(q);
  // Guards the premise: if the float were rounded up or exact, the path would be refused in double
  // as well and the test would show nothing about the precision of the comparison.
  ASSERT_LT(static_cast<double>(threshold), q);
  Records records = make_records(3);
  NodeRecord& rec = expand_ic(g, records, 0, threshold);
  EXPECT_EQ(paths_to(rec, 2), (std::vector<SeenPath>{{{0, 1, 2}, threshold}}));
}

// --- the candidate limit ---------------------------------------------------------

// 25 nodes; 5, 10 and 15 each have one out-edge (value 1.5), the rest value 1.
Network twenty_five() { return uniform("25 3 5 6 10 11 15 16", 0.5f); }

// The path threshold 0.005 and the quality factor 1 are fixed here, so a test that compares with a
// node expanded alone must use the same two values. The limit is the floor of multiplier * k, and
// a multiplier of 0 means no limit. A null pool runs without workers.
std::vector<std::int32_t> run_expansion(const Network& g, Records& records, int k,
                                        float multiplier, ThreadPool* pool = nullptr) {
  CandidateSet candidates;
  ExpansionOptions options;
  options.pool = pool;
  expand_all_paths(g, records, 0.005f, candidates, k, multiplier, 1.0f, options);
  return candidates.nodes();
}

// Candidates come out by falling value, and by rising node id among equals: first the three nodes
// of value 1.5, then the other 22 of value 1.
TEST(CandidateLimit, MultiplierZeroKeepsEveryRecordInValueThenNodeOrder) {
  Network g = twenty_five();
  Records records = make_records(25);
  std::vector<std::int32_t> kept = run_expansion(g, records, 2, 0.0f);
  std::vector<std::int32_t> expected{5, 10, 15};
  for (std::int32_t v = 0; v < 25; ++v)
    if (v != 5 && v != 10 && v != 15) expected.push_back(v);
  EXPECT_EQ(kept, expected);
  for (const NodeRecord& rec : records) EXPECT_TRUE(rec.holds_paths()) << rec.node;
}

TEST(CandidateLimit, KeepsTheBestAndAmongTiesTheEarliestExpanded) {
  Network g = twenty_five();
  Records records = make_records(25);
  std::vector<std::int32_t> kept = run_expansion(g, records, 2, 5.0f);  // 5 x 2 = 10
  // The three records of value 1.5 leave seven of the ten places to those of value 1. These go to
  // the lowest ids, 0 to 4, 6 and 7, since 5 is already in.
  EXPECT_EQ(kept, (std::vector<std::int32_t>{5, 10, 15, 0, 1, 2, 3, 4, 6, 7}));
  for (const NodeRecord& rec : records) {
    bool candidate = std::find(kept.begin(), kept.end(), rec.node) != kept.end();
    EXPECT_EQ(rec.holds_paths(), candidate) << rec.node;
    // Releasing a record frees its paths but not its value, so the value must be right for all 25
    // nodes and not just for the ten candidates.
    EXPECT_EQ(rec.value, rec.node == 5 || rec.node == 10 || rec.node == 15 ? 1.5f : 1.0f)
        << "a released record keeps its value: " << rec.node;
  }
}

struct LimitCase {
  int k;
  float multiplier;
  // Without edges all ten values are 1, so ties decide alone and the kept nodes are the first ones
  // by id, as many as the limit allows.
  std::vector<std::int32_t> kept;  // of ten nodes without edges
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.multiplier << " x " << c.k; }

class CandidateLimitSize : public ::testing::TestWithParam<LimitCase> {};

TEST_P(CandidateLimitSize, EndsWithFloorOfMultiplierTimesKRecords) {
  Network g = uniform("10 0", 0.5f);
  Records records = make_records(10);
  EXPECT_EQ(run_expansion(g, records, GetParam().k, GetParam().multiplier), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, CandidateLimitSize,
    ::testing::Values(LimitCase{2, 2.5f, {0, 1, 2, 3, 4}},  // equality keeps the record
                      LimitCase{3, 1.5f, {0, 1, 2, 3}}, LimitCase{2, 0.4f, {}},  // below 1
                      LimitCase{0, 5.0f, {}},
                      LimitCase{1, 100.0f, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                      LimitCase{1, 0.0f, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                      // 0.7f x 10 is 6.99999988 in double (7 in float): six remain
                      LimitCase{10, 0.7f, {0, 1, 2, 3, 4, 5}}));

TEST(CandidateLimit, BelowOneEveryRecordIsReleasedRightAfterItsInsertion) {
  Network g = twenty_five();
  Records records = make_records(25);
  EXPECT_TRUE(run_expansion(g, records, 1, 0.5f).empty());
  for (const NodeRecord& rec : records) EXPECT_FALSE(rec.holds_paths()) << rec.node;
  // The value is computed before the paths are dropped, so node 5 still shows 1 + 0.5 although it
  // was never kept.
  EXPECT_EQ(records[5].value, 1.5f);
}

TEST(CandidateLimit, DroppedRecordMayBeTheOneJustInserted) {
  // Values in node order: 1, 1.5, 1; with room for two, node 2 ties the
  // lowest kept value and, inserted last, is the one that leaves.
  Network g = uniform("3 1 1 0", 0.5f);
  Records records = make_records(3);
  EXPECT_EQ(run_expansion(g, records, 1, 2.0f), (std::vector<std::int32_t>{1, 0}));
  EXPECT_FALSE(records[2].holds_paths());
}

TEST(CandidateLimit, OutcomeDoesNotDependOnTheNumberOfWorkers) {
  Network g = tangled(400);
  ThreadPool pool(4);
  // With k = 7 these multipliers keep all 400 records, 7 and 21, so the unlimited run and two
  // tight limits are compared.
  for (float multiplier : {0.0f, 1.0f, 3.0f}) {
    Records alone = make_records(400);
    Records shared = make_records(400);
    std::vector<std::int32_t> a = run_expansion(g, alone, 7, multiplier);
    std::vector<std::int32_t> b = run_expansion(g, shared, 7, multiplier, &pool);
    EXPECT_EQ(a, b) << multiplier;
    for (std::int32_t v = 0; v < 400; ++v) {
      EXPECT_EQ(alone[v].value, shared[v].value) << v;
      // Compared for released records too, so both runs must have dropped the same ones.
      EXPECT_EQ(groups(alone[v]), groups(shared[v])) << v;
    }
  }
}

TEST(CandidateLimit, LargerNetworkGivesTheSameCandidatesOnAnyNumberOfWorkers) {
  Network g = tangled(3000);
  std::vector<std::unique_ptr<ThreadPool>> pools;
  for (unsigned size : {2u, 7u, 16u}) pools.push_back(std::make_unique<ThreadPool>(size));
  finishes_or_fails("expansion on several workers", [&] {
    // With k = 9 the limits are 4 (4.5 cut off), 18 and 360.
    for (float multiplier : {0.5f, 2.0f, 40.0f}) {
      Records alone = make_records(3000);
      std::vector<std::int32_t> expected = run_expansion(g, alone, 9, multiplier);
      for (auto& pool : pools) {
        // New records for each pool, so that nothing left from an earlier run can make a
        // comparison pass.
        Records shared = make_records(3000);
        EXPECT_EQ(run_expansion(g, shared, 9, multiplier, pool.get()), expected)
            << multiplier << " on " << pool->size();
        for (std::int32_t v = 0; v < 3000; ++v) {
          // A failed ASSERT returns from the lambda, not from the test body, and so stops the
          // comparison at the first differing node instead of reporting up to 3000 of them.
          ASSERT_EQ(shared[v].value, alone[v].value) << v;
          ASSERT_EQ(shared[v].holds_paths(), alone[v].holds_paths()) << v;
        }
      }
    }
  });
}

TEST(CandidateLimit, ExpansionUnderAWideLimitAlwaysFinishesOnTwoWorkers) {
  // With 360 candidates allowed, most records wait with their paths for their
  // turn; the next node in line must still be expanded when many are waiting.
  Network g = tangled(3000);
  ThreadPool pool(2);
  finishes_or_fails("expansion with multiplier 40 x k 9 on two workers", [&] {
    // The order in which workers run differs from round to round, so one pass would prove little;
    // the pool is reused while the records start afresh.
    for (int round = 0; round < 40; ++round) {
      Records records = make_records(3000);
      EXPECT_EQ(run_expansion(g, records, 9, 40.0f, &pool).size(), 360u);
    }
  });
}

TEST(CandidateLimit, AllNodesExpandedTogetherMatchEachNodeExpandedAlone) {
  Network g = tangled(120);
  Records together = make_records(120);
  // Multiplier 0 leaves all 120 records with their paths, which the comparison of groups below
  // needs; under a limit the released ones would have none to compare.
  run_expansion(g, together, 3, 0.0f);
  Records single = make_records(120);
  for (std::int32_t v = 0; v < 120; ++v) {
    NodeRecord& rec = expand_ic(g, single, v, 0.005f);
    EXPECT_EQ(rec.value, together[v].value) << v;
    EXPECT_EQ(groups(rec), groups(together[v])) << v;
  }
}

TEST(CandidateLimit, TicksCountExpandedNodesUpToTheNodeCount) {
  Network g = tangled(300);
  Records records = make_records(300);
  CandidateSet candidates;
  ExpansionOptions options;
  std::int64_t last = 0;
  bool increasing = true;
  // Counts may be skipped: a tick must only report more than the one before, and the first more
  // than 0. The last one must reach the node count.
  options.tick = [&](std::int64_t done, std::int64_t total) {
    EXPECT_EQ(total, 300);
    increasing = increasing && done > last;
    last = done;
  };
  expand_all_paths(g, records, 0.005f, candidates, 5, 0.0f, 1.0f, options);
  EXPECT_TRUE(increasing);
  EXPECT_EQ(last, 300);
}

// --- time-constrained pipeline --------------------------------------------------------

tICModel tic(const std::string& tokens, int T, float alpha, float pp, float quality_factor = 1.0f) {
  // The helper takes T, alpha, pp, but the constructor wants pp, T, alpha. Numbers convert
  // silently between int and float, so a swapped argument would still compile.
  return tICModel(entries(tokens), WeightingModel::IC, false, pp, T, alpha, quality_factor);
}

TEST(tICExpansion, NodeWithoutOutEdgesKeepsItsStartPathWithTheModelsQualityFactor) {
  tICModel m = tic("2 1 0 1", 3, 1.0f, 0.5f, 0.9f);
  Records records = make_records(2);
  NodeRecord& rec = expand_node_paths(m, records, 1, 0.005f);
  EXPECT_EQ(paths_to(rec, 1), (std::vector<SeenPath>{{{1}, 0.9f}}));
  EXPECT_EQ(rec.value, 0.0f + (1.0f - (1.0f - 0.9f)));
}

TEST(tICExpansion, TimeLimitOneMakesOnlyOneHopPaths) {
  tICModel m = tic("3 2 0 1 1 2", 1, 0.0f, 0.5f);
  Records records = make_records(3);
  // The second hop arrives at step 1 at the earliest, beyond a limit of one step, so its path has
  // probability 0 and is not strictly above the threshold 0.
  NodeRecord& rec = expand_node_paths(m, records, 0, 0.0f);
  EXPECT_EQ(paths_to(rec, 1), (std::vector<SeenPath>{{{0, 1}, 0.5f}}));  // delay[0]
  EXPECT_TRUE(paths_to(rec, 2).empty());

  // Lowering the threshold below 0 lets the same two-hop path in, with its probability of 0.
  Records all = make_records(3);
  NodeRecord& negative = expand_node_paths(m, all, 0, -1.0f);
  EXPECT_EQ(paths_to(negative, 2), (std::vector<SeenPath>{{{0, 1, 2}, 0.0f}}));
}

// With no steps to count, even an edge of chance 1 yields a path of probability 0, so no extension
// passes the threshold 0 and each value is the start path's 1.
TEST(tICExpansion, TimeLimitZeroMakesOnlyStartPaths) {
  tICModel m = tic("3 3 0 1 1 2 2 0", 0, 0.0f, 1.0f);
  Records records = make_records(3);
  for (std::int32_t v = 0; v < 3; ++v) {
    NodeRecord& rec = expand_node_paths(m, records, v, 0.0f);
    EXPECT_EQ(groups(rec).size(), 1u) << v;
    EXPECT_EQ(rec.value, 1.0f) << v;
  }
}

TEST(tICExpansion, PathProfileArrivesOneStepAfterEachSuccess) {
  // alpha 0, pp 0.5, T 2: edge delay [0.5, 0.25, 0.125]; a one-hop path keeps
  // [0.5, 0.25] (sum 0.75), two hops give [0, 0.5 * 0.5] (sum 0.25).
  tICModel m = tic("3 2 0 1 1 2", 2, 0.0f, 0.5f);
  Records records = make_records(3);
  NodeRecord& rec = expand_node_paths(m, records, 0, 0.005f);
  EXPECT_EQ(paths_to(rec, 1), (std::vector<SeenPath>{{{0, 1}, 0.75f}}));
  EXPECT_EQ(paths_to(rec, 2), (std::vector<SeenPath>{{{0, 1, 2}, 0.25f}}));
  EXPECT_EQ(rec.value, 2.0f);
}

// Unlike in the IC pipeline, the factor does not build up with the hops: the undamped 1, 0.75 and
// 0.25 are each halved once.
TEST(tICExpansion, QualityFactorEntersOncePerPath) {
  tICModel m = tic("3 2 0 1 1 2", 2, 0.0f, 0.5f, 0.5f);
  Records records = make_records(3);
  NodeRecord& rec = expand_node_paths(m, records, 0, 0.005f);
  EXPECT_EQ(paths_to(rec, 0), (std::vector<SeenPath>{{{0}, 0.5f}}));
  EXPECT_EQ(paths_to(rec, 1), (std::vector<SeenPath>{{{0, 1}, 0.375f}}));
  EXPECT_EQ(paths_to(rec, 2), (std::vector<SeenPath>{{{0, 1, 2}, 0.125f}}));
}

TEST(tICExpansion, FadingPathFollowsTheConvolutionInFloat) {
  const int T = 3;
  tICModel m = tic("3 2 0 1 1 2", T, 1.0f, 0.6f, 0.8f);
  const float* a = m.delay(m.first_edge(0));
  const float* b = m.delay(m.first_edge(1));
  float one = 0.0f;
  for (int i = 0; i < T; ++i) one = one + a[i];
  float two = 0.0f;
  for (int i = 0; i < T; ++i) {
    // Chance of arriving at step i: the first edge succeeds at step j and the second i - 1 - j
    // steps into its own profile, the missing 1 being the step between them. For i = 0 the sum is
    // empty; for i = 2 it is a[0] * b[1] + a[1] * b[0].
    float r = 0.0f;
    for (int j = 0; j < i; ++j) r = r + a[j] * b[i - 1 - j];
    two = two + r;
  }
  // The steps are summed in float; the factor is then applied in double and the result rounded
  // once. Multiplying it into the profile earlier could round differently.
  const float qf = 0.8f;
  Records records = make_records(3);
  NodeRecord& rec = expand_node_paths(m, records, 0, 0.005f);
  EXPECT_EQ(paths_to(rec, 1),
            (std::vector<SeenPath>{{{0, 1}, static_cast<float>(static_cast<double>(one) * qf)}}));
  EXPECT_EQ(paths_to(rec, 2),
            (std::vector<SeenPath>{
                {{0, 1, 2}, static_cast<float>(static_cast<double>(two) * qf)}}));
}

TEST(tICExpansion, TwoPathsToOneNodeCombine) {
  // 0->2 directly and 0->1->2, alpha 0, pp 0.5, T 2: 0.75 and 0.25.
  tICModel m = tic("3 3 0 1 1 2 0 2", 2, 0.0f, 0.5f);
  Records records = make_records(3);
  NodeRecord& rec = expand_node_paths(m, records, 0, 0.005f);
  EXPECT_EQ(paths_to(rec, 2), (std::vector<SeenPath>{{{0, 2}, 0.75f}, {{0, 1, 2}, 0.25f}}));
  // Nodes 0 and 1 give 1 and 0.75. In the last term 0.25 and 0.75 are the chances that the paths
  // of probability 0.75 and 0.25 fail, so node 2 gives 1 - 0.1875 = 0.8125.
  EXPECT_EQ(rec.value, 1.0f + 0.75f + (1.0f - 0.25f * 0.75f));
}

TEST(tICExpansion, AllNodesUnderALimitMatchEachNodeAlone) {
  // The header must match the loops: 60 nodes with two entries each make 120. Node 0, for example,
  // gets entries to 1 and 11.
  std::string tokens = "60 120";
  for (int u = 0; u < 60; ++u)
    for (int step : {1, 11})
      tokens += " " + std::to_string(u) + " " + std::to_string((u * 7 + step) % 60);
  tICModel m(entries(tokens), WeightingModel::WC, true, 0.0f, 4, 0.5f, 0.9f);
  ThreadPool pool(3);
  Records together = make_records(60);
  CandidateSet candidates;
  ExpansionOptions options;
  options.pool = &pool;
  expand_all_paths(m, together, 0.005f, candidates, 4, 2.0f, options);
  EXPECT_EQ(candidates.size(), 8u);
  Records single = make_records(60);
  for (std::int32_t v = 0; v < 60; ++v) {
    NodeRecord& rec = expand_node_paths(m, single, v, 0.005f);
    EXPECT_EQ(rec.value, together[v].value) << v;
    // Only 2 x 4 = 8 records still have paths to compare; the values are checked for all 60.
    if (together[v].holds_paths()) {
      EXPECT_EQ(groups(rec), groups(together[v])) << v;
    }
  }
}

// --- profiles -----------------------------------------------------------------------

TEST(DelayProfile, StartsAsOnesAndNotIdentity) {
  // The argument is the number of entries itself: 4 gives four ones.
  DelayProfile p(4);
  EXPECT_EQ(p.length, 4);
  EXPECT_EQ(p.values, (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
  EXPECT_FALSE(p.identity);
}

}  // namespace
}  // namespace corvane
