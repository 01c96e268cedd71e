// Checks of the literal reference itself on the small cases whose results
// are known by hand, so that the oracle of the comparison tests is trusted.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/reference/reference_influence.h"
#include "tests/reference/reference_network.h"
#include "tests/reference/reference_run.h"

namespace corvane::reference {
namespace {

// Builds small networks as text files in the temporary folder and checks the literal reference
// bottom up: reading, edge profiles, convolution, path expansion, candidate order, gains and whole
// runs. The stream in write_file is a temporary, so it is closed and flushed before the path is
// returned to the reader that opens it. A second file with the same name replaces the first.
// Floats are compared with exact equality, so expected values that are not exact in binary are
// written as the same chain of float operations that the reference performs.
std::string write_file(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + "/reference_test_" + name + ".txt";
  std::ofstream(path) << text;
  return path;
}

TEST(ReferenceNetwork, ReaderCases) {
  {
    // The tokens are separated by blanks alone: 3 nodes, 2 entries, then 2 -> 0 and 0 -> 1. Line
    // breaks carry no meaning for the reader.
    const Network net(write_file("a", "3 2 2 0 0 1"), 1, false, 0.5f);
    ASSERT_EQ(net.node_count(), 3);
    EXPECT_EQ(net.neighbours(0), std::vector<int>{1});
    EXPECT_EQ(net.probabilities(0), std::vector<float>{0.5f});
    EXPECT_TRUE(net.neighbours(1).empty());
    EXPECT_EQ(net.neighbours(2), std::vector<int>{0});
    EXPECT_EQ(net.in_degree(0), 1);
    EXPECT_EQ(net.in_degree(1), 1);
    EXPECT_EQ(net.in_degree(2), 0);
  }
  {
    // The targets arrive as 5, 2, 9 and must be stored in increasing order, because expansion
    // walks neighbours in stored order.
    const Network net(write_file("b", "10 3\n0 5\n0 2\n0 9\n"), 1, false, 0.25f);
    EXPECT_EQ(net.neighbours(0), (std::vector<int>{2, 5, 9}));
  }
  for (int weighting : {1, 2}) {
    // Two equal entries merge into one neighbour with 1 - (1 - 0.5)^2 = 0.75. Under weighting 2
    // both entries count towards the in-degree of 1, so each has 1/2 and the merged value is the
    // same.
    const Network net(write_file("c", "2 2\n0 1\n0 1\n"), weighting, false, 0.5f);
    EXPECT_EQ(net.neighbours(0), std::vector<int>{1});
    EXPECT_EQ(net.probabilities(0), std::vector<float>{0.75f});
  }
  {
    // An undirected entry gives an arc each way, each into a node of in-degree 1, hence
    // probability 1. The pp of 0 plays no part under weighting 2, and edge_count stays at 1.
    const Network net(write_file("d", "2 1\n0 1\n"), 2, true, 0.0f);
    EXPECT_EQ(net.probabilities(0), std::vector<float>{1.0f});
    EXPECT_EQ(net.probabilities(1), std::vector<float>{1.0f});
    EXPECT_EQ(net.edge_count(), 1);
  }
  {
    // An undirected self-loop adds the same arc twice: in-degree 2, 1/2 for each arc, merged to
    // 0.75.
    const Network net(write_file("e", "3 1\n2 2\n"), 2, true, 0.0f);
    EXPECT_EQ(net.neighbours(2), std::vector<int>{2});
    EXPECT_EQ(net.in_degree(2), 2);
    EXPECT_EQ(net.probabilities(2), std::vector<float>{0.75f});
  }
  {
    // The ends of the range stay exact, and an edge of probability 0 is still stored as a
    // neighbour.
    const Network zero(write_file("f", "2 1 0 1"), 1, false, 0.0f);
    EXPECT_EQ(zero.probabilities(0), std::vector<float>{0.0f});
    const Network one(write_file("f", "2 1 0 1"), 1, false, 1.0f);
    EXPECT_EQ(one.probabilities(0), std::vector<float>{1.0f});
  }
  {
    // The token 1.5 is not a whole integer and reads as 0, so the entry becomes 0 -> 2. The header
    // announces one entry, so the text after it is left alone.
    const Network net(write_file("g", "3 1\n1.5 2\nthis is a trailer\n"), 1, false, 0.5f);
    EXPECT_EQ(net.neighbours(0), std::vector<int>{2});
  }
  EXPECT_EQ(Network(::testing::TempDir() + "/no_such_network_file", 1, false, 0.5f).node_count(), 0);
  EXPECT_EQ(token_to_int("-2147483648"), INT32_MIN);
  // 2^31 is one more than a 32-bit int holds; the result is 0, not a clamped or wrapped value.
  EXPECT_EQ(token_to_int("2147483648"), 0);
  EXPECT_EQ(token_to_int("+17"), 17);
  EXPECT_EQ(token_to_int("x"), 0);
}

TEST(ReferenceNetwork, PowerBySquaringRoundsEveryProduct) {
  const float b = 0.9f;
  // c = 5 = 101b: result = b, then b^4 from (b*b)*(b*b).
  const float b2 = b * b;
  const float b4 = b2 * b2;
  // Comparing bit patterns pins the grouping of the products: b * b * b * b * b from left to right
  // may round to a different last bit.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(power_by_squaring(b, 5)),
            std::bit_cast<std::uint32_t>(b * b4));
  EXPECT_EQ(power_by_squaring(b, 0), 1.0f);
}

TEST(ReferenceTIC, ProfileCases) {
  const std::string once = write_file("t1", "2 1\n0 1\n");
  {
    // T = 0 gives profiles of one entry. The weighting codes differ from those of Network: 0 is
    // the uniform pp here and 1 is 1 / in-degree.
    const tICModel m(once, true, 0, 2.0f, 0, 0.3f, 1.0f);
    ASSERT_EQ(m.node(0).edges.size(), 1u);
    // Even a single edge goes through the complement of its failure, which in float need not give
    // back 0.3f exactly.
    EXPECT_EQ(m.node(0).edges[0].activation->values, std::vector<float>{1.0f - (1.0f - 0.3f)});
    EXPECT_EQ(m.node(0).edges[0].delay->values, m.node(0).edges[0].activation->values);
    EXPECT_EQ(m.node(1).alpha, 2.0f);
    EXPECT_TRUE(m.node(1).edges.empty());
  }
  {
    // With alpha 0 nothing decays, so activation is p at each of the six steps 0 to 5. Delay is p
    // times the chance that all earlier steps failed: about 0.3, 0.21, 0.147 and so on.
    const tICModel m(once, true, 5, 0.0f, 0, 0.3f, 1.0f);
    const auto& e = m.node(0).edges[0];
    const float p = 1.0f - (1.0f - 0.3f);
    float r = 1.0f;
    for (int t = 0; t <= 5; ++t) {
      EXPECT_EQ(e.activation->values[t], p);
      EXPECT_EQ(e.delay->values[t], p * r);
      // r is updated after the checks, so that step t sees just the failures of the steps before
      // it.
      r = r * (1.0f - p);
    }
  }
  {
    // One undirected entry counts as two edges in this model. In-degree weighting gives p = 1
    // despite pp 0, and certain success at step 0 leaves no delay probability for later steps.
    const tICModel m(once, false, 3, 1.0f, 1, 0.0f, 1.0f);
    EXPECT_EQ(m.edge_count(), 2);
    const auto& e = m.node(1).edges[0];
    EXPECT_EQ(e.target, 0);
    EXPECT_EQ(e.activation->values[0], 1.0f);
    EXPECT_EQ(e.delay->values, (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f}));
  }
  {
    const tICModel m(write_file("t2", "3 3\n0 2\n0 1\n0 2\n"), true, 2, 1.0f, 0, 0.5f, 1.0f);
    const auto& edges = m.node(0).edges;
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges[0].target, 1);
    EXPECT_EQ(edges[1].target, 2);
    // The exponential is taken in double and rounded once to float; calling the float version
    // could differ in the last bit.
    const float d1 = static_cast<float>(std::exp(-1.0));
    const float once_fail = 1.0f - d1 * 0.5f;
    // The two entries 0 -> 2 fail independently at step 1: 1 - 0.184 = 0.816 each, so the merged
    // activation is about 1 - 0.666 = 0.334.
    EXPECT_EQ(edges[1].activation->values[1], 1.0f - (once_fail * once_fail));
  }
  {
    // exp(-200) is far below the smallest float and becomes 0, which leaves step 0 as the sole
    // nonzero entry.
    const tICModel m(once, true, 3, 200.0f, 0, 0.5f, 1.0f);
    EXPECT_EQ(m.node(0).edges[0].activation->values, (std::vector<float>{0.5f, 0.0f, 0.0f, 0.0f}));
    const tICModel zero(once, true, 3, 1.0f, 0, 0.0f, 1.0f);
    EXPECT_EQ(zero.node(0).edges[0].delay->values, (std::vector<float>{0, 0, 0, 0}));
  }
}

