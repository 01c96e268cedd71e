// The Linear Threshold model on tiny networks against its exact spread: every
// live-edge outcome (each node keeps one of its in-arcs, with the arc's
// weight, or none) enumerated, so that sigma(S) is the expected number of
// nodes that S reaches over the kept arcs. The path sums at threshold 0, the
// gains, the greedy order and the evaluator are compared with it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "helpers.h"
#include "influence/certificate.h"
#include "influence/distribution.h"
#include "influence/evaluate.h"
#include "influence/expansion.h"
#include "influence/influence_network.h"
#include "influence/selection.h"
#include "base/thread_pool.h"
#include "network/lt_network.h"
#include "tests/support/reverse_sample_spread.h"

namespace corvane {
namespace {

using test::entries;

struct LTCase {
  const char* name;
  const char* tokens;
  int weighting;
  bool undirected;
  float pp;
};

void PrintTo(const LTCase& c, std::ostream* os) { *os << c.name; }

// Returns the entries of triples "u v p" written inline, for given weighting.
EdgeList given_entries(const std::string& tokens) {
  std::istringstream in(tokens);
  EdgeList list;
  in >> list.node_count >> list.edge_count;
  for (std::int32_t e = 0; e < list.edge_count; ++e) {
    std::int32_t u, v;
    float p;
    in >> u >> v >> p;
    list.sources.push_back(u);
    list.targets.push_back(v);
    list.probabilities.push_back(p);
  }
  return list;
}

LTNetwork lt_of(const LTCase& c) {
  Loaded<LTNetwork> lt = LTNetwork::build(
      c.weighting == WeightingModel::given ? given_entries(c.tokens) : entries(c.tokens),
      c.weighting, c.undirected, c.pp, "fixture");
  EXPECT_TRUE(lt) << lt.failure.what;
  return std::move(*lt.value);
}

// The exact spread of every seed set (bit i: node i), by enumerating the
// live-edge outcomes: node v keeps in-arc j of its list with its weight, or
// none with what the weights leave.
std::vector<double> exact_spreads(const Network& w) {
  const std::int32_t n = w.node_count();
  struct InArc {
    std::int32_t from;
    double weight;
  };
  std::vector<std::vector<InArc>> in(static_cast<std::size_t>(n));
  for (std::int32_t u = 0; u < n; ++u) {
    auto targets = w.neighbours(u);
    auto weights = w.probabilities(u);
    for (std::size_t j = 0; j < targets.size(); ++j)
      if (targets[j] != u) in[targets[j]].push_back({u, weights[j]});
  }
  const std::size_t sets = std::size_t{1} << n;
  std::vector<double> sigma(sets, 0.0);
  std::vector<std::size_t> choice(static_cast<std::size_t>(n), 0);  // in[v].size(): none
  for (;;) {
    double p = 1.0;
    std::vector<std::int32_t> parent(static_cast<std::size_t>(n), -1);
    for (std::int32_t v = 0; v < n; ++v) {
      if (choice[v] < in[v].size()) {
        p *= in[v][choice[v]].weight;
        parent[v] = in[v][choice[v]].from;
      } else {
        double left = 1.0;
        for (const InArc& a : in[v]) left -= a.weight;
        p *= std::max(0.0, left);
      }
    }
    // v is reached from S when its chain of kept arcs meets a node of S.
    std::vector<std::uint32_t> ancestors(static_cast<std::size_t>(n), 0);
    for (std::int32_t v = 0; v < n; ++v)
      for (std::int32_t x = v, steps = 0; x >= 0 && steps <= n; x = parent[x], ++steps)
        ancestors[v] |= 1u << x;
    if (p > 0)
      for (std::size_t S = 1; S < sets; ++S) {
        int reached = 0;
        for (std::int32_t v = 0; v < n; ++v) reached += (ancestors[v] & S) != 0;
        sigma[S] += p * reached;
      }
    std::int32_t v = 0;
    while (v < n && ++choice[v] > in[v].size()) choice[v++] = 0;
    if (v == n) break;
  }
  return sigma;
}

struct Expanded {
  Records records;
  CandidateSet candidates;
};

Expanded expanded(const LTNetwork& lt, float threshold) {
  Expanded e;
  e.records = make_records(lt.node_count());
  expand_all_paths(lt, e.records, threshold, e.candidates, 1, 0.0f);
  distribute_paths(e.records, e.candidates);
  return e;
}

std::uint32_t bits_of(const std::vector<std::int32_t>& nodes) {
  std::uint32_t S = 0;
  for (std::int32_t v : nodes) S |= 1u << v;
  return S;
}

class LTExact : public ::testing::TestWithParam<LTCase> {};

TEST_P(LTExact, PathSumsAtThresholdZeroAreTheExactSpreads) {
  const LTNetwork lt = lt_of(GetParam());
  const std::vector<double> sigma = exact_spreads(lt.weights());
  Expanded e = expanded(lt, 0.0f);
  Expanded cut = expanded(lt, 0.05f);
  for (std::int32_t v = 0; v < lt.node_count(); ++v) {
    EXPECT_NEAR(e.records[v].value, sigma[1u << v], 1e-5) << "node " << v;
    EXPECT_LE(cut.records[v].value, sigma[1u << v] + 1e-5) << "a cut only drops paths: " << v;
  }
  // The influence network of every seed set: each node's influence is the
  // chance that it becomes active, so they add up to the spread.
  for (std::uint32_t S = 1; S < (1u << lt.node_count()); ++S) {
    SeedSet seeds(lt.node_count());
    for (std::int32_t v = 0; v < lt.node_count(); ++v)
      if (S >> v & 1) seeds.insert(v);
    const InfluenceNetwork W = build_influence_network(e.records, seeds, nullptr, PathRule::LT);
    double total = 0;
    for (const auto& [node, influence] : W.node_influence) total += influence;
    EXPECT_NEAR(total, sigma[S], 1e-5) << "seeds " << S;
  }
}

TEST_P(LTExact, GainsAreTheExactDifferencesOfSpreads) {
  const LTNetwork lt = lt_of(GetParam());
  const std::int32_t n = lt.node_count();
  const std::vector<double> sigma = exact_spreads(lt.weights());
  Expanded e = expanded(lt, 0.0f);
  for (std::uint32_t S = 1; S < (1u << n); ++S) {
    SeedSet seeds(n);
    SeedPaths seed_paths(n);
    for (std::int32_t s = 0; s < n; ++s)
      if (S >> s & 1) {
        seeds.insert(s);
        seed_paths.add_seed(e.records[s]);
      }
    for (std::int32_t v = 0; v < n; ++v) {
      if (S >> v & 1) continue;  // a seed leaves the candidates
      EXPECT_NEAR(marginal_gain(e.records[v], seeds, seed_paths, PathRule::LT),
                  sigma[S | 1u << v] - sigma[S], 1e-5)
          << "node " << v << " on seeds " << S;
    }
  }
}

TEST_P(LTExact, SelectionTakesTheExactGreedyOrder) {
  const LTNetwork lt = lt_of(GetParam());
  const std::int32_t n = lt.node_count();
  const std::vector<double> sigma = exact_spreads(lt.weights());
  // The exact greedy order, on a fixture whose best gain leads the next by
  // more than rounding at every step.
  std::vector<std::int32_t> greedy;
  std::uint32_t S = 0;
  for (int i = 0; i < n; ++i) {
    std::int32_t best = -1;
    double best_gain = -1, second = -1;
    for (std::int32_t v = 0; v < n; ++v) {
      if (S >> v & 1) continue;
      const double gain = sigma[S | 1u << v] - (S ? sigma[S] : 0.0);
      if (gain > best_gain) {
        second = best_gain;
        best_gain = gain;
        best = v;
      } else if (gain > second) {
        second = gain;
      }
    }
    if (best_gain - second < 1e-4) break;
    greedy.push_back(best);
    S |= 1u << best;
  }
  const int k = static_cast<int>(greedy.size());
  ASSERT_EQ(k, n) << "the fixture has a near-tie";
  for (unsigned workers : {1u, 4u}) {
    ThreadPool pool(workers);
    Expanded e = expanded(lt, 0.0f);
    SeedSet seeds(n);
    SeedPaths seed_paths(n);
    std::vector<std::int32_t> chosen;
    SelectionOptions options;
    options.rule = PathRule::LT;
    options.pool = &pool;
    options.on_seed = [&](int, std::int32_t node) { chosen.push_back(node); };
    EXPECT_EQ(select_seeds(e.records, e.candidates, k, seeds, seed_paths, options), k);
    EXPECT_EQ(chosen, greedy) << workers << " workers";
    EXPECT_EQ(bits_of(seeds.ascending()), S);
  }
}

TEST_P(LTExact, EvaluatorMeetsTheExactSpreadWithinFourStandardErrors) {
  const LTNetwork lt = lt_of(GetParam());
  const std::vector<double> sigma = exact_spreads(lt.weights());
  ThreadPool pool(3);
  EvaluationOptions options;
  options.runs = 20000;
  options.rng_seed = 7;
  options.pool = &pool;
  for (const std::vector<std::int32_t>& seeds :
       {std::vector<std::int32_t>{0}, {1, 3}, {2, 4, 4}, {0, 1, 2, 3, 4}}) {
    const Evaluation e = evaluate_spread(lt, seeds, options);
    EXPECT_FALSE(e.signed_model);
    EXPECT_EQ(e.spread.mean, e.activated.mean);
    EXPECT_NEAR(e.spread.mean, sigma[bits_of(seeds)],
                std::max(4 * e.spread.standard_error, 1e-6))
        << "seeds " << bits_of(seeds);
  }
}

TEST_P(LTExact, EvaluatorIsTheSameOnEveryWorkerCount) {
  const LTNetwork lt = lt_of(GetParam());
  EvaluationOptions options;
  options.runs = 3000;
  const std::vector<std::int32_t> seeds{1, 2};
  const Evaluation alone = evaluate_spread(lt, seeds, options);
  for (unsigned workers : {2u, 7u}) {
    ThreadPool pool(workers);
    options.pool = &pool;
    const Evaluation shared = evaluate_spread(lt, seeds, options);
    EXPECT_EQ(shared.spread.mean, alone.spread.mean);
    EXPECT_EQ(shared.spread.standard_error, alone.spread.standard_error);
  }
}

TEST_P(LTExact, ReverseSamplesMeetTheExactSpread) {
  const LTNetwork lt = lt_of(GetParam());
  const std::vector<double> sigma = exact_spreads(lt.weights());
  ThreadPool pool(3);
  for (const std::vector<std::int32_t>& seeds :
       {std::vector<std::int32_t>{0}, {5}, {1, 3}, {2, 4}, {0, 1, 2, 3, 4, 5}}) {
    const SpreadEstimate e = reverse_sample_spread(lt, seeds, 100000, 7, &pool);
    EXPECT_NEAR(e.mean, sigma[bits_of(seeds)], 4 * e.standard_error + 1e-6)
        << "seeds " << bits_of(seeds);
  }
}

// With confidence 0.9 a certificate fails (lower above the seeds' spread or
// upper below the best k seeds') with probability at most 0.1; over 200 rng
// seeds the failures are at most binomial (200, 0.1), mean 20, and 32 is
// three standard deviations above it.
TEST_P(LTExact, CertificateBracketsTheExactSpreadsInAtLeastNinetyPercentOfRuns) {
  const LTNetwork lt = lt_of(GetParam());
  const std::int32_t n = lt.node_count();
  const std::vector<double> sigma = exact_spreads(lt.weights());
  const int k = 2;
  double best = 0;
  for (std::uint32_t S = 1; S < (1u << n); ++S)
    if (std::popcount(S) == k) best = std::max(best, sigma[S]);
  const std::vector<std::int32_t> seeds{1, 4};
  int failures = 0;
  for (std::uint64_t seed = 1; seed <= 200; ++seed) {
    CertifyOptions options;
    options.confidence = 0.9;
    options.rng_seed = seed;
    options.first_samples = 64;
    options.max_samples = 4096;
    const Certificate cert = certify(lt, seeds, k, options);
    EXPECT_GT(cert.rounds, 0);
    failures += cert.lower > sigma[bits_of(seeds)] || cert.upper < best;
  }
  EXPECT_LE(failures, 32);
  EXPECT_TRUE(certificate_offered(DiffusionModel::LT));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, LTExact,
    ::testing::Values(
        LTCase{"wc_directed_with_a_repeated_pair_and_self_loops",
               "6 10 3 0 0 1 4 0 1 5 5 5 1 1 1 3 0 3 4 5 0 1", WeightingModel::WC, false, 0.0f},
        LTCase{"wc_undirected_with_repeated_pairs",
               "6 10 3 3 4 5 1 4 5 4 2 2 5 3 5 3 1 1 2 4 1 1", WeightingModel::WC, true, 0.0f},
        LTCase{"ic_weighting_with_a_self_loop", "6 10 5 5 5 4 0 3 1 5 0 1 0 2 3 1 3 4 0 4 1 0",
               WeightingModel::IC, false, 0.3f},
        LTCase{"given_directed_with_repeated_pairs",
               "6 11 3 5 0.05 4 1 0.4 3 4 0.2 2 1 0.2 3 2 0.05 3 4 0.1 1 5 0.25 0 5 0.3 5 4 0.35 "
               "4 5 0.2 3 5 0.1",
               WeightingModel::given, false, 0.0f},
        LTCase{"given_undirected_with_a_repeated_pair",
               "6 8 2 5 0.2 3 4 0.3 5 4 0.1 2 5 0.05 1 5 0.1 0 4 0.05 2 4 0.2 5 0 0.15",
               WeightingModel::given, true, 0.0f}),
    [](const auto& info) { return std::string(info.param.name); });

// --- weights and their sums -----------------------------------------------------

TEST(LTWeights, RepeatedEntriesAddUp) {
  // Node 1 has in-degree 3: the pair 0 1 twice and 2 1 once.
  LTCase wc{"", "3 3 0 1 0 1 2 1", WeightingModel::WC, false, 0.0f};
  const LTNetwork w = lt_of(wc);
  EXPECT_EQ(w.weights().probabilities(0)[0], static_cast<float>(2.0 / 3.0));
  EXPECT_EQ(w.weights().probabilities(2)[0], static_cast<float>(1.0 / 3.0));
  LTCase ic{"", "3 3 0 1 0 1 2 1", WeightingModel::IC, false, 0.25f};
  const LTNetwork p = lt_of(ic);
  EXPECT_EQ(p.weights().probabilities(0)[0], 0.5f);
  EXPECT_EQ(p.weights().probabilities(2)[0], 0.25f);
  // Given weighting adds the p of a pair's entries, in double.
  LTCase given{"", "3 3 0 1 0.3 0 1 0.2 2 1 0.125", WeightingModel::given, false, 0.0f};
  const LTNetwork g = lt_of(given);
  EXPECT_EQ(g.weights().probabilities(0)[0],
            static_cast<float>(static_cast<double>(0.3f) + static_cast<double>(0.2f)));
  EXPECT_EQ(g.weights().probabilities(2)[0], 0.125f);
}

TEST(LTWeights, InWeightsAboveOneAreReportedWithTheNodeAndItsSum) {
  // Node 2 has three entries of 0.5; node 1 has two, which sum to exactly 1.
  Loaded<LTNetwork> lt = LTNetwork::build(entries("4 5 0 1 3 1 0 2 1 2 3 2"), WeightingModel::IC,
                                          false, 0.5f, "net.txt");
  ASSERT_FALSE(lt);
  EXPECT_EQ(failure_report(lt.failure),
            "Network Error!\nnet.txt: the in-weights of node 2 sum to 1.5 (3 entries of pp 0.5 "
            "each), more than the 1 that the LT model allows.\n");
  EXPECT_TRUE(LTNetwork::build(entries("4 4 0 1 3 1 0 2 1 2"), WeightingModel::IC, false, 0.5f,
                               "net.txt"));
  // WC weights always sum to 1; pp 0.1 rounds up a little, which is no excess.
  EXPECT_TRUE(LTNetwork::build(entries("4 5 0 1 3 1 0 2 1 2 3 2"), WeightingModel::WC, false,
                               0.5f, "net.txt"));
  std::string ten = "11 10";
  for (int u = 1; u <= 10; ++u) ten += " " + std::to_string(u) + " 0";
  EXPECT_GT(10.0 * static_cast<double>(0.1f), 1.0);
  EXPECT_TRUE(LTNetwork::build(entries(ten), WeightingModel::IC, false, 0.1f, "ten"));
  EXPECT_FALSE(LTNetwork::build(entries(ten), WeightingModel::IC, false, 0.11f, "ten"));
  // Given weighting: node 2's entries' p add to 1.1; both arcs of an
  // undirected entry count.
  Loaded<LTNetwork> given = LTNetwork::build(given_entries("3 3 0 2 0.6 1 2 0.3 1 2 0.2"),
                                             WeightingModel::given, false, 0.0f, "p.txt");
  ASSERT_FALSE(given);
  EXPECT_EQ(failure_report(given.failure),
            "Network Error!\np.txt: the in-weights of node 2 sum to 1.10000004 (its 3 entries' p "
            "added), more than the 1 that the LT model allows.\n");
  EXPECT_TRUE(LTNetwork::build(given_entries("3 2 0 2 0.5 1 2 0.5"), WeightingModel::given, false,
                               0.0f, "p.txt"));
  EXPECT_FALSE(LTNetwork::build(given_entries("3 2 0 1 0.5 1 2 0.6"), WeightingModel::given, true,
                                0.0f, "p.txt"));
}

}  // namespace
}  // namespace corvane
