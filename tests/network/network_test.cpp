// The network of the IC and IC-N models: merged pairs, ascending neighbours,
// in-degrees and probabilities 1 - (1 - w)^c in single precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "network/network.h"
#include "tests/support/entries.h"
#include "tests/support/jobs.h"
#include "tests/support/random_network.h"

namespace corvane {
namespace {

using testing::entries;

// Builds networks from short texts and checks the neighbours, in-degrees and probabilities that
// come out, with floats compared for exact equality because the order of rounding is part of what
// is pinned. A text starts with the node count and the entry count, followed by source and target
// pairs. Small helpers copy a node's ranges into vectors for comparison. Further tests take the
// pieces separately: merge_entries, power_by_squaring against a reference loop, and node_ranges.
// Two tests rebuild larger random inputs with different job runners and require the same arrays as
// a plain build.
std::vector<std::int32_t> ids(const Network& g, std::int32_t u) {
  auto s = g.neighbours(u);
  return {s.begin(), s.end()};
}

// Vectors with different allocators have no common operator==, so the contents are copied into one
// with the default allocator before comparing.
template <typename T, typename A>
std::vector<T> plain(const std::vector<T, A>& v) {
  return {v.begin(), v.end()};
}

std::vector<float> probs(const Network& g, std::int32_t u) {
  auto s = g.probabilities(u);
  return {s.begin(), s.end()};
}

TEST(Network, DirectedUniformExampleFromTheFormat) {
  // Three nodes and two entries, 2 -> 0 and 0 -> 1. Node 1 has no outgoing edge and node 2 no
  // incoming one.
  Network g(entries("3 2 2 0 0 1"), WeightingModel::IC, false, 0.5f);
  ASSERT_EQ(g.node_count(), 3);
  EXPECT_EQ(ids(g, 0), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(probs(g, 0), (std::vector<float>{0.5f}));
  EXPECT_TRUE(ids(g, 1).empty());
  EXPECT_EQ(ids(g, 2), (std::vector<std::int32_t>{0}));
  EXPECT_EQ(probs(g, 2), (std::vector<float>{0.5f}));
  EXPECT_EQ(g.in_degree(0), 1);
  EXPECT_EQ(g.in_degree(1), 1);
  EXPECT_EQ(g.in_degree(2), 0);
}

TEST(Network, NeighboursComeOutAscendingWhateverTheFileOrder) {
  Network g(entries("10 3 0 5 0 2 0 9"), WeightingModel::IC, false, 0.5f);
  EXPECT_EQ(ids(g, 0), (std::vector<std::int32_t>{2, 5, 9}));
  Network u(entries("10 3 0 5 0 2 0 9"), WeightingModel::IC, true, 0.5f);
  EXPECT_EQ(ids(u, 0), (std::vector<std::int32_t>{2, 5, 9}));
  // Node 9 has no entry of its own as a source; its neighbour comes from the reverse of 0 9.
  EXPECT_EQ(ids(u, 9), (std::vector<std::int32_t>{0}));
}

TEST(Network, RepeatedPairMergesIntoOneEdgeUnderBothWeightings) {
  Network ic(entries("2 2 0 1 0 1"), WeightingModel::IC, false, 0.5f);
  EXPECT_EQ(ids(ic, 0), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(probs(ic, 0), (std::vector<float>{0.75f}));
  Network wc(entries("2 2 0 1 0 1"), WeightingModel::WC, false, 0.5f);
  // The in-degree counts entries before merging, so w = 1/2 and the merged edge gets 1 - 0.5^2 =
  // 0.75. Counting distinct neighbours would give w = 1 and a certain edge.
  EXPECT_EQ(wc.in_degree(1), 2);
  EXPECT_EQ(probs(wc, 0), (std::vector<float>{0.75f}));
}

TEST(Network, SingleUndirectedEntryUnderWCGivesCertainEdgesBothWays) {
  // The 0.5f plays no part under WC: both nodes have in-degree 1, so w = 1/1.
  Network g(entries("2 1 0 1"), WeightingModel::WC, true, 0.5f);
  EXPECT_EQ(ids(g, 0), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(ids(g, 1), (std::vector<std::int32_t>{0}));
  EXPECT_EQ(g.in_degree(0), 1);
  EXPECT_EQ(g.in_degree(1), 1);
  EXPECT_EQ(probs(g, 0), (std::vector<float>{1.0f}));
  EXPECT_EQ(probs(g, 1), (std::vector<float>{1.0f}));
  EXPECT_EQ(g.edge_count(), 1);
}

// The reverse of 2 2 is the same pair, so one undirected entry gives two occurrences of one edge
// and adds 2 to the in-degree. Read as directed it gives one, and under WC w = 1.
TEST(Network, UndirectedSelfLoopCountsTwice) {
  Network ic(entries("3 1 2 2"), WeightingModel::IC, true, 0.5f);
  EXPECT_EQ(ids(ic, 2), (std::vector<std::int32_t>{2}));
  EXPECT_EQ(ic.in_degree(2), 2);
  EXPECT_EQ(probs(ic, 2), (std::vector<float>{0.75f}));  // two chances of 0.5
  Network wc(entries("3 1 2 2"), WeightingModel::WC, true, 0.5f);
  EXPECT_EQ(probs(wc, 2), (std::vector<float>{0.75f}));  // w = 1/2, twice
  Network directed(entries("3 1 2 2"), WeightingModel::WC, false, 0.5f);
  EXPECT_EQ(directed.in_degree(2), 1);
  EXPECT_EQ(probs(directed, 2), (std::vector<float>{1.0f}));
}

TEST(Network, UniformZeroAndOneGiveZeroAndOneEverywhere) {
  // The pair 0 1 occurs twice, so the power step runs as well. The base is exactly 1 or 0 and
  // stays so under squaring, which makes exact comparison right here.
  const std::string file = "4 5 0 1 1 2 2 3 3 0 0 1";
  for (bool undirected : {false, true}) {
    Network none(entries(file), WeightingModel::IC, undirected, 0.0f);
    Network all(entries(file), WeightingModel::IC, undirected, 1.0f);
    for (std::int32_t u = 0; u < 4; ++u) {
      for (float p : probs(none, u)) EXPECT_EQ(p, 0.0f);
      for (float p : probs(all, u)) EXPECT_EQ(p, 1.0f);
    }
  }
}

TEST(Network, EdgeCountKeepsTheHeaderValueForUndirectedNetworks) {
  Network g(entries("4 3 0 1 1 2 1 2"), WeightingModel::IC, true, 0.5f);
  // Three is the header's count, neither the six entries with their reverses nor the four merged
  // directed edges.
  EXPECT_EQ(g.edge_count(), 3);
  EXPECT_EQ(g.in_degree(1), 3);  // 0 1, and the reverse of 1 2 twice
  EXPECT_EQ(g.in_degree(2), 2);
}

TEST(Network, WCKeepsTheChanceInDoubleAndRoundsOnlyTheBase) {
  // Node 3 has in-degree 3; w = 1/3 in double, base 1 - w rounded to float.
  Network g(entries("4 3 0 3 1 3 2 3"), WeightingModel::WC, false, 0.5f);
  // Each pair occurs once, so the power is the base itself and only the rounding of 1 - w can
  // change the result.
  const float expected = 1.0f - static_cast<float>(1.0 - 1.0 / 3.0);
  const float rounded_w_first = 1.0f - (1.0f - static_cast<float>(1.0 / 3.0));
  ASSERT_NE(expected, rounded_w_first);  // the two readings differ in the last bit
  for (std::int32_t u = 0; u < 3; ++u) EXPECT_EQ(probs(g, u), (std::vector<float>{expected}));
}

TEST(Network, RepeatedPairIsRaisedByExponentiationBySquaring) {
  // Five entries 0 1 with pp 0.3: the base b = 1 - 0.3 rounded, then for the
  // bits of 5 from the lowest: result = 1 * b, base b^2, base b^4, result * b^4.
  Network g(entries("2 5 0 1 0 1 0 1 0 1 0 1"), WeightingModel::IC, false, 0.3f);
  const float b = 1.0f - 0.3f;
  const float b2 = b * b;
  const float b4 = b2 * b2;
  // Float multiplication is not associative, so the grouping matters: multiplying by b five times
  // may round differently.
  const float power = (1.0f * b) * b4;
  EXPECT_EQ(probs(g, 0), (std::vector<float>{1.0f - power}));
}

struct PowerCase {
  float base;
  // The exponent: how many times a pair occurs when a network uses the power.
  std::int64_t c;
};

void PrintTo(const PowerCase& p, std::ostream* os) { *os << p.base << "^" << p.c; }

class PowerBySquaring : public ::testing::TestWithParam<PowerCase> {};

TEST_P(PowerBySquaring, MultipliesBySetBitsFromTheLowestAndSquaresInFloat) {
  const PowerCase& p = GetParam();
  float result = 1.0f;
  float base = p.base;
  // Written out here so that the order of the roundings is fixed independently of the function
  // under test. For c = 13, binary 1101, the result takes in base, base^4 and base^8. The squaring
  // after the last set bit has no effect, as the base is not used again.
  for (std::int64_t c = p.c; c > 0; c >>= 1) {
    if (c & 1) result = result * base;
    base = base * base;
  }
  EXPECT_EQ(power_by_squaring(p.base, p.c), result);
}

// Exponent 0 never enters the loop and gives 1; 7 has its three low bits set, so it multiplies in
// each round.
INSTANTIATE_TEST_SUITE_P(Powers, PowerBySquaring,
                         ::testing::Values(PowerCase{0.7f, 0}, PowerCase{0.7f, 1},
                                           PowerCase{0.7f, 2}, PowerCase{0.7f, 3},
                                           PowerCase{0.7f, 7}, PowerCase{0.99f, 13},
                                           PowerCase{0.999f, 1000}, PowerCase{0.5f, 200},
                                           PowerCase{0.0f, 4}));

TEST(PowerBySquaring, SmallCasesAreExact) {
  EXPECT_EQ(power_by_squaring(0.5f, 0), 1.0f);
  EXPECT_EQ(power_by_squaring(0.5f, 1), 0.5f);
  EXPECT_EQ(power_by_squaring(0.5f, 3), 0.125f);
  // 200 = 8 + 64 + 128: the result reaches 2^-72, and multiplying by 2^-128 gives 2^-200, below
  // the smallest float, 2^-149.
  EXPECT_EQ(power_by_squaring(0.5f, 200), 0.0f);  // underflows in float
}

TEST(Network, NodesWithoutEntriesHaveNoNeighbours) {
  Network g(entries("5 1 3 4"), WeightingModel::WC, false, 0.5f);
  // Node 4 is only a target, and in a directed network that gives it no neighbours.
  for (std::int32_t u : {0, 1, 2, 4}) EXPECT_TRUE(ids(g, u).empty()) << u;
  EXPECT_EQ(ids(g, 3), (std::vector<std::int32_t>{4}));
}

TEST(MergeEntries, CountsOccurrencesAndInDegreesWithReverseEntries) {
  MergedEntries m = merge_entries(entries("3 3 0 1 0 1 2 0"), true);
  // node 0: targets 1 (twice) and 2 (reverse of 2 0); node 1: 0 twice; node 2: 0.
  EXPECT_EQ(m.node_count, 3);
  // The targets of node u lie in positions offsets[u] up to but not including offsets[u + 1]; the
  // last offset, 4, is the number of merged edges.
  EXPECT_EQ(plain(m.offsets), (std::vector<std::uint64_t>{0, 2, 3, 4}));
  EXPECT_EQ(plain(m.targets), (std::vector<std::int32_t>{1, 2, 0, 0}));
  // Parallel to targets. The sum is 6, the three entries and their reverses.
  EXPECT_EQ(plain(m.occurrences), (std::vector<std::uint32_t>{2, 1, 2, 1}));
  // Counts repeats: node 0 is reached twice from 1 and once from 2.
  EXPECT_EQ(plain(m.in_degree), (std::vector<std::uint32_t>{3, 2, 1}));
}

TEST(MergeEntries, ReadBlocksMergeAsTheirEdgeList) {
  const std::string text = testing::random_network_text({5, 400, 30000, 0.3, 0.05, 2.0});
  const std::string path = ::testing::TempDir() + "merge_blocks.txt";
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before it is read below.
  std::ofstream(path, std::ios::binary) << text;
  for (bool undirected : {false, true}) {
    const MergedEntries want = merge_entries(entries(text), undirected);
    ReadOptions small;
    small.round_bytes = 777;  // many blocks, some of them cutting an entry in two
    Loaded<EntryBlocks> read = read_entry_blocks(path, small);
    ASSERT_TRUE(read) << read.failure;
    // Makes sure the small rounds really split the file; with few blocks the comparison below
    // would prove little.
    ASSERT_GT(read.value->blocks.size(), 100u);
    const MergedEntries got =
        merge_entries(std::move(*read.value), undirected, testing::reversed_jobs());
    EXPECT_TRUE(read.value->blocks.empty());  // released once bucketed
    EXPECT_EQ(got.offsets, want.offsets);
    EXPECT_EQ(got.targets, want.targets);
    EXPECT_EQ(got.occurrences, want.occurrences);
    EXPECT_EQ(got.in_degree, want.in_degree);
  }
}

// The arrays are the same whatever the jobs and their order; the network is
// large enough to be cut into many node ranges.
TEST(Network, JobsGiveTheSameNetwork) {
  const EdgeList list = entries(testing::random_network_text({8, 20000, 250000, 0.2, 0.02, 2.0}));
  struct Variant {
    int weighting;
    bool undirected;
  };
  for (const Variant v : {Variant{WeightingModel::IC, false}, Variant{WeightingModel::WC, true}}) {
    const Network serial(list, v.weighting, v.undirected, 0.3f);
    // The list holds one boundary more than there are ranges, so this demands at least three
    // ranges and thus work that can be reordered.
    ASSERT_GT(node_ranges(serial.offsets()).size(), 3u);
    for (const RunJobs& jobs : {testing::thread_jobs(4), testing::reversed_jobs()}) {
      const Network g(list, v.weighting, v.undirected, 0.3f, jobs);
      // Offsets and targets come first, and a mismatch stops the test, so the loop over nodes
      // compares ranges of equal layout.
      ASSERT_EQ(g.offsets(), serial.offsets());
      ASSERT_EQ(g.targets(), serial.targets());
      for (std::int32_t u = 0; u < g.node_count(); ++u) {
        ASSERT_EQ(probs(g, u), probs(serial, u)) << u;
        auto a = g.by_probability(u);
        auto b = serial.by_probability(u);
        ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << u;
        ASSERT_EQ(g.max_probability(u), serial.max_probability(u));
        ASSERT_EQ(g.in_degree(u), serial.in_degree(u));
      }
    }
  }
}

TEST(Network, ProbabilityOrderIsDescendingWithAscendingIdsAmongEquals) {
  // Node 0: targets 1 (twice), 2, 3 (three times), 4; IC with pp 0.5.
  Network g(entries("5 7 0 3 0 2 0 1 0 3 0 4 0 1 0 3"), WeightingModel::IC, false, 0.5f);
  // Holds positions in the node's neighbour list, not node ids. Targets 1, 2, 3, 4 have 0.75, 0.5,
  // 0.875 and 0.5, so position 2 leads, then 0, and the tie between 1 and 3 goes to the lower one.
  auto order = g.by_probability(0);
  EXPECT_EQ(std::vector<std::uint32_t>(order.begin(), order.end()),
            (std::vector<std::uint32_t>{2, 0, 1, 3}));
  EXPECT_EQ(g.max_probability(0), 0.875f);
  // Node 1 has no outgoing edges, and its maximum is 0.
  EXPECT_EQ(g.max_probability(1), 0.0f);
}

struct RangeCase {
  std::vector<std::uint64_t> offsets;
  // The number of ranges expected, one less than the number of boundaries returned.
  std::size_t parts;
};

class NodeRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(NodeRanges, CoverEveryNodeOnceInOrder) {
  const RangeCase& c = GetParam();
  const std::vector<std::int32_t> first = node_ranges(c.offsets);
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first.front(), 0);
  EXPECT_EQ(first.back(), static_cast<std::int32_t>(c.offsets.size() - 1));
  // Boundaries must rise strictly, so no range is empty. The size check exempts the network
  // without nodes, whose single range is 0 0.
  for (std::size_t i = 1; i < first.size() && c.offsets.size() > 1; ++i)
    EXPECT_LT(first[i - 1], first[i]);
  EXPECT_EQ(first.size() - 1, c.parts);
}

std::vector<std::uint64_t> even_offsets(std::int32_t n, std::uint64_t degree) {
  std::vector<std::uint64_t> offsets(static_cast<std::size_t>(n) + 1);
  // The bound is inclusive because n nodes need n + 1 offsets, the last being the total number of
  // edges.
  for (std::int32_t u = 0; u <= n; ++u) offsets[u] = degree * static_cast<std::uint64_t>(u);
  return offsets;
}

// The work of a node is its degree plus one: 2^16 nodes of degree 7 make 2^16 * 8 = 2^19, hence 8
// parts, and 2^21 nodes of degree 31 make 2^26, hence 1024. The hub case has three nodes with
// degrees 0, 2^22 and 1; a node is not split between ranges, so despite the large total just two
// remain.
INSTANTIATE_TEST_SUITE_P(
    Shapes, NodeRanges,
    ::testing::Values(RangeCase{{0}, 1},                       // no nodes: one empty range, 0 0
                      RangeCase{{0, 0, 0}, 1},                 // small: one range
                      RangeCase{even_offsets(1 << 16, 7), 8},  // 2^19 work in parts of 2^16
                      RangeCase{even_offsets(1 << 21, 31), 1024},
                      // One hub holds nearly every edge: the ranges around it merge.
                      RangeCase{{0, 0, 1u << 22, (1u << 22) + 1}, 2}));

}  // namespace
}  // namespace corvane
