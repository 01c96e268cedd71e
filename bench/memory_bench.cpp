// corvane-memory-bench: runs corvane-cli commands under a memory limit, each
// in a child process of its own, and prints the limit against the peak
// resident memory the child reached, as a table and as "BENCH key=value ..."
// lines.
//
// The commands are those whose memory grows fastest: every simple path
// under a limit, many workers on many nodes, a huge time limit in the
// estimate, the heavy case, the estimate, the certificate and the import,
// on the networks of the folder --data names and on networks made here.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_options.h"
#include "cli/cli_app.h"
#include "runs/run_parameters.h"
#include "base/thread_pool.h"
#include "tests/support/random_network.h"

namespace {

struct Case {
  std::string name;
  std::vector<std::string> args;  // after "corvane-cli"; {data} and {tmp} are folders
  std::string limit;              // the --memory-limit given, as text
};

// Returns the diffusion model that the arguments args run: the value of
// --model, corvane-cli's default "ic", or "none" for --import-edge-list.
std::string model_of(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--model") return args[i + 1];
  if (!args.empty() && args[0] == "--import-edge-list") return "none";
  return corvane::model_name(corvane::kDiffusionModelNames,
                             corvane::RunParameters{}.diffusion_model);
}

std::string replaced(std::string text, const std::string& data, const std::string& tmp) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"{data}", data}, {"{tmp}", tmp}})
    for (std::size_t at; (at = text.find(key)) != std::string::npos;)
      text.replace(at, key.size(), value);
  return text;
}

// Runs corvane-cli with args in a child; returns its exit status and peak KB.
std::pair<int, long> run_in_child(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::ofstream sink("/dev/null");
    std::vector<const char*> argv{"corvane-cli"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    const int status = corvane::cli_main(static_cast<int>(argv.size()), argv.data(), sink, sink,
                                         false);
    _exit(status);
  }
  int wstatus = 0;
  struct rusage usage {};
  wait4(pid, &wstatus, 0, &usage);
  return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus), usage.ru_maxrss};
}

// Returns the byte count of a limit text such as 100M or 1G.
double limit_bytes(const std::string& text) {
  const double value = std::stod(text);
  switch (text.back()) {
    case 'K': return value * 1024;
    case 'M': return value * 1024 * 1024;
    case 'G': return value * 1024 * 1024 * 1024;
    default: return value;
  }
}

std::vector<Case> cases() {
  return {
      {"every simple path, 1G", {"{data}/nethept.txt", "--threshold", "-1", "--multiplier="}, "1G"},
      {"every simple path, 1G, 1 thread",
       {"{data}/nethept.txt", "--threshold", "-1", "--multiplier=", "--threads", "1"},
       "1G"},
      {"200,000 isolated nodes, 4096 threads", {"{tmp}/isolated.txt", "--threads", "4096"}, "100M"},
      {"two nodes, t-IC, T 10^7, estimate",
       {"{tmp}/two.txt", "--model", "tic", "-T", "10000000", "--evaluate", "100"},
       "1G"},
      {"slashdot heavy",
       {"{data}/soc-slashdot0902.txt", "--directed", "--threshold", "0.001", "--multiplier=",
        "-k", "100"},
       "1G"},
      {"slashdot heavy, 200M",
       {"{data}/soc-slashdot0902.txt", "--directed", "--threshold", "0.001", "--multiplier=",
        "-k", "100"},
       "200M"},
      {"slashdot t-IC T 10",
       {"{data}/soc-slashdot0902.txt", "--directed", "--model", "tic", "-T", "10"},
       "300M"},
      {"nethept estimate, 10,000 runs", {"{data}/nethept.txt", "--evaluate", "10000"}, "50M"},
      {"nethept certificate", {"{data}/nethept.txt", "--certify"}, "200M"},
      {"import of 10^7 entries", {"--import-edge-list", "{tmp}/edges.txt", "{tmp}/out.txt"},
       "300M"},
      {"import of 10^7 entries, 600M",
       {"--import-edge-list", "{tmp}/edges.txt", "{tmp}/out.txt"},
       "600M"},
  };
}

void make_inputs(const std::string& tmp) {
  std::ofstream(tmp + "/isolated.txt") << "200000 0\n";
  std::ofstream(tmp + "/two.txt") << "2 1\n0 1\n";
  const std::string edges = tmp + "/edges.txt";
  if (!std::filesystem::exists(edges)) {
    corvane::testing::RandomNetworkShape shape;
    shape.seed = 42;
    shape.entries = 10000000;
    shape.nodes = 1000000;
    corvane::testing::write_random_network(edges, shape);
  }
}

}  // namespace

int main(int argc, char** argv) {
  corvane::prepare_command_process();
  corvane::prepare_allocator_for_workers();
  std::string data;
  CLI::App app("Runs corvane-cli commands under a memory limit and prints the limit against the "
               "peak resident memory of each.",
               "corvane-memory-bench");
  app.add_option("--data", data, "the folder that holds nethept.txt and soc-slashdot0902.txt")
      ->type_name("DIR")
      ->required();
  if (const int status = corvane::bench::parse_options(app, argc, argv); status >= 0) return status;
  const std::string tmp = (std::filesystem::temp_directory_path() / "corvane-memory-bench").string();
  std::filesystem::create_directories(tmp);
  make_inputs(tmp);
  std::printf("%-40s %8s %10s %8s %7s\n", "command", "limit", "peak MB", "peak/lim", "status");
  for (const Case& c : cases()) {
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(replaced(a, data, tmp));
    args.push_back("--memory-limit");
    args.push_back(c.limit);
    const auto [status, peak_kb] = run_in_child(args);
    const double peak_mb = peak_kb / 1024.0;
    const double ratio = peak_kb * 1024.0 / limit_bytes(c.limit);
    std::printf("%-40s %8s %10.1f %8.2f %7d\n", c.name.c_str(), c.limit.c_str(), peak_mb, ratio,
                status);
    std::printf("BENCH case=\"%s\" model=%s limit=%s peak_kb=%ld status=%d\n", c.name.c_str(),
                model_of(c.args).c_str(), c.limit.c_str(), peak_kb, status);
    std::fflush(stdout);
  }
  return 0;
}
