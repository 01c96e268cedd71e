// The result file: its bytes (hand-made networks, original ids, and the
// results of every model on the end-to-end network against the files derived
// by hand), and what a full disk, /dev/full, a directory and a signal during
// the write leave behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "network/output_file.h"
#include "runs/result_file.h"
#include "runs/run_driver.h"
#include "tests/support/output_faults.h"

namespace corvane {
namespace {

using test::ScratchFolder;

struct Bytes {
  const char* name;
  InfluenceNetwork W;
  std::vector<std::uint64_t> original_ids;  // none when empty
  const char* text;
};

void PrintTo(const Bytes& b, std::ostream* os) { *os << b.name; }

class ResultBytes : public ::testing::TestWithParam<Bytes> {};

TEST_P(ResultBytes, AreNodeLinesThenEdgeLines) {
  ScratchFolder folder;
  const Bytes& b = GetParam();
  const std::string path = folder.path("result.txt");
  ASSERT_TRUE(write_result_file(b.W, path, b.original_ids.empty() ? nullptr : &b.original_ids));
  EXPECT_EQ(test::read_file(path), b.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResultBytes,
    ::testing::Values(
        // %.9g shows the float exactly enough to read it back.
        Bytes{"nine_digits",
              {{{0, 1.0f}, {2, 0.1f}, {7, 0.625f}}, {{0, 2}, {2, 7}}},
              {},
              "node 0 1\nnode 2 0.100000001\nnode 7 0.625\nedge 0 2\nedge 2 7\n"},
        Bytes{"original_ids",
              {{{0, 0.5f}, {1, 1.0f}}, {{1, 0}}},
              {18446744073709551615ull, 42},
              "node 18446744073709551615 0.5\nnode 42 1\nedge 42 18446744073709551615\n"},
        Bytes{"no_node", {}, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

class EndToEndResult : public ::testing::TestWithParam<const char*> {};

// IC weighting with pp 0.5, directed, k 2, T 2, alpha 0, quality factor 0.5:
// the files that the command line's end-to-end tests hold.
TEST_P(EndToEndResult, IsTheFileDerivedByHand) {
  const std::string model = GetParam();
  const std::string data = std::string(CORVANE_TEST_DATA) + "/end_to_end/";
  RunParameters settings;
  settings.network = NetworkSource::file(data + "network.txt");
  settings.weighting_model = WeightingModel::IC;
  settings.undirected = false;
  settings.pp = 0.5f;
  settings.k = 2;
  settings.diffusion_model = *diffusion_model_named(model);
  settings.T = 2;
  settings.alpha = 0.0f;
  settings.quality_factor = 0.5f;
  SilentProgress quiet;
  const RunOutcome keep = run(settings, quiet);
  ASSERT_EQ(keep.status, RunStatus::completed);
  ASSERT_TRUE(keep.result);
  ScratchFolder folder;
  ASSERT_TRUE(write_result_file(*keep.result, folder.path("result.txt")));
  EXPECT_EQ(test::read_file(folder.path("result.txt")),
            test::read_file(data + model + "_result.txt"));
}

INSTANTIATE_TEST_SUITE_P(Models, EndToEndResult, ::testing::Values("ic", "icn", "tic", "ticn"),
                         [](const auto& info) { return std::string(info.param); });

// A network of n nodes on a chain, for a result file of several megabytes.
InfluenceNetwork chain(std::int32_t n) {
  InfluenceNetwork W;
  for (std::int32_t i = 0; i < n; ++i) W.node_influence.emplace_back(i, 1.0f / (1 + i % 7));
  for (std::int32_t i = 1; i < n; ++i) W.next_node.emplace_back(i - 1, i);
  return W;
}

struct Fault {
  const char* name;
  const char* path;  // in the folder; a device when it starts with "/"
  std::size_t file_size_limit;  // 0 for none
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class ResultFault : public ::testing::TestWithParam<Fault> {};

// The writer says it failed, the old result is as it was, and the folder
// holds nothing new.
TEST_P(ResultFault, LeavesTheOldResult) {
  const Fault& f = GetParam();
  ScratchFolder folder;
  const std::string path = f.path[0] == '/' ? std::string(f.path) : folder.path(f.path);
  if (std::string(f.path) == "result.txt") test::write_file(path, "old result\n");
  if (std::string(f.path) == "folder") mkdir(path.c_str(), 0700);
  const std::vector<std::string> before = folder.names();
  const InfluenceNetwork W = chain(50000);
  const int status = test::in_child([&] {
    if (f.file_size_limit) test::limit_file_size(f.file_size_limit);
    return write_result_file(W, path) ? 1 : 0;
  });
  EXPECT_TRUE(test::exited_with(status, 0)) << status;
  EXPECT_EQ(folder.names(), before);
  if (std::string(f.path) == "result.txt") {
    EXPECT_EQ(test::read_file(path), "old result\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResultFault,
    ::testing::Values(Fault{"full_disk", "result.txt", 100000},
                      Fault{"full_disk_for_a_new_file", "new.txt", 100000},
                      Fault{"dev_full", "/dev/full", 0}, Fault{"a_directory", "folder", 0}),
    [](const auto& info) { return std::string(info.param.name); });

class ResultSignal : public ::testing::TestWithParam<int> {};

// SIGTERM or SIGINT while a large result is being written: the process ends
// by the signal, the old result is as it was and no temporary file is left.
TEST_P(ResultSignal, LeavesTheOldResultAndNoTemporaryFile) {
  const int signal = GetParam();
  ScratchFolder folder;
  const std::string path = folder.path("result.txt");
  test::write_file(path, "old result\n");
  const InfluenceNetwork W = chain(1000000);
  const pid_t pid = test::start_child(
      [&] {
        install_output_cleanup();
        return write_result_file(W, path) ? 0 : 1;
      },
      true);
  const std::string temporary = test::stop_while_new_name(pid, folder, {"result.txt"});
  EXPECT_NE(temporary, "") << "the write ended before the signal";
  kill(-pid, signal);
  kill(-pid, SIGCONT);
  const int status = test::wait_child(pid);
  if (!temporary.empty()) {
    EXPECT_TRUE(test::ended_by(status, signal)) << status;
    EXPECT_EQ(test::read_file(path), "old result\n");
  }
  EXPECT_EQ(folder.names(), std::vector<std::string>{"result.txt"});
}

INSTANTIATE_TEST_SUITE_P(Table, ResultSignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) {
                           return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

}  // namespace
}  // namespace corvane