TEST(ReferenceTIC, ShiftConvolveAndSum) {
  DelayProfile id(3);
  id.identity = true;
  DelayProfile b(4);
  b.values = {0.5f, 0.25f, 0.125f, 0.0625f};
  EXPECT_TRUE(shift_convolve(id, id, 3).identity);
  // b has four entries and the time limit is 3, so the copy is cut to three.
  const DelayProfile copy = shift_convolve(id, b, 3);
  EXPECT_FALSE(copy.identity);
  EXPECT_EQ(copy.values, (std::vector<float>{0.5f, 0.25f, 0.125f}));
  EXPECT_EQ(shift_convolve(copy, id, 3).values, copy.values);
  const DelayProfile two = shift_convolve(copy, b, 3);
  // r[2] = a[0] * b[1] + a[1] * b[0]
  EXPECT_EQ(two.values, (std::vector<float>{0.0f, 0.25f, 0.25f}));
  EXPECT_EQ(profile_sum(two), 0.5f);
  EXPECT_EQ(profile_sum(DelayProfile(0)), 0.0f);
}

DelayProfile profile(std::vector<float> values, bool identity = false) {
  // The length is taken before the move on the next line empties the argument.
  DelayProfile p(static_cast<int>(values.size()));
  p.values = std::move(values);
  p.identity = identity;
  return p;
}

