// The bound on the best k-coverage: every UB(mu) the search visits, computed
// again here from mu alone, is at least the best coverage found by trying
// every k-set; the start is the greedy-based bound and the result never
// above it; the trajectory is the same on 1 and 8 workers; cancelling ends
// the search; and the
// certificate's upper bound is at most the one of the greedy-based bound.
#include "influence/coverage_bound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "influence/certificate.h"
#include "influence/random_stream.h"
#include "network/network.h"
#include "tests/support/list_samples.h"
#include "tests/support/entries.h"
#include "tests/support/random_network.h"
#include "tests/support/seed_lists.h"

namespace corvane {
namespace {

using testing::best_coverage;
using testing::coverage;
using testing::ListSamples;
using testing::Sets;

// Plain greedy maximum coverage: the first picks of the step where covered
// plus the k largest marginals is least, that bound, and the coverage of all k picks.
struct Greedy {
  std::vector<std::int32_t> start;
  std::int64_t bound = INT64_MAX;
  std::int64_t covered = 0;
};

Greedy greedy(const ListSamples& s, int k) {
  const std::int32_t n = s.node_count();
  std::vector<bool> chosen(n);
  std::vector<std::int32_t> picks;
  Greedy g;
  for (int i = 0;; ++i) {
    const std::int64_t covered = coverage(s.sets(), chosen);
    std::vector<std::int64_t> gain(n);
    for (std::int32_t v = 0; v < n; ++v) {
      std::vector<bool> with = chosen;
      with[v] = true;
      gain[v] = coverage(s.sets(), with) - covered;
    }
    std::vector<std::int64_t> sorted = gain;
    std::sort(sorted.rbegin(), sorted.rend());
    std::int64_t top = 0;
    for (int j = 0; j < std::min(k, n); ++j) top += sorted[j];
    if (covered + top < g.bound) {
      g.bound = covered + top;
      g.start = picks;
    }
    g.covered = covered;
    if (i == std::min(k, n)) return g;
    const std::int32_t pick =
        static_cast<std::int32_t>(std::max_element(gain.begin(), gain.end()) - gain.begin());
    chosen[pick] = true;
    picks.push_back(pick);
  }
}

// Returns UB(mu) 2^shift from mu alone.
std::int64_t scaled_bound(const ListSamples& s, int k, const CoverageBoundStep& step) {
  const std::int64_t one = std::int64_t{1} << step.shift;
  std::int64_t bound = 0;
  std::vector<std::int64_t> w(s.node_count(), 0);
  for (std::size_t r = 0; r < s.sets().size(); ++r) {
    bound += one - step.mu[r];
    for (std::int32_t v : s.sets()[r]) w[v] += step.mu[r];
  }
  std::sort(w.rbegin(), w.rend());
  for (int j = 0; j < std::min<int>(k, s.node_count()); ++j) bound += w[j];
  return bound;
}

// theta samples of 1 to `most` distinct nodes of n, the lower ids likelier.
Sets random_sets(std::int32_t n, std::int64_t theta, int most, std::uint64_t seed) {
  Sets sets;
  for (std::int64_t r = 0; r < theta; ++r) {
    Stream rng = Stream::of_run(seed, static_cast<std::uint64_t>(r));
    const int size = 1 + static_cast<int>(rng.below(static_cast<std::uint64_t>(most)));
    std::vector<std::int32_t> set;
    while (static_cast<int>(set.size()) < size) {
      const auto a = static_cast<std::int32_t>(rng.below(static_cast<std::uint64_t>(n)));
      const auto b = static_cast<std::int32_t>(rng.below(static_cast<std::uint64_t>(n)));
      const std::int32_t v = std::min(a, b);
      if (std::find(set.begin(), set.end(), v) == set.end()) set.push_back(v);
    }
    sets.push_back(set);
  }
  return sets;
}

struct Case {
  std::string name;
  std::int32_t n;
  Sets sets;
  int k;
  int segments = 1;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

class CoverageBoundCases : public ::testing::TestWithParam<Case> {};

TEST_P(CoverageBoundCases, EveryVisitedBoundHoldsAndTheLeastIsAtMostTheGreedyBased) {
  const Case& c = GetParam();
  const ListSamples s(c.n, c.sets, c.segments);
  const std::int64_t best = best_coverage(s, c.k);
  const Greedy g = greedy(s, c.k);
  ASSERT_LE(g.covered, best);
  ASSERT_GE(g.bound, best);
  std::int64_t least = INT64_MAX;
  int visited = 0;
  CoverageBoundOptions options;
  options.on_iteration = [&](const CoverageBoundStep& step) {
    ASSERT_EQ(step.iteration, visited++);
    ASSERT_EQ(step.mu.size(), s.sets().size());
    for (std::uint32_t m : step.mu) ASSERT_LE(m, std::uint32_t{1} << step.shift);
    EXPECT_EQ(step.scaled_bound, scaled_bound(s, c.k, step)) << "iteration " << step.iteration;
    EXPECT_GE(step.scaled_bound, best << step.shift) << "iteration " << step.iteration;
    if (step.iteration == 0) {
      EXPECT_EQ(step.scaled_bound >> step.shift, g.bound);
    }
    least = std::min(least, step.scaled_bound >> step.shift);
  };
  const CoverageBound bound = coverage_bound(s, c.k, g.start, g.covered, options);
  EXPECT_EQ(bound.start_count, g.bound);
  EXPECT_EQ(bound.count, least);
  EXPECT_EQ(bound.iterations + 1, visited);
  EXPECT_LE(bound.iterations, options.iterations);
  EXPECT_GE(bound.count, best);
  EXPECT_LE(bound.count, g.bound);
  if (c.name != "singletons" && c.name != "k_is_n") {  // the search gains on the others
    EXPECT_LT(bound.count, g.bound);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Collections, CoverageBoundCases,
    ::testing::Values(
        // Greedy takes node 0 and then 1 (9), its bound is 11; {1, 2} meets 10.
        Case{"greedy_short_of_the_best",
             4,
             {{0, 1}, {0, 1}, {0, 1}, {0, 2}, {0, 2}, {0, 2}, {1}, {1}, {2}, {2}, {0, 3}, {3}},
             2},
        // One node a sample: the greedy-based bound is the best already.
        Case{"singletons", 4, {{0}, {0}, {1}, {2}, {2}, {2}, {3}}, 2},
        Case{"k_is_n", 3, {{0, 1}, {2}, {1, 2}}, 3},
        Case{"random_n10_k3", 10, random_sets(10, 300, 4, 1), 3},
        Case{"random_n12_k4_three_segments", 12, random_sets(12, 600, 5, 2), 4, 3},
        Case{"random_n8_k2_two_segments", 8, random_sets(8, 400, 3, 3), 2, 2},
        Case{"random_n11_k5", 11, random_sets(11, 500, 6, 4), 5}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(CoverageBound, TrajectoryDoesNotDependOnTheWorkerCount) {
  const ListSamples s(120, random_sets(120, 6000, 12, 5), 4);
  const Greedy g = greedy(s, 10);
  std::vector<std::vector<std::int64_t>> trajectories;
  std::vector<std::vector<std::uint32_t>> last_mu;
  std::vector<std::int64_t> counts;
  for (unsigned workers : {1u, 8u}) {
    ThreadPool pool(workers);
    CoverageBoundOptions options;
    options.pool = &pool;
    std::vector<std::int64_t> trajectory;
    std::vector<std::uint32_t> mu;
    options.on_iteration = [&](const CoverageBoundStep& step) {
      trajectory.push_back(step.scaled_bound);
      mu.assign(step.mu.begin(), step.mu.end());
    };
    counts.push_back(coverage_bound(s, 10, g.start, g.covered, options).count);
    trajectories.push_back(trajectory);
    last_mu.push_back(mu);
  }
  EXPECT_GT(trajectories[0].size(), 20u);
  EXPECT_EQ(trajectories[0], trajectories[1]);
  EXPECT_EQ(last_mu[0], last_mu[1]);
  EXPECT_EQ(counts[0], counts[1]);
  EXPECT_LT(counts[0], g.bound);
}

// Cancelled before iteration i, the search has made i iterations and keeps
// the least bound among those it visited.
TEST(CoverageBound, CancelledEndsTheSearchWithTheLeastBoundVisited) {
  const ListSamples s(120, random_sets(120, 6000, 12, 5), 4);
  const Greedy g = greedy(s, 10);
  for (int polls : {0, 1, 7}) {
    CoverageBoundOptions options;
    std::int64_t least = INT64_MAX;
    int shift = 0;
    options.on_iteration = [&](const CoverageBoundStep& step) {
      least = std::min(least, step.scaled_bound);
      shift = step.shift;
    };
    int calls = 0;
    options.cancelled = [&] { return ++calls > polls; };
    const CoverageBound b = coverage_bound(s, 10, g.start, g.covered, options);
    EXPECT_EQ(b.iterations, polls);
    EXPECT_EQ(calls, polls + 1);
    EXPECT_EQ(b.count, least >> shift);
  }
}

// The certificate with the search against the same certificate with its
// greedy-based bound (no iterations): the same lower bounds, the upper bound
// never higher, lower on this network, and the same on 1 and 8 threads.
TEST(CoverageBound, CertificateUpperBoundIsAtMostTheGreedyBasedOne) {
  testing::RandomNetworkShape shape;
  shape.seed = 11;
  shape.nodes = 400;
  shape.entries = 2400;
  const Network network(testing::entries(testing::random_network_text(shape)), WeightingModel::WC,
                        false, 0.01f);
  const std::vector<std::int32_t> seeds = random_seeds(network.node_count(), 10, 3);
  CertifyOptions options;
  options.first_samples = 1024;
  options.max_samples = 8192;
  options.min_gain = 0;
  std::vector<Certificate> searched;
  for (unsigned threads : {1u, 8u}) {
    ThreadPool pool(threads);
    options.pool = &pool;
    searched.push_back(certify(network, seeds, 10, options));
  }
  options.pool = nullptr;
  options.bound_iterations = 0;
  const Certificate greedy_based = certify(network, seeds, 10, options);
  EXPECT_EQ(searched[0].upper, searched[1].upper);
  EXPECT_EQ(searched[0].ratio, searched[1].ratio);
  EXPECT_EQ(searched[0].lower, greedy_based.lower);
  EXPECT_EQ(searched[0].greedy_lower, greedy_based.greedy_lower);
  EXPECT_EQ(searched[0].samples, greedy_based.samples);
  EXPECT_LT(searched[0].upper, greedy_based.upper);
  EXPECT_GT(searched[0].ratio, greedy_based.ratio);
}

}  // namespace
}  // namespace corvane
