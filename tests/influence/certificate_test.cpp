// The quality certificate: bounds that bracket exact spreads on networks small
// enough to enumerate every outcome of every arc, the reverse-sample estimate
// against exact values and against the evaluator, independence from the
// thread count, the memory limit, the edge cases and the printed lines.
#include "influence/certificate.h"
#include "runs/report_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "influence/evaluate.h"
#include "network/models.h"
#include "tests/support/entries.h"
#include "tests/support/random_network.h"
#include "tests/support/reverse_sample_spread.h"
#include "tests/support/seed_lists.h"

// Fault injection: while armed, the allocation of 4096 bytes or more after
// big_allocations_left more of them fails, on whichever thread.
namespace {
std::atomic<long> big_allocations_left{-1};
}  // namespace

void* operator new(std::size_t size) {
  if (size >= 4096 && big_allocations_left.load() >= 0 && big_allocations_left.fetch_sub(1) == 0)
    throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

// What the replaced operator new allocates, its deletes free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace corvane {
namespace {

using testing::entries;

struct Case {
  std::string name;
  std::string tokens;
  int model = DiffusionModel::IC;
  int weighting = WeightingModel::IC;
  bool undirected = false;
  float pp = 0.4f;
  int T = 2;
  float alpha = 0.5f;
  int k = 2;
  std::vector<std::int32_t> seeds;  // the set certified
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// One arc of a small network with the law of its outcome: for IC the chance
// that it is live, for t-IC the chance of each first-success attempt 0..T.
struct Arc {
  std::int32_t from, to;
  std::vector<double> outcome;  // IC: {p}; t-IC: P(first success at t), t = 0..T
};

std::vector<Arc> arcs_of(const Network& network) {
  std::vector<Arc> arcs;
  for (std::int32_t u = 0; u < network.node_count(); ++u)
    for (std::size_t j = 0; j < network.neighbours(u).size(); ++j)
      arcs.push_back({u, network.neighbours(u)[j], {network.probabilities(u)[j]}});
  return arcs;
}

std::vector<Arc> arcs_of(const tICModel& model) {
  std::vector<Arc> arcs;
  for (std::int32_t u = 0; u < model.node_count(); ++u)
    for (std::uint64_t e = model.first_edge(u); e < model.first_edge(u + 1); ++e) {
      Arc arc{u, model.target(e), {}};
      double none = 1;
      for (int t = 0; t <= model.T(); ++t) {
        const double a = model.activation(e)[t];
        arc.outcome.push_back(none * a);
        none *= 1 - a;
      }
      arcs.push_back(arc);
    }
  return arcs;
}

// Returns the exact spread of every node set (as a bit mask) by enumerating
// the outcomes of all arcs: an arc of IC is live or not; an arc of t-IC takes
// t + 1 steps for a first success at attempt t, or never carries. A node is
// reached when some seed has a path of at most T steps to it (IC: T = n).
std::vector<double> exact_spreads(std::int32_t n, const std::vector<Arc>& arcs, int T) {
  const bool timed = T >= 0;
  const int limit = timed ? T : n;
  std::vector<double> spread(std::size_t{1} << n, 0.0);
  std::vector<int> choice(arcs.size(), 0);  // IC: 0 dead, 1 live; t-IC: attempt + 1, 0 none
  const int outcomes = timed ? T + 2 : 2;
  for (;;) {
    double probability = 1;
    std::vector<std::vector<int>> dist(n, std::vector<int>(n, limit + 1));
    for (std::int32_t u = 0; u < n; ++u) dist[u][u] = 0;
    for (std::size_t a = 0; a < arcs.size(); ++a) {
      const Arc& arc = arcs[a];
      if (timed) {
        double none = 1;
        for (double q : arc.outcome) none -= q;
        probability *= choice[a] == 0 ? none : arc.outcome[choice[a] - 1];
      } else {
        probability *= choice[a] == 1 ? arc.outcome[0] : 1 - arc.outcome[0];
      }
      if (choice[a] > 0)
        dist[arc.from][arc.to] = std::min(dist[arc.from][arc.to], timed ? choice[a] : 1);
    }
    for (int m = 0; m < n; ++m)
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) dist[i][j] = std::min(dist[i][j], dist[i][m] + dist[m][j]);
    for (std::size_t set = 1; set < spread.size(); ++set) {
      int reached = 0;
      for (int v = 0; v < n; ++v)
        for (int s = 0; s < n; ++s)
          if ((set >> s & 1) && dist[s][v] <= limit) {
            ++reached;
            break;
          }
      spread[set] += probability * reached;
    }
    std::size_t a = 0;
    while (a < choice.size() && ++choice[a] == outcomes) choice[a++] = 0;
    if (a == choice.size()) break;
  }
  return spread;
}

struct Exact {
  std::vector<double> spread;  // of every node set
  std::int32_t n;
  double of(const std::vector<std::int32_t>& seeds) const {
    std::size_t set = 0;
    for (std::int32_t s : seeds) set |= std::size_t{1} << s;
    return spread[set];
  }
  double best(int k) const {
    double b = 0;
    for (std::size_t set = 0; set < spread.size(); ++set)
      if (std::popcount(set) == k) b = std::max(b, spread[set]);
    return b;
  }
};

// Runs certify or the estimate on the case's network.
template <typename Fn>
auto on_case(const Case& c, Fn&& fn) {
  const EdgeList list = entries(c.tokens);
  if (c.model == DiffusionModel::IC) {
    const Network network(list, c.weighting, c.undirected, c.pp);
    return fn(network, Exact{exact_spreads(network.node_count(), arcs_of(network), -1),
                             network.node_count()});
  }
  const tICModel model(list, c.weighting, c.undirected, c.pp, c.T, c.alpha, 1.0f);
  return fn(model,
            Exact{exact_spreads(model.node_count(), arcs_of(model), c.T), model.node_count()});
}

class SmallNetwork : public ::testing::TestWithParam<Case> {};

// With confidence 0.9 a certificate fails (lower above the seeds' spread or
// upper below the best k seeds') with probability at most 0.1. Over 200
// certificates from rng seeds 1..200 the failures are then at most binomial
// (200, 0.1): mean 20, standard deviation 4.24; the test allows 20 plus three
// standard deviations, 32, which a correct certificate passes in all but
// about one of 700 choices of seeds. The seeds are fixed, so the outcome is
// the same on every run.
TEST_P(SmallNetwork, BoundsBracketTheExactSpreadsInAtLeastNinetyPercentOfRuns) {
  const Case& c = GetParam();
  on_case(c, [&](const auto& network, const Exact& exact) {
    const double spread = exact.of(c.seeds);
    const double best = exact.best(c.k);
    int failures = 0, greedy_failures = 0;
    double ratio_sum = 0;
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
      CertifyOptions options;
      options.confidence = 0.9;
      options.rng_seed = seed;
      options.first_samples = 64;
      options.max_samples = 4096;
      const Certificate cert = certify(network, c.seeds, c.k, options);
      EXPECT_GT(cert.rounds, 0);
      failures += cert.lower > spread || cert.upper < best;
      greedy_failures += cert.greedy_lower > exact.of(cert.greedy_seeds);
      ratio_sum += cert.ratio;
    }
    EXPECT_LE(failures, 32) << "spread " << spread << " best " << best;
    EXPECT_LE(greedy_failures, 32);
    // The bounds are not vacuous: the mean certified ratio is at least half
    // of the true one.
    EXPECT_GE(ratio_sum / 200, 0.5 * spread / best);
  });
}

// The reverse-sample estimate lies within 4 standard errors of the exact
// spread, for the certified seeds and for every single node.
TEST_P(SmallNetwork, ReverseSampleEstimateMatchesTheExactSpread) {
  const Case& c = GetParam();
  on_case(c, [&](const auto& network, const Exact& exact) {
    ThreadPool pool(3);
    std::vector<std::vector<std::int32_t>> sets = {c.seeds};
    for (std::int32_t u = 0; u < exact.n; ++u) sets.push_back({u});
    for (const auto& set : sets) {
      const SpreadEstimate e = reverse_sample_spread(network, set, 100000, 7, &pool);
      EXPECT_LE(std::abs(e.mean - exact.of(set)), 4 * e.standard_error + 1e-12)
          << "set of " << set.size() << " from " << set[0] << ": " << e.mean << " against "
          << exact.of(set);
    }
  });
}

// Seven nodes, twelve arcs: two hubs, a chain and a cycle.
const std::string kTwelve = "7 12 0 1 0 2 0 3 1 4 2 4 3 5 4 6 5 6 6 0 1 2 4 5 2 0";
// Six nodes and a repeated pair, read as undirected: twelve arcs.
const std::string kUndirected = "6 6 0 1 0 1 1 2 2 3 3 4 1 5";
// Five arcs for t-IC (T + 2 outcomes each).
const std::string kFive = "5 5 0 1 1 2 2 3 0 4 4 3";

INSTANTIATE_TEST_SUITE_P(
    Models, SmallNetwork,
    ::testing::Values(
        Case{.name = "IC_twelve_arcs", .tokens = kTwelve, .seeds = {1, 3}},
        Case{.name = "IC_one_seed", .tokens = kTwelve, .pp = 0.7f, .k = 1, .seeds = {4}},
        Case{.name = "WC_twelve_arcs",
             .tokens = kTwelve,
             .weighting = WeightingModel::WC,
             .seeds = {0, 6}},
        Case{.name = "WC_undirected_repeated_pair",
             .tokens = kUndirected,
             .weighting = WeightingModel::WC,
             .undirected = true,
             .seeds = {2, 4}},
        Case{
            .name = "IC_three_of_seven", .tokens = kTwelve, .pp = 0.2f, .k = 3, .seeds = {0, 1, 2}},
        Case{.name = "tIC_T2", .tokens = kFive, .model = DiffusionModel::tIC, .seeds = {0, 2}},
        Case{.name = "tIC_T1_WC",
             .tokens = kFive,
             .model = DiffusionModel::tIC,
             .weighting = WeightingModel::WC,
             .T = 1,
             .seeds = {1, 4}},
        Case{.name = "tIC_T2_one_seed",
             .tokens = kFive,
             .model = DiffusionModel::tIC,
             .pp = 0.8f,
             .alpha = 0.2f,
             .k = 1,
             .seeds = {0}}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// Everything a certificate computes.
void expect_same(const Certificate& a, const Certificate& b) {
  EXPECT_EQ(a.lower, b.lower);
  EXPECT_EQ(a.upper, b.upper);
  EXPECT_EQ(a.ratio, b.ratio);
  EXPECT_EQ(a.estimate, b.estimate);
  EXPECT_EQ(a.greedy_lower, b.greedy_lower);
  EXPECT_EQ(a.greedy_seeds, b.greedy_seeds);
  EXPECT_EQ(a.has_refined, b.has_refined);
  EXPECT_EQ(a.refined_seeds, b.refined_seeds);
  EXPECT_EQ(a.refined_lower, b.refined_lower);
  EXPECT_EQ(a.samples, b.samples);
  EXPECT_EQ(a.rounds, b.rounds);
  EXPECT_EQ(a.sample_size, b.sample_size);
  EXPECT_EQ(a.stop, b.stop);
}

EdgeList random_entries() {
  testing::RandomNetworkShape shape;
  shape.seed = 11;
  shape.nodes = 400;
  shape.entries = 2400;
  return entries(testing::random_network_text(shape));
}

TEST(Certificate, DoesNotDependOnTheThreadCount) {
  const EdgeList list = random_entries();
  const Network network(list, WeightingModel::WC, false, 0.01f);
  const tICModel model(list, WeightingModel::WC, false, 0.01f, 3, 0.5f, 1.0f);
  const std::vector<std::int32_t> seeds = top_out_degree_seeds(list, false, 10);
  CertifyOptions options;
  options.first_samples = 1000;
  options.max_samples = 16000;
  std::vector<Certificate> ic, tic, refined;
  for (unsigned threads : {1u, 2u, 7u}) {
    ThreadPool pool(threads);
    options.pool = &pool;
    ic.push_back(certify(network, seeds, 10, options));
    tic.push_back(certify(model, seeds, 10, options));
    CertifyOptions refining = options;
    refining.refine = true;
    refined.push_back(certify(network, seeds, 10, refining));
  }
  for (std::size_t i = 1; i < ic.size(); ++i) {
    expect_same(ic[0], ic[i]);
    expect_same(tic[0], tic[i]);
    expect_same(refined[0], refined[i]);
  }
  // A fourth bound per round: the same samples, a wider margin.
  EXPECT_FALSE(ic[0].has_refined);
  ASSERT_TRUE(refined[0].has_refined);
  EXPECT_EQ(refined[0].estimate, ic[0].estimate);
  EXPECT_LT(refined[0].lower, ic[0].lower);
  EXPECT_GT(refined[0].upper, ic[0].upper);
  EXPECT_GE(refined[0].refined_lower, static_cast<double>(refined[0].refined_seeds.size()));
  EXPECT_EQ(refined[0].refined_ratio,
            std::min(1.0, refined[0].refined_lower / refined[0].upper));
  EXPECT_GT(ic[0].rounds, 1);
  EXPECT_EQ(ic[0].samples, 1024 << (ic[0].rounds - 1));  // first_samples rounded up to 2^10
}

// A limit that refuses the second round keeps the first round's bounds, the
// same on every thread count; one that refuses the first leaves none.
TEST(Certificate, MemoryLimitStopsTheDoublingAndKeepsTheLastRound) {
  const EdgeList list = random_entries();
  const Network network(list, WeightingModel::WC, false, 0.01f);
  const std::vector<std::int32_t> seeds = random_seeds(network.node_count(), 5, 3);
  CertifyOptions options;
  options.first_samples = 2048;
  options.max_samples = 1 << 15;
  options.min_gain = 0;
  std::vector<CertifyRound> rounds;
  options.on_round = [&](const CertifyRound& r) { rounds.push_back(r); };
  const Certificate full = certify(network, seeds, 5, options);
  ASSERT_EQ(full.rounds, 5);
  EXPECT_EQ(full.stop, CertifyStop::sample_budget);
  options.on_round = nullptr;

  // A limit that refuses the first round says what it needs; that much
  // takes the first round and refuses the second, which needs about twice.
  const std::vector<unsigned> thread_counts = {1, 2, 6};
  std::int64_t first_round_bytes = 0;  // the most that the first round wants
  for (const std::int64_t limit : {std::int64_t{1000}, std::int64_t{0}}) {
    options.memory_limit = limit == 0 ? first_round_bytes : limit;
    std::vector<Certificate> stopped;
    for (unsigned threads : thread_counts) {
      ThreadPool pool(threads);
      options.pool = &pool;
      stopped.push_back(certify(network, seeds, 5, options));
      SCOPED_TRACE(threads);
      EXPECT_LE(stopped.back().bytes, options.memory_limit);
      EXPECT_GT(stopped.back().bytes_wanted, options.memory_limit);
      if (limit == 1000)
        first_round_bytes = std::max(first_round_bytes, stopped.back().bytes_wanted);
    }
    for (std::size_t i = 1; i < stopped.size(); ++i) expect_same(stopped[0], stopped[i]);
    const Certificate& c = stopped[0];
    if (limit == 1000) {
      EXPECT_EQ(c.stop, CertifyStop::no_memory);
      EXPECT_EQ(c.rounds, 0);
      EXPECT_FALSE(c.has_bounds());
      EXPECT_EQ(certificate_line(c).rfind("Certified : not even the first round", 0), 0u);
      continue;
    }
    EXPECT_EQ(c.stop, CertifyStop::memory_limit);
    EXPECT_EQ(c.rounds, 1);
    EXPECT_EQ(c.samples, 2048);
    EXPECT_EQ(c.lower, rounds[0].lower);  // the same R, hence the same bounds
    EXPECT_EQ(c.upper, rounds[0].upper);
    EXPECT_NE(stop_line(c).find("memory limit"), std::string::npos);
  }
}

// A failed allocation anywhere in a round, on a worker or not, ends the
// rounds as the memory limit does: the rounds done hold, or none were done.
TEST(Certificate, AFailedAllocationIsAMemoryStop) {
  const EdgeList list = random_entries();
  const Network network(list, WeightingModel::WC, false, 0.01f);
  const std::vector<std::int32_t> seeds = random_seeds(network.node_count(), 5, 3);
  CertifyOptions options;
  options.first_samples = 2048;
  options.max_samples = 1 << 15;
  options.min_gain = 0;
  std::vector<CertifyRound> rounds;
  options.on_round = [&](const CertifyRound& r) { rounds.push_back(r); };
  ASSERT_EQ(certify(network, seeds, 5, options).rounds, 5);
  const std::vector<CertifyRound> full = rounds;
  for (unsigned threads : {1u, 2u, 6u})
    for (long skipped : {-1L, 0L, 3L, 12L, 40L}) {
      SCOPED_TRACE(::testing::Message() << threads << " threads, " << skipped << " skipped");
      ThreadPool pool(threads);
      options.pool = &pool;
      // -1: armed before certify, failing its first big allocation.
      options.on_round = [&](const CertifyRound& r) {
        if (r.round == 1) big_allocations_left = skipped;
      };
      if (skipped < 0) big_allocations_left = 0;
      Certificate c;
      EXPECT_NO_THROW(c = certify(network, seeds, 5, options));
      big_allocations_left = -1;
      if (skipped < 0) {
        EXPECT_EQ(c.stop, CertifyStop::no_memory);
        EXPECT_FALSE(c.has_bounds());
        continue;
      }
      EXPECT_EQ(c.stop, CertifyStop::memory_limit);
      ASSERT_GE(c.rounds, 1);
      ASSERT_LT(c.rounds, 5);
      EXPECT_EQ(c.lower, full[c.rounds - 1].lower);
      EXPECT_EQ(c.upper, full[c.rounds - 1].upper);
      EXPECT_EQ(c.samples, full[c.rounds - 1].samples);
    }
}

// Cancelled while the samples are drawn, the index built, the greedy run,
// the bound searched or the seeds refined, certify stops without bounds.
TEST(Certificate, CancelledStopsWithoutBounds) {
  const EdgeList list = random_entries();
  const Network network(list, WeightingModel::WC, false, 0.01f);
  const std::vector<std::int32_t> seeds = random_seeds(network.node_count(), 5, 3);
  for (unsigned threads : {1u, 6u})
    for (int polls : {0, 1, 3, 10, 40, 200}) {
      SCOPED_TRACE(::testing::Message() << threads << " threads, " << polls << " polls");
      ThreadPool pool(threads);
      CertifyOptions options;
      options.pool = &pool;
      options.first_samples = 4096;
      options.max_samples = 1 << 14;
      options.min_gain = 0;
      options.refine = polls % 2 == 1;
      int calls = 0;
      options.cancelled = [&] { return ++calls > polls; };
      const Certificate c = certify(network, seeds, 5, options);
      EXPECT_EQ(c.stop, CertifyStop::cancelled);
      EXPECT_FALSE(c.has_bounds());
      EXPECT_EQ(c.rounds, 0);
      EXPECT_EQ(calls, polls + 1);  // no poll after the one that cancelled
    }
}

TEST(Certificate, AStricterConfidenceDrawsTheSameRoundsAndNeverPrintsMore) {
  const EdgeList list = random_entries();
  const Network network(list, WeightingModel::WC, false, 0.01f);
  // Seeds whose ratio gains slowly: a doubling rule on the printed ratio
  // would stop after three rounds at 90 % confidence and after six at 99 %.
  const std::vector<std::int32_t> seeds = random_seeds(network.node_count(), 10, 21);
  CertifyOptions options;
  options.first_samples = 1024;
  options.max_samples = 1 << 15;
  std::vector<Certificate> c;
  for (double confidence : {0.9, 0.99, 0.999}) {
    options.confidence = confidence;
    c.push_back(certify(network, seeds, 10, options));
  }
  for (std::size_t i = 1; i < c.size(); ++i) {
    EXPECT_EQ(c[i].rounds, c[0].rounds);
    EXPECT_EQ(c[i].samples, c[0].samples);
    EXPECT_EQ(c[i].estimate, c[0].estimate);
    EXPECT_LE(c[i].ratio, c[i - 1].ratio);
    EXPECT_LE(c[i].lower, c[i - 1].lower);
    EXPECT_GE(c[i].upper, c[i - 1].upper);
    EXPECT_LE(c[i].greedy_lower, c[i - 1].greedy_lower);
  }
  EXPECT_LT(c[2].ratio, c[0].ratio);
}

struct BudgetCase {
  std::string name;
  std::int64_t samples;  // CertifyOptions::samples
  double seconds;        // CertifyOptions::seconds
  int rounds, max_rounds;
  std::int64_t theta;
  CertifyStop stop;
  std::string stop_line;
};

std::ostream& operator<<(std::ostream& os, const BudgetCase& c) { return os << c.name; }

class Budgets : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(Budgets, EndTheRoundsOnEveryThreadCount) {
  const BudgetCase& b = GetParam();
  const EdgeList list = random_entries();
  const Network network(list, WeightingModel::WC, false, 0.01f);
  const std::vector<std::int32_t> seeds = random_seeds(network.node_count(), 5, 3);
  CertifyOptions options;
  options.first_samples = 2048;
  options.max_samples = 1 << 15;
  options.min_gain = 0;
  options.samples = b.samples;
  options.seconds = b.seconds;
  std::vector<Certificate> c;
  for (unsigned threads : {1u, 3u}) {
    ThreadPool pool(threads);
    options.pool = &pool;
    c.push_back(certify(network, seeds, 5, options));
  }
  expect_same(c[0], c[1]);
  EXPECT_EQ(c[0].rounds, b.rounds);
  EXPECT_EQ(c[0].max_rounds, b.max_rounds);
  EXPECT_EQ(c[0].samples, b.theta);
  EXPECT_EQ(c[0].stop, b.stop);
  EXPECT_EQ(stop_line(c[0]), b.stop_line);
  EXPECT_GT(c[0].lower, 0);
  EXPECT_GE(c[0].upper, c[0].lower);
}

INSTANTIATE_TEST_SUITE_P(
    Certificate, Budgets,
    ::testing::Values(
        BudgetCase{"doubling", 0, 0, 5, 5, 1 << 15, CertifyStop::sample_budget,
                   "Certified : the sample budget stopped the doubling at 2 \u00d7 32768 "
                   "reverse samples while the ratio still gained\n"},
        BudgetCase{"fixed_power_of_two", 4096, 0, 1, 1, 4096, CertifyStop::fixed_samples, ""},
        BudgetCase{"fixed_in_part_blocks", 5000, 0, 1, 1, 5000, CertifyStop::fixed_samples, ""},
        BudgetCase{"fixed_below_a_block", 777, 0, 1, 1, 777, CertifyStop::fixed_samples, ""},
        BudgetCase{"time", 0, 1e-9, 1, 5, 2048, CertifyStop::time_limit,
                   "Certified : the time budget stopped the doubling at 2 \u00d7 2048 "
                   "reverse samples; more time may tighten the bounds\n"}),
    [](const auto& info) { return info.param.name; });

struct EdgeCase {
  std::string name;
  std::string tokens;
  std::vector<std::int32_t> seeds;
  int k;
  double confidence;
  CertifyStop stop;
  std::string line;  // the expected certificate_line, or empty
};

std::ostream& operator<<(std::ostream& os, const EdgeCase& c) { return os << c.name; }

class EdgeCases : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeCases, StopAndLine) {
  const EdgeCase& c = GetParam();
  const Network network(entries(c.tokens), WeightingModel::IC, false, 0.5f);
  CertifyOptions options;
  options.confidence = c.confidence;
  options.first_samples = 256;
  options.max_samples = 1024;
  const Certificate cert = certify(network, c.seeds, c.k, options);
  EXPECT_EQ(cert.stop, c.stop);
  if (!c.line.empty()) {
    EXPECT_EQ(certificate_line(cert), c.line);
  }
  if (c.stop == CertifyStop::all_nodes) {
    EXPECT_EQ(cert.lower, network.node_count());
    EXPECT_EQ(cert.upper, network.node_count());
    EXPECT_EQ(cert.ratio, 1);
    EXPECT_TRUE(cert.has_bounds());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Certificate, EdgeCases,
    ::testing::Values(
        EdgeCase{"k_zero",
                 "3 2 0 1 1 2",
                 {},
                 0,
                 0.99,
                 CertifyStop::nothing_to_certify,
                 "Certified : nothing to certify: there are no seeds\n"},
        EdgeCase{"no_nodes",
                 "0 0",
                 {},
                 5,
                 0.99,
                 CertifyStop::nothing_to_certify,
                 "Certified : nothing to certify: the network has no nodes\n"},
        EdgeCase{"every_node_a_seed",
                 "3 2 0 1 1 2",
                 {2, 0, 1, 0},
                 3,
                 0.99,
                 CertifyStop::all_nodes,
                 "Certified : every node is a seed, so the seeds reach 100 % of the best "
                 "possible spread of 3 seeds (spread = best = 3)\n"},
        EdgeCase{"k_above_n", "3 2 0 1 1 2", {0, 1, 2}, 7, 0.99, CertifyStop::all_nodes, ""},
        EdgeCase{"confidence_one", "3 2 0 1 1 2", {0}, 1, 1.0, CertifyStop::invalid, ""},
        EdgeCase{"confidence_zero", "3 2 0 1 1 2", {0}, 1, 0.0, CertifyStop::invalid, ""},
        EdgeCase{"seed_outside", "3 2 0 1 1 2", {3}, 1, 0.99, CertifyStop::invalid, ""}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) { return info.param.name; });

TEST(Certificate, RepeatedSeedsCountOnceAndKAboveNMakesTheUpperBoundExact) {
  const Network network(entries("4 3 0 1 1 2 2 3"), WeightingModel::IC, false, 0.5f);
  CertifyOptions options;
  options.first_samples = 256;
  options.max_samples = 1024;
  const std::vector<std::int32_t> seeds = {1, 1, 1};
  const Certificate cert = certify(network, seeds, 9, options);
  EXPECT_EQ(cert.seed_count, 1);
  EXPECT_EQ(cert.k, 9);
  EXPECT_EQ(cert.upper, 4);  // the best 9 seeds are all four nodes
  EXPECT_GE(cert.lower, 1);  // a seed is always active
  EXPECT_EQ(cert.greedy_seeds.size(), 4u);
  EXPECT_EQ(cert.greedy_lower, 4);
}

TEST(Certificate, IsOfferedForICAndTICOnly) {
  EXPECT_TRUE(certificate_offered(DiffusionModel::IC));
  EXPECT_TRUE(certificate_offered(DiffusionModel::tIC));
  EXPECT_FALSE(certificate_offered(DiffusionModel::ICN));
  EXPECT_FALSE(certificate_offered(DiffusionModel::tICN));
}

TEST(CertificateText, RoundsLowerBoundsDownAndUpperBoundsUp) {
  Certificate c;
  c.stop = CertifyStop::converged;
  c.n = 15233;
  c.k = 50;
  c.seed_count = 50;
  c.confidence = 0.99;
  c.lower = 908.19;
  c.upper = 1213.91;
  c.ratio = 0.74899;
  c.samples = 4194304;
  c.rounds = 7;
  c.max_rounds = 8;
  c.has_greedy = true;
  c.greedy_lower = 930.29;
  c.greedy_seeds.assign(50, 0);
  EXPECT_EQ(certificate_line(c),
            "Certified : the seeds reach at least 74.8 % of the best possible spread of 50 seeds "
            "(spread \u2265 908.1, best \u2264 1214.0, 99 % confidence, 2 \u00d7 4194304 reverse "
            "samples)\n");
  EXPECT_EQ(greedy_line(c),
            "Greedy seeds : 50 seeds chosen on the reverse samples spread at least 930.2 "
            "(99 % confidence)\n");
  EXPECT_EQ(stop_line(c), "");
  EXPECT_EQ(certificate_report(c), certificate_line(c) + greedy_line(c));
  c.stop = CertifyStop::sample_budget;
  EXPECT_EQ(stop_line(c),
            "Certified : the sample budget stopped the doubling at 2 \u00d7 4194304 reverse "
            "samples while the ratio still gained\n");
  EXPECT_EQ(round_line({3, 8, 262144, 877.65, 1210.01, 0.72531, 0, 0.14}),
            "Certify round 3/8: 2 \u00d7 262144 reverse samples, at least 72.5 % "
            "(spread \u2265 877.6, best \u2264 1210.1), 0.1 s\n");
}

struct DecimalCase {
  double value;
  bool up;
  const char* text;
};

TEST(CertificateText, OneDecimalNeverPassesTheExactValue) {
  const DecimalCase cases[] = {{908.19, false, "908.1"},
                               {1213.91, true, "1214.0"},
                               {1213.0, true, "1213.0"},
                               {50.0, false, "50.0"},  // exact tenths stay
                               {0.3, false, "0.2"},    // the double nearest 0.3 lies below it
                               {0.7, true, "0.7"},     // and the one nearest 0.7 too
                               {1e6 + 0.05, false, "1000000.0"},
                               {12.34, true, "12.4"},
                               {-0.05, false, "-0.1"}};
  for (const DecimalCase& c : cases)
    EXPECT_EQ(one_decimal(c.value, c.up), c.text) << c.value << (c.up ? " up" : " down");
  EXPECT_EQ(confidence_text(0.99), "99");
  EXPECT_EQ(confidence_text(0.999), "99.9");
  EXPECT_EQ(confidence_text(0.95), "95");
  EXPECT_EQ(confidence_text(0.5), "50");
}

// The reverse-sample estimate of a seed list's spread agrees with the
// evaluator's cascades within 4 standard errors of their difference, on the
// shared networks under IC, WC and t-IC.
struct SharedCase {
  const char* file;
  bool undirected;
  int model;
  int weighting;
};

std::ostream& operator<<(std::ostream& os, const SharedCase& c) { return os << c.file; }

class SharedNetwork : public ::testing::TestWithParam<SharedCase> {};

TEST_P(SharedNetwork, ReverseSampleEstimateAgreesWithTheEvaluator) {
  const SharedCase& c = GetParam();
  const std::string path = std::string(CORVANE_SHARED_DATA) + "/" + c.file;
  if (!std::ifstream(path)) GTEST_SKIP() << path << " is not available";
  Loaded<EdgeList> list = read_edge_list(path);
  ASSERT_TRUE(list) << list.failure;
  const std::vector<std::int32_t> seeds = top_out_degree_seeds(*list.value, c.undirected, 20);
  ThreadPool pool(8);
  EvaluationOptions options;
  options.runs = 4000;
  options.pool = &pool;
  SpreadEstimate cascades, reverse;
  if (c.model == DiffusionModel::IC) {
    const Network network(*list.value, c.weighting, c.undirected, 0.01f);
    cascades = evaluate_spread(network, seeds, false, 1.0f, options).spread;
    reverse = reverse_sample_spread(network, seeds, 200000, 5, &pool);
  } else {
    const tICModel model(*list.value, c.weighting, c.undirected, 0.01f, 5, 0.5f, 1.0f);
    cascades = evaluate_spread(model, seeds, false, options).spread;
    reverse = reverse_sample_spread(model, seeds, 200000, 5, &pool);
  }
  const double se = std::hypot(cascades.standard_error, reverse.standard_error);
  EXPECT_LE(std::abs(cascades.mean - reverse.mean), 4 * se)
      << "cascades " << cascades.mean << " reverse samples " << reverse.mean;
}

INSTANTIATE_TEST_SUITE_P(
    Data, SharedNetwork,
    ::testing::Values(SharedCase{"nethept.txt", true, DiffusionModel::IC, WeightingModel::WC},
                      SharedCase{"nethept.txt", true, DiffusionModel::IC, WeightingModel::IC},
                      SharedCase{"wiki-vote.txt", false, DiffusionModel::IC, WeightingModel::WC},
                      SharedCase{"ca-grqc.txt", false, DiffusionModel::IC, WeightingModel::IC},
                      SharedCase{"nethept.txt", true, DiffusionModel::tIC, WeightingModel::WC},
                      SharedCase{"wiki-vote.txt", false, DiffusionModel::tIC, WeightingModel::IC}),
    [](const ::testing::TestParamInfo<SharedCase>& info) {
      std::string name = std::string(info.param.file);
      name = name.substr(0, name.find('.'));
      std::replace(name.begin(), name.end(), '-', '_');
      return name + (info.param.model == DiffusionModel::IC ? "_IC" : "_tIC") +
             (info.param.weighting == WeightingModel::WC ? "_WC" : "_pp");
    });

}  // namespace
}  // namespace corvane