TEST(ReferenceShiftConvolve, TwoIdentitiesGiveAnIdentity) {
  DelayProfile r = shift_convolve(profile({1, 1, 1}, true), profile({1, 1, 1}, true), 3);
  EXPECT_TRUE(r.identity);
  EXPECT_EQ(r.length, 3);
}

TEST(ReferenceShiftConvolve, IdentityOnEitherSideCopiesTheOthersFirstTEntries) {
  DelayProfile b = profile({0.5f, 0.25f, 0.125f, 0.0625f});
  // The ones stored in the identity must be ignored: convolving with them as plain numbers would
  // start with 0 and shift the rest.
  DelayProfile r = shift_convolve(profile({1, 1, 1}, true), b, 3);
  EXPECT_FALSE(r.identity);
  EXPECT_EQ(r.values, (std::vector<float>{0.5f, 0.25f, 0.125f}));
  DelayProfile l = shift_convolve(b, profile({1, 1, 1}, true), 3);
  EXPECT_EQ(l.values, (std::vector<float>{0.5f, 0.25f, 0.125f}));
}

TEST(ReferenceShiftConvolve, EntriesJAndKMeetInEntryJPlusKPlusOne) {
  DelayProfile a = profile({0.5f, 0.25f, 0.125f});
  DelayProfile b = profile({0.5f, 0.25f, 0.125f, 0.0625f});
  // Entry 0 is 0 because two hops take at least one step. Entry 3 needs indices up to 2, so a
  // profile of three entries suffices for a limit of 4: 3 * 0.0625 = 0.1875.
  DelayProfile r = shift_convolve(a, b, 4);
  EXPECT_FALSE(r.identity);
  EXPECT_EQ(r.length, 4);
  // r[2] = a0 b1 + a1 b0; r[3] = a0 b2 + a1 b1 + a2 b0.
  EXPECT_EQ(r.values, (std::vector<float>{0.0f, 0.25f, 0.25f, 0.1875f}));
}

TEST(ReferenceShiftConvolve, AccumulatesInFloatInIncreasingOrder) {
  DelayProfile a = profile({0.3f, 0.7f, 0.11f});
  DelayProfile b = profile({0.9f, 0.13f, 0.17f});
  DelayProfile r = shift_convolve(a, b, 3);
  // These decimals have no exact binary form, so the expected sum repeats the rounding: about
  // 0.039 for a[0] * b[1], then 0.63 for a[1] * b[0].
  float r2 = 0.0f;
  r2 = r2 + 0.3f * 0.13f;
  r2 = r2 + 0.7f * 0.9f;
  EXPECT_EQ(r.values[1], 0.0f + 0.3f * 0.9f);
  EXPECT_EQ(r.values[2], r2);
}

TEST(ReferenceShiftConvolve, TimeLimitZeroGivesAnEmptyProfile) {
  DelayProfile r = shift_convolve(profile({0.5f}), profile({0.5f}), 0);
  EXPECT_EQ(r.length, 0);
  EXPECT_EQ(profile_sum(r), 0.0f);
}

