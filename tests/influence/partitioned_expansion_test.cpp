// Expansion and cascades on the part of a network that one process holds,
// with the rows of other nodes fetched into the cache in rounds when its
// reads miss them, give the records and counts of the whole network, for IC
// and t-IC; the rows that a RowReach finds ahead, on several workers as on
// one, are all that IC reads, and packed rows, and the rows a cache keeps,
// read in another part as in the whole network; a row's length is its own,
// its cached or its bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "influence/evaluate.h"
#include "influence/expansion.h"
#include "base/thread_pool.h"
#include "network/network.h"
#include "network/partitioned_network.h"
#include "network/tic_model.h"
#include "tests/influence/partition_helpers.h"
#include "tests/support/random_network.h"

namespace corvane {
namespace {

using testing::WholeRows;

void expect_same_record(const NodeRecord& part, const NodeRecord& whole) {
  EXPECT_EQ(part.value, whole.value) << part.node;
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

constexpr std::int64_t kRuns = 40;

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
    ASSERT_TRUE(read) << read.failure;
    all_ = std::move(*read.value);
  }
  // Returns the runs of part p of parts.
  std::int64_t first_run(int p, int parts) const { return kRuns * p / parts; }
  std::string path_;
  EdgeList all_;
  ThreadPool pool_{2};
};

TEST_P(PartitionedExpansion, ICRecordsAndCascadesAreTheWholeNetworks) {
  const int parts = GetParam();
  const Network whole(all_, WeightingModel::WC, true, 0.01f);
  const std::int32_t n = whole.node_count();
  const std::vector<std::int32_t> seeds = {3, 40, 77};
  EvaluationOptions runs;
  runs.runs = kRuns;
  runs.rng_seed = 7;
  runs.pool = &pool_;
  CascadeSums sums;
  for (int p = 0; p < parts; ++p) {
    const std::int32_t first = n * p / parts, after = n * (p + 1) / parts;
    PartitionedNetwork part =
        testing::network_part(all_, whole, WeightingModel::WC, 0.01f, first, after);
    // The part counts the whole network's arcs. It holds its own rows, their
    // offsets for its own nodes alone, and per node the highest probability
    // and the in-degree.
    EXPECT_EQ(part.arc_count(), whole.arc_count());
    std::int64_t own_arcs = 0;
    for (std::int32_t u = first; u < after; ++u)
      own_arcs += static_cast<std::int64_t>(part.own_neighbours(u).size());
    EXPECT_EQ(part.bytes(), 12 * own_arcs + 8 * (after - first + 1) + 8 * std::int64_t{n});
    for (std::int32_t u = 0; u < n; ++u)
      EXPECT_EQ(part.max_probability(u), whole.max_probability(u));
    WholeRows rounds(part, whole);
    Records records = make_records(n);
    CandidateSet own;
    ExpansionOptions options;
    options.pool = &pool_;
    options.rounds = &rounds;
    const ExpansionStats stats =
        expand_all_paths(part, records, 0.005f, own, 1, 0.0f, 0.9f, options);
    EXPECT_FALSE(stats.over_budget);
    EXPECT_EQ(own.size(), static_cast<std::size_t>(after - first));
    for (std::int32_t v = first; v < after; ++v) {
      Records whole_records = make_records(n);
      expect_same_record(records[v], expand_node_paths(whole, whole_records, v, 0.005f, 0.9f));
    }
    sums.add(cascade_sums(part, seeds, true, 0.9f, runs, first_run(p, parts),
                          first_run(p + 1, parts), rounds));
    EXPECT_EQ(rounds.fetched() > 0, parts > 1);
  }
  const Evaluation expected = evaluate_spread(whole, seeds, true, 0.9f, runs);
  const Evaluation got = evaluation_of(sums, kRuns, true);
  EXPECT_EQ(got.spread.mean, expected.spread.mean);
  EXPECT_EQ(got.spread.standard_error, expected.spread.standard_error);
  EXPECT_EQ(got.activated.mean, expected.activated.mean);
}

TEST_P(PartitionedExpansion, tICRecordsAndCascadesAreTheWholeModels) {
  const int parts = GetParam();
  const tICModel whole(all_, WeightingModel::IC, true, 0.2f, 4, 0.5f, 0.9f);
  const std::int32_t n = whole.node_count();
  const std::vector<std::int32_t> seeds = {3, 40, 77};
  EvaluationOptions runs;
  runs.runs = kRuns;
  runs.rng_seed = 7;
  runs.pool = &pool_;
  CascadeSums sums;
  for (int p = 0; p < parts; ++p) {
    const std::int32_t first = n * p / parts, after = n * (p + 1) / parts;
    PartitionedtICModel part(tICModel(all_.edge_count, testing::merged_part(all_, first, after),
                                      WeightingModel::IC, 0.2f, 4, 0.5f, 0.9f),
                             first, after, whole.arc_count());
    // It holds its own rows (a target and two profiles of stride() floats an
    // arc), their offsets for its own nodes alone.
    EXPECT_EQ(part.arc_count(), whole.arc_count());
    std::int64_t own_arcs = 0;
    MissLog none;
    const PartitionedtICModel::View view(part, none);
    for (std::int32_t u = first; u < after; ++u)
      own_arcs += static_cast<std::int64_t>(view.neighbours(u).size());
    const auto per_arc = 4 + 8 * static_cast<std::int64_t>(part.stride());
    EXPECT_EQ(part.bytes(), per_arc * own_arcs + 8 * (after - first + 1));
    WholeRows rounds(part, whole);
    Records records = make_records(n);
    CandidateSet own;
    ExpansionOptions options;
    options.pool = &pool_;
    options.rounds = &rounds;
    const ExpansionStats stats = expand_all_paths(part, records, 0.005f, own, 1, 0.0f, options);
    EXPECT_FALSE(stats.over_budget);
    for (std::int32_t v = first; v < after; ++v) {
      Records whole_records = make_records(n);
      expect_same_record(records[v], expand_node_paths(whole, whole_records, v, 0.005f));
    }
    part.cache_profile(PartitionedtICModel::Profile::activation);
    sums.add(cascade_sums(part, seeds, true, runs, first_run(p, parts), first_run(p + 1, parts),
                          rounds));
    EXPECT_EQ(rounds.fetched() > 0, parts > 1);
  }
  const Evaluation expected = evaluate_spread(whole, seeds, true, runs);
  const Evaluation got = evaluation_of(sums, kRuns, true);
  EXPECT_EQ(got.spread.mean, expected.spread.mean);
  EXPECT_EQ(got.spread.standard_error, expected.spread.standard_error);
  EXPECT_EQ(got.activated.mean, expected.activated.mean);
}

// A RowReach from every own node, continued through each row it finds
// missing once that row is cached, fetches ahead every row that the part's
// expansion then reads: no pass misses one.
TEST_P(PartitionedExpansion, RowReachFindsEveryRowThatExpansionReads) {
  const int parts = GetParam();
  const Network whole(all_, WeightingModel::WC, true, 0.01f);
  const std::int32_t n = whole.node_count();
  for (const float quality : {0.9f, 1.0f})
    for (int p = 0; p < parts; ++p) {
      const std::int32_t first = n * p / parts, after = n * (p + 1) / parts;
      PartitionedNetwork part =
          testing::network_part(all_, whole, WeightingModel::WC, 0.01f, first, after);
      RowReach reach(part, 0.005f, quality, true);
      for (std::int32_t v = first; v < after; ++v) reach.add(v, quality);
      for (std::size_t taken = 0; taken < reach.others().size(); ++taken) {
        const std::int32_t u = reach.others()[taken];
        part.add_row(u, whole.neighbours(u), whole.probabilities(u), whole.by_probability(u));
        reach.resume(u);
      }
      EXPECT_EQ(reach.others().empty(), parts == 1);
      // Again on the cache: the rows found missing are all read from it.
      RowReach again(part, 0.005f, quality, true);
      for (std::int32_t v = first; v < after; ++v) again.add(v, quality);
      EXPECT_TRUE(again.others().empty());
      std::vector<std::int32_t> found = reach.others(), read = again.cached();
      std::sort(found.begin(), found.end());
      std::sort(read.begin(), read.end());
      EXPECT_EQ(read, found);
      WholeRows rounds(part, whole);
      Records records = make_records(n);
      CandidateSet own;
      ExpansionOptions options;
      options.pool = &pool_;
      options.rounds = &rounds;
      expand_all_paths(part, records, 0.005f, own, 1, 0.0f, quality, options);
      EXPECT_EQ(rounds.fetched(), 0) << "part " << p << ", quality " << quality;
    }
}

// Returns list sorted.
std::vector<std::int32_t> sorted(std::vector<std::int32_t> list) {
  std::sort(list.begin(), list.end());
  return list;
}

// Settled on several workers, a step of queued nodes at a time, and with the
// rows it found resumed all at once, a RowReach notes the nodes that it notes
// on one worker with the rows resumed one by one, before and after a clear.
TEST_P(PartitionedExpansion, RowReachOnWorkersNotesWhatOneWorkerNotes) {
  const int parts = GetParam();
  const Network whole(all_, WeightingModel::WC, true, 0.01f);
  const std::int32_t n = whole.node_count();
  ThreadPool four(4);
  const RunJobs jobs = jobs_on(&four);
  for (const float quality : {0.9f, 1.0f})
    for (int p = 0; p < parts; ++p) {
      const std::int32_t first = n * p / parts, after = n * (p + 1) / parts;
      PartitionedNetwork part =
          testing::network_part(all_, whole, WeightingModel::WC, 0.01f, first, after);
      RowReach one(part, 0.002f, quality, true), many(part, 0.002f, quality, true);
      auto expect_same = [&](const char* when) {
        EXPECT_EQ(sorted(one.others()), sorted(many.others())) << when;
        EXPECT_EQ(sorted(one.owned()), sorted(many.owned())) << when;
        EXPECT_EQ(sorted(one.cached()), sorted(many.cached())) << when;
      };
      for (int pass = 0; pass < 2; ++pass) {
        for (std::int32_t v = first; v < after; v += 16) {
          for (std::int32_t u = v; u < std::min(after, v + 16); ++u) {
            one.queue(u, quality);
            many.queue(u, quality);
          }
          one.settle();
          many.settle(jobs, 4);
          expect_same("a step settled");
        }
        const std::vector<std::int32_t> found = one.others();
        if (pass == 0) {
          EXPECT_EQ(found.empty(), parts == 1);
        }
        for (std::int32_t u : found) {
          part.add_row(u, whole.neighbours(u), whole.probabilities(u), whole.by_probability(u));
          one.resume(u);
        }
        many.resume(found, jobs, 4);
        expect_same("the rows found resumed");
        one.clear();
        many.clear();
        expect_same("cleared");
      }
    }
}

// A row packed by its owner reads in another part's cache as in the whole
// network, one by one or many unpacked on the workers, short rows and long
// ones; under WC weighting it travels as its targets (with the edges of
// repeated entries apart).
TEST_P(PartitionedExpansion, PackedRowsReadAsTheWholeNetworks) {
  const int parts = GetParam();
  // The first row packed has a hundred edges and more.
  EdgeList all = all_;
  const std::int32_t hub = all.node_count / 2;
  for (std::int32_t t = 0; t < all.node_count && t < 101; ++t)
    if (t != hub) {
      all.sources.push_back(hub);
      all.targets.push_back(t);
    }
  all.edge_count = static_cast<std::int32_t>(all.sources.size());
  for (const int weighting : {WeightingModel::WC, WeightingModel::IC}) {
    const Network whole(all, weighting, true, 0.05f);
    const std::int32_t n = whole.node_count();
    const std::int32_t cut = hub;
    ASSERT_GT(whole.neighbours(cut).size(), 100u);
    const PartitionedNetwork owner =
        testing::network_part(all, whole, weighting, 0.05f, cut, n);
    PartitionedNetwork reader = testing::network_part(all, whole, weighting, 0.05f, 0, cut);
    std::vector<std::int32_t> words;
    for (std::int32_t u = cut; u < n; u += parts) {
      words.push_back(u);
      owner.pack_row(u, words);
    }
    reader.reserve_packed(words);
    std::int64_t targets_only = 0;
    for (std::size_t at = 0; at < words.size();) {
      targets_only += words[at + 1] < 0;
      at = reader.add_packed_row(words[at], words, at + 1);
    }
    // Without WC weighting no in-degrees are held, and every row travels whole.
    if (weighting == WeightingModel::WC) {
      EXPECT_GT(targets_only, 0);
    } else {
      EXPECT_EQ(targets_only, 0);
      EXPECT_LT(reader.bytes(),
                testing::network_part(all, whole, WeightingModel::WC, 0.05f, 0, cut).bytes());
    }
    // The same rows unpacked together on the workers, the first cached before.
    PartitionedNetwork batch = testing::network_part(all, whole, weighting, 0.05f, 0, cut);
    batch.add_packed_row(words[0], words, 1);
    std::vector<std::int32_t> expected;
    for (std::int32_t u = cut + parts; u < n; u += parts) expected.push_back(u);
    EXPECT_EQ(batch.add_packed_rows(words, jobs_on(&pool_)), expected);
    MissLog misses;
    for (const PartitionedNetwork* part : {&reader, &batch}) {
      const PartitionedNetwork::View view(*part, misses);
      for (std::int32_t u = cut; u < n; u += parts) {
        const auto same = [](auto a, auto b) {
          return std::equal(a.begin(), a.end(), b.begin(), b.end());
        };
        EXPECT_TRUE(same(view.neighbours(u), whole.neighbours(u))) << u;
        EXPECT_TRUE(same(view.probabilities(u), whole.probabilities(u))) << u;
        EXPECT_TRUE(same(view.by_probability(u), whole.by_probability(u))) << u;
      }
    }
    EXPECT_TRUE(misses.empty());
  }
}

// The rows that a cache keeps read as the whole network's, the dropped ones
// are no longer cached, and rows cached after read alike: for IC and t-IC.
TEST_P(PartitionedExpansion, KeptRowsReadAsTheWholeNetworks) {
  const int step = GetParam() + 1;
  const Network whole(all_, WeightingModel::WC, true, 0.05f);
  const tICModel whole_tic(all_, WeightingModel::IC, true, 0.2f, 4, 0.5f, 0.9f);
  const std::int32_t n = whole.node_count(), cut = n / 2;
  PartitionedNetwork part = testing::network_part(all_, whole, WeightingModel::WC, 0.05f, 0, cut);
  PartitionedtICModel tic(tICModel(all_.edge_count, testing::merged_part(all_, 0, cut),
                                   WeightingModel::IC, 0.2f, 4, 0.5f, 0.9f),
                          0, cut, whole_tic.arc_count());
  const std::size_t floats = whole_tic.stride();
  auto cache = [&](std::int32_t u) {
    part.add_row(u, whole.neighbours(u), whole.probabilities(u), whole.by_probability(u));
    const float* delay = whole_tic.delay(whole_tic.first_edge(u));
    tic.add_row(u, whole_tic.neighbours(u), {delay, whole_tic.neighbours(u).size() * floats});
  };
  for (std::int32_t u = cut; u < n; ++u) cache(u);
  std::vector<std::int32_t> kept;  // every step-th node, last first
  for (std::int32_t u = n - 1; u >= cut; u -= step) kept.push_back(u);
  part.keep_cached(kept);
  tic.keep_cached(kept);
  for (std::int32_t u = cut; u < n; ++u) {
    const bool keeps = (n - 1 - u) % step == 0;
    EXPECT_EQ(part.cached(u), keeps) << u;
    EXPECT_EQ(tic.cached(u), keeps) << u;
    if (!keeps) cache(u);
  }
  MissLog misses;
  const PartitionedNetwork::View view(part, misses);
  const PartitionedtICModel::View tic_view(tic, misses);
  const auto same = [](auto a, auto b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); };
  for (std::int32_t u = cut; u < n; ++u) {
    EXPECT_TRUE(same(view.neighbours(u), whole.neighbours(u))) << u;
    EXPECT_TRUE(same(view.probabilities(u), whole.probabilities(u))) << u;
    EXPECT_TRUE(same(view.by_probability(u), whole.by_probability(u))) << u;
    EXPECT_TRUE(same(tic_view.neighbours(u), whole_tic.neighbours(u))) << u;
    const std::size_t d = whole_tic.neighbours(u).size() * floats;
    const float* got = tic_view.delay(tic_view.first_edge(u));
    const float* want = whole_tic.delay(whole_tic.first_edge(u));
    EXPECT_TRUE(std::equal(got, got + d, want, want + d)) << u;
  }
  EXPECT_TRUE(misses.empty());
}

