// Expansion and cascades on the part of a network that one process holds,
// with the rows of other nodes fetched into the cache when a node misses
// them, give the records and counts of the whole network, for IC and t-IC.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "influence/evaluate.h"
#include "influence/expansion.h"
#include "network/partitioned_network.h"
#include "network/network.h"
#include "network/tic_model.h"
#include "tests/support/random_network.h"

namespace corvane {
namespace {

// Returns the entries of all whose source lies in [first, after), with the
// reverse of every entry (the network is read undirected).
EdgeList own_entries(const EdgeList& all, std::int32_t first, std::int32_t after) {
  EdgeList own;
  own.node_count = all.node_count;
  own.edge_count = all.edge_count;
  for (std::size_t e = 0; e < all.sources.size(); ++e) {
    const std::int32_t u = all.sources[e], v = all.targets[e];
    if (first <= u && u < after) {
      own.sources.push_back(u);
      own.targets.push_back(v);
    }
    if (first <= v && v < after) {
      own.sources.push_back(v);
      own.targets.push_back(u);
    }
  }
  return own;
}

// Returns the merged entries of own with the in-degrees of the whole network.
MergedEntries merged_part(const EdgeList& all, std::int32_t first, std::int32_t after) {
  MergedEntries merged = merge_entries(own_entries(all, first, after), false);
  merged.in_degree = merge_entries(all, true).in_degree;
  return merged;
}

// Returns f() once it ran without a miss noted in misses, the missed rows
// cached from whole in between.
template <typename F, typename Fetch>
auto without_misses(MissLog& misses, F&& f, Fetch&& fetch) {
  for (;;) {
    misses.clear();
    auto result = f();
    if (misses.empty()) return result;
    for (std::int32_t u : misses) fetch(u);
  }
}

void expect_same_record(const ExpandedNode& part, const NodeRecord& whole) {
  EXPECT_EQ(part.value, whole.value);
  ASSERT_TRUE(part.out && whole.out);
  ASSERT_EQ(part.out->paths.size(), whole.out->paths.size());
  for (std::size_t i = 0; i < part.out->paths.size(); ++i) {
    EXPECT_EQ(part.out->paths[i].parent, whole.out->paths[i].parent);
    EXPECT_EQ(part.out->paths[i].last, whole.out->paths[i].last);
    EXPECT_EQ(part.out->paths[i].probability, whole.out->paths[i].probability);
  }
  ASSERT_EQ(part.out->groups.size(), whole.out->groups.size());
  for (std::size_t g = 0; g < part.out->groups.size(); ++g)
    EXPECT_EQ(part.out->groups[g].target, whole.out->groups[g].target);
}

// Expects the first 20 cascades of runs on a part, the missed rows fetched,
// to count as those of whole_runs on the whole network.
template <typename PartRuns, typename WholeRuns, typename Fetch>
void expect_same_cascades(MissLog& misses, PartRuns& runs, WholeRuns& whole_runs, Fetch&& fetch) {
  for (std::int64_t r = 0; r < 20; ++r) {
    const CascadeCounts got = without_misses(misses, [&] { return runs.run(r); }, fetch);
    const CascadeCounts expected = whole_runs.run(r);
    EXPECT_EQ(got.positive, expected.positive) << r;
    EXPECT_EQ(got.active, expected.active) << r;
  }
}

class PartitionedExpansion : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    testing::RandomNetworkShape shape{5, 120, 700};
    // One file per test: CTest runs the tests side by side.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '_';
    path_ = ::testing::TempDir() + "partitioned_" + name + ".txt";
    testing::write_random_network(path_, shape);
    Loaded<EdgeList> read = read_edge_list(path_);
    ASSERT_TRUE(read) << read.error;
    all_ = std::move(*read.value);
  }
  std::string path_;
  EdgeList all_;
};

