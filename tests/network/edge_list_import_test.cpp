// Imports that replace the same OUT and OUT.ids at once: both renames happen
// under a lock of their folder, so the pair left is always one import's, and
// the lock leaves no file behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "network/edge_list_import.h"
#include "tests/support/output_faults.h"

namespace corvane {
namespace {

using test::ScratchFolder;

constexpr int kNodes = 3000;

// An import of kNodes nodes whose entries and original ids are which's own.
ImportedEdgeList numbered_import(int which) {
  ImportedEdgeList imported;
  imported.entries.node_count = kNodes;
  for (int j = 0; j < kNodes; ++j) {
    imported.entries.sources.push_back(j);
    imported.entries.targets.push_back((j + which + 1) % kNodes);
    imported.original_ids.push_back(static_cast<std::uint64_t>(which) * 1000000 + 3 * j);
  }
  imported.entries.edge_count = kNodes;
  return imported;
}

struct Pair {
  std::string network;
  std::string ids;
  bool operator==(const Pair&) const = default;
};

Pair pair_at(const std::string& out) {
  return {test::read_file(out), test::read_file(out + ".ids")};
}

// Returns the pair that import writes, each to a folder of its own.
std::vector<Pair> expected_pairs(const std::vector<ImportedEdgeList>& imports) {
  std::vector<Pair> pairs;
  for (const ImportedEdgeList& imported : imports) {
    ScratchFolder alone;
    EXPECT_EQ(write_import_outputs(imported, alone.path("net.txt")), "");
    pairs.push_back(pair_at(alone.path("net.txt")));
  }
  return pairs;
}

// Returns the index of the pair in pairs, or -1.
int which_pair(const std::vector<Pair>& pairs, const Pair& found) {
  for (std::size_t i = 0; i < pairs.size(); ++i)
    if (pairs[i] == found) return static_cast<int>(i);
  return -1;
}

// Rounds of imports in child processes, released together, to one OUT: after
// each round OUT and OUT.ids are the pair of one import, and the folder holds
// nothing else.
TEST(ImportPair, ConcurrentImportsToOneOutLeaveAMatchingPair) {
  constexpr int kImports = 6, kRounds = 40;
  std::vector<ImportedEdgeList> imports;
  for (int i = 0; i < kImports; ++i) imports.push_back(numbered_import(i));
  const std::vector<Pair> pairs = expected_pairs(imports);
  ScratchFolder folder;
  ASSERT_TRUE(folder.valid());
  const std::string out = folder.path("net.txt");
  for (int round = 0; round < kRounds; ++round) {
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kImports; ++i)
      children.push_back(test::start_child([&, i] {
        close(gate[1]);
        char byte;
        while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
        }
        return write_import_outputs(imports[i], out).empty() ? 0 : 1;
      }));
    close(gate[0]);
    close(gate[1]);  // every child reads the end of the pipe and starts
    for (pid_t child : children) ASSERT_TRUE(test::exited_with(test::wait_child(child), 0));
    ASSERT_GE(which_pair(pairs, pair_at(out)), 0) << "round " << round;
    ASSERT_EQ(folder.names(), (std::vector<std::string>{"net.txt", "net.txt.ids"}));
  }
}

// Returns true when /proc/locks shows pid waiting for a flock.
bool waits_for_flock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  const std::string marker = " " + std::to_string(pid) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find("-> FLOCK") != std::string::npos && line.find(marker) != std::string::npos)
      return true;
  return false;
}

// While another process holds the folder's lock, an import completes both
// files but renames neither; once the lock is released it replaces both.
TEST(ImportPair, RenamesWaitForTheFoldersLock) {
  if (!std::ifstream("/proc/locks")) GTEST_SKIP() << "/proc/locks cannot be read";
  ScratchFolder folder;
  ASSERT_TRUE(folder.valid());
  const std::string out = folder.path("net.txt");
  test::write_file(out, "old network");
  test::write_file(out + ".ids", "old ids");
  const int held = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const ImportedEdgeList imported = numbered_import(1);
  // The child drops its copy of the locked descriptor, which would hold the
  // lock for it.
  const pid_t child = test::start_child([&] {
    close(held);
    return write_import_outputs(imported, out).empty() ? 0 : 1;
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!waits_for_flock(child) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const bool waited = waits_for_flock(child);
  const Pair while_held = pair_at(out);
  const std::size_t names_while_held = folder.names().size();
  close(held);
  ASSERT_TRUE(test::exited_with(test::wait_child(child), 0));
  EXPECT_TRUE(waited);
  EXPECT_EQ(while_held, (Pair{"old network", "old ids"}));
  EXPECT_EQ(names_while_held, 4u);  // both old files and both complete temporary files
  EXPECT_EQ(pair_at(out), expected_pairs({imported})[0]);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"net.txt", "net.txt.ids"}));
}

}  // namespace
}  // namespace corvane