TEST(ReferenceProfileSum, AddsEveryEntryFromTheFirstInFloat) {
  EXPECT_EQ(profile_sum(profile({0.25f, 0.5f, 0.125f})), 0.875f);
  EXPECT_EQ(profile_sum(profile({0.1f, 0.2f, 0.3f})), (0.0f + 0.1f + 0.2f) + 0.3f);
  EXPECT_EQ(profile_sum(profile({1, 1, 1}, true)), 3.0f);  // identity is not looked at
}

TEST(ReferenceInfluence, CandidateSetKeepsInsertionOrderAmongEqualValues) {
  Records r = make_records(3);
  r[0]->value = 0.5f;
  r[1]->value = 0.7f;
  r[2]->value = 0.5f;
  CandidateSet cs;
  // The set is given plain pointers while r keeps the records, so r has to outlive it. Values are
  // assigned beforehand because they decide the position.
  for (auto& rec : r) cs.insert(rec.get());
  EXPECT_EQ(cs.nodes(), (std::vector<int>{1, 0, 2}));
  // Among equal lowest values the latest insertion leaves first, here 2 before 0.
  EXPECT_EQ(cs.take_last()->node, 2);
  EXPECT_EQ(cs.take_first()->node, 1);
}

TEST(ReferenceInfluence, ExpansionCases) {
  // 0 -> 1 -> 2 -> 0 (cycle), 0 -> 2, 3 isolated.
  const Network net(write_file("x", "4 4\n0 1\n1 2\n2 0\n0 2\n"), 1, false, 0.5f);
  Records r = make_records(4);
  long long created = 0;
  // With threshold 0.1 the two-hop path of 0.25 is admitted. The arc 2 -> 0 would close the cycle
  // and is not followed.
  NodeRecord& rec0 = expand_node_paths(net, r, 0, 0.1f, 1.0f, &created);
  // Paths of 0: {0}, 0-1, 0-2, 0-1-2; 0-2 and 0-1-2 share the group of 2.
  EXPECT_EQ(created, 4);
  EXPECT_EQ(*rec0.out_targets, (std::vector<int>{0, 1, 2}));
  ASSERT_EQ((*rec0.out_groups)[2]->paths.size(), 2u);
  // The longer path comes last in its group, so paths are stored by hops rather than depth first.
  EXPECT_EQ((*rec0.out_groups)[2]->paths.back()->nodes.size(), 3u);
  const float miss2 = (1.0f - 0.5f) * (1.0f - 0.25f);
  // The sum is 1 for node 0 itself, 0.5 for node 1 and 1 - 0.5 * 0.75 = 0.625 for node 2, together
  // 2.125.
  EXPECT_EQ(rec0.value, ((0.0f + 1.0f) + 0.5f) + (1.0f - miss2));
  EXPECT_FALSE(rec0.target_index);
  // Threshold equal to 0.25 forbids the two-hop path.
  Records r2 = make_records(4);
  // A path must exceed the threshold, not just equal it. Node 2 keeps its group through the direct
  // path.
  EXPECT_EQ(expand_node_paths(net, r2, 0, 0.25f, 1.0f).out_groups->size(), 3u);
  EXPECT_EQ((*r2[0]->out_groups)[2]->paths.size(), 1u);
  NodeRecord& iso = expand_node_paths(net, r2, 3, 0.0f, 0.75f);
  // The quality factor 0.75 is the probability of the start path itself, so it shows even on a
  // node without edges.
  EXPECT_EQ(iso.value, 1.0f - (1.0f - 0.75f));
  EXPECT_EQ(iso.out_groups->size(), 1u);
}

