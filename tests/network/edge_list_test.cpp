// Reading network files: which tokens are accepted, the exact report for
// every kind of malformed file, and the same outcome however the reading is
// cut into rounds and pieces and whatever runs its jobs.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>

#include "network/edge_list.h"
#include "network/network.h"
#include "network/tic_model.h"
#include "tests/support/files.h"
#include "tests/support/jobs.h"
#include "tests/support/random_network.h"

namespace corvane {
namespace {

using test::read_text;
using test::temp_file;

// The tests join fixture paths to this with a leading slash. ADirectoryCannotBeRead passes the
// folder itself, as a path that names a directory and not a file.
const std::string kData = CORVANE_TEST_DATA;

// The search goes on behind the inserted path, not inside it. With the path "/a/FILE" the text
// "FILE: x" becomes "/a/FILE: x" and the next search starts at offset 7, so a path that holds the
// marker is not replaced again and the loop ends.
std::string replace_file(std::string text, const std::string& path) {
  const std::string marker = "FILE";
  for (std::size_t at = text.find(marker); at != std::string::npos;
       at = text.find(marker, at + path.size()))
    text.replace(at, marker.size(), path);
  return text;
}

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

const std::string kEllipsisText = "\xE2\x80\xA6";  // "…"

// The ways of cutting a reading that no outcome may depend on.
struct Cutting {
  // Shown through SCOPED_TRACE, so that a failing expectation tells which cutting it belongs to.
  const char* name;
  // Two tests also look at this to leave out slow cuttings: ReadFile drops rounds under 4096 bytes
  // for cases marked long_tokens, and the test with planted faults drops rounds of one byte.
  std::size_t round_bytes;
  std::size_t piece_bytes;
  int jobs;  // 0: the calling thread, 1: reversed, 2: four threads
};

// The sizes of the first row come from a fresh ReadOptions, so they follow the defaults when these
// change. Rounds of one byte put a boundary between a CR and its LF, inside each UTF-8 sequence
// and inside each token of two bytes or more. The row with 4096 just passes the limit that
// ReadFile sets for long tokens; a smaller number there would take it out of those cases.
const Cutting kCuttings[] = {
    {"default", ReadOptions{}.round_bytes, ReadOptions{}.piece_bytes, 0},
    {"one_byte_rounds", 1, 1, 1},
    {"odd_rounds_and_pieces", 7, 3, 1},
    {"tiny_pieces", 4096, 2, 1},
    {"default_rounds_small_pieces", ReadOptions{}.round_bytes, 13, 2},
};

// With jobs at 0 the runner stays as ReadOptions sets it up, and a number other than 1 or 2 would
// do the same without a word. The check and the probabilities keep their defaults too;
// FailureFields puts its own check on top of what this returns.
ReadOptions options_of(const Cutting& c) {
  ReadOptions options;
  options.round_bytes = c.round_bytes;
  options.piece_bytes = c.piece_bytes;
  if (c.jobs == 1) options.jobs = testing::reversed_jobs();
  if (c.jobs == 2) options.jobs = testing::thread_jobs(4);
  return options;
}

// --- tokens -----------------------------------------------------------------

struct TokenCase {
  const char* token;
  bool accepted;
  // Compared when the token is accepted; rows of refused tokens carry a 0 that is not looked at.
  std::int32_t value;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const TokenCase& c, std::ostream* os) { *os << '"' << c.token << '"'; }

class Int32Token : public ::testing::TestWithParam<TokenCase> {};

TEST_P(Int32Token, AcceptsOptionalSignAndDecimalDigitsWithinRange) {
  const TokenCase& c = GetParam();
  // No row expects 12345, so a parser that accepts a token but stores nothing fails in the
  // comparison below.
  std::int32_t out = 12345;
  EXPECT_EQ(parse_int32_token(c.token, out), c.accepted) << '"' << c.token << '"';
  if (c.accepted) {
    EXPECT_EQ(out, c.value) << '"' << c.token << '"';
  }
}

// Both ends of the range are tried from both sides: 2147483647 and -2147483648 pass, one step
// further is refused. "00002147483647" has 14 digits and still fits, so counting digits instead of
// checking the value would fail here. Blanks around a number are refused, since a token reaches
// the parser already split from its white space.
INSTANTIATE_TEST_SUITE_P(
    Tokens, Int32Token,
    ::testing::Values(TokenCase{"5", true, 5}, TokenCase{"+5", true, 5}, TokenCase{"05", true, 5},
                      TokenCase{"-0", true, 0}, TokenCase{"+0", true, 0},
                      TokenCase{"000", true, 0}, TokenCase{"-17", true, -17},
                      TokenCase{"2147483647", true, 2147483647},
                      TokenCase{"-2147483648", true, INT32_MIN},
                      TokenCase{"+2147483647", true, 2147483647},
                      TokenCase{"00002147483647", true, 2147483647},
                      TokenCase{"2147483648", false, 0}, TokenCase{"-2147483649", false, 0},
                      TokenCase{"99999999999999999999", false, 0}, TokenCase{"", false, 0},
                      TokenCase{"+", false, 0}, TokenCase{"-", false, 0},
                      TokenCase{"+-1", false, 0}, TokenCase{"1.5", false, 0},
                      TokenCase{"x", false, 0}, TokenCase{"5x", false, 0},
                      TokenCase{"0x10", false, 0}, TokenCase{"1e3", false, 0},
                      TokenCase{" 5", false, 0}, TokenCase{"5 ", false, 0}));

struct QuoteCase {
  // A std::string and not a char pointer, because one row holds a zero byte in the middle. That
  // row gives its length of 7 explicitly; as a plain literal it would end after the "a".
  std::string text;
  std::string shown;
};

class QuotedText : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuotedText, EscapesEveryByteOutsidePrintableAsciiAndMarksACutText) {
  EXPECT_EQ(quoted_text(GetParam().text), GetParam().shown);
}

// A text of 64 bytes is shown whole. From 65 on, 64 bytes are shown, then the ellipsis inside the
// quotes and the full size behind them: 64 zeros and "xyz" give "(67 bytes)". The limit counts
// bytes of the input and not shown characters, so 65 bytes of 0xFF show 64 escapes, which are 256
// characters. Literals such as "\xBF" "3" are split because a hex escape swallows all hex digits
// that follow it.
INSTANTIATE_TEST_SUITE_P(
    Texts, QuotedText,
    ::testing::Values(
        QuoteCase{"abc", "\"abc\""}, QuoteCase{"", "\"\""},
        QuoteCase{"\xEF\xBB\xBF" "3", "\"\\xEF\\xBB\\xBF3\""},
        QuoteCase{"0\xC2\xA0" "1", "\"0\\xC2\\xA01\""},
        QuoteCase{std::string("a\0b\t\x7f\"\\", 7), "\"a\\x00b\\x09\\x7F\\x22\\x5C\""},
        QuoteCase{repeat('0', 64), "\"" + repeat('0', 64) + "\""},
        QuoteCase{repeat('0', 64) + "xyz", "\"" + repeat('0', 64) + "\xE2\x80\xA6\" (67 bytes)"},
        QuoteCase{repeat('\xFF', 65),
                  "\"" + [] {
                    std::string s;
                    for (int i = 0; i < 64; ++i) s += "\\xFF";
                    return s;
                  }() + "\xE2\x80\xA6\" (65 bytes)"}));

// Here the full length is not known, so the result differs from quoted_text in two ways: the
// ellipsis stands even behind a text as short as "12", and no byte count follows the closing
// quote.
TEST(QuotedStart, MarksATextWhoseEndWasNotRead) {
  EXPECT_EQ(quoted_start("12"), "\"12\xE2\x80\xA6\"");
  EXPECT_EQ(quoted_start(repeat('7', 100)), "\"" + repeat('7', 64) + "\xE2\x80\xA6\"");
}

// --- whole files ----------------------------------------------------------------

TEST(EdgeListReading, AcceptsSignsLeadingZerosAndAnyWhiteSpaceAndIgnoresTokensAfterTheLastPair) {
  // "+3 02 / -0 +1 / 02 <tab> 00 <CR>", then a line of junk after the m-th pair.
  Loaded<EdgeList> read = read_edge_list(kData + "/accepted_tokens/network.txt");
  // An ASSERT, as it leaves the test at once; the lines below look into a value that a failed
  // reading does not deliver.
  ASSERT_TRUE(read) << read.failure;
  EXPECT_EQ(read.value->node_count, 3);
  EXPECT_EQ(read.value->edge_count, 2);
  // Entry e is split over two arrays at the same index. The pair "-0 +1" gives 0 and 1 at index 0,
  // the pair "02 00" gives 2 and 0 at index 1.
  EXPECT_EQ(read.value->sources, (std::vector<std::int32_t>{0, 2}));
  EXPECT_EQ(read.value->targets, (std::vector<std::int32_t>{1, 0}));
}

// Zero nodes and zero edges must come back as a value and not as a failure. The case
// node_beyond_an_empty_network is the counterpart: with zero nodes but one edge announced, no id
// can be in range and the file is refused.
TEST(EdgeListReading, HeaderZeroZeroLoadsAnEmptyNetworkInBothModels) {
  const std::string path = kData + "/empty_network/network.txt";
  Loaded<Network> network = Network::load(path, WeightingModel::WC, true, 0.01f);
  ASSERT_TRUE(network) << network.failure;
  EXPECT_EQ(network.value->node_count(), 0);
  EXPECT_EQ(network.value->edge_count(), 0);
  Loaded<tICModel> model = tICModel::load(path, WeightingModel::WC, false, 0.01f, 5, 1.0f, 1.0f);
  ASSERT_TRUE(model) << model.failure;
  EXPECT_EQ(model.value->node_count(), 0);
  EXPECT_EQ(model.value->edge_count(), 0);
}

// One case of reading a file: its text, and either the report after the path
// or the entries (tokens after the header, as "u v u v ...").
struct ReadCase {
  // Serves as part of the temporary file's name and as the name of the GoogleTest case, so it has
  // to be unique within its suite and made of ASCII letters, digits and underscores.
  std::string name;
  std::string text;
  std::string report;  // empty when the file is accepted
  std::int32_t nodes = 0;
  std::vector<std::int32_t> ids;
  bool long_tokens = false;  // too slow for one-byte rounds
};

// Prints the name alone, because the text of some cases runs to megabytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// Leaves the report empty, which is the mark by which ReadFile takes a case as accepted.
ReadCase accepted(std::string name, std::string text, std::int32_t nodes,
                  std::vector<std::int32_t> ids, bool long_tokens = false) {
  return {std::move(name), std::move(text), "", nodes, std::move(ids), long_tokens};
}
ReadCase rejected(std::string name, std::string text, std::string report,
                  bool long_tokens = false) {
  return {std::move(name), std::move(text), std::move(report), 0, {}, long_tokens};
}

class ReadFile : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadFile, GivesTheSameOutcomeHoweverTheReadingIsCut) {
  const ReadCase& c = GetParam();
  // Written once and read by each cutting in turn, so a difference between two outcomes comes from
  // the options and not from the file.
  const std::string path = temp_file("read_" + c.name + ".txt", c.text);
  for (const Cutting& cutting : kCuttings) {
    // Leaves out the cuttings with rounds of 1 and 7 bytes for these cases.
    if (c.long_tokens && cutting.round_bytes < 4096) continue;
    SCOPED_TRACE(cutting.name);
    Loaded<EdgeList> read = read_edge_list(path, options_of(cutting));
    if (!c.report.empty()) {
      EXPECT_FALSE(read);
      // The whole line is compared, from the path to the closing newline, so one missing or extra
      // character in a report fails.
      EXPECT_EQ(failure_line(read.failure), path + c.report + "\n");
      continue;
    }
    ASSERT_TRUE(read) << read.failure;
    EXPECT_EQ(read.value->node_count, c.nodes);
    // Multiplying by a std::size_t makes both sides unsigned. This has to be an ASSERT: the loop
    // below takes its bound from c.ids, and with fewer entries read it would index past the end of
    // the arrays.
    ASSERT_EQ(read.value->edge_count * std::size_t{2}, c.ids.size());
    for (std::size_t e = 0; e < c.ids.size() / 2; ++e) {
      // Entry e has its source at 2e and its target at 2e + 1. In the case one_line the ids are 0
      // 1 1 2 2 3, so entry 1 is compared with ids[2] = 1 and ids[3] = 2.
      EXPECT_EQ(read.value->sources[e], c.ids[2 * e]) << e;
      EXPECT_EQ(read.value->targets[e], c.ids[2 * e + 1]) << e;
    }
  }
}