TEST_P(PartitionedExpansion, ICRecordsAndCascadesAreTheWholeNetworks) {
  const int parts = GetParam();
  const Network whole(all_, WeightingModel::WC, true, 0.01f);
  const std::int32_t n = whole.node_count();
  std::vector<float> highest(static_cast<std::size_t>(n));
  for (std::int32_t u = 0; u < n; ++u) highest[u] = whole.max_probability(u);
  const std::vector<std::int32_t> seeds = {3, 40, 77};
  CascadeRunner<Network> whole_runs(whole, seeds, true, 0.9f, 7);
  for (int p = 0; p < parts; ++p) {
    const std::int32_t first = n * p / parts, after = n * (p + 1) / parts;
    PartitionedNetwork part(
        Network(all_.edge_count, merged_part(all_, first, after), WeightingModel::WC, 0.01f),
        first, after, highest, whole.arc_count());
    MissLog misses;
    const PartitionedNetwork::View view(part, misses);
    std::int64_t fetched = 0;
    auto fetch = [&](std::int32_t u) {
      if (part.cached(u)) return;
      part.add_row(u, whole.neighbours(u), whole.probabilities(u), whole.by_probability(u));
      ++fetched;
    };
    NodeExpander<PartitionedNetwork::View> expander(view, 0.005f, 0.9f);
    for (std::int32_t v = first; v < after; ++v) {
      Records records = make_records(n);
      const NodeRecord& expected = expand_node_paths(whole, records, v, 0.005f, 0.9f);
      ExpandedNode got = without_misses(
          misses, [&] { return expander.expand(v, 1 << 30, [](float) { return true; }); }, fetch);
      expect_same_record(got, expected);
    }
    CascadeRunner<PartitionedNetwork::View> runs(view, seeds, true, 0.9f, 7);
    expect_same_cascades(misses, runs, whole_runs, fetch);
    EXPECT_EQ(fetched > 0, parts > 1);
  }
}

TEST_P(PartitionedExpansion, tICRecordsAndCascadesAreTheWholeModels) {
  const int parts = GetParam();
  const tICModel whole(all_, WeightingModel::IC, true, 0.2f, 4, 0.5f, 0.9f);
  const std::int32_t n = whole.node_count();
  const std::vector<std::int32_t> seeds = {3, 40, 77};
  CascadeRunner<tICModel> whole_runs(whole, seeds, true, 0.9f, 7);
  for (int p = 0; p < parts; ++p) {
    const std::int32_t first = n * p / parts, after = n * (p + 1) / parts;
    PartitionedtICModel part(tICModel(all_.edge_count, merged_part(all_, first, after),
                                      WeightingModel::IC, 0.2f, 4, 0.5f, 0.9f),
                             first, after, whole.arc_count());
    MissLog misses;
    const PartitionedtICModel::View view(part, misses);
    std::int64_t fetched = 0;
    auto fetch = [&](std::int32_t u) {
      if (part.cached(u)) return;
      ++fetched;
      const std::size_t d = whole.neighbours(u).size();
      const float* profile = part.cached_profile() == PartitionedtICModel::Profile::delay
                                 ? whole.delay(whole.first_edge(u))
                                 : whole.activation(whole.first_edge(u));
      part.add_row(u, whole.neighbours(u), {profile, d * whole.stride()});
    };
    NodeExpander<PartitionedtICModel::View> expander(view, 0.005f, 0.9f);
    for (std::int32_t v = first; v < after; ++v) {
      Records records = make_records(n);
      const NodeRecord& expected = expand_node_paths(whole, records, v, 0.005f);
      ExpandedNode got = without_misses(
          misses, [&] { return expander.expand(v, 1 << 30, [](float) { return true; }); }, fetch);
      expect_same_record(got, expected);
    }
    part.cache_profile(PartitionedtICModel::Profile::activation);
    CascadeRunner<PartitionedtICModel::View> runs(view, seeds, true, 0.9f, 7);
    expect_same_cascades(misses, runs, whole_runs, fetch);
    EXPECT_EQ(fetched > 0, parts > 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, PartitionedExpansion, ::testing::Values(1, 3));

}  // namespace
}  // namespace corvane
