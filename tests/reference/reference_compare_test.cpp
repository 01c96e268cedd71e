// Holds the fast code (network/, influence/) to the literal reference bit for
// bit: the readers' probabilities and profiles, every record's value after
// expansion, the candidates, the chosen seeds with their gains and the
// influence network, on hand-made and seeded random networks, with 1 and 8
// threads.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "influence/distribution.h"
#include "influence/expansion.h"
#include "influence/influence_network.h"
#include "influence/records.h"
#include "influence/selection.h"
#include "base/thread_pool.h"
#include "network/network.h"
#include "network/tic_model.h"
#include "tests/reference/reference_network.h"
#include "tests/reference/reference_run.h"
#include "tests/support/random_network.h"

namespace {

namespace ref = corvane::reference;
using corvane::testing::RandomNetworkShape;

// IC and ICN run through the same code here, as do tIC and tICN: only time_constrained and the
// labels of model_name read the value. What sets an ICN or tICN row apart is the quality factor it
// passes.
enum Model { IC = 1, tIC = 2, ICN = 3, tICN = 4 };

// One row of the comparison. The network comes from shared_file if that is set, else from text if
// it is not empty, else from shape. hand and rnd fill the fields up to multiplier by position, so
// a field added or moved among those must be changed in both. The fields from T on have defaults
// and are set by name.
struct Case {
  std::string name;
  std::string text;         // a hand-made network file, or empty for shape
  RandomNetworkShape shape;   // used when text is empty
  int model;
  int weighting;            // 1 IC, 2 WC
  bool undirected;
  float pp;
  int k;
  float threshold;
  float multiplier;
  // T and alpha reach only the time-constrained loader and reference; the other models ignore
  // them.
  int T = 0;
  float alpha = 0.0f;
  float quality_factor = 1.0f;
  const char* shared_file = nullptr;  // a file of the shared data folder instead
  const char* note = nullptr;         // set on rows that record a known disagreement
};

// GoogleTest prints a failing parameter through this operator. Without it a Case would show up as
// a dump of its bytes.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// The one switch between the two families: it picks the loader, the expansion overload, the path
// rule, the checks on the readers and the reference run.
bool time_constrained(const Case& c) { return c.model == tIC || c.model == tICN; }

// Comparing bits is stricter than ==, which takes 0.0f and -0.0f as equal although their patterns
// are 0x00000000 and 0x80000000. It also lets a NaN match a NaN of the same pattern, which ==
// never does.
std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// Returns the path both sides read. The case name is part of the file name, so two generated cases
// must not share a name, or one would overwrite the other's network.
std::string write_network(const Case& c) {
  // A shared file is used in place and may not exist; the test body checks that before reading it.
  if (c.shared_file) return std::string(CORVANE_SHARED_DATA) + "/" + c.shared_file;
  const std::string path = ::testing::TempDir() + "/compare_" + c.name + ".txt";
  if (!c.text.empty()) {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before a reader opens it.
    std::ofstream(path) << c.text;
  } else {
    corvane::testing::write_random_network(path, c.shape);
  }
  return path;
}

// Shows the value and its bits, since two floats that differ in the last bit can look alike in
// short decimals: 0.5f gives "0.5 (0x3f000000)".
std::string describe(float x) {
  std::ostringstream os;
  // Nine significant digits are enough to tell any two different floats apart.
  os.precision(9);
  os << x << " (0x" << std::hex << bits(x) << ")";
  return os.str();
}

// Reports the first entry at which two float sequences differ in their bits.
::testing::AssertionResult same_floats(const char* what, const std::vector<float>& fast,
                                       const std::vector<float>& slow) {
  // The loop below indexes both vectors up to fast.size(), so unequal lengths have to end the
  // comparison here.
  if (fast.size() != slow.size())
    return ::testing::AssertionFailure()
           << what << ": fast has " << fast.size() << " entries, reference " << slow.size();
  for (std::size_t i = 0; i < fast.size(); ++i)
    if (bits(fast[i]) != bits(slow[i]))
      return ::testing::AssertionFailure() << what << "[" << i << "]: fast " << describe(fast[i])
                                           << ", reference " << describe(slow[i]);
  return ::testing::AssertionSuccess();
}

// Runs the fast pipeline once and gathers the same Outcome the reference returns. The steps build
// on each other through records and cs: load, expand, distribute the paths, select seeds, build
// the influence network. Since it returns a value it cannot use ASSERT macros, which need a void
// function; a failed load is noted with EXPECT and gives back an empty Outcome.
ref::Outcome run_fast(const Case& c, const std::string& path, unsigned threads) {
  using namespace corvane;
  ref::Outcome out;
  const bool tc = time_constrained(c);
  // Both option structs hold only the address of the pool, so it has to outlive the expansion and
  // the selection; being local to the whole function it does.
  ThreadPool pool(threads);
  ExpansionOptions eo;
  eo.pool = &pool;
  Records records;
  CandidateSet cs;
  std::int32_t n = 0;
  if (!tc) {
    // net lives only inside this branch. Everything after it works from records and cs, so these
    // must not depend on the network still being there.
    auto net = Network::load(path, c.weighting, c.undirected, c.pp);
    EXPECT_TRUE(net.value.has_value()) << net.failure;
    if (!net.value) return out;
    n = net.value->node_count();
    records = make_records(n);
    // Here the quality factor is an argument of the expansion, while for the time-constrained
    // models it goes into the load and is left out of this call.
    out.paths = expand_all_paths(*net.value, records, c.threshold, cs, c.k, c.multiplier,
                                 c.quality_factor, eo)
                    .paths_created;
  } else {
    // T, alpha and the quality factor are all given to the model at load time, so the expansion
    // below gets only the threshold, k and the multiplier.
    auto model =
        tICModel::load(path, c.weighting, c.undirected, c.pp, c.T, c.alpha, c.quality_factor);
    EXPECT_TRUE(model.value.has_value()) << model.failure;
    if (!model.value) return out;
    n = model.value->node_count();
    records = make_records(n);
    out.paths =
        expand_all_paths(*model.value, records, c.threshold, cs, c.k, c.multiplier, eo)
            .paths_created;
  }
  // Values and candidates are copied now because they are to show the state right after expansion.
  // The later steps take the same records, and the value field is read again below as the gain of
  // a seed.
  for (std::int32_t v = 0; v < n; ++v) out.values.push_back(records[v].value);
  for (std::int32_t v : cs.nodes()) out.candidates.push_back(v);
  distribute_paths(records, cs);
  SeedSet S(n);
  SeedPaths sp(n);
  SelectionOptions so;
  // The selection sees only records, not the model, so it has to be told which rule the paths
  // follow. It must agree with the branch taken above.
  so.rule = tc ? PathRule::tIC : PathRule::IC;
  so.pool = &pool;
  // Counts the callbacks, so that on_seed is held to the indexes 0, 1, 2 and so on, with no gap,
  // repeat or change of order.
  int expected_index = 0;
  // The lambda captures out and expected_index by reference, which is fine because select_seeds is
  // called while both are in scope.
  so.on_seed = [&](int index, std::int32_t node) {
    EXPECT_EQ(index, expected_index++);
    out.seeds.push_back(node);
  };
  // The result is held to the number of callbacks and not to c.k, because a row may ask for more
  // seeds than there are nodes: isolated_ic wants 5 from a network of 3.
  const int chosen = select_seeds(records, cs, c.k, S, sp, so);
  EXPECT_EQ(chosen, static_cast<int>(out.seeds.size()));
  // Read after the selection has ended, in the order of choice, so seed_gains[i] belongs to
  // seeds[i].
  for (int node : out.seeds) out.seed_gains.push_back(records[node].value);
  const InfluenceNetwork W = build_influence_network(records, S);
  // The iteration order is kept on purpose: compare_outcomes matches these entries position by
  // position, so a different order counts as a difference.
  for (auto [node, p] : W.node_influence) out.node_influence.push_back({node, p});
  for (auto [a, b] : W.next_node) out.next_node.push_back({a, b});
  return out;
}

// Checks what the loaders produce before any path is built, so that a fault in reading is not
// mistaken for one in the expansion. An ASSERT that fails here leaves only this function; the test
// body still goes on to compare the outcomes.
void compare_readers(const Case& c, const std::string& path) {
  if (!time_constrained(c)) {
    const ref::Network slow(path, c.weighting, c.undirected, c.pp);
    auto fast = corvane::Network::load(path, c.weighting, c.undirected, c.pp);
    ASSERT_TRUE(fast.value.has_value()) << fast.failure;
    // Fatal, unlike the edge count below, because the loop asks the fast network about each node
    // of the reference.
    ASSERT_EQ(fast.value->node_count(), slow.node_count());
    EXPECT_EQ(fast.value->edge_count(), slow.edge_count());
    for (int u = 0; u < slow.node_count(); ++u) {
      SCOPED_TRACE("node " + std::to_string(u));
      auto ids = fast.value->neighbours(u);
      auto ps = fast.value->probabilities(u);
      // Neighbours must agree in order as well as in content, since the probabilities are then
      // compared by position. The copy into a vector gives both sides the same type.
      ASSERT_EQ(std::vector<int>(ids.begin(), ids.end()), slow.neighbours(u));
      ASSERT_TRUE(same_floats("probability", std::vector<float>(ps.begin(), ps.end()),
                              slow.probabilities(u)));
      EXPECT_EQ(fast.value->in_degree(u), slow.in_degree(u));
    }
  } else {
    // The reference takes the same settings in another form and order: a directed flag instead of
    // an undirected one, and weighting 0 or 1 instead of 1 or 2. A row with weighting 2 and
    // undirected true thus passes false and 1.
    const ref::tICModel slow(path, !c.undirected, c.T, c.alpha, c.weighting == 1 ? 0 : 1, c.pp,
                             c.quality_factor);
    auto fast = corvane::tICModel::load(path, c.weighting, c.undirected, c.pp, c.T, c.alpha,
                                        c.quality_factor);
    ASSERT_TRUE(fast.value.has_value()) << fast.failure;
    const corvane::tICModel& m = *fast.value;
    ASSERT_EQ(m.node_count(), slow.node_count());
    // The model counts the header's m; the literal one each direction of it.
    EXPECT_EQ(m.edge_count() * (c.undirected ? 2 : 1), slow.edge_count());
    EXPECT_EQ(bits(m.quality_factor()), bits(slow.quality_factor()));
    // Each edge has one entry for every step from 0 to T, so T = 5 means 6 floats and T = 0 still
    // means one. The fast model hands out bare pointers, so this length has to be supplied here;
    // the reference vectors must have the same size to pass.
    const std::size_t len = static_cast<std::size_t>(c.T) + 1;
    for (int u = 0; u < slow.node_count(); ++u) {
      SCOPED_TRACE("node " + std::to_string(u));
      const ref::tICNode& node = slow.node(u);
      auto ids = m.neighbours(u);
      // Has to hold before ids[j] is read below, as j runs over the reference's edges.
      ASSERT_EQ(ids.size(), node.edges.size());
      // The fast model has a single alpha, the reference one per node, so the one value is checked
      // against each node's.
      EXPECT_EQ(bits(m.alpha()), bits(node.alpha));
      for (std::size_t j = 0; j < node.edges.size(); ++j) {
        SCOPED_TRACE("edge to " + std::to_string(node.edges[j].target));
        // The edges of a node are numbered consecutively from first_edge(u): with a first edge of
        // 4, the edge at j = 2 is number 6. Checking the target both through the neighbour list
        // and through this number shows that the two ways of addressing an edge agree.
        const std::uint64_t e = m.first_edge(u) + j;
        ASSERT_EQ(ids[j], node.edges[j].target);
        ASSERT_EQ(m.target(e), node.edges[j].target);
        // The vector is built from the len floats starting at the edge's pointer, so that
        // same_floats can name the first step that differs.
        ASSERT_TRUE(same_floats("activation", std::vector<float>(m.activation(e), m.activation(e) + len),
                                node.edges[j].activation->values));
        ASSERT_TRUE(same_floats("delay", std::vector<float>(m.delay(e), m.delay(e) + len),
                                node.edges[j].delay->values));
      }
    }
  }
}

// The checks follow the order of the pipeline, so the first failure reported points at the
// earliest stage where the two sides part. Most are EXPECTs, which lets the later stages report as
// well.
void compare_outcomes(const ref::Outcome& fast, const ref::Outcome& slow) {
  EXPECT_EQ(fast.paths, slow.paths) << "paths created";
  EXPECT_TRUE(same_floats("value after expansion", fast.values, slow.values));
  EXPECT_EQ(fast.candidates, slow.candidates) << "candidates after expansion";
  EXPECT_EQ(fast.seeds, slow.seeds) << "seeds in the order chosen";
  EXPECT_TRUE(same_floats("seed gain", fast.seed_gains, slow.seed_gains));
  // Fatal because the loop indexes both lists; when the sizes differ, the influence edges further
  // down are not compared either.
  ASSERT_EQ(fast.node_influence.size(), slow.node_influence.size()) << "influenced nodes";
  for (std::size_t i = 0; i < slow.node_influence.size(); ++i) {
    EXPECT_EQ(fast.node_influence[i].first, slow.node_influence[i].first) << "influenced node " << i;
    // The node ids and the bits of the influence are checked apart, so a message tells a wrong
    // node from a wrong value.
    EXPECT_EQ(bits(fast.node_influence[i].second), bits(slow.node_influence[i].second))
        << "influence of node " << slow.node_influence[i].first << ": fast "
        << describe(fast.node_influence[i].second) << ", reference "
        << describe(slow.node_influence[i].second);
  }
  EXPECT_EQ(fast.next_node, slow.next_node) << "influence edges";
}

class ReferenceCompare : public ::testing::TestWithParam<Case> {};

// Each case is written or located once, its readers are compared, and then the outcome of the
// whole run.
TEST_P(ReferenceCompare, FastMatchesReferenceBitForBit) {
  const Case& c = GetParam();
  if (c.note) std::cout << "[ known disagreement ] " << c.note << "\n";
  const std::string path = write_network(c);
  // Only shared files may be missing. For a generated network an unreadable file is not skipped
  // but shows up as a failed load.
  if (c.shared_file && !std::ifstream(path)) GTEST_SKIP() << path << " is not available";
  compare_readers(c, path);
  // The reference runs once and serves both thread counts below, so the fast result may not depend
  // on the number of threads.
  const ref::Outcome slow =
      time_constrained(c)
          ? ref::run_tIC(path, c.weighting, c.undirected, c.pp, c.k, c.threshold, c.multiplier, c.T,
                         c.alpha, c.quality_factor)
          : ref::run_IC(path, c.weighting, c.undirected, c.pp, c.k, c.threshold, c.multiplier,
                        c.quality_factor);
  for (unsigned threads : {1u, 8u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    // Each pass loads the file anew and makes its own pool and records, so nothing carries over
    // from the run with 1 thread to the run with 8.
    compare_outcomes(run_fast(c, path, threads), slow);
  }
}

// Hand-made networks.
const char* const kChain = "4 3\n0 1\n1 2\n2 3\n";
// The cycle 0, 1, 2 with the entry "0 1" given twice, a self-loop at 4, and two ways from 1 to 3:
// directly and through 2.
const char* const kCycleRepeats = "5 8\n0 1\n1 2\n2 0\n0 1\n2 3\n3 4\n4 4\n1 3\n";
// Node 3 can be reached from 0 directly and through 1 and 2, so a seed on the long way leaves the
// short one open.
const char* const kSeedsThrough = "4 4\n0 1\n1 2\n2 3\n0 3\n";
// Every node has the same place in the ring, so nodes tie and the choice of seeds comes down to
// how ties are broken.
const char* const kRing = "6 6\n0 1\n1 2\n2 3\n3 4\n4 5\n5 0\n";
// Node 0 points to 1 through 6, and 6 and 7 lead back to it. The self-loop at 3 and the side entry
// from 2 to 5 break the symmetry of the leaves.
const char* const kStar = "8 10\n0 1\n0 2\n0 3\n0 4\n0 5\n0 6\n6 7\n7 0\n3 3\n2 5\n";
const char* const kIsolated = "3 0\n";
// No nodes at all: the loops over nodes do not run, while the rows that use it still ask for 3
// seeds.
const char* const kEmpty = "0 0\n";
// A ring of six nodes with each link in both directions, which makes 12 entries, and the one-way
// chords 0 to 3 and 1 to 4.
const char* const kDense =
    "6 14\n0 1\n1 0\n1 2\n2 1\n2 3\n3 2\n3 4\n4 3\n4 5\n5 4\n0 5\n5 0\n0 3\n1 4\n";

// The zero shape only fills its place in the initialiser; with a text that is not empty it is
// never used. Rows that leave out the last three arguments get T 0, alpha 0 and quality factor 1.
Case hand(std::string name, const char* text, int model, int weighting, bool undirected, float pp,
          int k, float threshold, float multiplier, int T = 0, float alpha = 0.0f,
          float qf = 1.0f) {
  Case c{std::move(name), text, RandomNetworkShape{0, 0, 0}, model, weighting, undirected, pp, k,
         threshold, multiplier};
  c.T = T;
  c.alpha = alpha;
  c.quality_factor = qf;
  return c;
}

// Beside ordinary settings the rows cover the ends of the ranges: k of 0 and k above the node
// count (10 for the 5 nodes of cycle_repeats_negative_ic), thresholds of zero and below, pp of 0
// and 1, T of 0, a quality factor of 0 and multipliers below one.
std::vector<Case> hand_cases() {
  return {
      hand("chain_ic", kChain, IC, 1, false, 0.5f, 2, 0.01f, 0.0f),
      hand("chain_wc_undirected", kChain, IC, 2, true, 0.0f, 3, 0.001f, 0.0f),
      hand("chain_tic_T5", kChain, tIC, 1, false, 0.5f, 2, 0.001f, 0.0f, 5, 1.0f),
      hand("chain_negative_threshold_tic_T0", kChain, tIC, 1, true, 0.5f, 4, -1.0f, 0.0f, 0, 0.0f),
      hand("cycle_repeats_ic", kCycleRepeats, IC, 1, false, 0.3f, 3, 0.0001f, 0.0f),
      hand("cycle_repeats_wc", kCycleRepeats, IC, 2, false, 0.0f, 5, 0.0001f, 0.0f),
      hand("cycle_repeats_icn", kCycleRepeats, ICN, 2, true, 0.0f, 2, 0.001f, 0.0f, 0, 0.0f, 0.5f),
      hand("cycle_repeats_ticn", kCycleRepeats, tICN, 2, true, 0.0f, 3, 0.0001f, 0.0f, 10, 1.0f,
           0.9f),
      hand("cycle_repeats_negative_ic", kCycleRepeats, IC, 1, true, 0.2f, 10, -0.5f, 0.0f),
      hand("cycle_repeats_negative_ticn", kCycleRepeats, tICN, 1, false, 0.4f, 3, -0.5f, 0.0f, 5,
           3.0f, 0.5f),
      hand("seeds_through_ic", kSeedsThrough, IC, 1, false, 0.5f, 4, 0.01f, 0.0f),
      hand("seeds_through_tic", kSeedsThrough, tIC, 1, false, 0.9f, 4, 0.0001f, 0.0f, 10, 0.0f),
      hand("ring_ties_ic", kRing, IC, 1, true, 0.5f, 3, 0.01f, 0.0f),
      hand("ring_ties_multiplier", kRing, IC, 2, true, 0.0f, 2, 0.01f, 1.5f),
      hand("ring_ties_tic", kRing, tIC, 2, false, 0.0f, 6, 0.001f, 0.0f, 10, 0.0f),
      hand("ring_negative_all_paths", kRing, IC, 2, true, 0.0f, 6, -1.0f, 0.0f),
      hand("star_ic_pp1", kStar, IC, 1, false, 1.0f, 3, 0.5f, 0.0f),
      hand("star_ic_pp0", kStar, IC, 1, false, 0.0f, 3, 0.0f, 0.0f),
      hand("star_tic_pp0_negative", kStar, tIC, 1, false, 0.0f, 3, -0.1f, 0.0f, 1, 1.0f),
      hand("star_ticn_alpha3", kStar, tICN, 2, true, 0.0f, 4, 0.00001f, 0.0f, 5, 3.0f, 0.9f),
      hand("star_icn_qf0", kStar, ICN, 2, false, 0.0f, 3, 0.001f, 0.0f, 0, 0.0f, 0.0f),
      hand("star_ticn_qf0_negative", kStar, tICN, 1, true, 0.3f, 3, -0.001f, 0.0f, 5, 1.0f, 0.0f),
      hand("isolated_ic", kIsolated, IC, 1, false, 0.5f, 5, 0.01f, 0.0f),
      hand("isolated_tic", kIsolated, tIC, 2, true, 0.5f, 2, 0.01f, 2.0f, 5, 1.0f),
      hand("empty_ic", kEmpty, IC, 1, false, 0.5f, 3, 0.01f, 0.0f),
      hand("empty_tic", kEmpty, tIC, 1, false, 0.5f, 3, 0.01f, 0.0f, 5, 1.0f),
      hand("dense_ic_k0", kDense, IC, 1, false, 0.5f, 0, 0.01f, 0.0f),
      hand("dense_tic_T1", kDense, tIC, 1, false, 0.5f, 3, 0.0f, 0.0f, 1, 0.0f),
      hand("dense_tic_T1_negative", kDense, tIC, 1, true, 0.5f, 3, -0.01f, 0.0f, 1, 1.0f),
      hand("dense_multiplier_below_one", kDense, IC, 1, true, 0.5f, 3, 0.01f, 0.3f),
      hand("dense_multiplier_fewer_than_k", kDense, ICN, 2, true, 0.0f, 4, 0.001f, 0.5f, 0, 0.0f,
           0.9f),
  };
}

// The result becomes part of a test name, so it may hold only letters, digits and underscores. The
// default branch stands for tICN.
const char* model_name(int model) {
  switch (model) {
    case IC: return "IC";
    case tIC: return "tIC";
    case ICN: return "ICN";
    default: return "tICN";
  }
}

// The empty text makes write_network use the shape. Seed and model form the name, for example
// "random_1000_IC", which names both the test and its file, so a pair of seed and model may appear
// in one row only.
Case rnd(std::uint64_t seed, std::int32_t nodes, std::int64_t entries, double repeat, double loops,
         double skew, int model, int weighting, bool undirected, float pp, int k, float threshold,
         float multiplier, int T, float alpha, float qf) {
  Case c{"random_" + std::to_string(seed) + "_" + model_name(model), "",
         RandomNetworkShape{seed, nodes, entries, repeat, loops, skew}, model, weighting,
         undirected, pp, k, threshold, multiplier};
  c.T = T;
  c.alpha = alpha;
  c.quality_factor = qf;
  return c;
}

// Seeded random networks of 40..100 nodes and 100..600 entries, and four of
// seven nodes with heavily repeated entries. Each row's
// threshold is the lowest of 1e-6, 1e-5, 1e-4, 0.001, 0.005, 0.01, 0.05, 0.1
// that keeps the row's paths at a few ten thousand (a few rows at about
// 100 000), so the sparse rows run with very long paths.
//   seed, nodes, entries, repeat share, self-loop share, skew,
//   model, weighting, undirected, pp, k, threshold, multiplier, T, alpha, quality factor
std::vector<Case> random_cases() {
  // From seed 1000 on the models take turns in the order IC, tIC, ICN, tICN. IC and tIC rows keep
  // the quality factor at 1, and IC and ICN rows keep T and alpha at 0. A k of 200 is more than
  // any of these networks has nodes. The threshold is fitted to the network of its row, so a
  // changed seed or shape needs a new one.
  return {
      // Seven nodes, most entries repeated: large occurrence counts and every
      // simple path.
      rnd(81, 7, 400, 0.6, 0.0, 0.5, IC, 1, false, 0.05f, 3, 1e-6f, 0.0f, 0, 0.0f, 1.0f),
      rnd(82, 7, 400, 0.6, 0.0, 0.5, ICN, 2, true, 0.0f, 10, 1e-6f, 0.0f, 0, 0.0f, 0.9f),
      rnd(83, 7, 400, 0.6, 0.0, 0.5, tIC, 1, false, 0.05f, 3, 1e-6f, 0.0f, 10, 1.0f, 1.0f),
      rnd(84, 7, 400, 0.6, 0.0, 0.5, tICN, 2, true, 0.0f, 2, 1e-6f, 0.0f, 5, 3.0f, 0.75f),
      rnd(1000, 78, 519, 0.2, 0.01, 0.5, IC, 2, true, 0.2f, 0, 0.001f, 0.5f, 0, 0.0f, 1.0f),
      rnd(1001, 84, 447, 0.2, 0.05, 0.0, tIC, 1, true, 0.2f, 5, 1e-6f, 0.0f, 1, 0.0f, 1.0f),
      rnd(1002, 41, 203, 0.2, 0, 0.5, ICN, 2, true, 0.3f, 25, 0.001f, 0.5f, 0, 0.0f, 1.0f),
      rnd(1003, 79, 450, 0.2, 0.01, 0.5, tICN, 1, true, 0.2f, 5, 1e-6f, 5.0f, 1, 0.0f, 0.75f),
      rnd(1004, 99, 319, 0.05, 0.05, 2.0, IC, 1, true, 0.2f, 25, 0.1f, 2.5f, 0, 0.0f, 1.0f),
      rnd(1005, 46, 440, 0.3, 0.05, 2.0, tIC, 2, false, 0.05f, 2, 1e-6f, 0.0f, 5, 3.0f, 1.0f),
      rnd(1006, 89, 471, 0.2, 0.05, 0.5, ICN, 1, true, 0.5f, 0, 0.1f, 0.5f, 0, 0.0f, 0.75f),
      rnd(1007, 93, 284, 0.2, 0.05, 2.0, tICN, 1, false, 0.05f, 5, 1e-6f, 1.0f, 0, 3.0f, 1.0f),
      rnd(1008, 56, 418, 0.1, 0, 0.5, IC, 2, true, 0.3f, 200, 0.005f, 5.0f, 0, 0.0f, 1.0f),
      rnd(1009, 43, 139, 0.2, 0, 0.5, tIC, 2, true, 0.1f, 2, 1e-6f, 1.0f, 0, 3.0f, 1.0f),
      rnd(1010, 96, 521, 0.05, 0.05, 2.0, ICN, 2, false, 0.3f, 10, 1e-6f, 5.0f, 0, 0.0f, 0.5f),
      rnd(1011, 100, 456, 0.2, 0, 1.0, tICN, 1, false, 0.1f, 10, 1e-6f, 0.0f, 10, 3.0f, 0.5f),
      rnd(1012, 62, 404, 0.2, 0.01, 1.0, IC, 1, false, 0.3f, 200, 0.01f, 1.5f, 0, 0.0f, 1.0f),
      rnd(1013, 80, 468, 0.2, 0.01, 0.5, tIC, 2, false, 0.05f, 5, 1e-6f, 1.0f, 1, 0.0f, 1.0f),
      rnd(1014, 86, 322, 0.3, 0.01, 0.5, ICN, 2, true, 0.05f, 3, 1e-4f, 0.0f, 0, 0.0f, 0.5f),
      rnd(1015, 93, 600, 0.2, 0.05, 0.5, tICN, 2, true, 0.1f, 200, 1e-6f, 5.0f, 0, 3.0f, 0.5f),
      rnd(1016, 91, 468, 0.05, 0.01, 0.5, IC, 1, false, 0.5f, 5, 0.1f, 0.0f, 0, 0.0f, 1.0f),
      rnd(1017, 92, 314, 0.2, 0, 0.0, tIC, 2, true, 0.1f, 2, 0.05f, 1.0f, 10, 0.0f, 1.0f),
      rnd(1018, 91, 422, 0.1, 0.05, 0.0, ICN, 1, true, 0.1f, 5, 0.001f, 0.0f, 0, 0.0f, 0.9f),
      rnd(1019, 100, 354, 0.2, 0.05, 1.0, tICN, 2, true, 0.1f, 2, 0.001f, 5.0f, 5, 3.0f, 0.75f),
      rnd(1020, 79, 237, 0.05, 0.01, 1.0, IC, 2, false, 0.1f, 25, 1e-6f, 5.0f, 0, 0.0f, 1.0f),
      rnd(1021, 96, 235, 0.2, 0.01, 0.5, tIC, 2, true, 0.3f, 10, 0.005f, 2.5f, 5, 0.0f, 1.0f),
      rnd(1022, 92, 430, 0.05, 0, 0.0, ICN, 1, false, 0.5f, 25, 0.05f, 0.0f, 0, 0.0f, 0.9f),
      rnd(1023, 65, 415, 0.1, 0.05, 1.0, tICN, 2, false, 0.1f, 0, 0.001f, 0.0f, 10, 0.0f, 0.5f),
      rnd(1024, 94, 280, 0.1, 0, 2.0, IC, 2, false, 0.05f, 200, 0.001f, 1.0f, 0, 0.0f, 1.0f),
      rnd(1025, 83, 153, 0.3, 0.01, 1.0, tIC, 2, false, 0.3f, 200, 1e-6f, 2.5f, 10, 3.0f, 1.0f),
      rnd(1026, 46, 394, 0.3, 0.05, 0.0, ICN, 2, false, 0.3f, 5, 0.001f, 2.5f, 0, 0.0f, 0.9f),
      rnd(1027, 85, 368, 0.2, 0, 0.5, tICN, 2, true, 0.5f, 3, 0.005f, 0.2f, 5, 1.0f, 0.75f),
      rnd(1028, 85, 220, 0.3, 0, 0.5, IC, 2, false, 0.1f, 2, 1e-6f, 1.5f, 0, 0.0f, 1.0f),
      rnd(1029, 42, 570, 0.3, 0, 2.0, tIC, 1, false, 0.1f, 5, 1e-6f, 0.5f, 0, 3.0f, 1.0f),
      rnd(1030, 65, 346, 0.05, 0.01, 1.0, ICN, 2, false, 0.1f, 2, 1e-5f, 0.5f, 0, 0.0f, 0.5f),
      rnd(1031, 72, 533, 0.3, 0.01, 1.0, tICN, 1, true, 0.2f, 1, 0.05f, 0.0f, 5, 3.0f, 0.75f),
      rnd(1032, 74, 159, 0.2, 0.01, 0.5, IC, 1, true, 0.2f, 1, 0.005f, 1.5f, 0, 0.0f, 1.0f),
      rnd(1033, 43, 527, 0.3, 0.05, 0.5, tIC, 2, true, 0.1f, 3, 0.05f, 1.0f, 10, 0.0f, 1.0f),
      rnd(1034, 90, 179, 0.05, 0, 2.0, ICN, 2, true, 0.5f, 25, 1e-4f, 2.5f, 0, 0.0f, 0.5f),
      rnd(1035, 40, 131, 0.3, 0.05, 0.0, tICN, 2, false, 0.5f, 25, 1e-6f, 0.0f, 5, 0.0f, 1.0f),
      rnd(1036, 97, 306, 0.05, 0.05, 0.0, IC, 2, false, 0.3f, 3, 0.005f, 0.0f, 0, 0.0f, 1.0f),
      rnd(1037, 60, 552, 0.1, 0.05, 0.0, tIC, 1, true, 0.05f, 3, 0.001f, 0.2f, 5, 3.0f, 1.0f),
      rnd(1038, 43, 572, 0.3, 0, 1.0, ICN, 2, true, 0.5f, 1, 0.001f, 0.0f, 0, 0.0f, 0.75f),
      rnd(1039, 86, 318, 0.05, 0.05, 0.0, tICN, 2, true, 0.3f, 0, 0.005f, 2.5f, 5, 1.0f, 0.5f),
      rnd(1040, 59, 246, 0.05, 0.05, 0.0, IC, 1, false, 0.2f, 3, 0.001f, 1.5f, 0, 0.0f, 1.0f),
      rnd(1041, 50, 275, 0.2, 0.05, 0.0, tIC, 2, true, 0.3f, 1, 1e-4f, 0.0f, 5, 3.0f, 1.0f),
      rnd(1042, 95, 119, 0.3, 0.01, 1.0, ICN, 2, true, 0.1f, 2, 1e-4f, 0.0f, 0, 0.0f, 0.9f),
      rnd(1043, 66, 344, 0.1, 0, 1.0, tICN, 1, true, 0.5f, 0, 1e-6f, 2.5f, 1, 0.0f, 0.9f),
      rnd(1044, 49, 287, 0.05, 0.05, 0.5, IC, 1, true, 0.05f, 200, 0.001f, 1.5f, 0, 0.0f, 1.0f),
      rnd(1045, 83, 369, 0.05, 0.05, 1.0, tIC, 2, true, 0.2f, 5, 0.005f, 1.0f, 10, 1.0f, 1.0f),
      rnd(1046, 60, 355, 0.1, 0, 2.0, ICN, 2, false, 0.2f, 10, 1e-4f, 0.0f, 0, 0.0f, 0.75f),
      rnd(1047, 58, 203, 0.3, 0, 2.0, tICN, 2, false, 0.2f, 200, 0.001f, 5.0f, 10, 1.0f, 0.9f),
      rnd(1048, 88, 232, 0.1, 0.05, 2.0, IC, 2, false, 0.5f, 200, 1e-6f, 0.0f, 0, 0.0f, 1.0f),
      rnd(1049, 82, 425, 0.1, 0, 0.5, tIC, 2, false, 0.5f, 5, 0.005f, 2.5f, 5, 0.0f, 1.0f),
      rnd(1050, 50, 320, 0.05, 0.05, 2.0, ICN, 1, true, 0.05f, 10, 0.001f, 0.0f, 0, 0.0f, 0.75f),
      rnd(1051, 91, 223, 0.2, 0.01, 0.0, tICN, 2, false, 0.05f, 1, 1e-6f, 1.5f, 5, 0.0f, 0.9f),
      rnd(1052, 81, 483, 0.3, 0.01, 0.0, IC, 1, true, 0.2f, 2, 0.05f, 1.0f, 0, 0.0f, 1.0f),
      rnd(1053, 74, 170, 0.3, 0.05, 0.0, tIC, 1, true, 0.1f, 2, 1e-6f, 0.2f, 5, 1.0f, 1.0f),
      rnd(1054, 95, 244, 0.1, 0.05, 0.0, ICN, 1, true, 0.5f, 0, 0.05f, 0.2f, 0, 0.0f, 0.75f),
      rnd(1055, 43, 133, 0.2, 0, 1.0, tICN, 1, true, 0.2f, 200, 1e-6f, 2.5f, 1, 0.0f, 0.5f),
      rnd(1056, 93, 155, 0.1, 0, 1.0, IC, 1, false, 0.05f, 5, 1e-6f, 0.0f, 0, 0.0f, 1.0f),
      rnd(1057, 83, 442, 0.05, 0.05, 2.0, tIC, 2, false, 0.05f, 200, 1e-6f, 0.0f, 0, 1.0f, 1.0f),
      rnd(1058, 99, 109, 0.2, 0.05, 2.0, ICN, 1, false, 0.3f, 0, 1e-6f, 0.0f, 0, 0.0f, 0.75f),
      rnd(1059, 81, 334, 0.05, 0.01, 2.0, tICN, 1, false, 0.5f, 10, 1e-6f, 2.5f, 0, 0.0f, 0.5f),
  };
}

// Real networks of the shared data folder, skipped when it is absent.
Case shared(std::string name, const char* file, int model, int weighting, bool undirected,
            float pp, int k, float threshold, float multiplier, int T, float alpha, float qf) {
  // Text and shape stay empty because write_network looks at shared_file first.
  Case c = hand(std::move(name), "", model, weighting, undirected, pp, k, threshold, multiplier, T,
                alpha, qf);
  // Only the pointer is stored, so file must outlive the case; the string literals used below do.
  c.shared_file = file;
  return c;
}

// The names are written out rather than taken from the files, since a test name may not contain
// the "-" or "." of "ca-grqc.txt".
std::vector<Case> shared_cases() {
  return {
      shared("ca_grqc_IC_WC", "ca-grqc.txt", IC, 2, false, 0.0f, 10, 0.01f, 5.0f, 0, 0.0f, 1.0f),
      shared("ca_grqc_tIC_WC", "ca-grqc.txt", tIC, 2, false, 0.0f, 10, 0.01f, 5.0f, 5, 1.0f, 1.0f),
      shared("nethept_IC_undirected", "nethept.txt", IC, 1, true, 0.01f, 10, 0.0001f, 5.0f, 0,
             0.0f, 1.0f),
      shared("wiki_vote_ICN_WC", "wiki-vote.txt", ICN, 2, false, 0.0f, 10, 0.01f, 5.0f, 0, 0.0f,
             0.9f),
  };
}

// The last argument names each test after its case. Without it the tests would be numbered by
// position, and a row put in the middle would rename those after it.
INSTANTIATE_TEST_SUITE_P(Shared, ReferenceCompare, ::testing::ValuesIn(shared_cases()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Hand, ReferenceCompare, ::testing::ValuesIn(hand_cases()),
                         [](const auto& info) { return info.param.name; });
// Names must be unique within a group for GoogleTest, and also between this group and the
// hand-made one, because both write their files to the same folder.
INSTANTIATE_TEST_SUITE_P(Random, ReferenceCompare, ::testing::ValuesIn(random_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
