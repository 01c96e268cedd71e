// The network of the time-constrained models: per distinct pair, the
// activation and first-success profiles over the attempts 0..T.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "network/tic_model.h"
#include "tests/support/entries.h"
#include "tests/support/jobs.h"
#include "tests/support/random_network.h"
#include "tests/support/tic_edges.h"

namespace corvane {
namespace {

constexpr int kIC = WeightingModel::IC;
constexpr int kWC = WeightingModel::WC;

using testing::entries;
using testing::tic_edges;
using testing::tICEdgeValues;

// Returns the model of a directed network given as tokens.
tICModel directed(const std::string& tokens, int weighting, float pp, int T, float alpha,
                  float quality_factor = 1.0f) {
  // The tokens are read like a network file: node count, entry count, then one pair per entry, so
  // "2 1 0 1" is the single entry 0 -> 1 on two nodes.
  return tICModel(entries(tokens), weighting, false, pp, T, alpha, quality_factor);
}

// j is a place in u's ascending target list, not a target id. at() throws on a missing edge, so a
// test fails there instead of reading past the end.
tICEdgeValues edge(const tICModel& m, std::int32_t u, std::size_t j) {
  return tic_edges(m, u).at(j);
}

std::vector<std::int32_t> targets(const tICModel& m, std::int32_t u) {
  std::vector<std::int32_t> out;
  for (const tICEdgeValues& e : tic_edges(m, u)) out.push_back(e.target);
  return out;
}

TEST(FadingTable, StartsAtOneAndTakesExpOfTheFloatProduct) {
  std::vector<float> d = fading_table(4, 0.3f);
  ASSERT_EQ(d.size(), 5u);
  EXPECT_EQ(d[0], 1.0f);
  for (int t = 1; t <= 4; ++t) {
    // The product is rounded to float before exp widens it to double. Multiplying in double would
    // give other last bits, and the exact comparison would fail.
    const float product = 0.3f * static_cast<float>(-t);
    EXPECT_EQ(d[t], static_cast<float>(std::exp(static_cast<double>(product)))) << t;
  }
  // The table holds T + 1 values, so T 0 leaves just attempt 0, whose fade is 1 whatever alpha is.
  EXPECT_EQ(fading_table(0, 2.0f), (std::vector<float>{1.0f}));
  EXPECT_EQ(fading_table(3, 0.0f), (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
}

TEST(tICModel, TimeLimitZeroGivesOneEntryWithTheWholeChance) {
  // Two entries of chance 0.5 give 1 - 0.5 * 0.5 = 0.75. No attempt comes before attempt 0, so
  // both profiles hold the same number.
  tICEdgeValues e = edge(directed("2 2 0 1 0 1", kIC, 0.5f, 0, 1.0f), 0, 0);
  EXPECT_EQ(e.activation, (std::vector<float>{0.75f}));
  EXPECT_EQ(e.delay, (std::vector<float>{0.75f}));
}

TEST(tICModel, AlphaZeroGivesAGeometricFirstSuccessProfile) {
  // With alpha 0 each attempt keeps the chance 0.5, and delay halves each time: 0.5, 0.5 * 0.5,
  // 0.25 * 0.5 and so on. Powers of two are exact in float, so literals can be compared.
  tICEdgeValues e = edge(directed("2 1 0 1", kIC, 0.5f, 3, 0.0f), 0, 0);
  EXPECT_EQ(e.activation, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(e.delay, (std::vector<float>{0.5f, 0.25f, 0.125f, 0.0625f}));
}

TEST(tICModel, FadingProfilesFollowTheStepwiseFloatFormula) {
  // One entry, pp 0.6, alpha 0.5, T 3: activation[t] = 1 - 1 * (1 - d[t] * w),
  // delay[t] = activation[t] * r with r running over (1 - activation[s]).
  tICEdgeValues e = edge(directed("2 1 0 1", kIC, 0.6f, 3, 0.5f), 0, 0);
  std::vector<float> d = fading_table(3, 0.5f);
  // r is the chance that no attempt before t succeeded. It is updated after delay[t] is checked,
  // so delay[0] equals activation[0].
  float r = 1.0f;
  for (int t = 0; t <= 3; ++t) {
    // The factors of 1 and the double subtraction are kept as they are: 1 - (1 - x) in float can
    // differ from x in its last bits.
    const float activation = 1.0f - 1.0f * (1.0f - d[t] * 0.6f);
    EXPECT_EQ(e.activation[t], activation) << t;
    EXPECT_EQ(e.delay[t], activation * r) << t;
    r = r * (1.0f - activation);
  }
}

TEST(tICModel, UniformZeroGivesZeroProfiles) {
  tICModel m(entries("3 2 0 1 1 2"), kIC, true, 0.0f, 4, 1.0f, 1.0f);
  for (std::int32_t u = 0; u < 3; ++u) {
    for (const tICEdgeValues& e : tic_edges(m, u)) {
      for (float a : e.activation) EXPECT_EQ(a, 0.0f);
      for (float d : e.delay) EXPECT_EQ(d, 0.0f);
    }
  }
}

TEST(tICModel, UnderflowingFadeEndsTheProfiles) {
  // alpha 100: exp(-100) still is a (subnormal) float, exp(-200) is 0.
  std::vector<float> d = fading_table(3, 100.0f);
  EXPECT_GT(d[1], 0.0f);
  EXPECT_EQ(d[2], 0.0f);
  EXPECT_EQ(d[3], 0.0f);
  tICEdgeValues e = edge(directed("2 1 0 1", kIC, 0.5f, 3, 100.0f), 0, 0);
  EXPECT_EQ(e.activation[0], 0.5f);
  EXPECT_EQ(e.delay[0], 0.5f);
  // The loop starts at 2, the first attempt whose fade is exactly 0 and so makes both values
  // exactly 0.
  for (int t = 2; t <= 3; ++t) {
    EXPECT_EQ(e.activation[t], 0.0f) << t;
    EXPECT_EQ(e.delay[t], 0.0f) << t;
  }
}

TEST(tICModel, UndirectedSingleEntryUnderInDegreeWeightingIsCertainAtOnce) {
  // The pp of 0.5 must leave no trace here: the weight is 1 over the target's in-degree, and each
  // node gets one arc, from the other.
  tICModel m(entries("2 1 0 1"), kWC, true, 0.5f, 3, 1.0f, 1.0f);
  for (std::int32_t u = 0; u < 2; ++u) {
    ASSERT_EQ(tic_edges(m, u).size(), 1u);
    tICEdgeValues e = edge(m, u, 0);
    EXPECT_EQ(e.target, 1 - u);
    EXPECT_EQ(e.activation[0], 1.0f);  // in-degree 1: w = 1
    EXPECT_EQ(e.delay[0], 1.0f);
    // A certain success at attempt 0 leaves 1 - 1 = 0 for later first successes, even though
    // activation itself may stay above 0.
    for (int t = 1; t <= 3; ++t) EXPECT_EQ(e.delay[t], 0.0f) << t;
  }
}

TEST(tICModel, RepeatedPairTakesOneFactorPerOccurrence) {
  tICModel m = directed("2 2 0 1 0 1", kIC, 0.3f, 2, 0.7f);
  // Both entries merge into one edge, so the repeat shows in its chance and not in the edge count.
  ASSERT_EQ(tic_edges(m, 0).size(), 1u);
  std::vector<float> d = fading_table(2, 0.7f);
  tICEdgeValues e = edge(m, 0, 0);
  for (int t = 0; t <= 2; ++t) {
    const float once = 1.0f - d[t] * 0.3f;
    // The parentheses fix the order of the float products, starting from 1 and taking one factor
    // per occurrence, since another grouping may round differently.
    EXPECT_EQ(e.activation[t], 1.0f - (1.0f * once) * once) << t;
  }
}

TEST(tICModel, InDegreeWeightingRoundsTheChanceToFloat) {
  // Node 3 has in-degree 3: w = 1/3 rounded to float, then 1 - (1 - w).
  tICModel m = directed("4 3 0 3 1 3 2 3", kWC, 0.5f, 0, 1.0f);
  // The division is done in double and rounded once to float, as the model is expected to do.
  const float w = static_cast<float>(1.0 / 3.0);
  EXPECT_EQ(edge(m, 0, 0).activation[0], 1.0f - (1.0f - 1.0f * w));
}

TEST(tICModel, EdgeCountIsTheHeadersEntryCountInBothDirections) {
  EXPECT_EQ(tICModel(entries("3 2 0 1 1 2"), kIC, false, 0.5f, 1, 1.0f, 1.0f).edge_count(), 2);
  EXPECT_EQ(tICModel(entries("3 2 0 1 1 2"), kIC, true, 0.5f, 1, 1.0f, 1.0f).edge_count(), 2);
}

TEST(tICModel, EdgesComeOutAscendingAndTheModelKeepsItsParameters) {
  // The entries come as 5, 2, 9 to show that the order of the file does not carry over to the
  // edges.
  tICModel m = directed("10 3 0 5 0 2 0 9", kIC, 0.5f, 2, 0.25f, 0.8f);
  EXPECT_EQ(targets(m, 0), (std::vector<std::int32_t>{2, 5, 9}));
  EXPECT_TRUE(tic_edges(m, 4).empty());
  EXPECT_EQ(m.alpha(), 0.25f);
  EXPECT_EQ(m.T(), 2);
  EXPECT_EQ(m.quality_factor(), 0.8f);
  EXPECT_EQ(m.node_count(), 10);
  EXPECT_EQ(m.arc_count(), 3);
  for (const tICEdgeValues& e : tic_edges(m, 0)) {
    // T is 2, so each profile covers the attempts 0, 1 and 2.
    EXPECT_EQ(e.activation.size(), 3u);
    EXPECT_EQ(e.delay.size(), 3u);
  }
}

// In-degrees count every entry and the reverse entries of an undirected
// network: entries 0 1, 0 1, 2 1 give node 1 in-degree 3, node 0 in-degree 2
// (the reverse of 0 1 twice) and node 2 in-degree 1, seen through WC.
TEST(tICModel, InDegreeWeightingCountsEveryEntryAndReverseEntries) {
  tICModel m(entries("3 3 0 1 0 1 2 1"), kWC, true, 0.5f, 0, 1.0f, 1.0f);
  EXPECT_EQ(targets(m, 1), (std::vector<std::int32_t>{0, 2}));
  // At T 0 the fade is 1, so w 0.5 gives 1 - 0.5 * 0.5 = 0.75 for a pair seen twice.
  auto twice = [](float w) { return 1.0f - (1.0f * (1.0f - 1.0f * w)) * (1.0f - 1.0f * w); };
  const float third = static_cast<float>(1.0 / 3.0);
  EXPECT_EQ(edge(m, 0, 0).activation[0], twice(third));  // 0 -> 1, two entries
  EXPECT_EQ(edge(m, 1, 0).activation[0], twice(0.5f));   // 1 -> 0, two reverse entries
  EXPECT_EQ(edge(m, 1, 1).activation[0], 1.0f);          // 1 -> 2, in-degree 1
  // Entry 2 1 occurs once, so it takes one factor, but its weight still comes from node 1's
  // in-degree of 3.
  EXPECT_EQ(edge(m, 2, 0).activation[0], 1.0f - (1.0f - 1.0f * third));
}

// A pair repeated far more often than the product can change keeps the value
// of multiplying every factor in turn.
TEST(tICModel, ManyRepeatsOfAPairGiveTheProductOfEveryFactor) {
  std::string tokens = "2 3000";
  for (int i = 0; i < 3000; ++i) tokens += " 0 1";
  tICEdgeValues e = edge(directed(tokens, kIC, 0.001f, 3, 0.5f), 0, 0);
  const std::vector<float> d = fading_table(3, 0.5f);
  for (int t = 0; t <= 3; ++t) {
    float product = 1.0f;
    // The factors are multiplied one by one, because a power function could round differently from
    // 3000 float products.
    for (int c = 0; c < 3000; ++c) product = product * (1.0f - d[t] * 0.001f);
    EXPECT_EQ(e.activation[t], 1.0f - product) << t;
  }
  // With alpha 0 both attempts multiply 3000 factors of about 0.1. The product sinks to 0, so
  // activation is exactly 1.
  tICEdgeValues certain = edge(directed(tokens, kIC, 0.9f, 1, 0.0f), 0, 0);
  EXPECT_EQ(certain.activation, (std::vector<float>{1.0f, 1.0f}));
}

// The profiles are the same whatever the jobs and their order.
TEST(tICModel, JobsGiveTheSameModel) {
  const EdgeList list = entries(testing::random_network_text({21, 3000, 60000, 0.2, 0.02, 1.5}));
  for (bool undirected : {false, true}) {
    // The serial model is built without a jobs argument and is the yardstick for both ways of
    // running the jobs below.
    const tICModel serial(list, kWC, undirected, 0.1f, 4, 0.7f, 0.9f);
    for (const RunJobs& jobs : {testing::thread_jobs(4), testing::reversed_jobs()}) {
      const tICModel m(list, kWC, undirected, 0.1f, 4, 0.7f, 0.9f, jobs);
      // Offsets are asserted first, so that a shifted edge range stops the test before edges are
      // compared by position.
      ASSERT_EQ(m.offsets(), serial.offsets());
      for (std::int32_t u = 0; u < m.node_count(); ++u) {
        const auto a = tic_edges(m, u);
        const auto b = tic_edges(serial, u);
        ASSERT_EQ(a.size(), b.size()) << u;
        for (std::size_t j = 0; j < a.size(); ++j) {
          ASSERT_EQ(a[j].target, b[j].target);
          ASSERT_EQ(a[j].activation, b[j].activation);
          ASSERT_EQ(a[j].delay, b[j].delay);
        }
      }
    }
  }
}

}  // namespace
}  // namespace corvane
