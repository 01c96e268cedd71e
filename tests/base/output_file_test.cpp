// Output files replaced whole or not at all: where a path ends (new files,
// old files, links, devices, FIFOs, the process's own descriptors), what
// cannot be written, a full disk, signals during a write, outputs committed
// together (the import's OUT and OUT.ids), and outputs that name an input or
// another output.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/output_file.h"
#include "network/edge_list_import.h"
#include "tests/support/output_faults.h"

namespace corvane {
namespace {

using test::ScratchFolder;

// Text of n bytes, each line numbered, so that any reordering or loss shows.
std::string payload(std::size_t n) {
  std::string text;
  for (int line = 0; text.size() < n; ++line) text += "line " + std::to_string(line) + "\n";
  text.resize(n);
  return text;
}

// Writes text in pieces of varied sizes, one of them larger than the buffer,
// and one line through printf.
bool write_in_pieces(OutputFile& out, const std::string& text) {
  std::size_t at = 0;
  for (std::size_t piece : {std::size_t{1}, std::size_t{700}, std::size_t{100000}}) {
    if (at >= text.size()) break;
    piece = std::min(piece, text.size() - at);
    if (!out.write(std::string_view(text).substr(at, piece))) return false;
    at += piece;
  }
  if (at < text.size() && !out.printf("%s", text.c_str() + at)) return false;
  return true;
}

// --- Where a path ends: written whole, in place of what was there -----------

struct Ending {
  const char* name;
  // Prepares folder and returns the path to write and the file that must
  // then hold the text.
  std::pair<std::string, std::string> (*prepare)(const ScratchFolder& folder);
  mode_t mode;  // the written file's mode; 0 for the default of a new file
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class PathEnding : public ::testing::TestWithParam<Ending> {};

// The text arrives exactly, with the mode of the file it replaced (or the
// default), links stay links, and the folder holds the prepared names and the
// written file only.
TEST_P(PathEnding, IsWrittenWholeWithItsMode) {
  ScratchFolder folder;
  ASSERT_TRUE(folder.valid());
  const std::filesystem::path working_directory = std::filesystem::current_path();
  const auto [path, file] = GetParam().prepare(folder);
  std::vector<std::string> expected = folder.names();
  expected.push_back(file.substr(file.rfind('/') + 1));
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  const std::string text = payload(150000);

  OutputFile out;
  ASSERT_TRUE(out.open(path));
  EXPECT_TRUE(out.replaces());
  ASSERT_TRUE(write_in_pieces(out, text));
  ASSERT_TRUE(out.commit());
  std::filesystem::current_path(working_directory);

  EXPECT_EQ(test::read_file(file), text);
  EXPECT_EQ(test::mode_of(file), GetParam().mode ? GetParam().mode : test::default_file_mode());
  EXPECT_EQ(folder.names(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PathEnding,
    ::testing::Values(
        Ending{"new_file",
               [](const ScratchFolder& f) {
                 return std::pair{f.path("out.txt"), f.path("out.txt")};
               },
               0},
        Ending{"old_file_keeps_its_mode",
               [](const ScratchFolder& f) {
                 test::write_file(f.path("out.txt"), "old");
                 chmod(f.path("out.txt").c_str(), 0640);
                 return std::pair{f.path("out.txt"), f.path("out.txt")};
               },
               0640},
        Ending{"link_replaces_its_target",
               [](const ScratchFolder& f) {
                 test::write_file(f.path("real.txt"), "old");
                 chmod(f.path("real.txt").c_str(), 0604);
                 symlink("real.txt", f.path("out.txt").c_str());
                 return std::pair{f.path("out.txt"), f.path("real.txt")};
               },
               0604},
        Ending{"chain_of_relative_links",
               [](const ScratchFolder& f) {
                 mkdir(f.path("sub").c_str(), 0700);
                 test::write_file(f.path("real.txt"), "old");
                 chmod(f.path("real.txt").c_str(), 0600);
                 symlink("../real.txt", f.path("sub/second").c_str());
                 symlink("sub/second", f.path("out.txt").c_str());
                 return std::pair{f.path("out.txt"), f.path("real.txt")};
               },
               0600},
        Ending{"dangling_link_creates_its_target",
               [](const ScratchFolder& f) {
                 symlink("made.txt", f.path("out.txt").c_str());
                 return std::pair{f.path("out.txt"), f.path("made.txt")};
               },
               0},
        Ending{"relative_to_the_working_directory",
               [](const ScratchFolder& f) {
                 chdir(f.path().c_str());
                 return std::pair{std::string("out.txt"), f.path("out.txt")};
               },
               0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutputFile, TheReplacedFileIsANewOneAndTheOldInodeKeepsTheOldText) {
  ScratchFolder folder;
  const std::string path = folder.path("out.txt");
  test::write_file(path, "old text");
  const int reader = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  OutputFile out;
  ASSERT_TRUE(out.open(path));
  out.write("new text");
  ASSERT_TRUE(out.commit());
  char seen[16] = {};
  EXPECT_EQ(read(reader, seen, sizeof seen), 8);
  EXPECT_STREQ(seen, "old text");
  close(reader);
  EXPECT_EQ(test::read_file(path), "new text");
}

// An output dropped before its commit, by abort or by going out of scope,
// leaves the old file and no temporary file.
TEST(OutputFile, WithoutCommitTheOldFileStays) {
  ScratchFolder folder;
  const std::string path = folder.path("out.txt");
  test::write_file(path, "old");
  {
    OutputFile out;
    ASSERT_TRUE(out.open(path));
    out.write(payload(200000));
    EXPECT_EQ(folder.names().size(), 2u);
  }
  OutputFile aborted;
  ASSERT_TRUE(aborted.open(path));
  aborted.write("new");
  aborted.abort();
  EXPECT_FALSE(aborted.commit());
  EXPECT_EQ(test::read_file(path), "old");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"out.txt"});
}

// --- What the user may not write ---------------------------------------------

struct Unwritable {
  const char* name;
  std::string (*prepare)(const ScratchFolder& folder);  // the path to write, or "" to skip
};

void PrintTo(const Unwritable& u, std::ostream* os) { *os << u.name; }

class UnwritablePath : public ::testing::TestWithParam<Unwritable> {};

// open fails with "PATH cannot be written." and changes nothing: no file
// is made and an old file keeps its text.
TEST_P(UnwritablePath, CannotBeWrittenAndNothingChanges) {
  ScratchFolder folder;
  const std::string path = GetParam().prepare(folder);
  if (path.empty()) GTEST_SKIP() << "permissions do not stop writing here (running as root)";
  const std::vector<std::string> before = folder.names();
  OutputFile out;
  EXPECT_FALSE(out.open(path));
  EXPECT_FALSE(out.write("text"));
  EXPECT_FALSE(out.commit());
  EXPECT_EQ(out.failure(), path + " cannot be written.");
  EXPECT_EQ(folder.names(), before);
  std::error_code no_file;
  if (std::filesystem::is_regular_file(path, no_file)) {
    EXPECT_EQ(test::read_file(path), "old");
  }
}

// Returns path, or "" when the user may write it all the same (root).
std::string unless_writable(const std::string& path, const std::string& probe) {
  return access(probe.c_str(), W_OK) == 0 ? std::string() : path;
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnwritablePath,
    ::testing::Values(
        Unwritable{"directory",
                   [](const ScratchFolder& f) {
                     mkdir(f.path("out").c_str(), 0700);
                     return f.path("out");
                   }},
        Unwritable{"missing_folder",
                   [](const ScratchFolder& f) { return f.path("missing/out.txt"); }},
        Unwritable{"dangling_link_whose_folder_is_missing",
                   [](const ScratchFolder& f) {
                     symlink("missing/folder/out.txt", f.path("out.txt").c_str());
                     return f.path("out.txt");
                   }},
        Unwritable{"loop_of_links",
                   [](const ScratchFolder& f) {
                     symlink("b", f.path("a").c_str());
                     symlink("a", f.path("b").c_str());
                     return f.path("a");
                   }},
        Unwritable{"a_folder_name_with_a_slash",
                   [](const ScratchFolder& f) { return f.path("out/"); }},
        Unwritable{"the_folder_itself", [](const ScratchFolder& f) { return f.path("."); }},
        Unwritable{"read_only_file",
                   [](const ScratchFolder& f) {
                     test::write_file(f.path("out.txt"), "old");
                     chmod(f.path("out.txt").c_str(), 0444);
                     return unless_writable(f.path("out.txt"), f.path("out.txt"));
                   }},
        Unwritable{"read_only_folder",
                   [](const ScratchFolder& f) {
                     mkdir(f.path("locked").c_str(), 0700);
                     test::write_file(f.path("locked/out.txt"), "old");
                     chmod(f.path("locked").c_str(), 0500);
                     return unless_writable(f.path("locked/out.txt"), f.path("locked"));
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Devices, FIFOs and the process's own descriptors: written in place ------

// A FIFO is written in place and stays a FIFO; the reader gets every byte.
TEST(InPlace, AFifoIsWrittenInPlace) {
  ScratchFolder folder;
  const std::string path = folder.path("fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const std::string text = payload(300000);
  std::string received;
  std::thread reader([&] { received = test::read_file(path); });
  OutputFile out;
  ASSERT_TRUE(out.open(path));
  EXPECT_FALSE(out.replaces());
  ASSERT_TRUE(write_in_pieces(out, text));
  EXPECT_TRUE(out.commit());
  reader.join();
  EXPECT_EQ(received, text);
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(folder.names(), std::vector<std::string>{"fifo"});
}

// A FIFO whose reader has gone: the write fails, and SIGPIPE does not end
// the process.
TEST(InPlace, AFifoWithoutReaderFailsWithoutEndingTheProcess) {
  ScratchFolder folder;
  const std::string path = folder.path("fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const int status = test::in_child([&] {
    std::thread reader([&] { close(::open(path.c_str(), O_RDONLY)); });
    OutputFile out;
    const bool opened = out.open(path);
    reader.join();
    out.write(payload(300000));
    return opened && !out.commit() ? 0 : 1;
  });
  EXPECT_TRUE(test::exited_with(status, 0)) << status;
}

struct Device {
  const char* path;
  bool writes;
};

void PrintTo(const Device& d, std::ostream* os) { *os << d.path; }

class DeviceOutput : public ::testing::TestWithParam<Device> {};

TEST_P(DeviceOutput, IsWrittenInPlace) {
  OutputFile out;
  ASSERT_TRUE(out.open(GetParam().path));
  EXPECT_FALSE(out.replaces());
  out.write(payload(200000));
  EXPECT_EQ(out.commit(), GetParam().writes);
  struct stat st {};
  ASSERT_EQ(stat(GetParam().path, &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceOutput,
                         ::testing::Values(Device{"/dev/null", true}, Device{"/dev/full", false}),
                         [](const auto& info) { return std::string(info.param.path + 5); });

// /dev/stdout and /proc/self/fd/1 are written through descriptor 1 at its
// offset: after what the process wrote there before, in the same file,
// which is not replaced.
TEST(InPlace, StdoutIsTheProcessesOwnDescriptor) {
  ScratchFolder folder;
  const std::string file = folder.path("stdout.txt");
  for (const char* name : {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/1"}) {
    test::write_file(file, "");
    const ino_t inode = test::inode_of(file);
    const int status = test::in_child([&] {
      const int fd = ::open(file.c_str(), O_WRONLY);
      if (fd < 0 || dup2(fd, 1) < 0 || ::write(1, "log\n", 4) != 4) return 2;
      OutputFile out;
      return out.open(name) && !out.replaces() && out.write("result\n") && out.commit() ? 0 : 1;
    });
    EXPECT_TRUE(test::exited_with(status, 0)) << name;
    EXPECT_EQ(test::read_file(file), "log\nresult\n") << name;
    EXPECT_EQ(test::inode_of(file), inode) << name;
  }
}

// --- A full disk --------------------------------------------------------------

struct FullDisk {
  const char* name;
  std::size_t limit;  // bytes a file may hold
  std::size_t size;   // bytes written
};

void PrintTo(const FullDisk& d, std::ostream* os) { *os << d.name; }

class FullDiskOutput : public ::testing::TestWithParam<FullDisk> {};

// A file size limit (SIGXFSZ ignored) stands in for a full disk: the commit
// fails, the old file is as it was and no temporary file is left.
TEST_P(FullDiskOutput, LeavesTheOldFileAndNoTemporaryFile) {
  ScratchFolder folder;
  const std::string path = folder.path("out.txt");
  const std::string old = payload(3000);
  test::write_file(path, old);
  const int status = test::in_child([&] {
    test::limit_file_size(GetParam().limit);
    OutputFile out;
    if (!out.open(path)) return 2;
    out.write(payload(GetParam().size));
    return out.commit() ? 1 : 0;
  });
  EXPECT_TRUE(test::exited_with(status, 0)) << status;
  EXPECT_EQ(test::read_file(path), old);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"out.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, FullDiskOutput,
    ::testing::Values(FullDisk{"full_while_writing", 100000, 1000000},
                      FullDisk{"full_at_the_commit", 4000, 10000},
                      FullDisk{"full_at_the_last_byte", 10000, 10001}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Signals during a write ---------------------------------------------------

struct Signal {
  const char* name;
  int signal;
};

void PrintTo(const Signal& s, std::ostream* os) { *os << s.name; }

class SignalDuringWrite : public ::testing::TestWithParam<Signal> {};

// A child with the cleanup installed opens an output over an old file, has
// written part of it and waits; the signal ends it as the signal does, and
// neither the old file nor the folder shows a trace of the write.
TEST_P(SignalDuringWrite, EndsTheProcessAndLeavesNoTemporaryFile) {
  ScratchFolder folder;
  const std::string path = folder.path("out.txt");
  const std::string old = payload(5000);
  test::write_file(path, old);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = test::start_child([&] {
    install_output_cleanup();
    OutputFile out;
    if (!out.open(path)) return 2;
    out.write(payload(500000));
    if (::write(ready[1], "x", 1) != 1) return 3;
    for (;;) pause();
  });
  close(ready[1]);
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  EXPECT_EQ(folder.names().size(), 2u);
  kill(pid, GetParam().signal);
  EXPECT_TRUE(test::ended_by(test::wait_child(pid), GetParam().signal));
  EXPECT_EQ(test::read_file(path), old);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"out.txt"});
}

INSTANTIATE_TEST_SUITE_P(Table, SignalDuringWrite,
                         ::testing::Values(Signal{"SIGTERM", SIGTERM},
                                           Signal{"SIGINT", SIGINT},
                                           Signal{"SIGHUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file size limit with SIGXFSZ at its default ends the process in the
// middle of its write; the cleanup removes the temporary file first.
TEST(SignalDuringWrite, AFileSizeLimitEndsTheProcessWithoutATrace) {
  ScratchFolder folder;
  const std::string path = folder.path("out.txt");
  test::write_file(path, "old");
  const int status = test::in_child([&] {
    install_output_cleanup();
    test::limit_file_size(100000, false);
    OutputFile out;
    if (!out.open(path)) return 2;
    out.write(payload(1000000));
    return out.commit() ? 1 : 3;
  });
  EXPECT_TRUE(test::ended_by(status, SIGXFSZ)) << status;
  EXPECT_EQ(test::read_file(path), "old");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"out.txt"});
}

// A signal that was ignored before stays ignored (as under nohup).
TEST(SignalDuringWrite, AnIgnoredSignalStaysIgnored) {
  const int status = test::in_child([] {
    signal(SIGHUP, SIG_IGN);
    install_output_cleanup();
    raise(SIGHUP);
    return 0;
  });
  EXPECT_TRUE(test::exited_with(status, 0)) << status;
}

// --- Outputs committed together -----------------------------------------------

// The first output is complete, the second fails at its commit (/dev/full):
// the first is not renamed either.
TEST(CommitTogether, NoOutputIsRenamedBeforeAllAreComplete) {
  ScratchFolder folder;
  const std::string path = folder.path("out.txt");
  test::write_file(path, "old");
  OutputFile first, second;
  ASSERT_TRUE(first.open(path));
  ASSERT_TRUE(second.open("/dev/full"));
  first.write("new");
  second.write("new");
  OutputFile* const both[] = {&first, &second};
  EXPECT_EQ(commit_together(both), &second);
  EXPECT_EQ(test::read_file(path), "old");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"out.txt"});
}

ImportedEdgeList small_import() {
  ImportedEdgeList imported;
  imported.entries.node_count = 3;
  imported.entries.edge_count = 2;
  imported.entries.sources = {0, 1};
  imported.entries.targets = {1, 2};
  imported.original_ids = {10, 2000000000000ull, 30};
  return imported;
}

TEST(ImportOutputs, WritesTheNetworkAndItsIds) {
  ScratchFolder folder;
  const std::string out = folder.path("net.txt");
  EXPECT_EQ(write_import_outputs(small_import(), out), "");
  EXPECT_EQ(test::read_file(out), "3 2\n0 1\n1 2\n");
  EXPECT_EQ(test::read_file(out + ".ids"), "10\n2000000000000\n30\n");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"net.txt", "net.txt.ids"}));
}

struct ImportFault {
  const char* name;
  bool ids_fail;  // the id list fails, else the network file
  bool at_open;   // it fails when opened (a directory), else at the commit (full disk)
};

void PrintTo(const ImportFault& f, std::ostream* os) { *os << f.name; }

class ImportOutputFault : public ::testing::TestWithParam<ImportFault> {};

// Either file failing, when opened or at the end, leaves both old files and
// names the path that failed.
TEST_P(ImportOutputFault, LeavesBothOldFiles) {
  const ImportFault& f = GetParam();
  ScratchFolder folder;
  const std::string out = folder.path("net.txt");
  const std::string failing = f.ids_fail ? out + ".ids" : out;
  const std::string other = f.ids_fail ? out : out + ".ids";
  test::write_file(other, "old other");
  if (f.at_open)
    mkdir(failing.c_str(), 0700);
  else
    test::write_file(failing, "old failing");
  ImportedEdgeList imported = small_import();
  // A big list for the file that fails at its commit, a small one for the other.
  if (!f.at_open && f.ids_fail) imported.original_ids.resize(100000, 7);
  if (!f.at_open && !f.ids_fail) {
    imported.entries.sources.resize(100000, 0);
    imported.entries.targets.resize(100000, 1);
  }
  const std::vector<std::string> before = folder.names();
  const int status = test::in_child([&] {
    test::limit_file_size(50000);
    return write_import_outputs(imported, out) == failing ? 0 : 1;
  });
  EXPECT_TRUE(test::exited_with(status, 0)) << status;
  EXPECT_EQ(test::read_file(other), "old other");
  if (!f.at_open) {
    EXPECT_EQ(test::read_file(failing), "old failing");
  }
  EXPECT_EQ(folder.names(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ImportOutputFault,
    ::testing::Values(ImportFault{"ids_cannot_be_opened", true, true},
                      ImportFault{"network_cannot_be_opened", false, true},
                      ImportFault{"ids_fill_the_disk", true, false},
                      ImportFault{"network_fills_the_disk", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Outputs that name an input or another output -----------------------------

struct Naming {
  const char* name;
  std::string (*prepare)(const ScratchFolder& f);  // makes the files; returns the other path
  bool same;
};

void PrintTo(const Naming& n, std::ostream* os) { *os << n.name; }

class SameFile : public ::testing::TestWithParam<Naming> {};

// The first path is always f.path("a").
TEST_P(SameFile, ComparesDeviceAndInode) {
  ScratchFolder folder;
  const std::string other = GetParam().prepare(folder);
  EXPECT_EQ(same_file(folder.path("a"), other), GetParam().same);
  EXPECT_EQ(same_file(other, folder.path("a")), GetParam().same);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SameFile,
    ::testing::Values(
        Naming{"the_same_text",
               [](const ScratchFolder& f) {
                 test::write_file(f.path("a"), "x");
                 return f.path("a");
               },
               true},
        Naming{"another_spelling",
               [](const ScratchFolder& f) {
                 test::write_file(f.path("a"), "x");
                 mkdir(f.path("d").c_str(), 0700);
                 return f.path("d/../a");
               },
               true},
        Naming{"a_hard_link",
               [](const ScratchFolder& f) {
                 test::write_file(f.path("a"), "x");
                 link(f.path("a").c_str(), f.path("b").c_str());
                 return f.path("b");
               },
               true},
        Naming{"a_symbolic_link",
               [](const ScratchFolder& f) {
                 test::write_file(f.path("a"), "x");
                 symlink("a", f.path("b").c_str());
                 return f.path("b");
               },
               true},
        Naming{"a_copy",
               [](const ScratchFolder& f) {
                 test::write_file(f.path("a"), "x");
                 test::write_file(f.path("b"), "x");
                 return f.path("b");
               },
               false},
        Naming{"both_missing", [](const ScratchFolder& f) { return f.path("a"); }, false},
        Naming{"a_folder",
               [](const ScratchFolder& f) {
                 mkdir(f.path("a").c_str(), 0700);
                 return f.path("a");
               },
               false},
        Naming{"a_device", [](const ScratchFolder& f) {
                 symlink("/dev/null", f.path("a").c_str());
                 return std::string("/dev/null");
               },
               false}),
    [](const auto& info) { return std::string(info.param.name); });

struct Overlap {
  const char* name;
  // Makes the files in f and returns the command's inputs and outputs.
  std::pair<std::vector<NamedPath>, std::vector<NamedPath>> (*prepare)(const ScratchFolder& f);
  const char* line;  // with "F/" for the folder
};

void PrintTo(const Overlap& o, std::ostream* os) { *os << o.name; }

class OutputOverlap : public ::testing::TestWithParam<Overlap> {};

TEST_P(OutputOverlap, NamesTheFirstOutputThatMeetsAnotherPath) {
  ScratchFolder folder;
  const auto [inputs, outputs] = GetParam().prepare(folder);
  std::string expected = GetParam().line;
  // The folder's own name may hold "F/": search on after each replacement.
  for (std::size_t at = 0; (at = expected.find("F/", at)) != std::string::npos;) {
    expected.replace(at, 2, folder.path() + "/");
    at += folder.path().size() + 1;
  }
  EXPECT_EQ(output_overlap(inputs, outputs), expected);
}

using Paths = std::pair<std::vector<NamedPath>, std::vector<NamedPath>>;

INSTANTIATE_TEST_SUITE_P(
    Table, OutputOverlap,
    ::testing::Values(
        Overlap{"result_names_the_network",
                [](const ScratchFolder& f) {
                  test::write_file(f.path("net.txt"), "1 0\n");
                  return Paths{{{"NETWORK_FILE", f.path("net.txt")}},
                               {{"--result", f.path("net.txt")}, {"--draw", f.path("p.png")}}};
                },
                "--result F/net.txt names the same file as NETWORK_FILE F/net.txt."},
        Overlap{"draw_names_an_id_list_through_a_link",
                [](const ScratchFolder& f) {
                  test::write_file(f.path("net.txt"), "1 0\n");
                  test::write_file(f.path("net.ids"), "5\n");
                  symlink("net.ids", f.path("p.png").c_str());
                  return Paths{{{"NETWORK_FILE", f.path("net.txt")},
                                {"--original-ids", f.path("net.ids")}},
                               {{"--result", f.path("r.txt")}, {"--draw", f.path("p.png")}}};
                },
                "--draw F/p.png names the same file as --original-ids F/net.ids."},
        Overlap{"draw_names_the_result_not_yet_written",
                [](const ScratchFolder& f) {
                  mkdir(f.path("d").c_str(), 0700);
                  return Paths{{},
                               {{"--result", f.path("r.txt")}, {"--draw", f.path("d/../r.txt")}}};
                },
                "--draw F/d/../r.txt names the same file as --result F/r.txt."},
        Overlap{"import_ids_name_the_edge_list",
                [](const ScratchFolder& f) {
                  test::write_file(f.path("edges.txt"), "1 2\n");
                  symlink("edges.txt", f.path("net.txt.ids").c_str());
                  return Paths{{{"--import-edge-list IN", f.path("edges.txt")}},
                               {{"--import-edge-list OUT", f.path("net.txt")},
                                {"--import-edge-list OUT.ids", f.path("net.txt.ids")}}};
                },
                "--import-edge-list OUT.ids F/net.txt.ids names the same file as "
                "--import-edge-list IN F/edges.txt."},
        Overlap{"separate_files_and_devices",
                [](const ScratchFolder& f) {
                  test::write_file(f.path("net.txt"), "1 0\n");
                  return Paths{{{"NETWORK_FILE", f.path("net.txt")}},
                               {{"--result", "/dev/null"},
                                {"--draw", "/dev/null"},
                                {"--other", f.path("r.txt")}}};
                },
                ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
