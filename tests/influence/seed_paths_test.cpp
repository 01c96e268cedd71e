// The view of the seeds' paths: interval sets of depth-first numbers, and
// the paths of a seed that hold another seed.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "helpers.h"
#include "influence/distribution.h"
#include "influence/expansion.h"
#include "base/thread_pool.h"
#include "network/network.h"

namespace corvane {
namespace {

using test::entries;
using Intervals = std::vector<IntervalSet::Interval>;

// Compares interval sets with a plain scan of their intervals, then uses them to check the view of
// the seeds' paths. Each path of a seed has a depth-first number, and the path with all its
// extensions fills one half-open interval of numbers. Paths that run through another seed are
// therefore the union of the intervals below the paths ending at such a seed, which
// through_other_seed() answers by number. The tests confirm this against walks along parent links,
// for seeds added singly, together, on several workers, and from a packed numbering.
bool in_any(const Intervals& intervals, std::uint32_t x) {
  for (const auto& [first, after] : intervals)
    if (first <= x && x < after) return true;
  return false;
}

TEST(IntervalSet, EmptySetContainsNothing) {
  IntervalSet none;
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(none.contains(0));
  // The largest 32-bit value is tried as well, since adding 1 to it would wrap to 0.
  EXPECT_FALSE(none.contains(~std::uint32_t{0}));
  // Intervals are half-open, so {5, 5} holds nothing, and a set made of it has to count as empty.
  IntervalSet only_empty(Intervals{{5, 5}});
  EXPECT_TRUE(only_empty.empty());
  EXPECT_FALSE(only_empty.contains(5));
}

TEST(IntervalSet, NestedAndTouchingIntervalsActAsTheirUnion) {
  // The union is 0, 10 to 21 and 30. Looking just at the last interval that starts at or below x
  // would fail for 17: that is {12, 15}, which ends before it, while {10, 20} holds it.
  IntervalSet set(Intervals{{10, 20}, {12, 15}, {20, 22}, {0, 1}, {30, 31}});
  for (std::uint32_t x = 0; x < 40; ++x)
    EXPECT_EQ(set.contains(x), x == 0 || (x >= 10 && x < 22) || x == 30) << x;
  EXPECT_FALSE(set.contains(~std::uint32_t{0}));
}

struct Spread {
  const char* name;
  std::uint32_t count;
  std::uint32_t span;  // intervals start below span
  std::uint32_t longest;
};

// GoogleTest finds this overload by its name and prints the spread by it, instead of dumping the
// bytes of the struct.
void PrintTo(const Spread& s, std::ostream* os) { *os << s.name; }

class IntervalSetSpread : public ::testing::TestWithParam<Spread> {};

TEST_P(IntervalSetSpread, AgreesWithALookAtEveryInterval) {
  const Spread& s = GetParam();
  // The seed is computed from the parameters, so a failing spread produces the same intervals on
  // the next run.
  std::mt19937 rng(s.count * 7919u + s.span);
  Intervals intervals;
  for (std::uint32_t i = 0; i < s.count; ++i) {
    std::uint32_t first = rng() % s.span;
    // A clump: half of the intervals crowd into the first hundredth.
    if (i % 2 == 0) first %= std::max<std::uint32_t>(1, s.span / 100);
    // Lengths run from 1 to longest, so no interval here is empty.
    intervals.emplace_back(first, first + 1 + rng() % s.longest);
  }
  IntervalSet set(intervals);
  // No interval ends beyond span + longest - 1, so the scan also covers numbers past the last one.
  // For the spread "one" the ends reach 12 at most and x runs to 14.
  for (std::uint32_t x = 0; x < s.span + s.longest + 2; ++x)
    ASSERT_EQ(set.contains(x), in_any(intervals, x)) << x;
  // Adding more gives the union of both.
  Intervals more{{s.span + 5, s.span + 9}, {1, 2}};
  // One added interval lies behind all starts and the other at the crowded low end, so the union
  // has to be merged at both ends and not merely appended.
  IntervalSet both = set.united(more);
  Intervals all = intervals;
  all.insert(all.end(), more.begin(), more.end());
  for (std::uint32_t x = 0; x < s.span + s.longest + 12; ++x)
    ASSERT_EQ(both.contains(x), in_any(all, x)) << x;
}

INSTANTIATE_TEST_SUITE_P(Spreads, IntervalSetSpread,
                         ::testing::Values(Spread{"one", 1, 10, 3}, Spread{"sparse", 20, 5000, 4},
                                           Spread{"dense", 400, 2000, 30},
                                           Spread{"long", 50, 3000, 900},
                                           Spread{"clumped", 1000, 20000, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Returns true when the path at index j of paths holds a node of others.
bool holds_other(const std::vector<InfluencePath>& paths, std::int32_t j,
                 const std::vector<std::int32_t>& others) {
  // Goes from the path's last node back to its start, as each entry stores one node and the index
  // of the path it extends. The start path has a negative parent, which ends the walk. The path's
  // own end counts too.
  for (; j >= 0; j = paths[j].parent)
    for (std::int32_t x : others)
      if (paths[j].last == x) return true;
  return false;
}

// A tangled undirected network whose nodes reach each other along many paths.
Records expanded_tangle(std::int32_t n) {
  // The tokens announce 3n arcs, which is what the three steps per node below produce.
  std::string tokens = std::to_string(n) + " " + std::to_string(3 * n);
  for (std::int32_t u = 0; u < n; ++u)
    for (std::int32_t step : {1, 5, 17})
      tokens += " " + std::to_string(u) + " " + std::to_string((u * 11 + step) % n);
  Network g(entries(tokens), WeightingModel::IC, true, 0.3f);
  Records records = make_records(n);
  CandidateSet candidates;
  // With multiplier 0 every node is a candidate, so any record can serve as a seed later. The
  // network and the candidate set end with this function, while the records carry their paths with
  // them.
  expand_all_paths(g, records, 0.001f, candidates, 1, 0.0f, 1.0f);
  return records;
}

TEST(SeedPaths, PathsThroughAnotherSeedAreTheSubtreesOfItsPathsToThem) {
  Records records = expanded_tangle(120);
  const std::vector<std::int32_t> seeds{7, 40, 41, 99, 3};  // in the order chosen
  SeedPaths one_by_one(120);
  // Each seed added brings in paths through the earlier ones and also makes older seeds' paths run
  // through it, so the sets of seeds already entered have to grow as well.
  for (std::int32_t s : seeds) one_by_one.add_seed(records[s]);
  std::vector<std::int32_t> ascending = seeds;
  std::sort(ascending.begin(), ascending.end());
  ThreadPool pool(4);
  SeedPaths together(120);
  together.add_seeds(records, ascending, &pool);
  for (std::size_t o = 0; o < seeds.size(); ++o) {
    const std::int32_t s = seeds[o];
    std::vector<std::int32_t> others;
    for (std::int32_t x : seeds)
      if (x != s) others.push_back(x);
    const std::vector<InfluencePath>& paths = records[s].out->paths;
    // Ordinals follow the order of adding, so the two views number the seeds differently: seed 7
    // is 0 in one_by_one but 1 in together, behind seed 3.
    const auto t = static_cast<std::int32_t>(
        std::find(ascending.begin(), ascending.end(), s) - ascending.begin());
    std::size_t holding = 0;
    for (std::uint32_t j = 0; j < paths.size(); ++j) {
      const bool expected = holds_other(paths, static_cast<std::int32_t>(j), others);
      holding += expected;
      // The set holds depth-first numbers and not path indices, so path j is looked up by the
      // first number of its subtree.
      ASSERT_EQ(one_by_one.through_other_seed(static_cast<std::int32_t>(o))
                    .contains(one_by_one.subtree(static_cast<std::int32_t>(o), j).first),
                expected)
          << "seed " << s << " path " << j;
      ASSERT_EQ(together.through_other_seed(t).contains(together.subtree(t, j).first), expected)
          << "seed " << s << " path " << j;
    }
    // Without a path through another seed the comparisons above would pass on empty sets and prove
    // nothing.
    EXPECT_GT(holding, 0u) << s;
  }
  for (std::int32_t u = 0; u < 120; ++u) {
    ASSERT_EQ(one_by_one.in_groups(u).size(), together.in_groups(u).size()) << u;
    ASSERT_EQ(one_by_one.arriving(u), together.arriving(u)) << u;
    for (std::size_t i = 0; i < together.in_groups(u).size(); ++i) {
      const SeedPaths::Entry& a = one_by_one.in_groups(u)[i];
      const SeedPaths::Entry& b = together.in_groups(u)[i];
      // Seeds are compared by node since the ordinals differ between the views. begin and count
      // index the seed's own path array and so must agree exactly.
      EXPECT_EQ(one_by_one.seed(a.ordinal), together.seed(b.ordinal));
      EXPECT_EQ(a.begin, b.begin);
      EXPECT_EQ(a.count, b.count);
    }
  }
}

TEST(SeedPaths, TreeNumberedOnManyWorkersIsADepthFirstOrder) {
  // Every simple path from node 0 of the complete directed graph on nine
  // nodes: 109601 paths.
  std::string tokens = "9 72";
  for (int u = 0; u < 9; ++u)
    for (int w = 0; w < 9; ++w)
      if (u != w) tokens += " " + std::to_string(u) + " " + std::to_string(w);
  Network g(entries(tokens), WeightingModel::IC, false, 0.9f);
  Records records = make_records(9);
  expand_node_paths(g, records, 0, 1e-9f, 1.0f);
  const std::vector<InfluencePath>& paths = records[0].out->paths;
  // Paths with 0 to 8 further nodes: 1 + 8 + 56 + 336 + 1680 + 6720 + 20160 + 40320 + 40320.
  ASSERT_EQ(paths.size(), 109601u);
  ThreadPool pool(7);
  SeedPaths seed_paths(9);
  seed_paths.add_seed(records[0], &pool);
  auto first = [&](std::size_t j) {
    return seed_paths.subtree(0, static_cast<std::uint32_t>(j)).first;
  };
  auto after = [&](std::size_t j) {
    return seed_paths.subtree(0, static_cast<std::uint32_t>(j)).second;
  };
  // A pre-order: the numbers are 0 .. n - 1 once each, every path lies
  // strictly inside its parent's interval, and an interval is as long as
  // the path's subtree is large.
  const std::size_t n = paths.size();
  // Starts at 1 because a path belongs to its own subtree. Each path then adds one to all its
  // ancestors.
  std::vector<std::uint32_t> size(n, 1);
  std::vector<char> seen(n, 0);
  for (std::size_t j = 0; j < n; ++j) {
    ASSERT_LT(first(j), n);
    // n numbers below n without a repeat are exactly 0 to n - 1.
    ASSERT_FALSE(seen[first(j)]) << j;
    seen[first(j)] = 1;
    for (std::int32_t a = paths[j].parent; a >= 0; a = paths[a].parent) ++size[a];
  }
  for (std::size_t j = 0; j < n; ++j) {
    EXPECT_EQ(after(j) - first(j), size[j]) << j;
    const std::int32_t p = paths[j].parent;
    if (p < 0) continue;
    // Strictly smaller, because a parent is numbered before anything that extends it. The ends may
    // coincide, as they do for the last child.
    ASSERT_LT(first(p), first(j)) << j;
    ASSERT_LE(after(j), after(p)) << j;
  }
}

TEST(SeedPaths, PackedNumberingGivesBackTheNumbersAndTheRecordsPaths) {
  Records records = expanded_tangle(120);
  ThreadPool pool(3);
  for (std::int32_t s : {0, 7, 99}) {
    const RecordPaths& held = *records[s].out;
    // Numbering needs the record alone and no view, so it can be done in one place, packed, and
    // entered in another.
    const SeedPaths::Numbered numbered = SeedPaths::number(records[s], &pool);
    const SeedPaths::Numbered back = unpack_numbered(pack_numbered(numbered));
    EXPECT_EQ(back.node, s);
    ASSERT_EQ(back.arrivals.size(), held.paths.size());
    for (std::size_t j = 0; j < held.paths.size(); ++j) {
      // The numbers are compared with those before packing, and the probabilities with the record
      // itself, so a slip in numbering that packing preserved would still show.
      EXPECT_EQ(back.arrivals[j].dfs, numbered.arrivals[j].dfs) << j;
      EXPECT_EQ(back.arrivals[j].probability, held.paths[j].probability) << j;
      EXPECT_EQ(back.after[j], numbered.after[j]) << j;
    }
    // Rebuilt paths must stand at the same indices as in the record, since groups and parent links
    // both refer to paths by index.
    const RecordPaths rebuilt = record_paths_of(back);
    ASSERT_EQ(rebuilt.groups.size(), held.groups.size());
    for (std::size_t g = 0; g < held.groups.size(); ++g) {
      EXPECT_EQ(rebuilt.groups[g].target, held.groups[g].target);
      EXPECT_EQ(rebuilt.groups[g].begin, held.groups[g].begin);
      EXPECT_EQ(rebuilt.groups[g].end, held.groups[g].end);
    }
    for (std::size_t j = 0; j < held.paths.size(); ++j) {
      EXPECT_EQ(rebuilt.paths[j].parent, held.paths[j].parent) << j;
      EXPECT_EQ(rebuilt.paths[j].last, held.paths[j].last) << j;
      EXPECT_EQ(rebuilt.paths[j].probability, held.paths[j].probability) << j;
    }
  }
}

TEST(SeedPaths, SeedEnteredFromItsNumberingEqualsOneAddedFromItsRecord) {
  Records records = expanded_tangle(120);
  SeedPaths from_records(120), from_numbers(120);
  for (std::int32_t s : {41, 3, 77}) {
    from_records.add_seed(records[s]);
    from_numbers.add_numbered(unpack_numbered(pack_numbered(SeedPaths::number(records[s]))));
  }
  // Both views received the seeds in the order 41, 3, 77, so ordinals can be compared directly.
  // Here j is used as a depth-first number: a seed with n paths uses 0 to n - 1, so the loop asks
  // for each of them.
  for (std::int32_t o = 0; o < 3; ++o)
    for (std::uint32_t j = 0; j < records[from_records.seed(o)].out->paths.size(); ++j)
      ASSERT_EQ(from_records.through_other_seed(o).contains(j),
                from_numbers.through_other_seed(o).contains(j));
  for (std::int32_t u = 0; u < 120; ++u) {
    ASSERT_EQ(from_records.in_groups(u).size(), from_numbers.in_groups(u).size()) << u;
    for (std::size_t i = 0; i < from_records.in_groups(u).size(); ++i) {
      const SeedPaths::Entry& a = from_records.in_groups(u)[i];
      const SeedPaths::Entry& b = from_numbers.in_groups(u)[i];
      EXPECT_EQ(a.ordinal, b.ordinal);
      EXPECT_EQ(a.begin, b.begin);
      EXPECT_EQ(a.count, b.count);
    }
  }
}

TEST(SeedPaths, WithoutPathsThroughOthersTheirSetsStayEmpty) {
  Records records = expanded_tangle(60);
  SeedPaths seed_paths(60);
  // The last argument leaves out the sets of paths through other seeds, while the groups are
  // entered as usual.
  seed_paths.add_seed(records[1], nullptr, false);
  seed_paths.add_seed(records[2], nullptr, false);
  EXPECT_TRUE(seed_paths.through_other_seed(0).empty());
  EXPECT_TRUE(seed_paths.through_other_seed(1).empty());
  // Seed 2 reaches itself by its start path, so node 2 has at least that one group.
  EXPECT_FALSE(seed_paths.in_groups(2).empty());
}

}  // namespace
}  // namespace corvane