TEST_P(PartitionedExpansion, RowLengthsAreTheOwnTheCachedOrTheBoundsGiven) {
  const int step = GetParam() + 1;
  const Network whole(all_, WeightingModel::WC, true, 0.05f);
  const std::int32_t n = whole.node_count(), cut = n / 2;
  // Bounds above the rows' lengths, to tell them apart.
  std::vector<std::uint32_t> bounds(static_cast<std::size_t>(n));
  for (std::int32_t u = 0; u < n; ++u)
    bounds[u] = static_cast<std::uint32_t>(whole.neighbours(u).size()) + 7;
  PartitionedNetwork part =
      testing::network_part(all_, whole, WeightingModel::WC, 0.05f, 0, cut, bounds);
  auto length = [&](std::int32_t u) { return whole.neighbours(u).size(); };
  auto cache = [&](std::int32_t u) {
    part.add_row(u, whole.neighbours(u), whole.probabilities(u), whole.by_probability(u));
  };
  for (std::int32_t u = 0; u < n; ++u)
    ASSERT_EQ(part.row_length(u), u < cut ? length(u) : length(u) + 7) << u;
  // A row cached once has its own length, also once it is dropped.
  std::vector<std::int32_t> kept;
  for (std::int32_t u = cut; u < n; u += step) {
    cache(u);
    if ((u - cut) % (2 * step) == 0) kept.push_back(u);
  }
  part.keep_cached(kept);
  for (std::int32_t u = cut; u < n; ++u)
    EXPECT_EQ(part.row_length(u), (u - cut) % step == 0 ? length(u) : length(u) + 7) << u;
  part.clear_cache();
  for (std::int32_t u = cut; u < n; ++u) {
    EXPECT_FALSE(part.cached(u));
    EXPECT_EQ(part.row_length(u), (u - cut) % step == 0 ? length(u) : length(u) + 7) << u;
  }
}

