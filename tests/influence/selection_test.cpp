// Lazy greedy seed selection and the gains it is driven by.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "helpers.h"
#include "influence/distribution.h"
#include "influence/expansion.h"
#include "influence/selection.h"
#include "base/thread_pool.h"
#include "network/network.h"

namespace corvane {
namespace {

using test::entries;
using test::group_for;

struct Prepared {
  Records records;
  CandidateSet candidates;
};

// Expanded and distributed records of a directed network with pp on every entry.
Prepared prepare(const std::string& tokens, float pp, int k = 1, float multiplier = 0.0f,
                 float quality_factor = 1.0f) {
  Network g(entries(tokens), WeightingModel::IC, false, pp);
  Prepared p;
  p.records = make_records(g.node_count());
  expand_all_paths(g, p.records, 0.005f, p.candidates, k, multiplier, quality_factor);
  distribute_paths(p.records, p.candidates);
  return p;
}

struct Selected {
  int chosen;
  std::vector<std::pair<int, std::int32_t>> rows;  // (index, node) per seed
  std::vector<std::int32_t> seeds;                 // S ascending
};

Selected select(Prepared& p, int k, PathRule rule = PathRule::IC, ThreadPool* pool = nullptr) {
  const auto n = static_cast<std::int32_t>(p.records.size());
  SeedSet S(n);
  SeedPaths seed_paths(n);
  Selected out;
  SelectionOptions options;
  options.rule = rule;
  options.pool = pool;
  options.on_seed = [&](int i, std::int32_t node) { out.rows.emplace_back(i, node); };
  out.chosen = select_seeds(p.records, p.candidates, k, S, seed_paths, options);
  out.seeds = S.ascending();
  return out;
}

using Rows = std::vector<std::pair<int, std::int32_t>>;

TEST(Selection, ZeroSeedsChoosesNothing) {
  Prepared p = prepare("3 2 0 1 1 2", 0.5f);
  Selected s = select(p, 0);
  EXPECT_EQ(s.chosen, 0);
  EXPECT_TRUE(s.rows.empty());
  EXPECT_TRUE(s.seeds.empty());
  EXPECT_EQ(p.candidates.size(), 3u);
}

// Values after expansion: 0 -> 2.5 (reaches 1, 4, 5), 3 -> 2 (reaches 1, 4),
// 2 -> 1.5 (reaches 6), the rest 1. With seed 0 chosen, node 3 gains
// 1 + 2 x ((1 - 0.5 x 0.5) - (1 - 0.5)) = 1.5 and node 2 gains 1 + 0.5 = 1.5.
const char* kTieNetwork = "7 6 0 1 0 4 0 5 3 1 3 4 2 6";

TEST(Selection, AmongEqualRecomputedGainsTheOneReinsertedFirstIsTaken) {
  Prepared p = prepare(kTieNetwork, 0.5f);
  ASSERT_EQ(p.candidates.nodes(), (std::vector<std::int32_t>{0, 3, 2, 1, 4, 5, 6}));
  Selected s = select(p, 3);
  // Second iteration: 3 is recomputed to 1.5 and goes behind 2 (stored 1.5);
  // 2 is recomputed to 1.5 and goes behind 3; 3 comes first again and is taken.
  EXPECT_EQ(s.rows, (Rows{{0, 0}, {1, 3}, {2, 2}}));
  EXPECT_EQ(s.seeds, (std::vector<std::int32_t>{0, 2, 3}));
  EXPECT_EQ(s.chosen, 3);
  EXPECT_EQ(p.records[3].value, 1.5f);  // its gain when chosen
  EXPECT_EQ(p.records[2].value, 1.5f);
}

TEST(Selection, CandidateStillAboveEveryStoredValueIsTakenAfterOneRecomputation) {
  Prepared p = prepare(kTieNetwork, 0.5f);
  select(p, 3);
  // Nodes 1, 4, 5 and 6 were never at the top: their stored values are the
  // expansion values, not the (smaller) gains they would now have.
  for (std::int32_t v : {1, 4, 5, 6}) EXPECT_EQ(p.records[v].value, 1.0f) << v;
  EXPECT_EQ(p.candidates.nodes(), (std::vector<std::int32_t>{1, 4, 5, 6}));
}

TEST(Selection, StopsWhenTheCandidateSetRunsEmpty) {
  Prepared p = prepare("3 2 0 1 1 2", 0.5f);
  Selected s = select(p, 5);
  EXPECT_EQ(s.chosen, 3);
  EXPECT_EQ(s.rows.size(), 3u);
  EXPECT_TRUE(p.candidates.empty());

  Prepared limited = prepare("4 2 0 1 1 2", 0.5f, 3, 0.5f);  // 1.5 candidates: one
  Selected l = select(limited, 3);
  EXPECT_EQ(l.chosen, 1);
  EXPECT_EQ(l.rows, (Rows{{0, 0}}));
}

TEST(Selection, IndicesCountFromZeroForManySeeds) {
  std::string tokens = "30 0";
  Prepared p = prepare(tokens, 0.5f);
  Selected s = select(p, 25);
  ASSERT_EQ(s.rows.size(), 25u);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(s.rows[i], std::make_pair(i, i));  // all tied: node order
}

// Chain 0 -> 1 -> 2, and 3 -> 2, 4 -> 1, pp 0.5; the seeds are 0 and 1.
struct TwoSeeds : ::testing::Test {
  Prepared p = prepare("5 4 0 1 1 2 3 2 4 1", 0.5f);
  SeedSet S{5};
  SeedPaths seed_paths{5};
  void SetUp() override {
    for (std::int32_t s : {0, 1}) {
      S.insert(s);
      seed_paths.add_seed(p.records[s]);
    }
  }
};

TEST_F(TwoSeeds, PathFromOneSeedThroughAnotherCountsOnlyWithoutTimeConstraint) {
  const NodeRecord& v = p.records[3];
  // IC: B = (1 - 0.5) [3->2], then 0->1->2 (0.25) and 1->2 (0.5) into A and B:
  // A = 0.75 x 0.5 = 0.375, B = 0.5 x 0.75 x 0.5 = 0.1875.
  EXPECT_EQ(target_gain(v, group_for(v, 2), S, seed_paths, PathRule::IC),
            (1.0f - 0.1875f) - (1.0f - 0.375f));
  // Time-constrained: 0->1->2 holds the other seed 1 and is skipped.
  EXPECT_EQ(target_gain(v, group_for(v, 2), S, seed_paths, PathRule::tIC),
            (1.0f - 0.25f) - (1.0f - 0.5f));
}

TEST_F(TwoSeeds, OwnPathsThroughASeedAndSeedPathsThroughTheCandidateAreLeftOut) {
  // 4 -> 1 ends at seed 1: left out of B; seed 1's start path makes A = B = 0.
  const NodeRecord& v = p.records[4];
  EXPECT_EQ(target_gain(v, group_for(v, 1), S, seed_paths, PathRule::IC), 0.0f);
  EXPECT_EQ(target_gain(v, group_for(v, 1), S, seed_paths, PathRule::tIC), 0.0f);
}

TEST_F(TwoSeeds, GainForTheCandidateItselfIsOneWhenNoSeedReachesIt) {
  const NodeRecord& v = p.records[3];
  EXPECT_EQ(target_gain(v, group_for(v, 3), S, seed_paths, PathRule::IC), 1.0f);
}

TEST_F(TwoSeeds, MarginalGainSumsTheReachedNodesInAscendingOrder) {
  const NodeRecord& v = p.records[3];
  EXPECT_EQ(marginal_gain(v, S, seed_paths, PathRule::IC), 0.0f + 0.1875f + 1.0f);
  EXPECT_EQ(marginal_gain(v, S, seed_paths, PathRule::tIC), 0.0f + 0.25f + 1.0f);
}

TEST(Selection, MarginalGainWithoutSeedsIsTheExpansionValue) {
  Prepared p = prepare("4 6 0 1 1 3 0 2 0 2 2 3 0 3", 0.5f);
  SeedSet S(4);
  SeedPaths none(4);
  for (const NodeRecord& rec : p.records)
    EXPECT_EQ(marginal_gain(rec, S, none, PathRule::IC), rec.value) << rec.node;
}

TEST(Selection, QualityFactorIsTheGainOfAnUnreachedCandidateForItself) {
  Prepared p = prepare("2 1 0 1", 0.5f, 1, 0.0f, 0.8f);
  SeedSet S(2);
  SeedPaths none(2);
  const NodeRecord& v = p.records[1];
  EXPECT_EQ(target_gain(v, group_for(v, 1), S, none, PathRule::IC), (1.0f - (1.0f - 0.8f)) - 0.0f);
}

// Returns the tokens of a network of n nodes in which node u has arcs to
// (11u + 1), (11u + 5) and (11u + 17) modulo n.
std::string three_out_tokens(int n) {
  std::string tokens = std::to_string(n) + " " + std::to_string(3 * n);
  for (int u = 0; u < n; ++u)
    for (int step : {1, 5, 17})
      tokens += " " + std::to_string(u) + " " + std::to_string((u * 11 + step) % n);
  return tokens;
}

TEST(Selection, GainsOfAWideCandidateAreTheSameOnManyWorkers) {
  // Node 0 reaches 1..5000 (pp 0.5); seed 5001 reaches 1..2500. Gain of 0:
  // 1 for itself, 0.25 for each of 1..2500, 0.5 for each of 2501..5000.
  std::string tokens = "5002 7500";
  for (int t = 1; t <= 5000; ++t) tokens += " 0 " + std::to_string(t);
  for (int t = 1; t <= 2500; ++t) tokens += " 5001 " + std::to_string(t);
  Prepared p = prepare(tokens, 0.5f);
  SeedSet S(5002);
  SeedPaths seed_paths(5002);
  S.insert(5001);
  seed_paths.add_seed(p.records[5001]);
  ThreadPool pool(4);
  EXPECT_EQ(marginal_gain(p.records[0], S, seed_paths, PathRule::IC, nullptr), 1876.0f);
  EXPECT_EQ(marginal_gain(p.records[0], S, seed_paths, PathRule::IC, &pool), 1876.0f);
}

// The network of three_out_tokens(400) at pp 0.3 with the seeds 3, 150, 151
// and 299.
struct FourSeeds {
  Prepared p = prepare(three_out_tokens(400), 0.3f);
  SeedSet S{400};
  SeedPaths seed_paths{400};
  FourSeeds() {
    for (std::int32_t s : {3, 150, 151, 299}) {
      S.insert(s);
      seed_paths.add_seed(p.records[s]);
    }
  }
};

TEST(Selection, GainsEvaluatedTogetherAreThoseEvaluatedAlone) {
  for (PathRule rule : {PathRule::IC, PathRule::tIC, PathRule::LT}) {
    FourSeeds f;
    std::vector<const NodeRecord*> batch;
    for (std::int32_t v = 0; v < 400; v += 7) batch.push_back(&f.p.records[v]);
    for (unsigned size : {1u, 3u, 16u}) {
      ThreadPool pool(size);
      std::vector<float> gains = marginal_gains(batch, f.S, f.seed_paths, rule, &pool);
      ASSERT_EQ(gains.size(), batch.size());
      for (std::size_t b = 0; b < batch.size(); ++b)
        EXPECT_EQ(gains[b], marginal_gain(*batch[b], f.S, f.seed_paths, rule))
            << "node " << batch[b]->node << " on " << size;
    }
  }
}

TEST(Selection, GainsOfStretchesSumToTheRecordsGains) {
  for (PathRule rule : {PathRule::IC, PathRule::tIC, PathRule::LT}) {
    FourSeeds f;
    // Each record in three stretches: the first read in the record itself,
    // the others in paths of their own.
    std::vector<const NodeRecord*> batch;
    std::vector<NodeRecord> parts;
    std::vector<std::vector<std::int32_t>> ends;
    parts.reserve(2 * 400);
    ends.reserve(2 * 400);
    std::vector<GroupStretch> stretches;
    for (std::int32_t v = 1; v < 400; v += 7) {
      const NodeRecord& rec = f.p.records[v];
      const auto groups = static_cast<std::uint32_t>(rec.out->groups.size());
      const std::uint32_t cuts[4] = {0, groups / 3, groups / 2, groups};
      batch.push_back(&rec);
      stretches.push_back({&rec, cuts[0], cuts[1]});
      for (int i = 1; i < 3; ++i) {
        parts.emplace_back(v);
        parts.back().out =
            std::make_unique<RecordPaths>(stretch_paths(*rec.out, cuts[i], cuts[i + 1]));
        ends.push_back(path_ends(*parts.back().out));
        stretches.push_back({&parts.back(), 0, cuts[i + 1] - cuts[i], &ends.back()});
      }
    }
    for (unsigned size : {1u, 3u}) {
      ThreadPool pool(size);
      const std::vector<float> gains = stretch_gains(stretches, f.S, f.seed_paths, rule, &pool);
      std::size_t at = 0;
      for (const NodeRecord* rec : batch) {
        float total = 0.0f;
        for (std::size_t g = 0; g < rec->out->groups.size(); ++g) total = total + gains[at++];
        EXPECT_EQ(total, marginal_gain(*rec, f.S, f.seed_paths, rule))
            << rec->node << " on " << size;
      }
      EXPECT_EQ(at, gains.size());
    }
  }
}

TEST(Selection, SeedsAreTheSameOnManyWorkers) {
  const std::string tokens = three_out_tokens(300);
  for (PathRule rule : {PathRule::IC, PathRule::tIC, PathRule::LT}) {
    Prepared alone = prepare(tokens, 0.2f);
    const Rows expected = select(alone, 40, rule).rows;
    for (unsigned size : {2u, 4u, 16u}) {
      Prepared shared = prepare(tokens, 0.2f);
      ThreadPool pool(size);
      EXPECT_EQ(select(shared, 40, rule, &pool).rows, expected) << size;
      for (const auto& [i, node] : expected)
        EXPECT_EQ(shared.records[node].value, alone.records[node].value) << node;
    }
  }
}

// A selection shared by three processes in one: the records held by node
// modulo 3, by holders of 1, 2 and 5 workers, or shared by all three, every
// gain computed here.
class ModuloShare final : public SelectionShare {
 public:
  std::int64_t work_of(const NodeRecord& rec) const override {
    return static_cast<std::int64_t>(rec.out->paths.size() + rec.out->groups.size());
  }
  std::vector<float> gains(const std::vector<const NodeRecord*>& batch, const SeedSet& S,
                           const SeedPaths& seed_paths, PathRule rule, ThreadPool* pool) override {
    bool held[3] = {false, false, false};
    for (const NodeRecord* rec : batch) {
      const int h = holder_of(*rec);
      if (h < 0) ++shared_gains;
      else held[h] = true;
    }
    if (held[0] + held[1] + held[2] > 1) ++batches_of_several;
    return marginal_gains(batch, S, seed_paths, rule, pool);
  }
  // The seed's numbering goes through its packed form, as between processes.
  void seed_chosen(NodeRecord& seed, SeedPaths& seed_paths, ThreadPool* pool,
                   bool through_others) override {
    seed_paths.add_numbered(unpack_numbered(pack_numbered(SeedPaths::number(seed, pool))), pool,
                            through_others);
  }
  int holders() const override { return 3; }
  // Every fourth node's gains all three holders share.
  int holder_of(const NodeRecord& rec) const override {
    return rec.node % 4 == 0 ? -1 : rec.node % 3;
  }
  unsigned workers_of(int holder) const override { return holder == 0 ? 1 : holder == 1 ? 2 : 5; }

