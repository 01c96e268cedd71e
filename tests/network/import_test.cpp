// Edge-list import: a SNAP-style fixture read, renumbered, written and read
// back; every malformed line reported by number; id lists.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "network/edge_list.h"
#include "network/edge_list_import.h"
#include "tests/support/files.h"

namespace corvane {
namespace {

using test::read_text;
using test::temp_file;

// Runs the edge-list importer and the id-list reader over a fixture and over small texts written
// to temporary files, and compares entries, ids, written bytes and failure texts exactly. Results
// arrive in a Loaded, which converts to true on success and otherwise carries a failure, so the
// tests assert it before they touch the value. The round trip goes from import_edge_list through
// write_import_outputs, which writes a network file and an id file beside it, to read_edge_list
// and read_id_list. The three case structs feed parameterised tests, where the expected line
// numbers and counts pin what ends a line.
const std::string kFixture = std::string(CORVANE_TEST_DATA) + "/snap_style";

// The fixture has comment lines (# and %, one indented), a blank line and an
// empty one, tabs and runs of blanks, extra columns, a CRLF line, ids with
// gaps up to 10^12, the pair 10 20 twice and the self-loop 7 7.
TEST(ImportEdgeList, RenumbersInIncreasingIdOrderKeepingEveryLineAsAnEntry) {
  Loaded<ImportedEdgeList> imported = import_edge_list(kFixture + "/edges.txt");
  ASSERT_TRUE(imported) << imported.failure;
  const ImportedEdgeList& got = *imported.value;
  // The position in this list is the new node number: 3 becomes 0, 7 becomes 1, 10 becomes 2, 20
  // becomes 3 and 10^12 becomes 4. The gaps between the ids leave no unused nodes.
  EXPECT_EQ(got.original_ids, (std::vector<std::uint64_t>{3, 7, 10, 20, 1000000000000}));
  EXPECT_EQ(got.skipped_lines, 7);
  EXPECT_EQ(got.entries.node_count, 5);
  EXPECT_EQ(got.entries.edge_count, 8);
  // Read with the targets below, entries 0 and 3 are both 2 -> 3, the repeated pair 10 20, and
  // entry 2 is 1 -> 1, the self-loop on 7. The importer neither merges nor sorts, so file order
  // survives.
  EXPECT_EQ(got.entries.sources, (std::vector<std::int32_t>{2, 3, 1, 2, 4, 0, 3, 0}));
  EXPECT_EQ(got.entries.targets, (std::vector<std::int32_t>{3, 1, 1, 3, 0, 2, 2, 3}));
}

TEST(ImportEdgeList, WrittenFilesMatchTheExpectedOnesAndReadBackUnchanged) {
  Loaded<ImportedEdgeList> imported = import_edge_list(kFixture + "/edges.txt");
  ASSERT_TRUE(imported) << imported.failure;
  const std::string network = ::testing::TempDir() + "imported.txt";
  const std::string ids = network + ".ids";
  // Success is an empty string here, not a Loaded. The second output gets its name by appending
  // ".ids" to the network path.
  ASSERT_EQ(write_import_outputs(*imported.value, network), "");
  EXPECT_EQ(read_text(network), read_text(kFixture + "/expected_network.txt"));
  EXPECT_EQ(read_text(ids), read_text(kFixture + "/expected_ids.txt"));

  Loaded<EdgeList> back = read_edge_list(network);
  ASSERT_TRUE(back) << back.failure;
  EXPECT_EQ(back.value->node_count, imported.value->entries.node_count);
  EXPECT_EQ(back.value->edge_count, imported.value->entries.edge_count);
  EXPECT_EQ(back.value->sources, imported.value->entries.sources);
  EXPECT_EQ(back.value->targets, imported.value->entries.targets);
  Loaded<IdList> back_ids = read_id_list(ids);
  ASSERT_TRUE(back_ids) << back_ids.failure;
  EXPECT_EQ(back_ids.value->ids, imported.value->original_ids);
  // The id file holds one id a line, so the id of node k stands on line k + 1.
  EXPECT_EQ(back_ids.value->lines, (std::vector<long>{1, 2, 3, 4, 5}));
}

// A third column on the first data line makes every line's third column its
// probability, written as the shortest text that reads back as the same
// float; a comment after the ids is no third column.
TEST(ImportEdgeList, ThirdColumnsAreProbabilitiesWrittenAsTriples) {
  // Ids 10, 20 and 30 become 0, 1 and 2. The second line mixes a tab, a number without a leading
  // zero and a fourth column, which is ignored; the last repeats the first pair with another
  // probability, and both values are kept.
  const std::string edges = temp_file(
      "three_columns.txt", "# u v p\n10 20 0.5\n20 30\t.1 extra\n30 10 1e-05\n10 20 0.3\n");
  Loaded<ImportedEdgeList> imported = import_edge_list(edges);
  ASSERT_TRUE(imported) << imported.failure;
  EXPECT_EQ(imported.value->entries.probabilities,
            (std::vector<float>{0.5f, 0.1f, 1e-05f, 0.3f}));
  const std::string network = ::testing::TempDir() + "three_columns_out.txt";
  ASSERT_EQ(write_import_outputs(*imported.value, network), "");
  EXPECT_EQ(read_text(network), "3 4\n0 1 0.5\n1 2 0.1\n2 0 1e-05\n0 1 0.3\n");
  EXPECT_EQ(read_text(network + ".ids"), "10\n20\n30\n");
  // The written header holds just the node and entry counts, so the reader has to be told that the
  // lines are triples.
  ReadOptions triples;
  triples.probabilities = true;
  Loaded<EdgeList> back = read_edge_list(network, triples);
  ASSERT_TRUE(back) << back.failure;
  EXPECT_EQ(back.value->probabilities, imported.value->entries.probabilities);
  EXPECT_EQ(back.value->sources, imported.value->entries.sources);

  // The first data line decides: it has no third column, so the 0.5 on the second line is ignored
  // as an extra column.
  Loaded<ImportedEdgeList> commented =
      import_edge_list(temp_file("commented_pairs.txt", "1 2 # first\n2 3 0.5\n"));
  ASSERT_TRUE(commented) << commented.failure;
  EXPECT_TRUE(commented.value->entries.probabilities.empty());
}

TEST(ImportEdgeList, OnlyCommentsGiveAnEmptyNetwork) {
  // The last comment has no line end and still counts, which makes three skipped lines with the
  // empty one.
  Loaded<ImportedEdgeList> imported = import_edge_list(temp_file("comments.txt", "# a\n\n% b"));
  ASSERT_TRUE(imported) << imported.failure;
  EXPECT_EQ(imported.value->entries.node_count, 0);
  EXPECT_EQ(imported.value->entries.edge_count, 0);
  EXPECT_EQ(imported.value->skipped_lines, 3);
  const std::string network = ::testing::TempDir() + "empty_import.txt";
  ASSERT_EQ(write_import_outputs(*imported.value, network), "");
  EXPECT_EQ(read_text(network), "0 0\n");
  EXPECT_EQ(read_text(network + ".ids"), "");
}

// One input text and the failure it must give; the name also goes into the temporary file's name
// and the test's name, so it has to be unique and made of letters, digits and underscores.
struct Malformed {
  std::string name;
  std::string text;
  std::string report;  // after "<path> "
};

// GoogleTest finds this by argument-dependent lookup and prints just the name, which keeps texts
// of over a megabyte out of the test output.
void PrintTo(const Malformed& m, std::ostream* os) { *os << m.name; }

class ImportMalformedLine : public ::testing::TestWithParam<Malformed> {};

TEST_P(ImportMalformedLine, IsReportedWithItsNumberAndText) {
  const Malformed& m = GetParam();
  const std::string path = temp_file("malformed_" + m.name + ".txt", m.text);
  Loaded<ImportedEdgeList> imported = import_edge_list(path);
  EXPECT_FALSE(imported);
  // The whole line is compared, so a change in wording, quoting or numbering fails here.
  EXPECT_EQ(failure_line(imported.failure), path + " " + m.report + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ImportMalformedLine,
    ::testing::Values(
        Malformed{"words", "# c\n1 2\nfrom to\n",
                  "line 3: \"from to\" does not start with two integer ids."},
        Malformed{"one_id", "1 2\n3\n", "line 2: \"3\" does not start with two integer ids."},
        Malformed{"negative_id", "1 -2\n", "line 1: \"1 -2\" does not start with two integer ids."},
        Malformed{"fraction", "1\t2.5\n",
                  "line 1: \"1\\x092.5\" does not start with two integer ids."},
        Malformed{"comma", "1,2\n", "line 1: \"1,2\" does not start with two integer ids."},
        Malformed{"above_64_bits", "18446744073709551616 1\n",
                  "line 1: \"18446744073709551616 1\" does not start with two integer ids."},
        Malformed{"comment_after_data_start", "1 #2\n",
                  "line 1: \"1 #2\" does not start with two integer ids."},
        Malformed{"byte_order_mark", "\xEF\xBB\xBF" "1 2\n",
                  "line 1: \"\\xEF\\xBB\\xBF1 2\" does not start with two integer ids."},
        Malformed{"no_break_space", "1\xC2\xA0" "2\n",
                  "line 1: \"1\\xC2\\xA02\" does not start with two integer ids."},
        Malformed{"cr_lines", "# c\r1 2\rthree 4\r",
                  "line 3: \"three 4\" does not start with two integer ids."},
        Malformed{"cr_lines_after_a_cr_lf", "1 2\r\n\r3 x\r",
                  "line 3: \"3 x\" does not start with two integer ids."},
        Malformed{"long_line_shown_cut", "1 2\n1 " + std::string(70, 'y'),
                  "line 2: \"1 " + std::string(62, 'y') + "\xE2\x80\xA6\" (72 bytes) does not "
                  "start with two integer ids."},
        Malformed{"probability_missing_after_a_line_with_one", "# c\n1 2 0.5\n2 3\n",
                  "line 3: \"2 3\" has no probability after its ids, as line 2 has."},
        Malformed{"probability_above_one", "1 2 0.5\n2 3 1.5 x\n",
                  "line 2: \"1.5\" is not a probability in [0, 1]."},
        Malformed{"probability_nan", "1 2 nan\n",
                  "line 1: \"nan\" is not a probability in [0, 1]."},
        Malformed{"line_one_byte_too_long", "1 2\n" + std::string(kLongestLine + 1, '7') + "\n",
                  "line 2: the line \"" + std::string(64, '7') +
                      "\xE2\x80\xA6\" is longer than 1048576 bytes."}),
    [](const ::testing::TestParamInfo<Malformed>& info) { return info.param.name; });

struct LineEnds {
  std::string name;
  std::string text;
  std::int32_t entries;
  // Comment lines and blank lines together.
  std::int64_t skipped;
};

void PrintTo(const LineEnds& c, std::ostream* os) { *os << c.name; }

class ImportLineEnds : public ::testing::TestWithParam<LineEnds> {};

// LF, CR LF and a lone CR each end a line, and every data line is one entry.
TEST_P(ImportLineEnds, TakeOneEntryPerLine) {
  const LineEnds& c = GetParam();
  Loaded<ImportedEdgeList> imported =
      import_edge_list(temp_file("ends_" + c.name + ".txt", c.text));
  ASSERT_TRUE(imported) << imported.failure;
  EXPECT_EQ(imported.value->entries.edge_count, c.entries);
  EXPECT_EQ(imported.value->skipped_lines, c.skipped);
  // The count and the array must agree, so that edge_count is not right by itself while entries
  // are missing.
  EXPECT_EQ(imported.value->entries.sources.size(), static_cast<std::size_t>(c.entries));
}

// Counting CR LF as two ends would raise the skipped lines of cr_lf from 1 to 4. In mixed, the
// lone CR after a CR LF makes an empty line, which is skipped along with "% x", leaving four
// entries. The comment in longest_line is exactly kLongestLine bytes, the greatest length
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Ends, ImportLineEnds,
    ::testing::Values(LineEnds{"lf", "# c\n1 2\n3 4\n", 2, 1},
                      LineEnds{"cr_lf", "# c\r\n1 2\r\n3 4\r\n", 2, 1},
                      LineEnds{"cr", "# c\r1 2\r3 4\r", 2, 1},
                      LineEnds{"cr_without_a_comment", "1 2\r3 4\r5 6", 3, 0},
                      LineEnds{"mixed", "1 2\n3 4\r\n\r5 6\r% x\n7 8", 4, 2},
                      LineEnds{"longest_line", "# " + std::string(kLongestLine - 2, 'c') + "\n1 2",
                               1, 1}),
    [](const ::testing::TestParamInfo<LineEnds>& info) { return info.param.name; });

// The device never yields a line break or an end of file, so without a limit on the line length
// the read would not finish.
TEST(ImportEdgeList, EndlessZeroBytesStopAtTheLongestLine) {
  const std::string zeros = "\"" + [] {
    std::string s;
    // The cut counts input bytes, not printed characters: 64 zero bytes appear as 64
    // four-character escapes.
    for (int i = 0; i < 64; ++i) s += "\\x00";
    return s;
  }() + "\xE2\x80\xA6\"";
  EXPECT_EQ(failure_line(import_edge_list("/dev/zero").failure),
            "/dev/zero line 1: the line " + zeros + " is longer than 1048576 bytes.\n");
  EXPECT_EQ(failure_line(read_id_list("/dev/zero").failure),
            "/dev/zero line 1: the line " + zeros + " is longer than 1048576 bytes.\n");
}

TEST(ImportEdgeList, MissingFileCannotBeOpened) {
  const std::string path = ::testing::TempDir() + "no_such_edge_list.txt";
  Loaded<ImportedEdgeList> imported = import_edge_list(path);
  EXPECT_FALSE(imported);
  // No line has been read, so the path is followed by a colon instead of a line number.
  EXPECT_EQ(failure_line(imported.failure), path + ": cannot be opened.\n");
}

TEST(IdList, ReadsIdsSeparatedByWhiteSpaceWithCommentsAndNamesTheLineOfABadToken) {
  Loaded<IdList> list = read_id_list(temp_file("ids.txt", "# seeds\n5 7\t9 # three\n\n11\n"));
  ASSERT_TRUE(list) << list.failure;
  EXPECT_EQ(list.value->ids, (std::vector<std::uint64_t>{5, 7, 9, 11}));
  EXPECT_EQ(list.value->lines, (std::vector<long>{2, 2, 2, 4}));
  // One bad token fails the whole list, although 5 and 6 before it are good ids.
  const std::string bad = temp_file("bad_ids.txt", "5\n6 x7\n");
  Loaded<IdList> failed = read_id_list(bad);
  EXPECT_FALSE(failed);
  EXPECT_EQ(failure_line(failed.failure), bad + " line 2: \"x7\" is not an id.\n");
}

struct IdListCase {
  std::string name;
  std::string text;
  std::vector<std::uint64_t> ids;
  // Runs parallel to ids; both stay empty in cases that expect a failure, where they are not
  // compared.
  std::vector<long> lines;
  std::string report;  // after the path; empty when the list is accepted
};

void PrintTo(const IdListCase& c, std::ostream* os) { *os << c.name; }

class IdLists : public ::testing::TestWithParam<IdListCase> {};

TEST_P(IdLists, EndLinesAndCommentsAtEveryLineBreak) {
  const IdListCase& c = GetParam();
  const std::string path = temp_file("ids_" + c.name + ".txt", c.text);
  Loaded<IdList> list = read_id_list(path);
  // A failing case ends here, before the value is read. The report brings its own leading space,
  // unlike the one in Malformed.
  if (!c.report.empty()) {
    EXPECT_FALSE(list);
    EXPECT_EQ(failure_line(list.failure), path + c.report + "\n");
    return;
  }
  ASSERT_TRUE(list) << list.failure;
  EXPECT_EQ(list.value->ids, c.ids);
  EXPECT_EQ(list.value->lines, c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, IdLists,
    ::testing::Values(
        IdListCase{"cr_ends_a_comment", "5 # five\r6\r\r7", {5, 6, 7}, {1, 2, 4}, ""},
        IdListCase{"cr_lf", "1\r\n2 # x\r\n3", {1, 2, 3}, {1, 2, 3}, ""},
        IdListCase{"bad_token_on_a_cr_line", "1\r2\r3x", {}, {}, " line 3: \"3x\" is not an id."},
        IdListCase{"byte_order_mark",
                   "\xEF\xBB\xBF"
                   "1\n",
                   {},
                   {},
                   " line 1: \"\\xEF\\xBB\\xBF1\" is not an id."},
        IdListCase{
            "long_token_shown_cut",
            "1 " + std::string(65, '9') + "x",
            {},
            {},
            " line 1: \"" + std::string(64, '9') + "\xE2\x80\xA6\" (66 bytes) is not an id."},
        IdListCase{"line_one_byte_too_long",
                   "# " + std::string(kLongestLine - 1, ' '),
                   {},
                   {},
                   " line 1: the line \"# " + std::string(62, ' ') +
                       "\xE2\x80\xA6\" is longer than 1048576 bytes."}),
    [](const ::testing::TestParamInfo<IdListCase>& info) { return info.param.name; });

}  // namespace
}  // namespace corvane
