// Edge-list import: a SNAP-style fixture read, renumbered, written and read
// back; every malformed line reported by number; id lists.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "network/edge_list.h"
#include "network/edge_list_import.h"

namespace corvane {
namespace {

// Checks the edge-list import and the id-list reader against a fixture folder and small texts
// written to the temporary folder. Import turns the ids of a file into consecutive node numbers
// and keeps the original ids beside them; the tests follow that pair through writing and reading
// back. Bad input must give a failed result whose error text is compared whole, down to the
// closing newline.
const std::string kFixture = std::string(CORVANE_EVALUATE_DATA) + "/snap_style";

// Binary mode keeps line ends as they are, so comparisons of two files are byte for byte.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary, closed at the end of its statement, so the text is on disk before the
// path is returned. An equal name overwrites the earlier file.
std::string temp_file(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The fixture has comment lines (# and %, one indented), a blank line and an
// empty one, tabs and runs of blanks, extra columns, a CRLF line, ids with
// gaps up to 10^12, the pair 10 20 twice and the self-loop 7 7.
TEST(ImportEdgeList, RenumbersInIncreasingIdOrderKeepingEveryLineAsAnEntry) {
  Loaded<ImportedEdgeList> imported = import_edge_list(kFixture + "/edges.txt");
  // Ends the test on failure, before the value is dereferenced below.
  ASSERT_TRUE(imported) << imported.error;
  const ImportedEdgeList& got = *imported.value;
  // The position of an id in this sorted list is its node number: 3 becomes 0, 10 becomes 2 and
  // 10^12 becomes 4.
  EXPECT_EQ(got.original_ids, (std::vector<std::uint64_t>{3, 7, 10, 20, 1000000000000}));
  EXPECT_EQ(got.skipped_lines, 7);
  EXPECT_EQ(got.entries.node_count, 5);
  EXPECT_EQ(got.entries.edge_count, 8);
  // Entries stay in file order, with duplicates and self-loops kept: 10 20 is entry 2 to 3 both
  // first and fourth, and 7 7 is 1 to 1.
  EXPECT_EQ(got.entries.sources, (std::vector<std::int32_t>{2, 3, 1, 2, 4, 0, 3, 0}));
  EXPECT_EQ(got.entries.targets, (std::vector<std::int32_t>{3, 1, 1, 3, 0, 2, 2, 3}));
}

TEST(ImportEdgeList, WrittenFilesMatchTheExpectedOnesAndReadBackUnchanged) {
  Loaded<ImportedEdgeList> imported = import_edge_list(kFixture + "/edges.txt");
  ASSERT_TRUE(imported) << imported.error;
  const std::string network = ::testing::TempDir() + "imported.txt";
  const std::string ids = network + ".ids";
  ASSERT_TRUE(write_network_file(imported.value->entries, network));
  ASSERT_TRUE(write_id_list(imported.value->original_ids, ids));
  EXPECT_EQ(read_text(network), read_text(kFixture + "/expected_network.txt"));
  EXPECT_EQ(read_text(ids), read_text(kFixture + "/expected_ids.txt"));

  Loaded<EdgeList> back = read_edge_list(network);
  ASSERT_TRUE(back) << back.error;
  EXPECT_EQ(back.value->node_count, imported.value->entries.node_count);
  EXPECT_EQ(back.value->edge_count, imported.value->entries.edge_count);
  EXPECT_EQ(back.value->sources, imported.value->entries.sources);
  EXPECT_EQ(back.value->targets, imported.value->entries.targets);
  Loaded<IdList> back_ids = read_id_list(ids);
  ASSERT_TRUE(back_ids) << back_ids.error;
  EXPECT_EQ(back_ids.value->ids, imported.value->original_ids);
  // One id stands on each line from the first, so line k holds the original id of node k - 1.
  EXPECT_EQ(back_ids.value->lines, (std::vector<long>{1, 2, 3, 4, 5}));
}

TEST(ImportEdgeList, OnlyCommentsGiveAnEmptyNetwork) {
  Loaded<ImportedEdgeList> imported = import_edge_list(temp_file("comments.txt", "# a\n\n% b"));
  ASSERT_TRUE(imported) << imported.error;
  EXPECT_EQ(imported.value->entries.node_count, 0);
  EXPECT_EQ(imported.value->entries.edge_count, 0);
  // The last line counts although no newline ends it.
  EXPECT_EQ(imported.value->skipped_lines, 3);
  const std::string network = ::testing::TempDir() + "empty_import.txt";
  ASSERT_TRUE(write_network_file(imported.value->entries, network));
  // With no entries the file is just its first line, the node count and the edge count.
  EXPECT_EQ(read_text(network), "0 0\n");
}

struct Malformed {
  std::string name;
  std::string text;
  std::string report;  // after "<path> "
};

// Makes a failing row print its name; GoogleTest finds this overload through the namespace of
// Malformed.
void PrintTo(const Malformed& m, std::ostream* os) { *os << m.name; }

class ImportMalformedLine : public ::testing::TestWithParam<Malformed> {};

TEST_P(ImportMalformedLine, IsReportedWithItsNumberAndText) {
  const Malformed& m = GetParam();
  // The row's name goes into the file name, so rows don't overwrite each other's input.
  const std::string path = temp_file("malformed_" + m.name + ".txt", m.text);
  Loaded<ImportedEdgeList> imported = import_edge_list(path);
  EXPECT_FALSE(imported);
  EXPECT_EQ(imported.error, path + " " + m.report + "\n");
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
                  "line 1: \"1 #2\" does not start with two integer ids."}),
    [](const ::testing::TestParamInfo<Malformed>& info) { return info.param.name; });

TEST(ImportEdgeList, MissingFileCannotBeOpened) {
  const std::string path = ::testing::TempDir() + "no_such_edge_list.txt";
  Loaded<ImportedEdgeList> imported = import_edge_list(path);
  EXPECT_FALSE(imported);
  // A colon follows the path here, where a malformed line's report has a blank and the line
  // number.
  EXPECT_EQ(imported.error, path + ": cannot be opened.\n");
}

TEST(IdList, ReadsIdsSeparatedByWhiteSpaceWithCommentsAndNamesTheLineOfABadToken) {
  Loaded<IdList> list = read_id_list(temp_file("ids.txt", "# seeds\n5 7\t9 # three\n\n11\n"));
  ASSERT_TRUE(list) << list.error;
  EXPECT_EQ(list.value->ids, (std::vector<std::uint64_t>{5, 7, 9, 11}));
  EXPECT_EQ(list.value->lines, (std::vector<long>{2, 2, 2, 4}));
  const std::string bad = temp_file("bad_ids.txt", "5\n6 x7\n");
  Loaded<IdList> failed = read_id_list(bad);
  EXPECT_FALSE(failed);
  // Only the bad token is quoted, not its whole line, and the valid 6 before it doesn't save the
  // list.
  EXPECT_EQ(failed.error, bad + " line 2: \"x7\" is not an id.\n");
}

}  // namespace
}  // namespace corvane
