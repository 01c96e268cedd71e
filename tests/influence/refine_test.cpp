// The refinement by swaps: the refined set covers at least as many samples as
// both starting lists, has min(k, n) distinct nodes ranked in greedy order,
// reaches the best k-coverage (by trying every k-set) where the greedy stops
// short, is the same on 1 and many workers, and is a valid set when
// cancelled at once.
#include "influence/refine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <set>
#include <cstdint>
#include <string>
#include <vector>

#include "base/thread_pool.h"
#include "tests/support/list_samples.h"

namespace corvane {
namespace {

using testing::best_coverage;
using testing::coverage;
using testing::ListSamples;
using testing::Sets;

// Returns the greedy order of seeds on sets: each next the node of most newly
// met samples, the lowest id among equals.
std::vector<std::int32_t> greedy_order(const Sets& sets, std::vector<std::int32_t> seeds,
                                       std::int32_t n) {
  // Ascending order together with the strict comparison below makes the lowest id win among
  // equals. The list was passed by value, so the caller's order stays as it was.
  std::sort(seeds.begin(), seeds.end());
  std::vector<std::int32_t> order;
  while (!seeds.empty()) {
    auto pick = seeds.begin();
    // -1 lies below any coverage, so the first candidate is taken as the pick even when it meets
    // no sample.
    std::int64_t most = -1;
    for (auto it = seeds.begin(); it != seeds.end(); ++it) {
      std::vector<std::int32_t> with = order;
      with.push_back(*it);
      // The coverage of the whole prefix plus the candidate is compared, not the gain. The prefix
      // is the same for all candidates in a round, so the largest total is also the largest gain.
      const std::int64_t met = coverage(sets, with, n);
      if (met > most) {
        most = met;
        pick = it;
      }
    }
    order.push_back(*pick);
    // Erasing comes after the push because it invalidates pick. It keeps the remaining seeds in
    // ascending order, which the next round's ties rely on.
    seeds.erase(pick);
  }
  return order;
}

// Samples of 1 to `most` distinct nodes, skewed towards low ids.
Sets random_sets(std::int32_t n, std::int64_t theta, int most, std::uint64_t seed) {
  // Plain unsigned 64-bit arithmetic wraps in a defined way, so a given seed yields the same
  // samples on every platform. The standard distributions would not promise that.
  std::uint64_t x = seed;
  auto next = [&] {
    x += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  };
  Sets sets(static_cast<std::size_t>(theta));
  for (auto& r : sets) {
    const int size = 1 + static_cast<int>(next() % static_cast<std::uint64_t>(most));
    for (int i = 0; i < size; ++i) {
      // The two draws stand in separate statements so that their order is fixed. Inside one call
      // to std::min the compiler could evaluate them either way round.
      const auto a = static_cast<std::int32_t>(next() % static_cast<std::uint64_t>(n));
      const auto b = static_cast<std::int32_t>(next() % static_cast<std::uint64_t>(n));
      // The smaller of two draws favours low ids: with n = 12, node 0 comes up in 23 of 144 pairs
      // and node 11 in 1 of 144.
      const std::int32_t v = std::min(a, b);
      // A repeated node is dropped and not drawn again, so a sample may be smaller than size. It
      // is never empty, as size is at least 1.
      if (std::find(r.begin(), r.end(), v) == r.end()) r.push_back(v);
    }
  }
  return sets;
}

std::vector<std::int32_t> first_nodes(std::int32_t count) {
  std::vector<std::int32_t> nodes(static_cast<std::size_t>(count));
  for (std::int32_t v = 0; v < count; ++v) nodes[v] = v;
  return nodes;
}

struct Case {
  std::string name;
  std::int32_t n;
  std::int64_t theta;
  int most;  // nodes per sample at most
  int segments;
  int k;
  // Both starting lists may be short, repeated, longer than k or hold ids outside the network. The
  // test trims them itself in start_cover to know what to expect.
  std::vector<std::int32_t> given;
  std::vector<std::int32_t> greedy;
};

TEST(RefineTest, RefinedCoversAtLeastBothStartsAndIsTheSameOnEveryThreadCount) {
  // Nodes 289 down to 0, for the case with k = 290. Samples there come from up to 2000 draws, so a
  // single one can hold more than 255 of the seeds.
  std::vector<std::int32_t> crowd = first_nodes(290);
  std::reverse(crowd.begin(), crowd.end());
  const std::vector<Case> cases = {
      {"small", 12, 60, 4, 1, 3, {5, 6, 7}, {0, 1, 2}},
      {"segments", 14, 200, 5, 3, 4, {13, 12, 11, 10}, {0, 2, 4, 6}},
      {"given short and repeated", 14, 200, 5, 2, 5, {3, 3, 9}, {0, 1, 2, 3, 4}},
      {"given longer than k, invalid ids", 20, 300, 6, 2, 4, {-1, 19, 18, 25, 17, 16, 15}, {}},
      {"k above n", 6, 40, 3, 1, 9, {0}, {1, 2}},
      {"wide", 300, 5000, 40, 4, 12, first_nodes(12), {}},
      {"counts past 255", 300, 400, 2000, 2, 290, crowd, {}},
  };
  ThreadPool pool(6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ListSamples samples(c.n, random_sets(c.n, c.theta, c.most, 7), c.segments);
    RefineOptions one;
    const Refinement r = refine_coverage(samples, c.given, c.greedy, c.k, one);
    // There cannot be more distinct seeds than nodes: k = 9 on 6 nodes gives 6.
    const std::int64_t k = std::min<std::int64_t>(c.k, c.n);
    ASSERT_EQ(static_cast<std::int64_t>(r.seeds.size()), k);
    // A copy is sorted to find duplicates, because the order of r.seeds is itself checked further
    // down.
    std::vector<std::int32_t> sorted = r.seeds;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(r.covered, coverage(samples.sets(), r.seeds, c.n));
    // Trims a list as a start is trimmed: ids outside 0 to n - 1 and repeats are skipped, and the
    // first k left are kept. With n = 20 and k = 4, {-1, 19, 18, 25, 17, 16, 15} becomes 19, 18,
    // 17, 16. A short list is not filled up, so this is the coverage before any node is added.
    auto start_cover = [&](const std::vector<std::int32_t>& list) {
      std::vector<std::int32_t> valid;
      for (std::int32_t v : list)
        if (v >= 0 && v < c.n && std::find(valid.begin(), valid.end(), v) == valid.end() &&
            static_cast<std::int64_t>(valid.size()) < k)
          valid.push_back(v);
      return coverage(samples.sets(), valid, c.n);
    };
    EXPECT_GE(r.covered, start_cover(c.given));
    EXPECT_GE(r.covered, start_cover(c.greedy));
    EXPECT_EQ(r.start_covered, std::max(start_cover(c.given), start_cover(c.greedy)));
    // On equal coverage the given list is the start, so the greedy has to be strictly better to be
    // reported.
    EXPECT_EQ(r.from_greedy, start_cover(c.greedy) > start_cover(c.given));
    // greedy_order calls coverage once per remaining seed in each round, which for 290 seeds is
    // 290 x 291 / 2 = 42195 calls. Small networks are enough to check the ranking.
    if (c.n <= 20) {
      EXPECT_EQ(r.seeds, greedy_order(samples.sets(), r.seeds, c.n));
    }

    RefineOptions many;
    many.pool = &pool;
    // The same inputs on six workers must agree in the order of the seeds and the number of swaps
    // as well, so no choice may depend on which worker finishes first.
    const Refinement m = refine_coverage(samples, c.given, c.greedy, c.k, many);
    EXPECT_EQ(m.seeds, r.seeds);
    EXPECT_EQ(m.covered, r.covered);
    EXPECT_EQ(m.swaps, r.swaps);
  }
}

TEST(RefineTest, SwapsReachTheBestCoverageWhereTheGreedyStopsShort) {
  // Node 0 meets a, b, d, e; node 1 a, b, c; node 2 d, e, f. The greedy takes
  // 0, then 1 (5 samples); {1, 2} meets all 6.
  const Sets sets = {{0, 1}, {0, 1}, {1}, {0, 2}, {0, 2}, {2}};
  struct Start {
    std::string name;
    std::vector<std::int32_t> given, greedy;
    // Coverage of the better starting list as it stands, before a short one is filled up: {0}
    // alone meets a, b, d and e, so 4.
    std::int64_t start_covered;
  };
  for (const Start& start : std::vector<Start>{{"greedy", {0}, {0, 1}, 5},
                                               {"given short", {0}, {}, 4},
                                               {"given", {0, 2}, {0, 1}, 5}}) {
    SCOPED_TRACE(start.name);
    const ListSamples samples(3, sets, 2);
    const Refinement r = refine_coverage(samples, start.given, start.greedy, 2, {});
    EXPECT_EQ(r.covered, best_coverage(samples, 2));
    EXPECT_EQ(r.covered, 6);
    EXPECT_EQ(r.start_covered, start.start_covered);
    // From {0, 1} node 0 gives way to 2, and from {0, 2} it gives way to 1. The short start {0} is
    // first filled up with a second node, which does not count as a swap.
    EXPECT_EQ(r.swaps, 1);
    // Nodes 1 and 2 meet three samples each, so the lower id ranks first.
    EXPECT_EQ(r.seeds, (std::vector<std::int32_t>{1, 2}));
  }
}

TEST(RefineTest, CancelledReturnsAValidSet) {
  const ListSamples samples(3, {{0, 1}, {0, 1}, {1}, {0, 2}, {0, 2}, {2}}, 1);
  RefineOptions options;
  // Cancelled from the very first question, so no swap may happen, yet the result still needs k
  // seeds.
  options.cancelled = [] { return true; };
  const std::vector<std::int32_t> given = {0};
  const Refinement r = refine_coverage(samples, given, {}, 2, options);
  EXPECT_EQ(r.swaps, 0);
  // Node 0 is filled up with 1 or 2, which each add one new sample, and the lower id wins. That
  // meets 5 of the 6 samples, and the swap that would reach 6 is not made.
  EXPECT_EQ(r.seeds, (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(r.covered, 5);
}

TEST(RefineTest, TheRefinedSeedsAreTheBoundedSetOfLargestLowerBound) {
  struct Case {
    std::string name;
    // Lower bounds of three competing sets: the seeds of the row, the greedy's {1, 2} and the
    // refined {5, 6}.
    double lower, greedy_lower, refined_lower;
    std::vector<std::int32_t> seeds;
    std::vector<std::int32_t> kept;
  };
  // Among equal bounds the refined set goes before the seeds, and the seeds before the greedy. In
  // the last row the seeds are the refined set in another order, and their order is the one kept.
  const std::vector<Case> cases = {
      {"refined", 5, 6, 7, {3, 4}, {5, 6}},
      {"refined among equals", 7, 7, 7, {3, 4}, {5, 6}},
      {"seeds", 8, 6, 7, {3, 4, 3}, {3, 4}},
      {"greedy", 8, 9, 7, {3, 4}, {1, 2}},
      {"seeds among equals with the greedy", 8, 8, 7, {3, 4}, {3, 4}},
      {"seeds more than k", 8, 6, 7, {3, 4, 0}, {5, 6}},
      {"the seeds' own set, in their order", 7, 6, 7, {6, 5}, {6, 5}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    Certificate c;
    c.n = 8;
    c.k = 2;
    c.rounds = 1;
    c.upper = 10;
    c.lower = t.lower;
    c.ratio = t.lower / 10;
    // Distinct seeds are counted: {3, 4, 3} gives 2 and may compete at k = 2, while {3, 4, 0}
    // gives 3 and is passed over although its bound of 8 is the largest.
    c.seed_count = static_cast<std::int64_t>(
        std::set<std::int32_t>(t.seeds.begin(), t.seeds.end()).size());
    c.has_greedy = c.has_refined = true;
    c.greedy_lower = t.greedy_lower;
    c.greedy_seeds = {1, 2};
    c.refined_lower = t.refined_lower;
    c.refined_ratio = t.refined_lower / 10;
    c.refined_seeds = {5, 6};
    keep_best_refined(c, t.seeds);
    EXPECT_EQ(c.refined_seeds, t.kept);
    // The expected bound is the largest among the sets allowed to compete. A third seed of 0 marks
    // the one row whose seeds exceed k, so their bound is counted as 0 there.
    EXPECT_EQ(c.refined_lower, std::max({t.refined_lower, t.greedy_lower,
                                         t.seeds.size() == 3 && t.seeds[2] == 0 ? 0 : t.lower}));
    // The ratio has to move along with the bound, which is divided by the upper bound of 10.
    EXPECT_DOUBLE_EQ(c.refined_ratio, c.refined_lower / 10);
  }
}

TEST(RefineTest, BytesCountTheSamplesAndEveryWorker) {
  // A second worker adds 40 bytes for 10 nodes, whatever the samples take.
  EXPECT_EQ(refine_bytes(10, 100, 1) + 40, refine_bytes(10, 100, 2));
  // One more sample adds a single byte.
  EXPECT_EQ(refine_bytes(10, 100, 1) + 1, refine_bytes(10, 101, 1));
}

}  // namespace
}  // namespace corvane
