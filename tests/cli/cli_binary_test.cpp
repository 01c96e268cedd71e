// The built corvane-cli program: real exit statuses and output streams.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include "base/exit_status.h"
#include "cli_support.h"

namespace corvane {
namespace {

using test::kData;
using test::kEndToEnd;
using test::mask_times;
using test::read_text;

// Holds what one finished run left behind. The status is the decoded exit code, not the raw wait
// status, and the texts are the whole streams, already copied out of their files, so a later run
// may overwrite those files.
struct Process {
  int status;
  std::string out;
  std::string err;
};

// The command goes through the shell, so args is shell text: callers put single quotes around
// paths themselves. The default input gives end of file at once, so a program that reads its
// standard input cannot wait for a terminal. It must be called from a running test, because the
// file names come from that test's name.
Process run_binary(const std::string& args, const std::string& in = "/dev/null") {
  // One pair of files per test: CTest may run the tests side by side.
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // A parameterized test is named like DashReadsTheInputAsItsFileWould/network. Left in place, the
  // slash would make the first part a folder that does not exist, and the redirection would fail.
  std::replace(name.begin(), name.end(), '/', '_');
  const std::string out = ::testing::TempDir() + "cli_binary_" + name + ".out";
  const std::string err = ::testing::TempDir() + "cli_binary_" + name + ".err";
  const std::string command = std::string("'") + CORVANE_CLI + "' " + args + " > '" + out +
                              "' 2> '" + err + "' < '" + in + "'";
  // The result is a wait status, so an exit code of 2 does not arrive as the number 2. It has to
  // pass through WIFEXITED and WEXITSTATUS first.
  int raw = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(raw)) << command;
  return {WEXITSTATUS(raw), read_text(out), read_text(err)};
}

TEST(CliProgram, HelpGoesToStdoutWithStatusZero) {
  Process p = run_binary("--help");
  EXPECT_EQ(p.status, 0);
  EXPECT_NE(p.out.find("Usage: corvane-cli"), std::string::npos);
  // Values are named by what they are.
  for (const char* named : {"\n  -k NUMBER=50 ", "\n  --result FILE ", "\n  NETWORK_FILE FILE "})
    EXPECT_NE(p.out.find(named), std::string::npos) << named << "\n" << p.out;
  // No option may fall back to a generic placeholder in place of a name such as NUMBER or FILE.
  EXPECT_EQ(p.out.find(" TEXT"), std::string::npos) << p.out;
  EXPECT_EQ(p.err, "");
}

// The manual page, where help2man made one, has the sections beyond --help.
TEST(CliProgram, ManualPageHasExitStatusFilesAndExamples) {
  // The stream only probes whether the page exists. Where it was not built the test is skipped,
  // not failed, since the page depends on a tool outside the program.
  std::ifstream in(CORVANE_CLI_MANUAL);
  if (!in) GTEST_SKIP() << "no manual page (help2man not installed)";
  const std::string page = read_text(CORVANE_CLI_MANUAL);
  // The newlines on both sides pin each heading to a whole line of the page's roff source, so the
  // same words in running text do not count.
  for (const char* section : {"\n.SH \"EXIT STATUS\"\n", "\n.SH FILES\n", "\n.SH EXAMPLES\n"})
    EXPECT_NE(page.find(section), std::string::npos) << section;
  // Each exit status needs a bold entry on a line of its own. The closing newline keeps a status
  // from matching the first digit of a longer number.
  for (int status : {exit_ok, exit_usage, exit_network_error, exit_memory_limit,
                     exit_output_error, exit_list_error})
    EXPECT_NE(page.find("\n.B " + std::to_string(status) + "\n"), std::string::npos) << status;
}

TEST(CliProgram, UsageErrorGoesToStderrWithStatusTwo) {
  Process p = run_binary("--model nope '" + kEndToEnd + "'");
  EXPECT_EQ(p.status, 2);
  EXPECT_EQ(p.out, "");
  EXPECT_EQ(p.err, "corvane-cli: --model: nope not in {ic,tic,icn,ticn,lt}\n" + test::kHelpPointer);
}

// A rejected value among the run's inputs is reported on stdout, unlike a malformed option, though
// both end with 2. Both complaints come from one run, so the check of the network must not stop
// the check of k.
TEST(CliProgram, InputErrorGoesToStdoutWithStatusTwo) {
  Process p = run_binary("'' -k 7.5");
  EXPECT_EQ(p.status, 2);
  EXPECT_EQ(p.out, "Input Error!\ncheck Network again.\ncheck k again.\n");
  EXPECT_EQ(p.err, "");
}

TEST(CliProgram, NetworkErrorExitsWithThree) {
  const std::string path = kData + "/network_errors/short_file/network.txt";
  Process p = run_binary("'" + path + "' --model ticn");
  EXPECT_EQ(p.status, 3);
  EXPECT_EQ(p.err, "Network Error!\n" + path + ": the header announces 40 edges, the file holds 12.\n");
  // The expected tail is 32 characters long, counting both newlines. An output shorter than that
  // makes the subtraction wrap, and substr then throws, which also fails the test.
  EXPECT_EQ(p.out.substr(p.out.size() - 32), "\nMounting graph data on memory.\n");
}

TEST(CliProgram, UnwritableResultExitsWithFive) {
  Process p = run_binary("'" + kEndToEnd + "' --result '" + kData + "/no_such_dir/r.txt'");
  EXPECT_EQ(p.status, 5);
  EXPECT_NE(p.err.find("no_such_dir/r.txt"), std::string::npos) << p.err;
}

TEST(CliProgram, CompletedRunExitsWithZeroAndPrintsTheResultsText) {
  Process p = run_binary("'" + kEndToEnd + "' --weighting=ic --pp=0.5 --directed -k 2");
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.err, "");  // stderr is no terminal here: no progress
  // The measured times differ from run to run, so they are masked and the table's last column is
  // compared as E. Everything else must match to the byte, with nodes 0 and 4 chosen in that
  // order.
  EXPECT_EQ(mask_times(p.out),
            "Network : " + kEndToEnd +
                "\nWeighting Model : IC, pp : 0.5\nDirected graph\nIC model\n# of seeds : 2\n"
                "threshold : 0.005\nmultiplier : 5\n" +
                test::kPhaseLog + test::kTableHeader + "0\t0\tE\n1\t4\tE\n");
}

