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

namespace corvane {
namespace {

constexpr int kUniform = 0;
constexpr int kInDegree = 1;

using testing::entries;

std::vector<float> values(std::span<const float> s) { return {s.begin(), s.end()}; }

std::vector<std::int32_t> targets(const tICModel& m, std::int32_t u) {
  std::vector<std::int32_t> out;
  tICNode node = m.node(u);
  for (std::size_t j = 0; j < node.edge_count(); ++j) out.push_back(node.edge(j).target);
  return out;
}

TEST(FadingTable, StartsAtOneAndTakesExpOfTheFloatProduct) {
  std::vector<float> d = fading_table(4, 0.3f);
  ASSERT_EQ(d.size(), 5u);
  EXPECT_EQ(d[0], 1.0f);
  for (int t = 1; t <= 4; ++t) {
    const float product = 0.3f * static_cast<float>(-t);
    EXPECT_EQ(d[t], static_cast<float>(std::exp(static_cast<double>(product)))) << t;
  }
  EXPECT_EQ(fading_table(0, 2.0f), (std::vector<float>{1.0f}));
  EXPECT_EQ(fading_table(3, 0.0f), (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
}

TEST(tICModel, TimeLimitZeroGivesOneEntryWithTheWholeChance) {
  tICModel m(entries("2 2 0 1 0 1"), true, 0, 1.0f, kUniform, 0.5f, 1.0f);
  tICEdge e = m.node(0).edge(0);
  EXPECT_EQ(values(e.activation), (std::vector<float>{0.75f}));
  EXPECT_EQ(values(e.delay), (std::vector<float>{0.75f}));
}

TEST(tICModel, AlphaZeroGivesAGeometricFirstSuccessProfile) {
  tICModel m(entries("2 1 0 1"), true, 3, 0.0f, kUniform, 0.5f, 1.0f);
  tICEdge e = m.node(0).edge(0);
  EXPECT_EQ(values(e.activation), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(values(e.delay), (std::vector<float>{0.5f, 0.25f, 0.125f, 0.0625f}));
}

TEST(tICModel, FadingProfilesFollowTheStepwiseFloatFormula) {
  // One entry, pp 0.6, alpha 0.5, T 3: activation[t] = 1 - 1 * (1 - d[t] * w),
  // delay[t] = activation[t] * r with r running over (1 - activation[s]).
  tICModel m(entries("2 1 0 1"), true, 3, 0.5f, kUniform, 0.6f, 1.0f);
  std::vector<float> d = fading_table(3, 0.5f);
  tICEdge e = m.node(0).edge(0);
  float r = 1.0f;
  for (int t = 0; t <= 3; ++t) {
    const float activation = 1.0f - 1.0f * (1.0f - d[t] * 0.6f);
    EXPECT_EQ(e.activation[t], activation) << t;
    EXPECT_EQ(e.delay[t], activation * r) << t;
    r = r * (1.0f - activation);
  }
}

TEST(tICModel, UniformZeroGivesZeroProfiles) {
  tICModel m(entries("3 2 0 1 1 2"), false, 4, 1.0f, kUniform, 0.0f, 1.0f);
  for (std::int32_t u = 0; u < 3; ++u) {
    tICNode node = m.node(u);
    for (std::size_t j = 0; j < node.edge_count(); ++j) {
      for (float a : node.edge(j).activation) EXPECT_EQ(a, 0.0f);
      for (float d : node.edge(j).delay) EXPECT_EQ(d, 0.0f);
    }
  }
}

TEST(tICModel, UnderflowingFadeEndsTheProfiles) {
  // alpha 100: exp(-100) still is a (subnormal) float, exp(-200) is 0.
  std::vector<float> d = fading_table(3, 100.0f);
  EXPECT_GT(d[1], 0.0f);
  EXPECT_EQ(d[2], 0.0f);
  EXPECT_EQ(d[3], 0.0f);
  tICModel m(entries("2 1 0 1"), true, 3, 100.0f, kUniform, 0.5f, 1.0f);
  tICEdge e = m.node(0).edge(0);
  EXPECT_EQ(e.activation[0], 0.5f);
  EXPECT_EQ(e.delay[0], 0.5f);
  for (int t = 2; t <= 3; ++t) {
    EXPECT_EQ(e.activation[t], 0.0f) << t;
    EXPECT_EQ(e.delay[t], 0.0f) << t;
  }
}

TEST(tICModel, UndirectedSingleEntryUnderInDegreeWeightingIsCertainAtOnce) {
  tICModel m(entries("2 1 0 1"), false, 3, 1.0f, kInDegree, 0.5f, 1.0f);
  for (std::int32_t u = 0; u < 2; ++u) {
    EXPECT_EQ(m.node(u).in_degree, 1);
    EXPECT_EQ(m.node(u).out_degree, 1);
    ASSERT_EQ(m.node(u).edge_count(), 1u);
    tICEdge e = m.node(u).edge(0);
    EXPECT_EQ(e.target, 1 - u);
    EXPECT_EQ(e.activation[0], 1.0f);
    EXPECT_EQ(e.delay[0], 1.0f);
    for (int t = 1; t <= 3; ++t) EXPECT_EQ(e.delay[t], 0.0f) << t;
  }
  EXPECT_EQ(m.edge_count(), 2);
}

TEST(tICModel, RepeatedPairTakesOneFactorPerOccurrence) {
  tICModel m(entries("2 2 0 1 0 1"), true, 2, 0.7f, kUniform, 0.3f, 1.0f);
  ASSERT_EQ(m.node(0).edge_count(), 1u);
  EXPECT_EQ(m.node(0).out_degree, 2);
  EXPECT_EQ(m.node(1).in_degree, 2);
  std::vector<float> d = fading_table(2, 0.7f);
  tICEdge e = m.node(0).edge(0);
  for (int t = 0; t <= 2; ++t) {
    const float once = 1.0f - d[t] * 0.3f;
    EXPECT_EQ(e.activation[t], 1.0f - (1.0f * once) * once) << t;
  }
}

TEST(tICModel, InDegreeWeightingRoundsTheChanceToFloat) {
  // Node 3 has in-degree 3: w = 1/3 rounded to float, then 1 - (1 - w).
  tICModel m(entries("4 3 0 3 1 3 2 3"), true, 0, 1.0f, kInDegree, 0.5f, 1.0f);
  const float w = static_cast<float>(1.0 / 3.0);
  EXPECT_EQ(m.node(0).edge(0).activation[0], 1.0f - (1.0f - 1.0f * w));
}

TEST(tICModel, EdgeCountIsDoubledForUndirectedNetworks) {
  EXPECT_EQ(tICModel(entries("3 2 0 1 1 2"), true, 1, 1.0f, kUniform, 0.5f, 1.0f).edge_count(),
            2);
  EXPECT_EQ(tICModel(entries("3 2 0 1 1 2"), false, 1, 1.0f, kUniform, 0.5f, 1.0f).edge_count(),
            4);
}

TEST(tICModel, EdgesComeOutAscendingAndANodeWithoutEdgesStillGetsAlpha) {
  tICModel m(entries("10 3 0 5 0 2 0 9"), true, 2, 0.25f, kUniform, 0.5f, 0.8f);
  EXPECT_EQ(targets(m, 0), (std::vector<std::int32_t>{2, 5, 9}));
  EXPECT_EQ(m.node(4).edge_count(), 0u);
  EXPECT_EQ(m.node(4).alpha, 0.25f);
  EXPECT_EQ(m.node(0).alpha, 0.25f);
  EXPECT_EQ(m.T(), 2);
  EXPECT_EQ(m.quality_factor(), 0.8f);
  EXPECT_EQ(m.node_count(), 10);
  for (std::size_t j = 0; j < 3; ++j) {
    EXPECT_EQ(m.node(0).edge(j).activation.size(), 3u);
    EXPECT_EQ(m.node(0).edge(j).delay.size(), 3u);
  }
}

TEST(tICModel, DegreesCountEveryEntryAndReverseEntries) {
  tICModel m(entries("3 3 0 1 0 1 2 1"), false, 1, 1.0f, kUniform, 0.5f, 1.0f);
  EXPECT_EQ(m.node(1).in_degree, 3);
  EXPECT_EQ(m.node(1).out_degree, 3);
  EXPECT_EQ(m.node(0).in_degree, 2);
  EXPECT_EQ(m.node(0).out_degree, 2);
  EXPECT_EQ(targets(m, 1), (std::vector<std::int32_t>{0, 2}));
}

}  // namespace
}  // namespace corvane
