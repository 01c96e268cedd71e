// corvane-mpi across hosts that talk over a real TCP network: the hosts are
// network namespaces made by tools/mpi-hosts.sh (a bridge and veth pairs, or
// vde2 switches with 1 ms of delay each way), one process of one worker on
// each, Open MPI's TCP transport between them. A table of cases runs in one
// job of corvane-mpi-harness --cases and each case's stdout (elapsed seconds
// masked), stderr, --result file and exit status are compared with
// corvane-cli's. Where the hosts cannot be made (not root, no CAP_NET_ADMIN,
// a container, no vde2) the test is skipped with the script's reason.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/mpi/mpi_test_files.h"
#include "tests/support/files.h"

namespace {

using corvane::test::masked;
using corvane::test::read_text;
using corvane::test::scratch_file;

const std::string kData = CORVANE_TEST_DATA;
const std::string kGrQc = std::string(CORVANE_SHARED_DATA) + "/ca-grqc.txt";

struct Outcome {
  int status;
  std::string out, err, result;
};

std::string scratch(const std::string& what) { return scratch_file("hosts_", what); }

// Runs command with stdout and stderr to files.
Outcome run(const std::string& command, const std::string& tag) {
  const std::string out = scratch(tag + ".out"), err = scratch(tag + ".err");
  const std::string line = command + " > '" + out + "' 2> '" + err + "' < /dev/null";
  const int raw = std::system(line.c_str());
  EXPECT_TRUE(WIFEXITED(raw)) << line;
  return {WEXITSTATUS(raw), read_text(out), read_text(err), ""};
}

// Returns the command line of the hosts script with args; a job that has not
// ended after 4 minutes is stopped (the script then removes its hosts).
std::string script(const std::string& args) {
  return std::string("timeout 240 bash '") + CORVANE_HOSTS_SCRIPT + "' " + args;
}

struct Case {
  const char* name;
  std::string network;
  const char* args;  // words split at spaces
};

// Cases of every model, the hand-made and given-probability networks, a
// faulty file, and ca-grqc (rows fetched between the hosts) when present.
std::vector<Case> cases() {
  std::vector<Case> all = {
      {"hand_IC", kData + "/end_to_end/network.txt", "-k 3 --model ic"},
      {"hand_tICN", kData + "/end_to_end/network.txt", "-k 3 --model ticn --weighting ic --pp 0.3"},
      {"given_ICN", kData + "/given_probabilities/network.txt",
       "-k 4 --model icn --weighting given --directed"},
      {"hand_LT", kData + "/end_to_end/network.txt",
       "-k 3 --model lt --weighting ic --pp 0.5 --directed"},
      {"faulty_file", kData + "/network_errors/node_outside_range/network.txt", "-k 2"},
  };
  if (std::filesystem::exists(kGrQc)) {
    all.push_back({"grqc_IC", kGrQc, "-k 10 --model ic"});
    all.push_back({"grqc_tIC", kGrQc, "-k 10 --model tic --threshold 0.002"});
  }
  return all;
}

struct Hosts {
  int count;
  const char* delay;  // "" for the bridge, else milliseconds each way
};

void PrintTo(const Hosts& hosts, std::ostream* out) {
  *out << hosts.count << " hosts" << (*hosts.delay ? std::string(", delay ") + hosts.delay : "");
}

class AcrossHosts : public ::testing::TestWithParam<Hosts> {};

TEST_P(AcrossHosts, SameBytesAsCli) {
  const Hosts hosts = GetParam();
  const std::string delay = *hosts.delay ? std::string(" --delay ") + hosts.delay : "";
  const Outcome check = run(script("check" + delay), "check");
  if (check.status == 77) GTEST_SKIP() << "no hosts can be made here: " << check.out;
  ASSERT_EQ(check.status, 0) << check.out << check.err;

  const std::vector<Case> table = cases();
  const std::string lines = scratch("cases");
  std::vector<Outcome> cli;
  {
    std::ofstream out(lines);
    for (const Case& c : table) {
      const std::string args = std::string(c.args) + " --threads 1 --result ";
      const std::string cli_result = scratch(std::string(c.name) + ".cli.result");
      const std::string mpi_result = scratch(std::string(c.name) + ".mpi.result");
      std::filesystem::remove(cli_result);
      std::filesystem::remove(mpi_result);
      cli.push_back(run(std::string("'") + CORVANE_CLI + "' '" + c.network + "' " + args + "'" +
                            cli_result + "'",
                        std::string(c.name) + ".cli"));
      cli.back().result = read_text(cli_result);
      std::istringstream words(args + mpi_result);
      out << c.network;
      for (std::string word; words >> word;) out << '\t' << word;
      out << '\n';
    }
  }
  const Outcome job = run(script("run " + std::to_string(hosts.count) + delay + " -- '" +
                                 CORVANE_MPI_HARNESS + "' '--cases=" + lines + "'"),
                          "job");
  ASSERT_EQ(job.status, 0) << job.out << job.err;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::string stem = lines + "." + std::to_string(i + 1);
    const std::string status = read_text(stem + ".status");
    const std::string name = table[i].name;
    EXPECT_EQ(status.empty() ? -1 : std::atoi(status.c_str()), cli[i].status) << name;
    EXPECT_EQ(masked(read_text(stem + ".out")), masked(cli[i].out)) << name;
    EXPECT_EQ(read_text(stem + ".err"), cli[i].err) << name;
    EXPECT_EQ(read_text(scratch(name + ".mpi.result")), cli[i].result) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, AcrossHosts,
                         ::testing::Values(Hosts{2, ""}, Hosts{4, "1"}),
                         [](const auto& info) {
                           return std::to_string(info.param.count) + "hosts" +
                                  (*info.param.delay ? "_delayed" : "");
                         });

}  // namespace
