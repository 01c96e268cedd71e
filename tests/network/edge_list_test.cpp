// Reading network files: which tokens are accepted, and the exact report for
// every kind of malformed file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "network/edge_list.h"
#include "network/network.h"
#include "network/tic_model.h"

namespace corvane {
namespace {

const std::string kData = CORVANE_TEST_DATA;

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string replace_file(std::string text, const std::string& path) {
  const std::string marker = "FILE";
  for (std::size_t at = text.find(marker); at != std::string::npos;
       at = text.find(marker, at + path.size()))
    text.replace(at, marker.size(), path);
  return text;
}

// --- tokens -----------------------------------------------------------------

struct TokenCase {
  const char* token;
  bool accepted;
  std::int32_t value;
};

void PrintTo(const TokenCase& c, std::ostream* os) { *os << '"' << c.token << '"'; }

class Int32Token : public ::testing::TestWithParam<TokenCase> {};

TEST_P(Int32Token, AcceptsOptionalSignAndDecimalDigitsWithinRange) {
  const TokenCase& c = GetParam();
  std::int32_t out = 12345;
  EXPECT_EQ(parse_int32_token(c.token, out), c.accepted) << '"' << c.token << '"';
  if (c.accepted) {
    EXPECT_EQ(out, c.value) << '"' << c.token << '"';
  }
}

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

TEST(EdgeListReading, AcceptsSignsLeadingZerosAndAnyWhiteSpaceAndIgnoresTokensAfterTheLastPair) {
  // "+3 02 / -0 +1 / 02 <tab> 00 <CR>", then a line of junk after the m-th pair.
  Loaded<EdgeList> read = read_edge_list(kData + "/accepted_tokens/network.txt");
  ASSERT_TRUE(read) << read.error;
  EXPECT_EQ(read.value->node_count, 3);
  EXPECT_EQ(read.value->edge_count, 2);
  EXPECT_EQ(read.value->sources, (std::vector<std::int32_t>{0, 2}));
  EXPECT_EQ(read.value->targets, (std::vector<std::int32_t>{1, 0}));
}

TEST(EdgeListReading, HeaderZeroZeroLoadsAnEmptyNetworkInBothModels) {
  const std::string path = kData + "/empty_network/network.txt";
  Loaded<Network> network = Network::load(path, WeightingModel::WC, true, 0.01f);
  ASSERT_TRUE(network) << network.error;
  EXPECT_EQ(network.value->node_count(), 0);
  EXPECT_EQ(network.value->edge_count(), 0);
  Loaded<tICModel> model = tICModel::load(path, false, 5, 1.0f, 1, 0.01f, 1.0f);
  ASSERT_TRUE(model) << model.error;
  EXPECT_EQ(model.value->node_count(), 0);
  EXPECT_EQ(model.value->edge_count(), 0);
}

TEST(EdgeListReading, LineStructureCarriesNoMeaning) {
  const std::string path = ::testing::TempDir() + "one_line_network.txt";
  std::ofstream(path) << "4 3 0 1 1 2\n\n\n   2\n3";
  Loaded<EdgeList> read = read_edge_list(path);
  ASSERT_TRUE(read) << read.error;
  EXPECT_EQ(read.value->sources, (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(read.value->targets, (std::vector<std::int32_t>{1, 2, 3}));
}

// --- malformed files ----------------------------------------------------------

class MalformedNetworkFile : public ::testing::TestWithParam<std::string> {
 protected:
  std::string path() const { return kData + "/network_errors/" + GetParam() + "/network.txt"; }
  std::string expected_line() const {
    return replace_file(read_text(kData + "/network_errors/" + GetParam() + "/expected.txt"),
                        path());
  }
};

TEST_P(MalformedNetworkFile, ReaderReturnsTheExactLine) {
  Loaded<EdgeList> read = read_edge_list(path());
  EXPECT_FALSE(read);
  EXPECT_EQ(read.error, expected_line());
}

TEST_P(MalformedNetworkFile, BothNetworksRejectItWithTheSameLine) {
  Loaded<Network> network = Network::load(path(), WeightingModel::IC, false, 0.5f);
  EXPECT_FALSE(network);
  EXPECT_EQ(network.error, expected_line());
  Loaded<tICModel> model = tICModel::load(path(), true, 3, 1.0f, 0, 0.5f, 1.0f);
  EXPECT_FALSE(model);
  EXPECT_EQ(model.error, expected_line());
}

TEST_P(MalformedNetworkFile, ReportStartsWithNetworkError) {
  EXPECT_EQ(network_error_report(read_edge_list(path()).error),
            "Network Error!\n" + expected_line());
}

// Every folder under network_errors holds one malformed file (or none, for a
// file that cannot be opened) and its expected report line.
std::vector<std::string> malformed_fixtures() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kData + "/network_errors"))
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

INSTANTIATE_TEST_SUITE_P(Files, MalformedNetworkFile, ::testing::ValuesIn(malformed_fixtures()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

TEST(EdgeListReading, EveryMalformedFixtureIsPresent) {
  EXPECT_GE(malformed_fixtures().size(), 16u);
}

TEST(EdgeListReading, FirstFaultInFileOrderIsReported) {
  const std::string path = ::testing::TempDir() + "two_faults.txt";
  std::ofstream(path) << "3 3\n0 9\nx 1\n";
  EXPECT_EQ(read_edge_list(path).error, path + " line 2: node 9 is outside 0..2.\n");
}

TEST(EdgeListReading, AnyIdInAnEmptyNetworkIsRejected) {
  const std::string path = ::testing::TempDir() + "ids_without_nodes.txt";
  std::ofstream(path) << "0 1\n0 0\n";
  Loaded<EdgeList> read = read_edge_list(path);
  EXPECT_FALSE(read);
  EXPECT_EQ(read.error.rfind(path + " line 2: node 0 is outside", 0), 0u) << read.error;
  EXPECT_EQ(read.error.back(), '\n');
}

TEST(EdgeListReading, AHeaderThatAnnouncesHugeCountsIsRejectedNotAllocated) {
  const std::string path = ::testing::TempDir() + "huge_header.txt";
  std::ofstream(path) << "5 2147483647\n0 1\n";
  EXPECT_EQ(read_edge_list(path).error,
            path + ": the header announces 2147483647 edges, the file holds 1.\n");
}

TEST(EdgeListReading, ADirectoryCannotBeRead) {
  Loaded<EdgeList> read = read_edge_list(kData);
  EXPECT_FALSE(read);
  EXPECT_EQ(read.error.rfind(kData + ": ", 0), 0u) << read.error;
}

}  // namespace
}  // namespace corvane
