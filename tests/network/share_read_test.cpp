// A network file read in shares by several readers, as the processes of
// corvane-mpi read it, gives what read_entry_blocks gives: the same ids, or
// the same failure of the first fault in file order, field by field, however
// the file is cut and whatever the rounds and pieces.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "network/edge_list.h"
#include "network/share_read.h"
#include "tests/support/random_network.h"

namespace corvane {
namespace {

const std::string kData = CORVANE_TEST_DATA;

// What the readers of parts shares make of the file together: the ids in file
// order, or the report of the first share (in file order) with a fault.
Loaded<std::vector<std::int32_t>> read_in_shares(const std::string& path, int parts,
                                                 const ReadOptions& options) {
  using Ids = Loaded<std::vector<std::int32_t>>;
  Loaded<EntryBlocks> header = read_network_header(path, options);
  if (!header) return Ids::failure_of(header);
  const std::uint64_t size = std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0;
  std::vector<std::uint64_t> cut(static_cast<std::size_t>(parts) + 1, size);
  cut[0] = 0;
  for (int r = 1; r < parts; ++r) cut[r] = share_cut(path, size * r / parts);
  std::uint64_t token = 0;
  long line = 1;
  std::vector<std::int32_t> ids;
  for (int r = 0; r < parts; ++r) {
    const FileShare piece{cut[r], std::max(cut[r], cut[r + 1]), token, line};
    Loaded<ShareCount> count = count_share(path, piece, options);
    if (!count) return Ids::failure_of(count);
    Loaded<EntryBlocks> share = read_share(path, piece, *header.value, options);
    if (!share) return Ids::failure_of(share);
    for (const IdBlock& block : share.value->blocks)
      ids.insert(ids.end(), block.ids.get(), block.ids.get() + block.size);
    token += count.value->tokens;
    line += static_cast<long>(count.value->lines);
  }
  if (std::optional<Failure> missing =
          missing_pairs_fault(path, header.value->edge_count, token, options.probabilities))
    return Ids::failed(std::move(*missing));
  Ids result;
  result.value = std::move(ids);
  return result;
}

void expect_same_as_one_reader(const std::string& path, bool probabilities = false) {
  ReadOptions whole;
  whole.probabilities = probabilities;
  Loaded<EntryBlocks> one = read_entry_blocks(path, whole);
  std::vector<std::int32_t> expected;
  if (one)
    for (const IdBlock& block : one.value->blocks)
      expected.insert(expected.end(), block.ids.get(), block.ids.get() + block.size);
  for (int parts : {1, 2, 3, 5, 8})
    for (std::size_t round : {std::size_t{16} << 20, std::size_t{7}}) {
      ReadOptions options;
      options.round_bytes = round;
      options.piece_bytes = 3;
      options.probabilities = probabilities;
      Loaded<std::vector<std::int32_t>> shared = read_in_shares(path, parts, options);
      ASSERT_EQ(bool(shared), bool(one)) << path << " in " << parts << ": " << shared.failure;
      if (one)
        EXPECT_EQ(*shared.value, expected) << path << " in " << parts;
      else
        EXPECT_EQ(shared.failure, one.failure) << path << " in " << parts << " round " << round;
    }
}

class FaultyShares : public ::testing::TestWithParam<std::string> {};

TEST_P(FaultyShares, ReportTheFirstFaultAsOneReader) {
  expect_same_as_one_reader(kData + "/network_errors/" + GetParam() + "/network.txt");
}

std::vector<std::string> fault_folders() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kData + "/network_errors"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

INSTANTIATE_TEST_SUITE_P(Table, FaultyShares, ::testing::ValuesIn(fault_folders()));

TEST(Shares, ValidFilesGiveTheIdsOfOneReader) {
  for (const char* name : {"/end_to_end/network.txt", "/accepted_tokens/network.txt",
                           "/empty_network/network.txt", "/single_entry/network.txt"})
    expect_same_as_one_reader(kData + name);
}

// Faults late in a longer file, behind pairs cut between shares, and tokens
// after the m-th pair that are never read.
TEST(Shares, LateFaultsAndTokensBehindTheLastPair) {
  testing::RandomNetworkShape shape{7, 50, 400};
  const std::string text = testing::random_network_text(shape);
  const std::string dir = ::testing::TempDir();
  const std::vector<std::pair<std::string, std::string>> files = {
      {"valid", text},
      {"trailing_junk", text + "x y\r\n-1 zz"},
      {"late_bad_id", text.substr(0, text.size() - 3) + " 77\r\n"},
      {"late_word", text.substr(0, text.size() / 2) + "\rword " + text.substr(text.size() / 2)},
      {"cut_short", text.substr(0, text.size() * 3 / 4)},
  };
  for (const auto& [name, content] : files) {
    const std::string path = dir + "share_" + name + ".txt";
    {
      std::FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(content.data(), 1, content.size(), f);
      std::fclose(f);
    }
    expect_same_as_one_reader(path);
  }
}

// Triples "u v p" in shares, with entries and faults cut between them.
TEST(Shares, TriplesGiveTheWordsOrTheFaultOfOneReader) {
  const std::string pairs = testing::random_network_text({11, 40, 300});
  std::istringstream in(pairs);
  std::int64_t n, m;
  in >> n >> m;
  std::string text = std::to_string(n) + " " + std::to_string(m) + "\n";
  for (std::int64_t e = 0; e < m; ++e) {
    std::int64_t u, v;
    in >> u >> v;
    text += std::to_string(u) + " " + std::to_string(v) + (e % 3 ? " 0.25\n" : " .5\r\n");
  }
  const std::string dir = ::testing::TempDir();
  const std::vector<std::pair<std::string, std::string>> files = {
      {"valid", text},
      {"late_bad_probability", text.substr(0, text.size() - 6) + " 1.25\n"},
      {"late_nan", text.substr(0, text.size() / 2) + "\nnan " + text.substr(text.size() / 2)},
      {"cut_short", text.substr(0, text.size() - 5)},
  };
  for (const auto& [name, content] : files) {
    const std::string path = dir + "share_triples_" + name + ".txt";
    {
      std::FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(content.data(), 1, content.size(), f);
      std::fclose(f);
    }
    expect_same_as_one_reader(path, true);
  }
}

}  // namespace
}  // namespace corvane
