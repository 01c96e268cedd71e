// The ranges' sets replayed by the chain give the single-process candidate
// set, in set order, and the single-process memory stop, for every cut of the
// nodes into ranges, with and without a multiplier; no MPI is involved.
#include "mpi/candidate_chain.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "influence/expansion.h"
#include "network/network.h"
#include "network/tic_model.h"
#include "tests/influence/partition_helpers.h"
#include "tests/support/random_network.h"

namespace corvane {
namespace {

// What a run is reduced to for comparison. After a memory stop only stopped_at is set: set stays
// empty and paths_held 0, so two stopped runs agree when they stop at the same node.
struct Outcome {
  std::int32_t stopped_at = -1;
  std::vector<std::pair<std::int32_t, float>> set;  // (node, value) in set order
  std::int64_t paths_held = 0;
};

template <typename Net>
Outcome single_process(const Net& network, int k, float multiplier, std::int64_t budget,
                       float quality_factor) {
  Records records = make_records(network.node_count());
  CandidateSet candidates;
  ExpansionOptions options;
  options.path_budget_bytes = budget;
  ExpansionStats stats;
  // The tICModel overload takes no quality factor, since the model holds its own; the branch must
  // be constexpr because each call compiles for one network type only.
  if constexpr (std::is_same_v<Net, tICModel>)
    stats = expand_all_paths(network, records, 0.01f, candidates, k, multiplier, options);
  else
    stats = expand_all_paths(network, records, 0.01f, candidates, k, multiplier, quality_factor,
                             options);
  Outcome out;
  if (stats.over_budget) {
    out.stopped_at = stats.stopped_at;
    return out;
  }
  for (std::int32_t v : candidates.nodes()) out.set.push_back({v, records[v].value});
  out.paths_held = stats.paths_held;
  return out;
}

// Returns the part [first, after) of network, read undirected from all.
PartitionedNetwork part_of(const EdgeList& all, const Network& network, std::int32_t first,
                           std::int32_t after) {
  return testing::network_part(all, network, WeightingModel::WC, 0.01f, first, after);
}
// T, alpha and the quality factor come from the whole model, and so does the arc count passed
// last, because the part holds only the entries merged for its range.
PartitionedtICModel part_of(const EdgeList& all, const tICModel& model, std::int32_t first,
                            std::int32_t after) {
  return PartitionedtICModel(tICModel(all.edge_count, testing::merged_part(all, first, after),
                                      WeightingModel::WC, 0.01f, model.T(), model.alpha(),
                                      model.quality_factor()),
                             first, after, model.arc_count());
}

// Expands each part of network as its process would, its rows fetched from
// network, and replays the parts' logs through the chain.
template <typename Net>
Outcome in_ranges(const EdgeList& all, const Net& network, int parts, int k, float multiplier,
                  std::int64_t budget, float quality_factor) {
  const std::int32_t n = network.node_count();
  std::vector<std::int64_t> kept_paths(static_cast<std::size_t>(n), 0);
  std::vector<float> values(static_cast<std::size_t>(n), 0.0f);
  std::vector<char> passed;  // the chain as the previous range handed it on
  Outcome out;
  for (int r = 0; r < parts; ++r) {
    // Neighbouring ranges share a bound, so every node falls in exactly one. With n = 300 and 7
    // parts the first ranges are [0, 42) and [42, 85), and the last ends at 300. The product is
    // taken in 64 bits so that it cannot overflow before the division.
    const std::int32_t first = static_cast<std::int32_t>(std::int64_t{n} * r / parts);
    const std::int32_t after = static_cast<std::int32_t>(std::int64_t{n} * (r + 1) / parts);
    auto part = part_of(all, network, first, after);
    testing::WholeRows rounds(part, network);
    Records records = make_records(n);
    CandidateSet own;
    FillLog log;
    ExpansionOptions options;
    options.path_budget_bytes = budget;
    options.rounds = &rounds;
    options.log = &log;
    if constexpr (std::is_same_v<Net, tICModel>)
      expand_all_paths(part, records, 0.01f, own, k, multiplier, options);
    else
      expand_all_paths(part, records, 0.01f, own, k, multiplier, quality_factor, options);
    // Only the range's own nodes are copied out, so after the last range both arrays cover the
    // whole network. A record without out keeps the count 0.
    for (std::int32_t v = first; v < after; ++v) {
      values[v] = records[v].value;
      if (records[v].out) kept_paths[v] = std::ssize(records[v].out->paths);
    }
    // Each range builds a new chain, as a separate process would, and knows earlier ranges only
    // through the bytes. read must come before take, so that this range's figures are replayed on
    // top of the state left by the lower nodes.
    CandidateChain chain(k, multiplier, budget, log.per_path);
    if (r > 0) chain.read(passed);
    chain.take(first, log.figures);
    passed = chain.bytes();
    // Only the last chain has seen every node, so the outcome is read from it alone. A stop in an
    // earlier range must therefore survive the handover in the bytes.
    if (r + 1 < parts) continue;
    out.stopped_at = static_cast<std::int32_t>(chain.stopped_at());
    if (out.stopped_at >= 0) return out;
    if (multiplier == 0.0f) {
      // Every record is a candidate, entered in node order.
      CandidateSet every;
      // The set is rebuilt from the values instead of chain.members(), which leaves its order to
      // CandidateSet, as in single_process.
      for (std::int32_t v = 0; v < n; ++v) {
        every.insert(values[v], v);
        out.paths_held += kept_paths[v];
      }
      for (std::int32_t v : every.nodes()) out.set.push_back({v, values[v]});
    } else {
      for (const ChainMember& m : chain.members()) {
        out.set.push_back({m.node, m.value});
        out.paths_held += m.paths;
      }
    }
  }
  return out;
}

struct Case {
  const char* name;
  float multiplier;
  // The budget as a share of the paths' bytes without a limit; 0: no limit.
  double budget_share;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The bool picks the model: true runs tICModel, false runs Network.
class ChainIsSingleProcess : public ::testing::TestWithParam<std::tuple<Case, bool>> {};

TEST_P(ChainIsSingleProcess, SetAndStop) {
  const Case c = std::get<0>(GetParam());
  const bool time_constrained = std::get<1>(GetParam());
  testing::RandomNetworkShape shape{11, 300, 1500};
  shape.skew = 2.0;
  // One file per test: CTest runs the tests side by side.
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // A parameterized test's name contains a slash, which would otherwise act as a folder separator
  // in the path.
  for (char& ch : name)
    if (ch == '/') ch = '_';
  const std::string path = ::testing::TempDir() + "chain_" + name + ".txt";
  testing::write_random_network(path, shape);
  const int k = 6;
  Loaded<EdgeList> entries = read_edge_list(path);
  ASSERT_TRUE(entries) << entries.error;
  const EdgeList& all_entries = *entries.value;
  auto check = [&](const auto& network, float quality_factor) {
    std::int64_t budget = std::numeric_limits<std::int64_t>::max();
    // An unlimited run without a multiplier counts all paths, and the budget is a share of them at
    // 32 bytes each: 10000 paths at a share of 0.3 give 96000 bytes. The share refers to all paths
    // even when the case itself has a multiplier and keeps fewer.
    if (c.budget_share > 0) {
      const Outcome all = in_ranges(all_entries, network, 1, k, 0.0f, budget, quality_factor);
      budget =
          static_cast<std::int64_t>(c.budget_share * 32.0 * static_cast<double>(all.paths_held));
    }
    const Outcome one = single_process(network, k, c.multiplier, budget, quality_factor);
    // One part tests the replay without any handover; the larger counts add handovers, up to six.
    for (int parts : {1, 2, 3, 4, 7}) {
      const Outcome split =
          in_ranges(all_entries, network, parts, k, c.multiplier, budget, quality_factor);
      EXPECT_EQ(split.stopped_at, one.stopped_at) << parts;
      EXPECT_EQ(split.set, one.set) << parts;
      EXPECT_EQ(split.paths_held, one.paths_held) << parts;
    }
    // A limited case must really stop, or it would not test the stop. Without a limit the set is
    // empty only when a nonzero multiplier times k is below 1: 0.1 * 6 = 0.6 leaves no room for a
    // candidate, while 1.5 * 6 = 9 does.
    if (c.budget_share > 0)
      EXPECT_GE(one.stopped_at, 0);
    else
      EXPECT_EQ(one.set.empty(), c.multiplier != 0.0f && c.multiplier * k < 1.0f);
  };
  // The weighting and the 0.01f given to load must match those fixed in part_of, or the parts
  // would carry other weights than the whole network.
  if (time_constrained) {
    Loaded<tICModel> model = tICModel::load(path, WeightingModel::WC, true, 0.01f, 4, 1.0f, 0.9f);
    ASSERT_TRUE(model) << model.error;
    check(*model.value, 0.9f);
  } else {
    Loaded<Network> network = Network::load(path, WeightingModel::WC, true, 0.01f);
    ASSERT_TRUE(network) << network.error;
    check(*network.value, 0.9f);
  }
}

const Case kCases[] = {
    {"multiplier_5", 5.0f, 0},
    {"multiplier_1_5", 1.5f, 0},
    {"multiplier_below_one", 0.1f, 0},
    {"no_multiplier", 0.0f, 0},
    {"no_multiplier_stopped", 0.0f, 0.3},
    {"multiplier_stopped", 2.0f, 0.08},
};

INSTANTIATE_TEST_SUITE_P(Table, ChainIsSingleProcess,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const auto& info) {
                           // GoogleTest requires these names to be unique and made of letters,
                           // digits and underscores, so case names must keep to that.
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_tIC" : "_IC");
                         });

}  // namespace
}  // namespace corvane
