// Monte Carlo spread: expected values derived by hand on tiny networks for
// every model, the standard error, independence from the number of workers,
// and the two baseline seed lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "influence/evaluate.h"
#include "network/models.h"
#include "tests/support/entries.h"
#include "tests/support/random_network.h"
#include "tests/support/seed_lists.h"

namespace corvane {
namespace {

using testing::entries;

struct Case {
  std::string name;
  std::string tokens;
  int model;
  int weighting = WeightingModel::IC;
  bool undirected = false;
  float pp = 0.5f;
  int T = 3;
  float alpha = 0.0f;
  float q = 1.0f;
  std::vector<std::int32_t> seeds = {0};
  double spread;     // expected positive nodes for the signed models
  double activated;  // expected active nodes
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

Evaluation evaluate_case(const Case& c, const EvaluationOptions& options) {
  const EdgeList list = entries(c.tokens);
  const bool signs = c.model == DiffusionModel::ICN || c.model == DiffusionModel::tICN;
  if (c.model == DiffusionModel::IC || c.model == DiffusionModel::ICN) {
    Network network(list, c.weighting, c.undirected, c.pp);
    return evaluate_spread(network, c.seeds, signs, c.q, options);
  }
  tICModel model(list, c.weighting, c.undirected, c.pp, c.T, c.alpha, signs ? c.q : 1.0f);
  return evaluate_spread(model, c.seeds, signs, options);
}

// Mean within 5 standard errors of the exact value; exact when no run varies.
void expect_close(const SpreadEstimate& e, double expected, const char* what) {
  EXPECT_LE(std::abs(e.mean - expected), 5 * e.standard_error + 1e-12)
      << what << ": mean " << e.mean << " se " << e.standard_error << " expected " << expected;
}

class ExactSpread : public ::testing::TestWithParam<Case> {};

TEST_P(ExactSpread, MeanLiesWithinFiveStandardErrorsOfTheHandDerivedValue) {
  const Case& c = GetParam();
  ThreadPool pool(4);
  EvaluationOptions options;
  options.runs = 200000;
  options.pool = &pool;
  Evaluation e = evaluate_case(c, options);
  EXPECT_EQ(e.spread.runs, options.runs);
  EXPECT_EQ(e.activated.runs, options.runs);
  expect_close(e.spread, c.spread, "spread");
  expect_close(e.activated, c.activated, "activated");
}

// Chain 0 -> 1 -> 2 with probability p = 0.5 and seed 0 throughout, unless
// the case says otherwise.
//  t-IC with alpha 0: attempt t succeeds with 0.5, so the first success along
//  an edge is at t with 0.5^(t+1). Node 1 is active at step t1, node 2 at
//  t1 + t2 + 1; a node counts at a step of at most T - 1.
//   T = 3: 1 + P(t1 <= 2) + P(t1 + t2 <= 1) = 1 + 0.875 + (0.25 + 0.125 + 0.125) = 2.375
//   T = 2: 1 + P(t1 <= 1) + P(t1 + t2 <= 0) = 1 + 0.75 + 0.25 = 2
//   T = 1: 1 + P(t1 = 0) = 1.5 (two hops need step 1 at least)
//  IC-N with q = 0.9: the seed is positive with q, node 1 with q p q, node 2
//  with q p q p q: 0.9 + 0.405 + 0.18225 = 1.48725.
//  t-IC-N with q = 0.9: every node takes the seed's sign: 0.9 * 2.375.
const std::string kChain = "3 2 0 1 1 2";
// Seeds 0 and 1 both reach node 2 in the first step (probability 1).
const std::string kMeet = "3 2 0 2 1 2";
// Seed 0 reaches 2 in the first step; seed 1 reaches 3 then, and 3 reaches 2 a step later.
const std::string kEarlier = "4 3 0 2 1 3 3 2";

INSTANTIATE_TEST_SUITE_P(
    Models, ExactSpread,
    ::testing::Values(
        Case{.name = "IC_chain", .tokens = kChain, .model = DiffusionModel::IC, .spread = 1.75,
             .activated = 1.75},
        // The two entries 0 1 merge into one edge of probability 0.75.
        Case{.name = "IC_merged_pair", .tokens = "3 3 0 1 0 1 1 2", .model = DiffusionModel::IC,
             .spread = 1 + 0.75 + 0.375, .activated = 2.125},
        Case{.name = "IC_cycle_and_self_loop", .tokens = "2 3 0 0 0 1 1 0",
             .model = DiffusionModel::IC, .spread = 1.5, .activated = 1.5},
        Case{.name = "IC_seed_listed_twice", .tokens = kChain, .model = DiffusionModel::IC,
             .seeds = {0, 0}, .spread = 1.75, .activated = 1.75},
        // One undirected entry under WC: both edges have probability 1.
        Case{.name = "IC_undirected_WC", .tokens = "2 1 0 1", .model = DiffusionModel::IC,
             .weighting = WeightingModel::WC, .undirected = true, .spread = 2, .activated = 2},
        Case{.name = "IC_no_seeds", .tokens = kChain, .model = DiffusionModel::IC, .seeds = {},
             .spread = 0, .activated = 0},
        Case{.name = "tIC_chain_T3", .tokens = kChain, .model = DiffusionModel::tIC,
             .spread = 2.375, .activated = 2.375},
        Case{.name = "tIC_chain_T2", .tokens = kChain, .model = DiffusionModel::tIC, .T = 2,
             .spread = 2, .activated = 2},
        Case{.name = "tIC_chain_T1", .tokens = kChain, .model = DiffusionModel::tIC, .T = 1,
             .spread = 1.5, .activated = 1.5},
        Case{.name = "tIC_chain_T0", .tokens = kChain, .model = DiffusionModel::tIC, .T = 0,
             .spread = 1, .activated = 1},
        Case{.name = "ICN_chain", .tokens = kChain, .model = DiffusionModel::ICN, .q = 0.9f,
             .spread = 0.9 + 0.405 + 0.18225, .activated = 1.75},
        Case{.name = "tICN_chain", .tokens = kChain, .model = DiffusionModel::tICN, .q = 0.9f,
             .spread = 0.9 * 2.375, .activated = 2.375},
        // Node 2 is positive only when both seeds are (a negative activator
        // in the same step wins), and then draws once: 0.25 * 0.5.
        Case{.name = "ICN_same_step", .tokens = kMeet, .model = DiffusionModel::ICN, .pp = 1,
             .q = 0.5f, .seeds = {0, 1}, .spread = 0.5 + 0.5 + 0.125, .activated = 3},
        // Node 2 takes the sign of both seeds at its step: positive with 0.25.
        Case{.name = "tICN_same_step", .tokens = kMeet, .model = DiffusionModel::tICN, .pp = 1,
             .q = 0.5f, .seeds = {0, 1}, .spread = 0.5 + 0.5 + 0.25, .activated = 3},
        // Node 2 is already active when 3 reaches it: it depends on seed 0
        // alone (q * q), as does 3 on seed 1.
        Case{.name = "ICN_earlier_step_decides", .tokens = kEarlier, .model = DiffusionModel::ICN,
             .pp = 1, .q = 0.5f, .seeds = {0, 1}, .spread = 0.5 + 0.5 + 0.25 + 0.25,
             .activated = 4},
        Case{.name = "tICN_earlier_step_decides", .tokens = kEarlier,
             .model = DiffusionModel::tICN, .pp = 1, .q = 0.5f, .seeds = {0, 1},
             .spread = 0.5 + 0.5 + 0.5 + 0.5, .activated = 4},
        // With quality factor 1 every node is positive.
        Case{.name = "ICN_quality_one", .tokens = kChain, .model = DiffusionModel::ICN, .q = 1,
             .spread = 1.75, .activated = 1.75}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// t-IC with fading: the chain's two edges have the same delay profile D (one
// entry each, uniform chance), so E = 1 + sum_{t <= T-1} D[t] +
// sum_{t1 + t2 <= T-2} D[t1] D[t2], with D taken from the model. With a small
// chance and no fading, arrivals fall far beyond the next steps.
struct FadingChain {
  int T;
  float alpha;
  float pp;
};

class TimeConstrainedSpread : public ::testing::TestWithParam<FadingChain> {};

TEST_P(TimeConstrainedSpread, ChainMatchesTheSumOverArrivalSteps) {
  const auto [T, alpha, pp] = GetParam();
  tICModel model(entries(kChain), WeightingModel::IC, false, pp, T, alpha, 1.0f);
  const float* D = model.delay(model.first_edge(0));
  double one = 0, two = 0;
  for (int t = 0; t <= T - 1; ++t) one += D[t];
  for (int a = 0; a <= T - 2; ++a)
    for (int b = 0; a + b <= T - 2; ++b) two += static_cast<double>(D[a]) * D[b];
  ThreadPool pool(4);
  EvaluationOptions options;
  options.runs = 400000;
  options.pool = &pool;
  const std::int32_t seed[] = {0};
  Evaluation e = evaluate_spread(model, seed, false, options);
  expect_close(e.spread, 1 + one + two, "spread");
  EXPECT_EQ(e.spread.mean, e.activated.mean);
}

INSTANTIATE_TEST_SUITE_P(Chains, TimeConstrainedSpread,
                         ::testing::Values(FadingChain{4, 1.0f, 0.6f}, FadingChain{300, 0.0f, 0.01f}));

// A time limit far beyond every arrival costs nothing per step.
TEST(TimeConstrainedSpread, HugeTimeLimitNeedsNoStepTable) {
  tICModel model(entries(kChain), WeightingModel::IC, false, 1.0f, 1000000, 0.0f, 1.0f);
  EvaluationOptions options;
  options.runs = 1000;
  const std::int32_t seed[] = {0};
  Evaluation e = evaluate_spread(model, seed, false, options);
  EXPECT_EQ(e.spread.mean, 3.0);
}

// The chain's count is 1, 2 or 3 with 0.5, 0.25, 0.25: variance 0.6875.
TEST(StandardError, IsTheSampleDeviationOverTheRootOfTheRunCount) {
  Network network(entries(kChain), WeightingModel::IC, false, 0.5f);
  EvaluationOptions options;
  options.runs = 100000;
  const std::int32_t seed[] = {0};
  Evaluation e = evaluate_spread(network, seed, false, 1.0f, options);
  const double expected = std::sqrt(0.6875 / options.runs);
  EXPECT_NEAR(e.spread.standard_error, expected, 0.02 * expected);
  options.runs = 1;
  EXPECT_EQ(evaluate_spread(network, seed, false, 1.0f, options).spread.standard_error, 0.0);
}

// Every model on a seeded random network: the pool's size changes nothing, a
// new rng seed changes the estimate.
class WorkerCount : public ::testing::TestWithParam<int> {};

std::string model_name(const ::testing::TestParamInfo<int>& info) {
  switch (info.param) {
    case DiffusionModel::IC: return "IC";
    case DiffusionModel::tIC: return "tIC";
    case DiffusionModel::ICN: return "ICN";
    default: return "tICN";
  }
}

TEST_P(WorkerCount, GivesTheSameEstimateBitForBit) {
  const int model_kind = GetParam();
  testing::RandomNetworkShape shape{.seed = 7, .nodes = 400, .entries = 3000};
  const EdgeList list = entries(testing::random_network_text(shape));
  const std::vector<std::int32_t> seeds = {3, 17, 42, 99, 250};
  const bool signs = model_kind == DiffusionModel::ICN || model_kind == DiffusionModel::tICN;
  std::optional<Network> network;
  std::optional<tICModel> model;
  if (model_kind == DiffusionModel::IC || model_kind == DiffusionModel::ICN)
    network.emplace(list, WeightingModel::IC, true, 0.05f);
  else
    model.emplace(list, WeightingModel::IC, true, 0.1f, 5, 0.5f, signs ? 0.8f : 1.0f);
  auto run = [&](ThreadPool* pool, std::uint64_t rng_seed,
                 std::int64_t memory_limit = std::numeric_limits<std::int64_t>::max()) {
    EvaluationOptions options;
    options.runs = 3001;
    options.rng_seed = rng_seed;
    options.pool = pool;
    options.memory_limit = memory_limit;
    return network ? evaluate_spread(*network, seeds, signs, 0.8f, options)
                   : evaluate_spread(*model, seeds, signs, options);
  };
  const Evaluation alone = run(nullptr, 1);
  EXPECT_GT(alone.spread.standard_error, 0.0);
  for (unsigned size : {1u, 2u, 5u, 16u}) {
    ThreadPool pool(size);
    const Evaluation e = run(&pool, 1);
    EXPECT_EQ(e.spread.mean, alone.spread.mean) << size;
    EXPECT_EQ(e.spread.standard_error, alone.spread.standard_error) << size;
    EXPECT_EQ(e.activated.mean, alone.activated.mean) << size;
    EXPECT_EQ(e.activated.standard_error, alone.activated.standard_error) << size;
  }
  EXPECT_NE(run(nullptr, 2).activated.mean, alone.activated.mean);
  // A memory limit with room for two workers' cascades: two of the sixteen run.
  ThreadPool wide(16);
  const Evaluation two = run(&wide, 1, 2 * evaluation_bytes(400) + 1);
  EXPECT_EQ(two.spread.mean, alone.spread.mean);
  EXPECT_EQ(two.activated.standard_error, alone.activated.standard_error);
  EXPECT_THROW(run(&wide, 1, evaluation_bytes(400) - 1), std::bad_alloc);
}

INSTANTIATE_TEST_SUITE_P(Models, WorkerCount,
                         ::testing::Values(DiffusionModel::IC, DiffusionModel::tIC,
                                           DiffusionModel::ICN, DiffusionModel::tICN),
                         model_name);

TEST(Baselines, TopOutDegreeCountsEveryEntryAndBreaksTiesByLowerId) {
  // Entries from 2: three (a repeated pair and a self-loop); from 0 and 3: one each.
  const EdgeList list = entries("5 6 2 1 2 1 2 2 0 4 3 4 1 0");
  EXPECT_EQ(top_out_degree_seeds(list, false, 3), (std::vector<std::int32_t>{2, 0, 1}));
  // Undirected: 2 has 4 (the self-loop twice), 1 has 3, 0 and 4 have 2.
  EXPECT_EQ(top_out_degree_seeds(list, true, 4), (std::vector<std::int32_t>{2, 1, 0, 4}));
  EXPECT_EQ(top_out_degree_seeds(list, false, 9).size(), 5u);
}

TEST(Baselines, RandomSeedsAreDistinctAndFixedByTheirSeed) {
  const auto a = random_seeds(1000, 50, 1);
  EXPECT_EQ(a.size(), 50u);
  EXPECT_EQ(std::set<std::int32_t>(a.begin(), a.end()).size(), 50u);
  EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](std::int32_t v) { return v >= 0 && v < 1000; }));
  EXPECT_EQ(random_seeds(1000, 50, 1), a);
  EXPECT_NE(random_seeds(1000, 50, 2), a);
  auto all = random_seeds(7, 50, 1);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace corvane
