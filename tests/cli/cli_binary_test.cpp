// The built corvane-cli program: real exit statuses and output streams.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "cli_support.h"

namespace corvane {
namespace {

using test::kData;
using test::kEndToEnd;
using test::mask_times;
using test::read_text;

struct Process {
  int status;
  std::string out;
  std::string err;
};

Process run_binary(const std::string& args) {
  // One pair of files per test: CTest may run the tests side by side.
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string out = ::testing::TempDir() + "cli_binary_" + name + ".out";
  const std::string err = ::testing::TempDir() + "cli_binary_" + name + ".err";
  const std::string command =
      std::string("'") + CORVANE_CLI + "' " + args + " > '" + out + "' 2> '" + err + "' < /dev/null";
  int raw = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(raw)) << command;
  return {WEXITSTATUS(raw), read_text(out), read_text(err)};
}

TEST(CliProgram, HelpGoesToStdoutWithStatusZero) {
  Process p = run_binary("--help");
  EXPECT_EQ(p.status, 0);
  EXPECT_NE(p.out.find("Usage: corvane-cli"), std::string::npos);
  EXPECT_EQ(p.err, "");
}

TEST(CliProgram, UsageErrorGoesToStderrWithStatusTwo) {
  Process p = run_binary("--model nope '" + kEndToEnd + "'");
  EXPECT_EQ(p.status, 2);
  EXPECT_EQ(p.out, "");
  EXPECT_NE(p.err.find("Usage: corvane-cli"), std::string::npos) << p.err;
}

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
  EXPECT_EQ(mask_times(p.out),
            "Network : " + kEndToEnd +
                "\nWeighting Model : IC, pp : 0.5\nDirected graph\nIC model\n# of seeds : 2\n"
                "threshold : 0.005\nmultiplier : 5\n" +
                test::kPhaseLog + test::kTableHeader + "0\t0\tE\n1\t4\tE\n");
}

}  // namespace
}  // namespace corvane