  int batches_of_several = 0, shared_gains = 0;
};

TEST(Selection, SeedsAreTheSameWhateverProcessesHoldTheRecords) {
  const std::string tokens = three_out_tokens(300);
  // Every node a candidate, and fewer candidates than nodes.
  for (float multiplier : {0.0f, 3.0f})
    for (PathRule rule : {PathRule::IC, PathRule::tIC, PathRule::LT}) {
      Prepared alone = prepare(tokens, 0.2f, 40, multiplier);
      const Rows expected = select(alone, 40, rule).rows;
      Prepared shared = prepare(tokens, 0.2f, 40, multiplier);
      ModuloShare share;
      const auto n = static_cast<std::int32_t>(shared.records.size());
      SeedSet S(n);
      SeedPaths seed_paths(n);
      Rows rows;
      SelectionOptions options;
      options.rule = rule;
      options.share = &share;
      options.on_seed = [&](int i, std::int32_t node) { rows.emplace_back(i, node); };
      EXPECT_EQ(select_seeds(shared.records, shared.candidates, 40, S, seed_paths, options), 40);
      EXPECT_EQ(rows, expected) << multiplier;
      for (const auto& [i, node] : expected)
        EXPECT_EQ(shared.records[node].value, alone.records[node].value) << node;
      EXPECT_GT(share.batches_of_several, 0) << multiplier;
      EXPECT_GT(share.shared_gains, 0) << multiplier;
    }
}

}  // namespace
}  // namespace corvane