// One part covers the case without misses, three the case where rows must be fetched.
INSTANTIATE_TEST_SUITE_P(Parts, PartitionedExpansion, ::testing::Values(1, 3));

// On a network of many nodes the workers of a part expand with sparse
// scratch (no arrays over the nodes): the records are the whole network's,
// of hubs and of plain nodes, with and without a quality factor.
TEST(SparseScratch, PartsOfALargeNetworkGiveTheWholeNetworksRecords) {
  const std::string path = ::testing::TempDir() + "partitioned_sparse_scratch.txt";
  testing::write_random_network(path, testing::RandomNetworkShape{13, 600000, 1500000});
  Loaded<EdgeList> read = read_edge_list(path);
  ASSERT_TRUE(read) << read.failure;
  const EdgeList& all = *read.value;
  const Network whole(all, WeightingModel::WC, true, 0.01f);
  const std::int32_t n = whole.node_count();
  ASSERT_GT(scratch_bytes(n), std::int64_t{4} << 20);
  ThreadPool pool(2);
  Records whole_records = make_records(n);
  for (const auto& [first, quality] : {std::pair{0, 0.9f}, std::pair{n / 2, 1.0f}}) {
    const std::int32_t after = first + 200;
    PartitionedNetwork part =
        testing::network_part(all, whole, WeightingModel::WC, 0.01f, first, after);
    WholeRows rounds(part, whole);
    Records records(n, first, after);
    CandidateSet own;
    ExpansionOptions options;
    options.pool = &pool;
    options.rounds = &rounds;
    const ExpansionStats stats =
        expand_all_paths(part, records, 0.001f, own, 1, 0.0f, quality, options);
    ASSERT_FALSE(stats.over_budget);
    EXPECT_GT(rounds.fetched(), 0);
    std::int64_t paths = 0;
    for (std::int32_t v = first; v < after; ++v) {
      expect_same_record(records[v], expand_node_paths(whole, whole_records, v, 0.001f, quality));
      paths += static_cast<std::int64_t>(records[v].out->paths.size());
      whole_records[v].release_paths();
    }
    EXPECT_GT(paths, 20 * (after - first));
  }
}

}  // namespace
}  // namespace corvane