const std::string kDots = "\xE2\x80\xA6";

// Expects the escape as it is shown, four characters for one byte of input, so 64 repeats of
// "\\xE9" stand for 64 bytes and are 256 characters long.
std::string escaped_bytes(const std::string& hex, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += hex;
  return s;
}

// A token is read whole or rejected: long tokens of digits are numbers like
// short ones, and only the report shortens a token.
INSTANTIATE_TEST_SUITE_P(
    WholeTokens, ReadFile,
    ::testing::Values(
        accepted("id_of_64_zeros_and_a_2", "3 1\n" + repeat('0', 64) + "2 1\n", 3, {2, 1}),
        accepted("header_of_70_zeros_and_a_3", repeat('0', 70) + "3 1\n0 2\n", 3, {0, 2}),
        accepted("edge_count_of_100_zeros_and_a_1", "3 " + repeat('0', 100) + "1\n0 2", 3,
                 {0, 2}),
        accepted("signed_long_id", "3 1\n+" + repeat('0', 200) + "1 -" + repeat('0', 200) + "0",
                 3, {1, 0}),
        rejected("64_zeros_and_xyz", "3 1\n" + repeat('0', 64) + "xyz 1\n",
                 " line 2: \"" + repeat('0', 64) + kDots + "\" (67 bytes) is not a node id."),
        rejected("65_character_count", repeat('0', 64) + "x 1\n",
                 " line 1: \"" + repeat('0', 64) + kDots + "\" (65 bytes) is not a node count."),
        rejected("long_edge_count_out_of_range", "3 " + repeat('9', 80),
                 " line 1: \"" + repeat('9', 64) + kDots + "\" (80 bytes) is not an edge count."),
        accepted("token_of_the_longest_length", "3 1\n" + repeat('0', kLongestToken - 1) + "1 2",
                 3, {1, 2}, true),
        rejected("id_one_byte_too_long", "3 1\n" + repeat('0', kLongestToken) + "1 2",
                 " line 2: the token \"" + repeat('0', 64) + kDots +
                     "\" is longer than 1048576 bytes.",
                 true),
        rejected("header_too_long_at_end_of_file", repeat('7', kLongestToken + 1),
                 " line 1: the token \"" + repeat('7', 64) + kDots +
                     "\" is longer than 1048576 bytes.",
                 true),
        rejected("edge_count_too_long", "\n\n3 " + repeat('1', 3 * kLongestToken),
                 " line 3: the token \"" + repeat('1', 64) + kDots +
                     "\" is longer than 1048576 bytes.",
                 true),
        accepted("too_long_token_after_the_last_pair_is_not_read",
                 "2 1 0 1 " + repeat('x', 2 * kLongestToken), 2, {0, 1}, true)),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// Bytes outside printable ASCII are shown escaped; a path is shown as given.
INSTANTIATE_TEST_SUITE_P(
    ShownBytes, ReadFile,
    ::testing::Values(rejected("byte_order_mark",
                               "\xEF\xBB\xBF"
                               "3 1\n0 1\n",
                               " line 1: \"\\xEF\\xBB\\xBF3\" is not a node count."),
                      rejected("no_break_space",
                               "3 1\n0\xC2\xA0"
                               "1\n",
                               " line 2: \"0\\xC2\\xA01\" is not a node id."),
                      rejected("delete_and_nul", std::string("3 1\n0 1\x7f\0", 9),
                               " line 2: \"1\\x7F\\x00\" is not a node id."),
                      rejected("quote_and_backslash", "3 1\n\"0\\ 1",
                               " line 2: \"\\x220\\x5C\" is not a node id."),
                      rejected("latin1_letter_cut", "3 1\n" + repeat('\xE9', 70),
                               " line 2: \"" + escaped_bytes("\\xE9", 64) + kDots +
                                   "\" (70 bytes) is not a node id."),
                      rejected("utf8_edge_count", "3 \xC3\xA9",
                               " line 1: \"\\xC3\\xA9\" is not an edge count.")),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// LF, CR LF and a lone CR each end a line; the other white space does not.
INSTANTIATE_TEST_SUITE_P(
    LineBreaks, ReadFile,
    ::testing::Values(
        rejected("lf", "3 2\n0 1\n\n1 7\n", " line 4: node 7 is outside 0..2."),
        rejected("cr_lf", "3 2\r\n0 1\r\n\r\n1 7\r\n", " line 4: node 7 is outside 0..2."),
        rejected("lone_cr", "3 2\r0 1\r\r1 7\r", " line 4: node 7 is outside 0..2."),
        rejected("cr_then_cr_lf", "3 2\r\n0 1\r\r\n1 7", " line 4: node 7 is outside 0..2."),
        rejected("lf_then_cr", "3 2\n\r0 1 1 7", " line 3: node 7 is outside 0..2."),
        rejected("cr_lines_before_the_header", "\r\r\r\rx", " line 5: \"x\" is not a node count."),
        rejected("vertical_tab_and_form_feed", "3 2\v0 1\f1 7", " line 1: node 7 is outside 0..2."),
        accepted("one_line", "4 3 0 1 1 2 2 3", 4, {0, 1, 1, 2, 2, 3}),
        [] {
          // 300,000 entries on one line of 2.4 MB.
          std::string text = "7 300000";
          std::vector<std::int32_t> ids;
          // The ids stay in 0..6, as the header's 7 nodes demand: entry 0 is "0 6", and entry 3 is
          // the self-loop "3 3". Each entry adds four bytes, so the line grows to 1,200,008 bytes,
          // more than the 1048576 that a single token may have.
          for (int e = 0; e < 300000; ++e) {
            ids.push_back(e % 7);
            ids.push_back(6 - e % 7);
            text += " " + std::to_string(e % 7) + " " + std::to_string(6 - e % 7);
          }
          // The flag is set for the size of the file and not for a token, as the longest token
          // here is the "300000" of the header.
          return accepted("one_line_longer_than_the_longest_token", text, 7, ids, true);
        }(),
        accepted("lone_cr_at_the_end", "2 1\r0 1\r", 2, {0, 1}),
        accepted("line_of_blanks_longer_than_a_token", "2 1" + repeat(' ', 3 * kLongestToken) +
                                                             "0 1",
                 2, {0, 1}, true)),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// These faults, except the last, belong to no line, so their reports start with a colon. In
// half_a_pair_split the tokens after the header are "0 1 2": one whole pair and a lone 2 that does
// not count as an edge, hence "holds 1". A network without nodes needs its own wording, because
// the usual range 0..n-1 would read 0..-1.
INSTANTIATE_TEST_SUITE_P(
    Counts, ReadFile,
    ::testing::Values(rejected("only_a_node_count", "5", ": the edge count is missing."),
                      rejected("only_a_node_count_and_lines", "5\r\n\r\n  ",
                               ": the edge count is missing."),
                      rejected("no_token_at_all", " \n\t\r", ": the file has no header."),
                      rejected("half_a_pair_split", "3 2 0 1 2",
                               ": the header announces 2 edges, the file holds 1."),
                      rejected("node_beyond_an_empty_network", "0 1 0 0",
                               " line 1: node 0 is outside the network, which has no nodes.")),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// --- the fields of a failure ----------------------------------------------------

// A fault and the fields its failure carries besides the words.
struct FieldCase {
  std::string name;
  std::string text;
  FailureKind kind;
  long line;          // 0: a fault of the whole file
  std::string token;  // as the report shows it
  // The limit that the header check was given when the kind is memory_limit, and -1 for a fault in
  // the file itself.
  std::int64_t limit;
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class FailureFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FailureFields, NameTheFileLineTokenAndLimitOfTheFault) {
  const FieldCase& c = GetParam();
  const std::string path = temp_file("fields_" + c.name + ".txt", c.text);
  for (const Cutting& cutting : kCuttings) {
    SCOPED_TRACE(cutting.name);
    ReadOptions options = options_of(cutting);
    // A memory check with a need that is easy to count: nodes plus edges against a limit of 1000.
    // The header "999 2" needs 1001 and is refused, while headers such as "3 1" pass and let the
    // reading go on to its fault.
    options.check = [](std::int32_t n, std::int32_t m) {
      // Widening n before the addition keeps the sum of two 32-bit counts from overflowing.
      return header_over_limit(n, m, std::int64_t{n} + m, 1000);
    };
    Loaded<EntryBlocks> read = read_entry_blocks(path, options);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.failure.kind, c.kind);
    EXPECT_EQ(read.failure.file, path);
    EXPECT_EQ(read.failure.line, c.line);
    EXPECT_EQ(read.failure.token, c.token);
    EXPECT_EQ(read.failure.limit, c.limit);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailureFields,
    ::testing::Values(
        FieldCase{"not_a_node_id", "3 1\n\n0 x\n", FailureKind::network_fault, 3, "x", -1},
        FieldCase{"quote_is_escaped", "3 1\n0 a\"b\n", FailureKind::network_fault, 2,
                  "a\\x22b", -1},
        FieldCase{"long_count_is_cut", std::string(70, '7') + "x 1\n",
                  FailureKind::network_fault, 1, std::string(64, '7') + kEllipsisText, -1},
        FieldCase{"outside", "3 1\n0 17\n", FailureKind::network_fault, 2, "17", -1},
        FieldCase{"negative_count", "3\n-4\n", FailureKind::network_fault, 2, "-4", -1},
        FieldCase{"missing_pairs", "3 4\n0 1\n", FailureKind::network_fault, 0, "", -1},
        FieldCase{"no_header", " \n", FailureKind::network_fault, 0, "", -1},
        FieldCase{"over_the_limit", "999 2\n0 1 1 2\n", FailureKind::memory_limit, 0, "", 1000}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return info.param.name; });

// --- malformed fixture files --------------------------------------------------

class MalformedNetworkFile : public ::testing::TestWithParam<std::string> {
 protected:
  std::string path() const { return kData + "/network_errors/" + GetParam() + "/network.txt"; }
  // expected.txt has FILE where the path belongs, since the path depends on where the fixtures
  // lie; replace_file puts in the one this run uses.
  std::string expected_line() const {
    return replace_file(read_text(kData + "/network_errors/" + GetParam() + "/expected.txt"),
                        path());
  }
};

TEST_P(MalformedNetworkFile, ReaderReturnsTheExactLineHoweverTheReadingIsCut) {
  for (const Cutting& cutting : kCuttings) {
    SCOPED_TRACE(cutting.name);
    Loaded<EdgeList> read = read_edge_list(path(), options_of(cutting));
    EXPECT_FALSE(read);
    EXPECT_EQ(failure_line(read.failure), expected_line());
  }
}

// The two loads run differently on purpose of comparison: Network with its default runner,
// tICModel on three threads. Both have to pass on the reader's failure unchanged, words included.
TEST_P(MalformedNetworkFile, BothNetworksRejectItWithTheSameLine) {
  Loaded<Network> network = Network::load(path(), WeightingModel::IC, false, 0.5f);
  EXPECT_FALSE(network);
  EXPECT_EQ(failure_line(network.failure), expected_line());
  EXPECT_EQ(network.failure.kind, FailureKind::network_fault);
  // The largest 64-bit number as memory limit keeps a fixture with large counts from being refused
  // for its size before its own fault is found.
  Loaded<tICModel> model = tICModel::load(path(), WeightingModel::IC, false, 0.5f, 3, 1.0f, 1.0f,
                                          std::numeric_limits<std::int64_t>::max(),
                                          testing::thread_jobs(3));
  EXPECT_FALSE(model);
  EXPECT_EQ(failure_line(model.failure), expected_line());
}

TEST_P(MalformedNetworkFile, ReportStartsWithNetworkError) {
  EXPECT_EQ(failure_report(read_edge_list(path()).failure), "Network Error!\n" + expected_line());
}

// Every folder under network_errors holds one malformed file (or none, for a
// file that cannot be opened) and its expected report line.
std::vector<std::string> malformed_fixtures() {
  std::vector<std::string> names;
  // The iterator throws when the folder is missing. The list is made while GoogleTest registers
  // its cases, so that would happen before the first test runs.
  for (const auto& entry : std::filesystem::directory_iterator(kData + "/network_errors"))
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  // A directory is listed in no particular order; sorting gives the cases the same order on each
  // machine.
  std::sort(names.begin(), names.end());
  return names;
}

// The folder name becomes the name of the case, so a new fixture folder has to be named with ASCII
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, MalformedNetworkFile, ::testing::ValuesIn(malformed_fixtures()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

// The cases are made from the folders that are found, so lost fixtures would just run fewer tests.
// The floor of 21 turns too short a list into a failure; adding fixtures needs no change here.
TEST(EdgeListReading, EveryMalformedFixtureIsPresent) {
  EXPECT_GE(malformed_fixtures().size(), 21u);
}

// --- the first fault in file order ----------------------------------------------

// A generated network with faults planted in tokens far apart: whatever the
// rounds, pieces and jobs, the first planted fault is the one reported.
TEST(EdgeListReading, FirstFaultInFileOrderIsReportedHoweverTheReadingIsCut) {
  // 20000 pairs and the header make 40002 tokens, so the largest planted index, 31000, lies inside
  // the text.
  const std::string clean = testing::random_network_text({3, 1000, 20000});
  struct Plant {
    // Counted from 0 with the two header tokens included. Index 777 is therefore the 775th token
    // counted from 0 behind the header, the target of entry 387.
    std::size_t token;
    std::string text;
    std::string what;  // the report after the line number
  };
  // The order of planting is not the order in the file. Each of the first three faults lies before
  // those already planted, so the expected report changes each time; the fourth, at 20001, lies
  // behind 777, and the report has to stay that of token 777.
  const Plant plants[] = {{31000, "x", "\"x\" is not a node id."},
                          {12345, "1000", "node 1000 is outside 0..999."},
                          {777, "-1", "node -1 is outside 0..999."},
                          {20001, repeat('5', 70), "\"" + repeat('5', 64) + kDots +
                                                       "\" (70 bytes) is not a node id."}};
  // Faults pile up in this text, so the last file holds all four of them.
  std::string text = clean;
  std::vector<std::pair<std::size_t, std::string>> reports;  // (token, report) in file order
  for (const Plant& p : plants) {
    // Find the token's place in the text as it is now, and its line.
    std::size_t pos = 0, token = 0;
    long line = 1;
    // White space is passed before the index is compared, and each newline passed raises the line,
    // so the loop stops on the first byte of the token with the token's own line number. It relies
    // on p.token being smaller than the number of tokens, as it does not look for the end of the
    // text.
    for (;; ++token) {
      while (text[pos] == ' ' || text[pos] == '\n') line += text[pos++] == '\n';
      if (token == p.token) break;
      while (text[pos] != ' ' && text[pos] != '\n') ++pos;
    }
    const std::size_t end = text.find_first_of(" \n", pos);
    // The new text may be longer or shorter, which shifts the bytes behind it; that is why each
    // plant searches from the start. It holds no white space, so token indices and line numbers
    // stay as they are and the reports noted earlier remain right.
    text.replace(pos, end - pos, p.text);
    reports.push_back({p.token, " line " + std::to_string(line) + ": " + p.what});
    const std::string path = temp_file("planted.txt", text);
    // Pairs compare by their first member, the token index, and the indices differ, so the
    // smallest pair is the fault that stands first in the file.
    const std::string first =
        std::min_element(reports.begin(), reports.end())->second;  // by token
    for (const Cutting& cutting : kCuttings) {
      if (cutting.round_bytes == 1) continue;  // a 200 kB file in one-byte rounds is slow
      SCOPED_TRACE(std::string(cutting.name) + " after planting at " + std::to_string(p.token));
      EXPECT_EQ(failure_line(read_edge_list(path, options_of(cutting)).failure),
                path + first + "\n");
    }
  }
}

// Two arrays of 32-bit ids for 2147483647 edges would take about 17 GB. The file is a few bytes
// long, and the report must count the one pair it has instead of failing on memory.
TEST(EdgeListReading, AHeaderThatAnnouncesHugeCountsIsRejectedNotAllocated) {
  const std::string path = temp_file("huge_header.txt", "5 2147483647\n0 1\n");
  EXPECT_EQ(failure_line(read_edge_list(path).failure),
            path + ": the header announces 2147483647 edges, the file holds 1.\n");
}

// On Linux a directory can be opened for reading and fails at the first read, so its report
// differs from the "cannot be opened" of a missing file.
TEST(EdgeListReading, ADirectoryCannotBeRead) {
  Loaded<EdgeList> read = read_edge_list(kData);
  EXPECT_FALSE(read);
  EXPECT_EQ(failure_line(read.failure), kData + ": cannot be read.\n");
}

// The name holds blanks, an accented letter and a dash in UTF-8. Inside a quoted token the same
// letter is shown as \xC3\xA9, as the case utf8_edge_count has it; in a path its bytes stay
// untouched.
TEST(EdgeListReading, APathIsShownAsGiven) {
  const std::string path = temp_file("r\xC3\xA9seau \xE2\x80\x94 x.txt", "3 1 0 x");
  EXPECT_EQ(failure_line(read_edge_list(path).failure),
            path + " line 1: \"x\" is not a node id.\n");
  const std::string missing = ::testing::TempDir() + "no such r\xC3\xA9seau.txt";
  EXPECT_EQ(failure_line(read_edge_list(missing).failure), missing + ": cannot be opened.\n");
}

// --- input that never ends, and files that are not regular -------------------------

TEST(EdgeListReading, EndlessZeroBytesStopAtTheLongestToken) {
  // A zero byte is not white space, so the device is a single token without end. The reader has to
  // give up once the token passes the limit, and it quotes 64 bytes with no total.
  if (!std::filesystem::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
  EXPECT_EQ(failure_line(read_edge_list("/dev/zero").failure),
            "/dev/zero line 1: the token \"" + escaped_bytes("\\x00", 64) + kDots +
                "\" is longer than 1048576 bytes.\n");
}

// Writes text to a pipe from a thread, then endless copies of tail until the
// reader is gone, and returns the reader's outcome on the pipe's path.
Loaded<EdgeList> read_from_pipe(const std::string& text, const std::string& tail) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // A write to a pipe that nobody reads raises SIGPIPE, which by default ends the process.
  // Ignored, it lets write return -1, and that is how the writer learns that the reader is gone.
  // The setting holds for the whole process and is not put back.
  signal(SIGPIPE, SIG_IGN);
  // Gathers the tail into a block of at least 65536 bytes, so that the writer needs few calls:
  // "junk " is repeated 13108 times to 65540 bytes. An empty tail leaves the block empty, and the
  // pipe then ends behind the text.
  std::string tails;
  while (!tail.empty() && tails.size() < 65536) tails += tail;
  // The writing needs a thread of its own, because a pipe holds a limited amount. A longer text
  // blocks the write until someone reads, and the reading starts further down in this function.
  std::thread writer([&] {
    bool ok = ::write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    while (ok && !tails.empty()) ok = ::write(fds[1], tails.data(), tails.size()) > 0;
    // Gives the reader its end of file; with the write end still open, the reading of a finite
    // text would wait for more.
    close(fds[1]);
  });
  // Opening this path gives the reader a descriptor of its own on the same pipe, apart from
  // fds[0].
  Loaded<EdgeList> read = read_edge_list("/proc/self/fd/" + std::to_string(fds[0]));
  // Has to come before the join. The endless writer stops when a write fails, and that takes a
  // pipe with no read end left open; joining first would wait forever.
  close(fds[0]);
  writer.join();
  return read;
}

TEST(EdgeListReading, APipeIsReadLikeAFile) {
  Loaded<EdgeList> read = read_from_pipe("3 2\r0 1\r2 0\r", "");
  ASSERT_TRUE(read) << read.failure;
  EXPECT_EQ(read.value->sources, (std::vector<std::int32_t>{0, 2}));
  EXPECT_EQ(read.value->targets, (std::vector<std::int32_t>{1, 0}));
}

// A regular file is read in slices on the workers, a pipe as one stream.
TEST(EdgeListReading, AFileOfManySlicesReadsAsTheSameBytesThroughAPipe) {
  const std::string text = testing::random_network_text({17, 50000, 300000});
  // 3u << 20 is 3145728 bytes. A shorter text might not be cut into many slices, and the
  // comparison below would then show little.
  ASSERT_GT(text.size(), 3u << 20);
  ReadOptions options;
  options.jobs = testing::thread_jobs(4);
  Loaded<EdgeList> file = read_edge_list(temp_file("slices.txt", text), options);
  Loaded<EdgeList> pipe = read_from_pipe(text, "");
  ASSERT_TRUE(file) << file.failure;
  ASSERT_TRUE(pipe) << pipe.failure;
  EXPECT_EQ(file.value->edge_count, 300000);
  // Whole arrays are compared, so slices put together in the wrong order fail even when the set of
  // entries is right.
  EXPECT_EQ(file.value->sources, pipe.value->sources);
  EXPECT_EQ(file.value->targets, pipe.value->targets);
}

TEST(EdgeListReading, AnEndlessTokenInAPipeStopsAtTheLongestToken) {
  Loaded<EdgeList> read = read_from_pipe("3 1\n\n0 ", repeat('1', 4096));
  EXPECT_FALSE(read);
  // The path ends in a descriptor number that is not known here, so the report is looked for
  // behind the path instead of being compared whole.
  EXPECT_NE(failure_line(read.failure)
                .find(" line 3: the token \"" + repeat('1', 64) + kDots +
                      "\" is longer than 1048576 bytes.\n"),
            std::string::npos)
      << read.failure;
}

// "junk" is no node id, and the pipe never ends by itself. The test finishes because the reading
// stops once the one announced pair is complete, without looking for the end of the input.
TEST(EdgeListReading, AnEndlessPipeIsNotReadBeyondTheLastPair) {
  Loaded<EdgeList> read = read_from_pipe("2 1 0 1 ", "junk ");
  ASSERT_TRUE(read) << read.failure;
  EXPECT_EQ(read.value->sources, (std::vector<std::int32_t>{0}));
}

// --- the header check -------------------------------------------------------------

struct HeaderLimitCase {
  const char* name;
  std::string header;
  int T;  // -1: a Network
  std::int64_t memory_limit;
  std::string report;  // after the path; empty when the network fits
};

void PrintTo(const HeaderLimitCase& c, std::ostream* os) { *os << c.name; }

class HeaderLimit : public ::testing::TestWithParam<HeaderLimitCase> {};

TEST_P(HeaderLimit, NamesWhatDoesNotFit) {
  const HeaderLimitCase& c = GetParam();
  // The added tokens are two pairs, as many as each header announces, so a refused file has
  // nothing wrong but its size.
  const std::string path =
      temp_file(std::string("limit_") + c.name + ".txt", c.header + " 0 1 1 2");
  std::string error;
  bool over_memory = false;
  if (c.T < 0) {
    Loaded<Network> g = Network::load(path, WeightingModel::WC, true, 0.1f, c.memory_limit);
    if (!g) error = failure_line(g.failure);
    // The kind is read after a successful load too, where it says nothing; the empty report
    // returns below before over_memory is looked at.
    over_memory = g.failure.kind == FailureKind::memory_limit;
  } else {
    Loaded<tICModel> m =
        tICModel::load(path, WeightingModel::WC, true, 0.1f, c.T, 1.0f, 1.0f, c.memory_limit);
    if (!m) error = failure_line(m.failure);
    over_memory = m.failure.kind == FailureKind::memory_limit;
  }
  if (c.report.empty()) {
    EXPECT_EQ(error, "");
    return;
  }
  EXPECT_EQ(error, path + c.report + "\n");
  EXPECT_TRUE(over_memory);
}

// The wording depends on what is to blame. With 300000 nodes, T = 100000 and 30000000 bytes the
// report names T. With 2000000000 nodes the limit of 1073741824 bytes is about half a byte for
// each node, so the header alone is too large and T goes unnamed, even at its largest value.
INSTANTIATE_TEST_SUITE_P(
    Headers, HeaderLimit,
    ::testing::Values(
        HeaderLimitCase{"fits", "3 2", 5, std::int64_t{1} << 30, ""},
        HeaderLimitCase{"huge_T", "3 2", 2147483647, std::int64_t{1} << 30,
                        ": with the time limit T = 2147483647, the header's 3 nodes and 2 edges "
                        "need more than the memory limit of 1073741824 bytes."},
        HeaderLimitCase{"T_that_a_large_header_cannot_hold", "300000 2", 100000, 30000000,
                        ": with the time limit T = 100000, the header's 300000 nodes and 2 edges "
                        "need more than the memory limit of 30000000 bytes."},
        HeaderLimitCase{"header_too_large_even_without_time", "2000000000 2", 2147483647,
                        std::int64_t{1} << 30,
                        ": the header announces 2000000000 nodes and 2 edges, which need more "
                        "than the memory limit of 1073741824 bytes."},
        HeaderLimitCase{"header_of_a_network", "2000000000 2", -1, std::int64_t{1} << 30,
                        ": the header announces 2000000000 nodes and 2 edges, which need more "
                        "than the memory limit of 1073741824 bytes."}),
    [](const ::testing::TestParamInfo<HeaderLimitCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace corvane
