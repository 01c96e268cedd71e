// Node records, the candidate and seed sets, and the hand-over of paths from
// the nodes they start at to the nodes they reach.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "helpers.h"
#include "influence/distribution.h"
#include "influence/expansion.h"
#include "network/network.h"

namespace corvane {
namespace {

using test::entries;
using test::groups;
using test::Nodes;
using test::reached;
using test::SeenPath;

// Checks the states a node record passes through: created with value 0, expanded so that it holds
// its paths, ranked in a candidate set, and read back through a seed path view. The distribution
// tests share one route: expand() fills records and candidates from a small network,
// distribute_paths() runs on both, and SeedPaths then shows per reached node which seeds arrive
// there. Paths stay in the record of the node they start at, and the view refers to them by index,
// so records must outlive the lookups. Networks are written as tokens: node count, arc count, then
// the node pairs.
NodeRecord with_value(std::int32_t node, float value) {
  NodeRecord rec(node);
  rec.value = value;
  return rec;
}

TEST(NodeRecords, StartWithValueZeroAndNoPathsIndexedByNode) {
  Records records = make_records(4);
  ASSERT_EQ(records.size(), 4u);
  for (std::int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(records[i].node, i);
    EXPECT_EQ(records[i].value, 0.0f);
    EXPECT_FALSE(records[i].holds_paths());
  }
  EXPECT_TRUE(make_records(0).empty());
}

TEST(NodeRecords, AProcessHoldsItsOwnRecordsAndThoseItIsGivenAscending) {
  // The own range is 3 up to but not including 6, so 3, 4 and 5 are held from the start and 6 has
  // to be given.
  Records records(10, 3, 6);
  // size() is the node count of the whole network, 10, even though just seven records are held in
  // the end. Iterating, in contrast, visits the held records alone.
  EXPECT_EQ(records.size(), 10u);
  records[4].value = 2.5f;
  records[4].out = std::make_unique<RecordPaths>();
  // Given out of the own range, beside it and across it; own nodes are kept.
  records.hold(std::vector<std::int32_t>{0, 4, 6, 9});
  // Node 9 is given a second time and must not appear twice. Node 1 belongs between 0 and 3, so a
  // record that comes later still has to land in ascending place.
  records.hold(std::vector<std::int32_t>{1, 9});
  std::vector<std::int32_t> held;
  for (const NodeRecord& rec : records) held.push_back(rec.node);
  EXPECT_EQ(held, (std::vector<std::int32_t>{0, 1, 3, 4, 5, 6, 9}));
  for (std::int32_t v = 0; v < 10; ++v) {
    const bool expected = v <= 1 || (3 <= v && v <= 6) || v == 9;
    ASSERT_EQ(records.holds(v), expected) << v;
    if (expected) EXPECT_EQ(records[v].node, v);
  }
  // Node 4 was also in the first list given. Had hold() made a fresh record for it, the value
  // would be back at 0 and the paths gone.
  EXPECT_EQ(records[4].value, 2.5f);
  EXPECT_TRUE(records[4].holds_paths());
  EXPECT_EQ(records[9].value, 0.0f);
}

TEST(NodeRecords, ReleasingPathsKeepsNodeAndValue) {
  Network g(entries("2 1 0 1"), WeightingModel::IC, false, 0.5f);
  Records records = make_records(2);
  NodeRecord& rec = expand_node_paths(g, records, 0, 0.005f, 1.0f);
  ASSERT_TRUE(rec.holds_paths());
  rec.release_paths();
  EXPECT_FALSE(rec.holds_paths());
  EXPECT_EQ(rec.node, 0);
  // 1 for node 0 itself plus 0.5 for reaching node 1 over the single arc. The value has to outlast
  // the paths because ranking needs it after they are released.
  EXPECT_EQ(rec.value, 1.5f);
  rec.release_paths();  // releasing twice is harmless
  EXPECT_FALSE(rec.holds_paths());
}

TEST(CandidateSet, OrdersByValueHighestFirstAndEqualValuesInInsertionOrder) {
  CandidateSet set;
  set.insert(with_value(0, 0.5f));
  set.insert(with_value(1, 0.7f));
  set.insert(with_value(2, 0.5f));
  EXPECT_EQ(set.nodes(), (std::vector<std::int32_t>{1, 0, 2}));
  EXPECT_EQ(set.last_value(), 0.5f);
  EXPECT_EQ(set.take_last(), 2);  // the second 0.5
  EXPECT_EQ(set.nodes(), (std::vector<std::int32_t>{1, 0}));
  EXPECT_EQ(set.take_first(), 1);
  EXPECT_EQ(set.take_first(), 0);
  EXPECT_TRUE(set.empty());
}

TEST(CandidateSet, ReinsertedRecordGoesBehindRecordsOfEqualValue) {
  CandidateSet set;
  set.insert(with_value(4, 1.0f));
  set.insert(with_value(3, 1.0f));
  set.insert(with_value(9, 2.0f));
  EXPECT_EQ(set.take_first(), 9);
  // Node 9 was taken out before its value dropped to 1, so it enters as the newest of the equals,
  // behind 4 and 3.
  set.insert(with_value(9, 1.0f));
  EXPECT_EQ(set.nodes(), (std::vector<std::int32_t>{4, 3, 9}));
  EXPECT_EQ(set.take_first(), 4);
  set.insert(with_value(4, 1.0f));
  EXPECT_EQ(set.nodes(), (std::vector<std::int32_t>{3, 9, 4}));
  EXPECT_EQ(set.size(), 3u);
}

TEST(CandidateSet, ZeroAndNegativeZeroAreEqualValues) {
  CandidateSet set;
  set.insert(with_value(0, 0.0f));
  set.insert(with_value(1, -0.0f));
  set.insert(with_value(2, 0.0f));
  // -0.0f compares equal to 0.0f, so insertion order decides. An order by sign or bit pattern
  // would put node 1 last, giving 0, 2, 1.
  EXPECT_EQ(set.nodes(), (std::vector<std::int32_t>{0, 1, 2}));
}

TEST(SeedSet, HoldsEachSeedOnceInAscendingOrder) {
  SeedSet S(10);
  // 2 is inserted twice and counts once, which is why five inserts leave a size of 4. 9 is the
  // largest id a set made for 10 nodes can take.
  for (std::int32_t s : {5, 2, 9, 2, 0}) S.insert(s);
  EXPECT_EQ(S.ascending(), (std::vector<std::int32_t>{0, 2, 5, 9}));
  EXPECT_EQ(S.size(), 4u);
  EXPECT_TRUE(S.contains(9));
  EXPECT_FALSE(S.contains(3));
}

// --- distribution ---------------------------------------------------------------

struct Expanded {
  Records records;
  CandidateSet candidates;
};

// The candidate count is multiplier x k, as in 1 x 2 = 2 and 0.5 x 1, which leaves none. The
// default multiplier 0 sets no limit, so every node becomes a candidate and keeps its paths.
Expanded expand(const Network& g, int k = 1, float multiplier = 0.0f) {
  Expanded e;
  e.records = make_records(g.node_count());
  expand_all_paths(g, e.records, 0.005f, e.candidates, k, multiplier, 1.0f);
  return e;
}

TEST(Distribution, CandidateReachingNoOtherNodeReachesOnlyItself) {
  Network g(entries("3 1 0 1"), WeightingModel::IC, false, 0.5f);
  Expanded e = expand(g);
  distribute_paths(e.records, e.candidates);
  EXPECT_EQ(reached(e.records[2]), (Nodes{2}));
  EXPECT_EQ(reached(e.records[0]), (Nodes{0, 1}));
  SeedPaths sp(3);
  sp.add_seed(e.records[2]);
  ASSERT_EQ(sp.in_groups(2).size(), 1u);
  EXPECT_EQ(sp.seed(sp.in_groups(2)[0].ordinal), 2);
  // Node 0 holds paths to 0 and 1, but it was not added as a seed. Groups come from added seeds
  // alone.
  EXPECT_TRUE(sp.in_groups(0).empty());
}

TEST(Distribution, LeavesTheCandidatesPathsAndTheSetUnchanged) {
  Network g(entries("4 4 0 1 1 2 0 2 3 0"), WeightingModel::IC, false, 0.5f);
  Expanded e = expand(g);
  std::vector<std::vector<std::pair<std::int32_t, std::vector<SeenPath>>>> before;
  // The copy is taken before distribution, since afterwards there would be nothing left to compare
  // with. Node 0 reaches 2 both directly and through 1, so a changed order inside a group would
  // show too.
  for (const NodeRecord& rec : e.records) before.push_back(groups(rec));
  std::vector<std::int32_t> order = e.candidates.nodes();
  distribute_paths(e.records, e.candidates);
  for (std::int32_t v = 0; v < 4; ++v) EXPECT_EQ(groups(e.records[v]), before[v]) << v;
  EXPECT_EQ(e.candidates.nodes(), order);
}

TEST(Distribution, NodeReachedByTwoCandidatesHasOneGroupFromEachAscendingBySource) {
  // 4 is no candidate (multiplier 1 x k 2 keeps the two best) and is reached
  // from 0 by 0->4 and 0->2->4, and from 1 by 1->4.
  Network g(entries("5 5 0 4 0 2 2 4 1 4 1 3"), WeightingModel::IC, false, 0.5f);
  Expanded e = expand(g, 2, 1.0f);
  // Node 0 is worth 1 + 0.5 for node 2 + 0.625 for node 4, which is 1 - 0.5 x 0.75, so 2.125. Node
  // 1 is worth 1 + 0.5 + 0.5 = 2, and node 2 just 1.5.
  ASSERT_EQ(e.candidates.nodes(), (std::vector<std::int32_t>{0, 1}));
  distribute_paths(e.records, e.candidates);
  SeedPaths sp(5);
  sp.add_seed(e.records[1]);  // added in the other order on purpose
  sp.add_seed(e.records[0]);
  const auto& in = sp.in_groups(4);
  ASSERT_EQ(in.size(), 2u);
  // Entries are sorted by the seed's node id. Ordinals follow the order of adding, so seed 0 has
  // ordinal 1 here and yet comes first.
  EXPECT_EQ(sp.seed(in[0].ordinal), 0);
  EXPECT_EQ(sp.seed(in[1].ordinal), 1);
  // An entry names a stretch of its seed's path array, from begin on for count paths. The arrivals
  // of the entry run parallel to that stretch, so position j in one is begin + j in the other.
  auto seen = [&](const SeedPaths::Entry& entry) {
    const std::vector<InfluencePath>& paths = e.records[sp.seed(entry.ordinal)].out->paths;
    std::vector<SeenPath> out;
    for (std::uint32_t j = 0; j < entry.count; ++j) {
      const auto i = static_cast<std::int32_t>(entry.begin + j);
      EXPECT_EQ(sp.arrivals(entry)[j].probability, paths[i].probability);
      out.push_back({test::sequence(paths, i), paths[i].probability});
    }
    return out;
  };
  EXPECT_EQ(seen(in[0]), (std::vector<SeenPath>{{{0, 4}, 0.5f}, {{0, 2, 4}, 0.25f}}));
  EXPECT_EQ(seen(in[1]), (std::vector<SeenPath>{{{1, 4}, 0.5f}}));
}

TEST(Distribution, EmptyCandidateSetChangesNothing) {
  Network g(entries("3 2 0 1 1 2"), WeightingModel::IC, false, 0.5f);
  // 0.5 x 1 rounds down to no candidate at all. Nodes that are no candidates keep no paths, so
  // every record is expected without them.
  Expanded e = expand(g, 1, 0.5f);
  ASSERT_TRUE(e.candidates.empty());
  distribute_paths(e.records, e.candidates);
  for (const NodeRecord& rec : e.records) EXPECT_FALSE(rec.holds_paths());
}

}  // namespace
}  // namespace corvane