TEST(ReferenceInfluence, MultiplierKeepsBestAndEarliestAmongTies) {
  // 25 nodes; v -> v + 1 (mod 25) for v in 0..9 and 20..24. With pp 0.5 and
  // threshold 0.1 a path has at most three hops: nodes 0..7 and 20..24 reach
  // 1.875, node 8 1.75, node 9 1.5, nodes 10..19 1.0.
  std::string text = "25 15\n";
  for (int v : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 20, 21, 22, 23, 24})
    text += std::to_string(v) + " " + std::to_string((v + 1) % 25) + "\n";
  const Network net(write_file("mult", text), 1, false, 0.5f);
  Records r = make_records(25);
  CandidateSet cs;
  // k 2 times multiplier 6 gives 12 places.
  expand_all_paths(net, r, 0.1f, cs, 2, 6.0f, 1.0f);
  // 13 records tie at 1.875 for 12 places: the one inserted last (24) drops.
  EXPECT_EQ(cs.nodes(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 20, 21, 22, 23}));
  // A dropped record loses its path groups but keeps its value, as the next checks show.
  EXPECT_FALSE(r[24]->out_groups);
  EXPECT_FALSE(r[24]->reached);
  EXPECT_EQ(r[24]->value, 1.875f);
  EXPECT_EQ(r[8]->value, 1.75f);
  EXPECT_TRUE(r[0]->out_groups);
  Records r2 = make_records(25);
  CandidateSet none;
  // 2 * 0.4 = 0.8 is less than one place, so no record stays.
  expand_all_paths(net, r2, 0.9f, none, 2, 0.4f, 1.0f);
  EXPECT_TRUE(none.empty());
}

TEST(ReferenceInfluence, InfluenceNetworkSkipsPathsThroughOtherSeeds) {
  // a = 0, x = 1, b = 2, y = 3: a->x, x->b, b->y, a->y.
  const Network net(write_file("w", "4 4\n0 1\n1 2\n2 3\n0 3\n"), 1, false, 0.5f);
  Records r = make_records(4);
  CandidateSet cs;
  expand_all_paths(net, r, 0.01f, cs, 2, 0.0f, 1.0f);
  // The paths must be distributed to the nodes they reach before the influence network or a gain
  // is computed.
  distribute_paths(r, 4, cs);
  const SeedSet S{0, 2};
  const InfluenceNetwork W = build_influence_network(r, S);
  const std::set<std::pair<int, float>> influence{
      {0, 1.0f}, {1, 0.5f}, {2, 1.0f}, {3, 1.0f - (1.0f - 0.5f) * (1.0f - 0.5f)}};
  // Node 3 gets 0.5 from each seed directly, 0.75 together. The path 0-1-2-3 runs through seed 2
  // and adds nothing, nor does 1 -> 2 appear as an edge.
  EXPECT_EQ(W.node_influence, influence);
  EXPECT_EQ(W.next_node, (std::set<std::pair<int, int>>{{0, 1}, {0, 3}, {2, 3}}));
  // A target that is a seed gives no gain.
  EXPECT_EQ(target_gain(*r[0], *r[2], {2}, false), 0.0f);
  // Gain of x for y with seeds a and b: the IC pipeline counts a->x->b->y in A
  // (A = 0.5 * 0.875 * 0.5, B = 0.5 * 0.5), the time-constrained one skips it.
  EXPECT_EQ(target_gain(*r[1], *r[3], {0, 2}, false), -0.03125f);
  // Without the factor 0.875, which is 1 - 0.125 for the three-hop path, A and B are both 0.25 and
  // cancel.
  EXPECT_EQ(target_gain(*r[1], *r[3], {0, 2}, true), 0.0f);
}

TEST(ReferenceRun, SelectionStopsWhenCandidatesRunOut) {
  const std::string path = write_file("run", "5 4\n0 1\n1 2\n3 4\n4 0\n");
  // Multiplier 0 means no cap, so the five nodes are all candidates and ten requested seeds end at
  // five.
  const Outcome o = run_IC(path, 1, false, 0.5f, 10, 0.01f, 0.0f, 1.0f);
  EXPECT_EQ(o.seeds.size(), 5u);
  EXPECT_EQ(o.seeds.front(), 3);  // 3 -> 4 -> 0 -> 1 -> 2 reaches furthest
  // Zero seeds still expand every path, which is why the path counts agree below.
  const Outcome none = run_IC(path, 1, false, 0.5f, 0, 0.01f, 0.0f, 1.0f);
  EXPECT_TRUE(none.seeds.empty());
  EXPECT_TRUE(none.node_influence.empty());
  EXPECT_EQ(none.paths, o.paths);
  const Outcome t = run_tIC(path, 1, false, 0.5f, 2, -1.0f, 0.0f, 0, 1.0f, 1.0f);
  // T = 0: every extension has probability 0, a negative threshold admits it.
  EXPECT_EQ(t.paths, 5 + 4 + 3 + 2 + 1);
  // Extensions of probability 0 are counted as paths but add no value, so each node is left with
  // its own 1.
  EXPECT_EQ(t.values, std::vector<float>(5, 1.0f));
}

}  // namespace
}  // namespace corvane::reference
