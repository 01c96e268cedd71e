// Given weighting: probability tokens read as the pp field is read, files of
// triples and their faults however the reading is cut, the merge of a pair's
// chances (the power rule for equal ones, the product in file order for
// different ones), and p = pp everywhere giving IC weighting's networks bit
// for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "network/edge_list.h"
#include "network/float_text.h"
#include "network/network.h"
#include "network/tic_model.h"
#include "tests/support/files.h"
#include "tests/support/jobs.h"
#include "tests/support/random_network.h"

namespace corvane {
namespace {

using test::temp_file;

// Comparing bit patterns is stricter than ==, which takes -0.0 and 0.0 as equal.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// --- tokens -----------------------------------------------------------------------

struct ProbabilityCase {
  const char* token;
  bool accepted;
  float value;
};

void PrintTo(const ProbabilityCase& c, std::ostream* os) { *os << '"' << c.token << '"'; }

class ProbabilityToken : public ::testing::TestWithParam<ProbabilityCase> {};

TEST_P(ProbabilityToken, ReadsAsThePpFieldAndLiesInZeroToOne) {
  const ProbabilityCase& c = GetParam();
  // 7 lies outside [0, 1], so an accepted token that stores nothing fails against the expected
  // value of each row.
  float p = 7.0f;
  EXPECT_EQ(parse_probability_token(c.token, p), c.accepted);
  if (c.accepted) EXPECT_EQ(bits(p), bits(c.value)) << p;
  // The pp field's reading gives the same float, in range or not.
  const std::optional<float> field = float_of_text(c.token);
  // The two readings must agree on the verdict as well: a token is accepted exactly when the field
  // gives a number within the range. A NaN fails both comparisons, so it counts as refused even if
  // the field were to read it.
  EXPECT_EQ(c.accepted, field && *field >= 0.0f && *field <= 1.0f);
  if (c.accepted) EXPECT_EQ(bits(*field), bits(c.value));
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, ProbabilityToken,
    ::testing::Values(ProbabilityCase{"0.01", true, 0.01f}, ProbabilityCase{"1", true, 1.0f},
                      ProbabilityCase{"0", true, 0.0f}, ProbabilityCase{"1.0000", true, 1.0f},
                      ProbabilityCase{"0.3", true, 0.3f}, ProbabilityCase{".5", true, 0.5f},
                      ProbabilityCase{"5e-1", true, 0.5f}, ProbabilityCase{"+0.25", true, 0.25f},
                      ProbabilityCase{"-0", true, -0.0f}, ProbabilityCase{"1e-40", true, 1e-40f},
                      ProbabilityCase{"0.000000000000000000000000000001", true, 1e-30f},
                      ProbabilityCase{"1.00000001", true, 1.0f},
                      ProbabilityCase{"1.0000001", false, 0}, ProbabilityCase{"1.5", false, 0},
                      ProbabilityCase{"-0.1", false, 0}, ProbabilityCase{"nan", false, 0},
                      ProbabilityCase{"NaN", false, 0}, ProbabilityCase{"inf", false, 0},
                      ProbabilityCase{"1e-50", false, 0}, ProbabilityCase{"abc", false, 0},
                      ProbabilityCase{"0,5", false, 0}, ProbabilityCase{"0.5x", false, 0},
                      ProbabilityCase{"", false, 0}, ProbabilityCase{"0x1p-2", false, 0}));

// Decimal digits read on the spot give the float that the field's reading
// gives, also where the double lies near a midpoint between two floats.
TEST(ProbabilityToken, PlainDecimalsReadAsTheField) {
  // The fixed seed gives the same 20000 texts in each run, so a failure can be repeated.
  testing::Rng rng(19);
  for (int i = 0; i < 20000; ++i) {
    char text[48];
    // The number of decimals varies, so that short texts come up as well as texts with more digits
    // than a double can tell apart.
    const int digits = 1 + static_cast<int>(rng.below(20));
    std::snprintf(text, sizeof text, "%.*f", digits, rng.uniform());
    float p = 0;
    ASSERT_TRUE(parse_probability_token(text, p)) << text;
    ASSERT_EQ(bits(p), bits(*float_of_text(text))) << text;
  }
}

// A double becomes the float that its repr, read as a field, becomes.
TEST(FloatOfDouble, RoundsAsTheFieldReadsTheShortestText) {
  // The list crosses the borders of the float range: 1e-40 is a subnormal float, 1e-46 and 5e-324
  // lie below the smallest float of about 1.4e-45, and 3.5e38 and 1e300 above the largest of about
  // 3.4e38. Both ways must agree on whether there is a float at all.
  for (double d : {0.01, 0.1, 1.0 / 3, 1e-40, 1e-46, 5e-324, 3.5e38, 1e300, -0.0, 0.999999999}) {
    char text[40];
    // Seventeen significant digits are enough to bring back the same double, so the text and d
    // stand for one number.
    std::snprintf(text, sizeof text, "%.17g", d);
    const std::optional<float> from_text = float_of_text(text);
    const std::optional<float> from_double = float_of_double(d);
    ASSERT_EQ(from_text.has_value(), from_double.has_value()) << text;
    if (from_text) EXPECT_EQ(bits(*from_text), bits(*from_double)) << text;
  }
  EXPECT_FALSE(float_of_double(std::nan("")));
}

// --- files of triples -------------------------------------------------------------

struct Cutting {
  const char* name;
  std::size_t round_bytes, piece_bytes;
  // 0 keeps the runner that ReadOptions comes with, 1 runs the jobs reversed, and 2 runs them on
  // three threads; triples_read does the translation.
  int jobs;
};

// Pieces of 5 bytes are shorter than a token such as "0.3333", so boundaries also fall inside
// probabilities. The table serves the triple files and the merge of random chances alike.
const Cutting kCuttings[] = {{"default", ReadOptions{}.round_bytes, ReadOptions{}.piece_bytes, 0},
                             {"one_byte_rounds", 1, 1, 1},
                             {"odd_rounds_and_pieces", 7, 3, 1},
                             {"small_pieces_on_threads", ReadOptions{}.round_bytes, 5, 2}};

ReadOptions triples_read(const Cutting& c) {
  ReadOptions options;
  options.round_bytes = c.round_bytes;
  options.piece_bytes = c.piece_bytes;
  if (c.jobs == 1) options.jobs = testing::reversed_jobs();
  if (c.jobs == 2) options.jobs = testing::thread_jobs(3);
  // Makes the reader take three tokens for each entry. Without it the third token would be taken
  // as the source of the next pair.
  options.probabilities = true;
  return options;
}

struct TripleCase {
  std::string name;
  std::string text;
  std::string report;  // after the path; empty when accepted
  // 0 for a fault of the whole file, whose token is then empty.
  long line = 0;
  std::string token;
  // One for each entry in file order; the length is also the number of entries the reading must
  // return.
  std::vector<float> probabilities;
};

void PrintTo(const TripleCase& c, std::ostream* os) { *os << c.name; }

TripleCase read_as(std::string name, std::string text, std::vector<float> probabilities) {
  return {std::move(name), std::move(text), "", 0, "", std::move(probabilities)};
}
// Line and token repeat parts of the report because TripleFile checks the fields of the failure
// apart from its words.
TripleCase fault(std::string name, std::string text, std::string report, long line,
                 std::string token) {
  return {std::move(name), std::move(text), std::move(report), line, std::move(token), {}};
}

class TripleFile : public ::testing::TestWithParam<TripleCase> {};

TEST_P(TripleFile, ReadsOrFailsAlikeHoweverTheReadingIsCut) {
  const TripleCase& c = GetParam();
  const std::string path = temp_file("triples_" + c.name + ".txt", c.text);
  for (const Cutting& cutting : kCuttings) {
    SCOPED_TRACE(cutting.name);
    Loaded<EdgeList> read = read_edge_list(path, triples_read(cutting));
    if (c.report.empty()) {
      ASSERT_TRUE(read) << read.failure;
      // The sizes must agree before the loop indexes both arrays.
      ASSERT_EQ(read.value->probabilities.size(), c.probabilities.size());
      for (std::size_t e = 0; e < c.probabilities.size(); ++e)
        EXPECT_EQ(bits(read.value->probabilities[e]), bits(c.probabilities[e])) << e;
      EXPECT_EQ(read.value->sources.size(), c.probabilities.size());
      continue;
    }
    ASSERT_FALSE(read);
    EXPECT_EQ(failure_report(read.failure), "Network Error!\n" + path + c.report + "\n");
    EXPECT_EQ(read.failure.line, c.line);
    EXPECT_EQ(read.failure.token, c.token);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, TripleFile,
    ::testing::Values(
        read_as("three_entries", "3 3\n0 1 0.5\n1 2 0.01\r\n2 0 1\n", {0.5f, 0.01f, 1.0f}),
        read_as("one_line_and_tokens_after_the_last_triple", "2 2 0 1 .25 1 0 0 x y z",
                {0.25f, 0.0f}),
        fault("nan", "3 2\n0 1 0.5\n1 2 nan\n", " line 3: \"nan\" is not a probability in [0, 1].",
              3, "nan"),
        fault("inf", "3 1\n0 1 inf\n", " line 2: \"inf\" is not a probability in [0, 1].", 2,
              "inf"),
        fault("word", "3 1\n\n0 1 abc", " line 3: \"abc\" is not a probability in [0, 1].", 3,
              "abc"),
        fault("negative", "3 1\n0 1 -0.1\n", " line 2: \"-0.1\" is not a probability in [0, 1].",
              2, "-0.1"),
        fault("above_one", "3 1\n0 1 1.5\n", " line 2: \"1.5\" is not a probability in [0, 1].",
              2, "1.5"),
        fault("id_where_a_probability_stands", "3 2\n0 1\n2 1 0.5\n",
              " line 3: \"2\" is not a probability in [0, 1].", 3, "2"),
        fault("probability_where_an_id_stands", "3 1\n0 0.5 1\n",
              " line 2: \"0.5\" is not a node id.", 2, "0.5"),
        fault("id_outside", "3 1\n0 3 0.5\n", " line 2: node 3 is outside 0..2.", 2, "3"),
        fault("missing_third_token_at_the_end", "3 2\n0 1 0.5\n1 2",
              ": the header announces 2 edges, the file holds 1.", 0, ""),
        fault("missing_last_triple", "3 2\n0 1 0.5\n",
              ": the header announces 2 edges, the file holds 1.", 0, "")),
    [](const ::testing::TestParamInfo<TripleCase>& info) { return info.param.name; });

// --- merging ----------------------------------------------------------------------

// Returns the network file of text's pairs with probability p(e) for entry e.
template <typename P>
std::string with_probabilities(const std::string& pairs, P p) {
  std::istringstream in(pairs);
  std::int64_t n, m;
  in >> n >> m;
  std::string text = std::to_string(n) + " " + std::to_string(m) + "\n";
  // p is called once for each entry, in file order, with indices from 0. Its result is written as
  // it is, so a test decides the exact spelling, such as ".3". The line layout of the pairs is not
  // kept: each entry gets a line of its own.
  for (std::int64_t e = 0; e < m; ++e) {
    std::int64_t u, v;
    in >> u >> v;
    text += std::to_string(u) + " " + std::to_string(v) + " " + p(e) + "\n";
  }
  return text;
}

// The ASSERTs return from this helper and not from the test that calls it, so the caller goes on
// after a difference.
void expect_same_network(const Network& a, const Network& b) {
  ASSERT_EQ(a.node_count(), b.node_count());
  for (std::int32_t u = 0; u < a.node_count(); ++u) {
    // Copied into vectors so that GoogleTest can compare and print them. The order of the
    // neighbours counts, and the probabilities below are matched by the same position j.
    ASSERT_EQ(std::vector<std::int32_t>(a.neighbours(u).begin(), a.neighbours(u).end()),
              std::vector<std::int32_t>(b.neighbours(u).begin(), b.neighbours(u).end()));
    for (std::size_t j = 0; j < a.neighbours(u).size(); ++j)
      ASSERT_EQ(bits(a.probabilities(u)[j]), bits(b.probabilities(u)[j])) << u << " " << j;
    // This order is compared as it stands, so neighbours with equal probabilities must be placed
    // alike in both networks.
    ASSERT_EQ(std::vector<std::uint32_t>(a.by_probability(u).begin(), a.by_probability(u).end()),
              std::vector<std::uint32_t>(b.by_probability(u).begin(), b.by_probability(u).end()));
    ASSERT_EQ(bits(a.max_probability(u)), bits(b.max_probability(u)));
  }
}

void expect_same_model(const tICModel& a, const tICModel& b) {
  ASSERT_EQ(a.node_count(), b.node_count());
  // Arc count and stride must agree first: the loops below take their bounds from a and use them
  // to index b as well.
  ASSERT_EQ(a.arc_count(), b.arc_count());
  ASSERT_EQ(a.stride(), b.stride());
  for (std::int64_t e = 0; e < a.arc_count(); ++e) {
    ASSERT_EQ(a.target(static_cast<std::uint64_t>(e)), b.target(static_cast<std::uint64_t>(e)));
    for (std::size_t t = 0; t < a.stride(); ++t) {
      ASSERT_EQ(bits(a.activation(e)[t]), bits(b.activation(e)[t])) << e << " " << t;
      ASSERT_EQ(bits(a.delay(e)[t]), bits(b.delay(e)[t])) << e << " " << t;
    }
  }
}

struct SameAsIC {
  const char* name;
  float pp;
  const char* text;  // pp as the file writes it
  bool undirected;
};

class PpEverywhere : public ::testing::TestWithParam<SameAsIC> {};

// A network with repeated pairs and self-loops, every entry at p = pp, is IC
// weighting's, read from the file and from the entries, on any workers.
TEST_P(PpEverywhere, GivesICWeightingsNetworkAndModelBitForBit) {
  const SameAsIC& c = GetParam();
  const std::string pairs = testing::random_network_text({23, 300, 4000, 0.3, 0.05});
  const std::string pair_path = temp_file(std::string("pp_pairs_") + c.name + ".txt", pairs);
  // The lambda ignores the entry's index, so all entries carry the same text and differ from the
  // pair file in nothing but that third token.
  const std::string given_path = temp_file(
      std::string("pp_given_") + c.name + ".txt",
      with_probabilities(pairs, [&](std::int64_t) { return std::string(c.text); }));
  const Loaded<Network> ic = Network::load(pair_path, WeightingModel::IC, c.undirected, c.pp);
  ASSERT_TRUE(ic);
  // The largest 64-bit number as memory limit, so that the limit does not decide the outcome.
  const std::int64_t any = std::numeric_limits<std::int64_t>::max();
  for (int jobs = 0; jobs < 2; ++jobs) {
    const RunJobs run = jobs == 0 ? RunJobs{} : testing::thread_jobs(4);
    // Given weighting is passed 0.9 as pp, a value that no case uses. If it found its way into a
    // result, the comparison with the IC network would fail.
    const Loaded<Network> given =
        Network::load(given_path, WeightingModel::given, c.undirected, 0.9f, any, run);
    ASSERT_TRUE(given) << given.failure;
    expect_same_network(*ic.value, *given.value);
    const Loaded<tICModel> ic_model =
        tICModel::load(pair_path, WeightingModel::IC, c.undirected, c.pp, 4, 0.5f, 0.9f, any, run);
    const Loaded<tICModel> given_model = tICModel::load(
        given_path, WeightingModel::given, c.undirected, 0.9f, 4, 0.5f, 0.9f, any, run);
    ASSERT_TRUE(given_model) << given_model.failure;
    expect_same_model(*ic_model.value, *given_model.value);
  }
  // The third way in: the entries are read into a list first, and the Network is built from memory
  // without load.
  ReadOptions triples;
  triples.probabilities = true;
  const Loaded<EdgeList> list = read_edge_list(given_path, triples);
  ASSERT_TRUE(list);
  expect_same_network(*ic.value, Network(*list.value, WeightingModel::given, c.undirected, 0.9f));
}

// With pp = 1 the chance to miss is exactly 0, the far end of the merge. The text ".3" has to read
// as the same float as 0.3f, or the bits would differ.
INSTANTIATE_TEST_SUITE_P(Values, PpEverywhere,
                         ::testing::Values(SameAsIC{"directed_0_01", 0.01f, "0.01", false},
                                           SameAsIC{"undirected_0_01", 0.01f, "0.01", true},
                                           SameAsIC{"undirected_0_3", 0.3f, ".3", true},
                                           SameAsIC{"directed_1", 1.0f, "1", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Different chances of one pair: 1 - prod (1 - p) in file order; an
// undirected entry gives both arcs its p, and the reverse entries join the
// pair's chances in file order.
TEST(GivenMerge, DifferentChancesMultiplyInFileOrder) {
  // The pair 0 1 has the chances 0.1, 0.7 and 0.1, with the reverse entry 0.3 between the last
  // two. Directed, that reverse entry belongs to the arc from 1 to 0 alone.
  const std::string path =
      temp_file("given_merge.txt", "3 5\n0 1 0.1\n0 1 0.7\n1 0 0.3\n0 1 0.1\n2 2 0.5\n");
  const Loaded<Network> directed = Network::load(path, WeightingModel::given, false, 0.0f);
  ASSERT_TRUE(directed) << directed.failure;
  // The parentheses fix the order of the float operations: start at 1 and multiply the factors in
  // as the file lists them. Each product is rounded, so another order could change the last bit.
  // The value is about 1 - 0.9 * 0.3 * 0.9 = 0.757.
  const float forward = 1.0f - (((1.0f * (1.0f - 0.1f)) * (1.0f - 0.7f)) * (1.0f - 0.1f));
  EXPECT_EQ(bits(directed.value->probabilities(0)[0]), bits(forward));
  EXPECT_EQ(bits(directed.value->probabilities(1)[0]), bits(0.3f));
  EXPECT_EQ(bits(directed.value->probabilities(2)[0]), bits(0.5f));
  const Loaded<Network> undirected = Network::load(path, WeightingModel::given, true, 0.0f);
  ASSERT_TRUE(undirected);
  // 0.3 enters as the third factor, where its entry stands in the file, which gives about 1 - 0.9
  // * 0.3 * 0.7 * 0.9 = 0.8299 for both arcs. The self-loop of node 2 comes to 1 - 0.5 * 0.5 =
  // 0.75.
  const float both =
      1.0f - ((((1.0f * (1.0f - 0.1f)) * (1.0f - 0.7f)) * (1.0f - 0.3f)) * (1.0f - 0.1f));
  EXPECT_EQ(bits(undirected.value->probabilities(0)[0]), bits(both));
  EXPECT_EQ(bits(undirected.value->probabilities(1)[0]), bits(both));
  // The self-loop counts twice with the same chance: the power rule.
  EXPECT_EQ(bits(undirected.value->probabilities(2)[0]),
            bits(1.0f - power_by_squaring(1.0f - 0.5f, 2)));

  const Loaded<tICModel> model = tICModel::load(path, WeightingModel::given, false, 0.0f, 3, 0.5f,
                                                1.0f);
  ASSERT_TRUE(model);
  const std::vector<float> d = fading_table(3, 0.5f);
  // A time limit of 3 gives the four steps 0 to 3.
  for (std::size_t t = 0; t < 4; ++t) {
    // Each chance is multiplied by the step's factor d[t] before the merge. Merging once and
    // scaling the result would give other numbers, as the product is not linear in the chances.
    const float act = 1.0f - (((1.0f * (1.0f - d[t] * 0.1f)) * (1.0f - d[t] * 0.7f)) *
                              (1.0f - d[t] * 0.1f));
    EXPECT_EQ(bits(model.value->activation(0)[t]), bits(act)) << t;
  }
}

// Random chances of repeated pairs merge to the same network whatever the
// rounds, pieces and workers of the reading and of the merge.
TEST(GivenMerge, TheSameNetworkHoweverTheReadingAndMergeAreCut) {
  const std::string pairs = testing::random_network_text({31, 200, 3000, 0.4, 0.05});
  // The index e * 7 % 6 equals e % 6, so the six chances take turns along the file: entry 8 gets
  // 56 % 6 = 2, which is "0.1". Repeated pairs thus mostly meet different chances, and the order
  // of the factors matters.
  const char* const chances[] = {"0.5", "0.25", "0.1", "0.3333", "0.01", "0.9"};
  const std::string path = temp_file(
      "given_random.txt",
      with_probabilities(pairs, [&](std::int64_t e) { return std::string(chances[e * 7 % 6]); }));
  ReadOptions whole;
  whole.probabilities = true;
  const Loaded<EdgeList> list = read_edge_list(path, whole);
  ASSERT_TRUE(list);
  for (bool undirected : {false, true}) {
    // The reference comes from the list read with default sizes, and is built once for each
    // direction setting.
    const Network expected(*list.value, WeightingModel::given, undirected, 0.0f);
    const tICModel expected_model(*list.value, WeightingModel::given, undirected, 0.0f, 3, 1.0f,
                                  1.0f);
    for (const Cutting& cutting : kCuttings) {
      SCOPED_TRACE(cutting.name);
      ReadOptions options = triples_read(cutting);
      Loaded<EntryBlocks> blocks = read_entry_blocks(path, options);
      ASSERT_TRUE(blocks);
      // The edge count comes from the list and not from the blocks, because the blocks are moved
      // away in the same call and the order in which arguments are evaluated is not fixed. As the
      // merge takes them over, each cutting has to read its blocks anew.
      const Network merged(list.value->edge_count,
                           merge_entries(std::move(*blocks.value), undirected, options.jobs),
                           WeightingModel::given, 0.0f, options.jobs);
      expect_same_network(expected, merged);
      expect_same_model(expected_model, tICModel(*list.value, WeightingModel::given, undirected,
                                                 0.0f, 3, 1.0f, 1.0f, testing::thread_jobs(3)));
    }
  }
}

// Placed arcs, as processes exchange them, merge in the order of their places
// whatever order they arrive in.
TEST(GivenMerge, PlacedArcsMergeByTheirPlaces) {
  const float p[] = {0.1f, 0.7f, 0.3f};
  // Each row is source, target, the bits of the chance and the place. The rows arrive as p[2],
  // p[0], p[1] with the places 4, 0, 2; sorted by place they are p[0], p[1], p[2], the order in
  // which missed_by_all gets them below. Places may leave gaps.
  const std::int32_t words[] = {0, 1, std::bit_cast<std::int32_t>(p[2]), 4,
                                0, 1, std::bit_cast<std::int32_t>(p[0]), 0,
                                0, 1, std::bit_cast<std::int32_t>(p[1]), 2};
  // 12 puts the three arcs in one block. 5 makes blocks of 5, 5 and 2 words, so the second arc,
  // words 4 to 7, and the third, words 8 to 11, lie across a boundary.
  for (std::size_t cut : {std::size_t{12}, std::size_t{5}}) {
    EntryBlocks copy;
    copy.node_count = 2;
    copy.edge_count = 3;
    // Tells the merge how many words make up one arc; the twelve words here are three arcs of
    // four.
    copy.entry_words = kPlacedArcWords;
    for (std::size_t at = 0; at < 12; at += cut) {
      const std::size_t size = std::min(cut, 12 - at);
      IdBlock block{std::unique_ptr<std::int32_t[]>(new std::int32_t[size]), size};
      std::copy(words + at, words + at + size, block.ids.get());
      // The block owns its array through a unique_ptr, so it has to be moved and cannot be copied.
      copy.blocks.push_back(std::move(block));
    }
    const Network network(3, merge_entries(std::move(copy), false), WeightingModel::given, 0.0f);
    EXPECT_EQ(bits(network.probabilities(0)[0]), bits(1.0f - missed_by_all(p, 3))) << cut;
  }
}

TEST(GivenMemory, TheHeaderCheckCountsTheProbabilities) {
  EXPECT_GT(Network::bytes_needed(100, 1000, true, WeightingModel::given),
            Network::bytes_needed(100, 1000, true, WeightingModel::IC));
  EXPECT_GT(tICModel::bytes_needed(100, 1000, false, 5, WeightingModel::given),
            tICModel::bytes_needed(100, 1000, false, 5, WeightingModel::WC));
  const std::string path = temp_file("given_header.txt", "100 1000\n");
  // Exactly the need of a network without given probabilities. The given weighting needs more and
  // is stopped at the header; IC weighting just fits, goes on to the pairs and fails there. The
  // two kinds of failure tell these paths apart, since the file has nothing behind its header.
  const std::int64_t limit = Network::bytes_needed(100, 1000, false);
  const Loaded<Network> over = Network::load(path, WeightingModel::given, false, 0.0f, limit);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.failure.kind, FailureKind::memory_limit);
  EXPECT_EQ(Network::load(path, WeightingModel::IC, false, 0.0f, limit).failure.kind,
            FailureKind::network_fault);  // fits, then lacks its pairs
}

}  // namespace
}  // namespace corvane