// --- standard input ----------------------------------------------------------------

struct DashCase {
  // Becomes the suffix of the test's name, where GoogleTest accepts letters, digits and
  // underscores, and through run_binary a part of the capture files' names.
  const char* name;
  const char* args;  // {in} is "-" or the file, {dir} a scratch folder
  const char* file;  // the file that "-" stands for, under {dir}
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DashCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const DashCase& c, std::ostream* os) { *os << c.name; }

class CliStandardInput : public ::testing::TestWithParam<DashCase> {};

// "-" with standard input from a file prints what the file's name prints,
// the input named /dev/stdin aside.
TEST_P(CliStandardInput, DashReadsTheInputAsItsFileWould) {
  const std::string dir = ::testing::TempDir();
  // Each stream is a temporary that closes at the end of its statement, so the content is on disk
  // before the program starts. The ids 10 to 14 stand for nodes 0 to 4, so this list names nodes 0
  // and 4.
  std::ofstream(dir + "dash_seeds.txt") << "10 14\n";
  std::ofstream(dir + "dash.ids") << "10\n11\n12\n13\n14\n";
  std::ofstream(dir + "dash_network.txt") << read_text(kEndToEnd);
  // Turns the template into shell arguments for one way of naming the input. With "-", the text
  // "{in} --directed -k 2" becomes "- --directed -k 2". The search restarts at the beginning after
  // each replacement, so a value must not contain its own key.
  const auto args_with = [&](const std::string& in) {
    std::string args = GetParam().args;
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"{in}", in}, {"{dir}", dir}})
      for (std::size_t at; (at = args.find(key)) != std::string::npos;)
        args.replace(at, key.size(), value);
    return args;
  };
  const std::string file = dir + GetParam().file;
  const Process named = run_binary(args_with("'" + file + "'"));
  // This run reuses the capture files of the one before, which is fine because that one's texts
  // are already held as strings.
  const Process dash = run_binary(args_with("-"), file);
  // The run by name supplies the expected text, so without its success the comparisons below would
  // mean nothing.
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(dash.status, 0) << dash.err;
  std::string expected = mask_times(named.out);
  for (std::size_t at; (at = expected.find(file)) != std::string::npos;)
    expected.replace(at, file.size(), "/dev/stdin");
  EXPECT_EQ(mask_times(dash.out), expected);
  EXPECT_EQ(dash.err, named.err);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliStandardInput,
    ::testing::Values(
        DashCase{"network", "{in} --directed -k 2 --evaluate 50", "dash_network.txt"},
        DashCase{"seed_list",
                 "{dir}dash_network.txt --evaluate-seeds {in} --original-ids {dir}dash.ids "
                 "--evaluate 50",
                 "dash_seeds.txt"},
        DashCase{"original_ids", "{dir}dash_network.txt -k 2 --original-ids {in}", "dash.ids"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- a network that can be read only once -----------------------------------------

struct PipedCase {
  const char* name;
  const char* options;  // {dir} stands for a scratch folder
};

void PrintTo(const PipedCase& c, std::ostream* os) { *os << c.name; }

class CliPipedNetwork : public ::testing::TestWithParam<PipedCase> {};

// A network from a pipe, as `<(cat FILE)` or `/dev/stdin`, serves the whole
// command from its one reading: the seed table, the estimate, the seed list,
// the original ids and the result file are those of the file itself.
TEST_P(CliPipedNetwork, ServesTheWholeCommandFromOneReading) {
  // Scratch names are appended directly, so the code counts on the folder's path ending in a
  // separator.
  const std::string dir = ::testing::TempDir();
  std::ofstream(dir + "piped_seeds.txt") << "10 14\n";
  std::ofstream(dir + "piped.ids") << "10\n11\n12\n13\n14\n";
  std::string options = std::string(" --weighting ic --pp 0.5 --directed -k 2 ") + GetParam().options;
  for (std::size_t at; (at = options.find("{dir}")) != std::string::npos;)
    options.replace(at, 5, dir);
  const std::string cli = std::string("'") + CORVANE_CLI + "'";
  const std::string file = "'" + kEndToEnd + "'";
  // A seed list writes no result file.
  const bool seed_list = options.find("--evaluate-seeds") != std::string::npos;
  // Runs one command line through bash and returns its text without the first line, paired with
  // the result file's content. Standard error is merged into the text, so a message printed for
  // only one way of reading would also break the equality.
  const auto outcome = [&](const std::string& how, const std::string& command) {
    const std::string out = dir + "piped_" + how + ".out";
    const std::string result = dir + "piped_" + how + ".result";
    const std::string line =
        command + (seed_list ? "" : " --result '" + result + "'") + " > '" + out + "' 2>&1";
    // Bash is named because plain sh need not know process substitution, <(...). The line sits in
    // double quotes, which lets the single quotes around the paths reach bash. For a pipeline the
    // status is that of its last command, which is the program and not cat.
    const int raw = std::system(("bash -c \"" + line + "\"").c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << line << "\n" << read_text(out);
    // The echo names the network as given; the rest must match.
    std::string text = mask_times(read_text(out));
    // Erases up to the first newline but keeps the newline itself. A text without one is erased
    // entirely, as the position is then npos.
    text.erase(0, text.find('\n'));
    return std::pair(text, seed_list ? std::string() : read_text(result));
  };
  const auto from_file = outcome("file", cli + " " + file + options);
  // The program sees a path to a pipe here, so a second opening or a rewind would not give the
  // data again.
  const auto from_fd = outcome("fd", cli + " <(cat " + file + ")" + options);
  const auto from_stdin = outcome("stdin", "cat " + file + " | " + cli + " /dev/stdin" + options);
  const auto from_dash = outcome("dash", "cat " + file + " | " + cli + " -" + options);
  EXPECT_EQ(from_fd, from_file);
  EXPECT_EQ(from_stdin, from_file);
  EXPECT_EQ(from_dash, from_file);
  // Four runs that all lacked the estimate would still be equal, so its presence is checked once.
  EXPECT_NE(from_file.first.find("Expected spread"), std::string::npos) << from_file.first;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliPipedNetwork,
    ::testing::Values(PipedCase{"evaluate", "--evaluate 100"},
                      PipedCase{"evaluate_tic", "--model tic -T 2 --evaluate 100"},
                      PipedCase{"original_ids", "--original-ids {dir}piped.ids --evaluate 100"},
                      PipedCase{"seed_list",
                                "--original-ids {dir}piped.ids --evaluate-seeds "
                                "{dir}piped_seeds.txt --evaluate 100"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- a standard output that cannot take what is written -------------------------------

enum class Stdout { full_device, closed, closed_pipe };

// Runs the program with args and the given stdout (stderr to a file); returns
// the exit status and stderr.
Process run_with_stdout(Stdout kind, const std::string& args) {
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // The process id keeps test programs running side by side apart. Tests within one process share
  // the file, which is truncated at each run.
  const std::string err = ::testing::TempDir() + "cli_stdout_" + std::to_string(getpid()) + ".err";
  // The value -1 marks a pipe that was not made, and the parent looks at it before closing.
  int pipe_fds[2] = {-1, -1};
  if (kind == Stdout::closed_pipe) {
    EXPECT_EQ(pipe(pipe_fds), 0);
    close(pipe_fds[0]);  // no reader: every write gives EPIPE
  }
  const pid_t pid = fork();
  if (pid == 0) {
    if (kind == Stdout::full_device) {
      // Linux offers this device for the purpose: it opens normally and each write fails with "no
      // space left".
      int fd = open("/dev/full", O_WRONLY);
      dup2(fd, 1);
      close(fd);
    } else if (kind == Stdout::closed) {
      close(1);
    } else {
      dup2(pipe_fds[1], 1);
      close(pipe_fds[1]);
    }
    // When stdout was closed above and stdin is open, 1 is the lowest free descriptor, so this
    // open returns 1. The dup2 copies it to 2 and the close then leaves 1 closed again, as the
    // case needs. Without that close the program would write its output into the error file.
    int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    close(fd);
    signal(SIGPIPE, SIG_DFL);  // as a shell would start it
    // The exec makes the program take the shell's place, so waitpid sees the program's own end. A
    // death by SIGPIPE then shows as a signal, not as an ordinary exit code from the shell.
    const std::string command = std::string("exec '") + CORVANE_CLI + "' " + args;
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails. Leaving by _exit keeps the child from running the exit handlers
    // and flushing the buffers it copied from the test process.
    _exit(127);
  }
  if (pipe_fds[1] >= 0) close(pipe_fds[1]);
  int raw = 0;
  waitpid(pid, &raw, 0);
  EXPECT_TRUE(WIFEXITED(raw)) << args << " ended by signal " << WTERMSIG(raw);
  return {WEXITSTATUS(raw), "", read_text(err)};
}

struct StdoutCase {
  const char* name;
  Stdout kind;
  const char* command;  // {net} stands for the network, {dir} for a scratch folder
};

void PrintTo(const StdoutCase& c, std::ostream* os) { *os << c.name; }

class CliStdout : public ::testing::TestWithParam<StdoutCase> {};

TEST_P(CliStdout, ThatCannotBeWrittenFailsWithFive) {
  const StdoutCase& c = GetParam();
  const std::string dir = ::testing::TempDir();
  const std::string seeds = dir + "cli_stdout_seeds.txt";
  std::ofstream(seeds) << "0 4\n";
  std::string command = c.command;
  // The values carry their own quotes, so {dir}cli_stdout_import.txt becomes a quoted folder
  // followed by a bare name, which the shell joins into one word.
  for (auto [key, value] : {std::pair<std::string, std::string>{"{net}", "'" + kEndToEnd + "'"},
                            {"{seeds}", "'" + seeds + "'"},
                            {"{dir}", "'" + dir + "'"}})
    for (std::size_t at; (at = command.find(key)) != std::string::npos;)
      command.replace(at, key.size(), value);
  Process p = run_with_stdout(c.kind, command);
  EXPECT_EQ(p.status, 5) << command;
  EXPECT_EQ(p.err, "corvane-cli: the standard output cannot be written.\n");
}

// Crosses the five commands with the three kinds of stdout into 15 cases, named like help_closed.
std::vector<StdoutCase> stdout_cases() {
  const std::pair<const char*, const char*> commands[] = {
      {"run", "{net} -k 2"},
      {"evaluate", "{net} -k 2 --evaluate 10"},
      {"seed_list", "{net} --evaluate-seeds {seeds} --evaluate 10"},
      {"import", "--import-edge-list {net} {dir}cli_stdout_import.txt"},
      {"help", "--help"},
  };
  const std::pair<const char*, Stdout> kinds[] = {
      {"full_device", Stdout::full_device},
      {"closed", Stdout::closed},
      {"closed_pipe", Stdout::closed_pipe}};
  // The cases keep bare pointers into these strings, so the strings must outlive this function.
  static std::vector<std::string> names;
  std::vector<StdoutCase> cases;
  // Room for all names is taken first, because a reallocation would move the strings. The
  // characters of a short name lie inside the string object itself, so pointers already handed out
  // would dangle.
  names.reserve(std::size(commands) * std::size(kinds));
  for (auto [command_name, command] : commands)
    for (auto [kind_name, kind] : kinds) {
      names.push_back(std::string(command_name) + "_" + kind_name);
      cases.push_back({names.back().c_str(), kind, command});
    }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, CliStdout, ::testing::ValuesIn(stdout_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

#if !defined(__SANITIZE_ADDRESS__)
// Under a limit of the address space (the sanitizers need more than any of
// these) a command ends with its result or with "Memory Error!" and status 4,
// never killed by an uncaught failure.
class CliAddressSpace : public ::testing::TestWithParam<const char*> {};

TEST_P(CliAddressSpace, EndsWithTheResultOrAMemoryError) {
  const std::string sample = std::string(CORVANE_TEST_DATA) + "/../../data/sample.txt";
  const std::string out =
      ::testing::TempDir() + "cli_address_space_" + std::to_string(getpid()) + "_import.txt";
  std::string command = GetParam();
  for (std::size_t at; (at = command.find("{net}")) != std::string::npos;)
    command.replace(at, 5, "'" + sample + "'");
  for (std::size_t at; (at = command.find("{out}")) != std::string::npos;)
    command.replace(at, 5, "'" + out + "'");
  for (int megabytes : {80, 160, 320, 640}) {
    const std::string err =
        ::testing::TempDir() + "cli_address_space_" + std::to_string(getpid()) + ".err";
    // The shell counts this limit in units of 1024 bytes, so 80 MB is given as 81920. The exec
    // keeps the limit and leaves the program in the shell's place.
    const std::string line = "ulimit -v " + std::to_string(megabytes * 1024) + "; exec '" +
                             CORVANE_CLI + "' " + command + " > /dev/null 2> '" + err + "'";
    const int raw = std::system(("sh -c \"" + line + "\"").c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << megabytes << " MB: " << command;
    const int status = WEXITSTATUS(raw);
    EXPECT_TRUE(status == 0 || status == 4) << megabytes << " MB: status " << status << "\n"
                                            << read_text(err);
    if (status == 4) {
      // After the lines of the certificate's rounds that ended.
      std::string report = read_text(err);
      while (report.rfind("Certify round ", 0) == 0) report.erase(0, report.find('\n') + 1);
      // Searching backwards from position 0 can match only at the start, so this asks whether the
      // report begins with the message.
      EXPECT_EQ(report.rfind("Memory Error!\n", 0), 0u) << read_text(err);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CliAddressSpace,
    ::testing::Values("{net} --threshold -1 --multiplier= -k 5",
                      "{net} --model tic -T 3 -k 5 --evaluate 200",
                      "{net} -k 5 --certify",
                      "--import-edge-list {net} {out}"));
#endif

}  // namespace
}  // namespace corvane
