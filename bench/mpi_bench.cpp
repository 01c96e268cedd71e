// corvane-mpi-bench: runs corvane-mpi under mpirun on named network files
// and on generated networks with R processes of cores / R threads each, and
// prints per process count the phase times (the slowest process's), the
// peak resident memory of the largest process, the row-fetch rounds, the rows
// fetched and the bytes sent by all processes (and, on the BENCH lines, the
// most rows one process fetched and the cap of its row cache), as a table and as
// "BENCH key=value ..." lines. The figures come from the MPIBENCH lines that
// corvane-mpi writes to stderr with CORVANE_MPI_VOLUME set. With --hosts the
// R processes run on R hosts made as network namespaces by
// tools/mpi-hosts.sh (one each, Open MPI's TCP transport; --delay adds
// milliseconds each way), else on this machine over shared memory.
#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench_options.h"
#include "bench/generated_network.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/thread_pool.h"
#include "tests/support/random_network.h"

namespace {

// A network to run on: name only labels the output rows, path goes to corvane-mpi, and directed
// adds --directed to its command line.
struct Network {
  std::string name, path;
  bool directed;
};

struct Set {
  const char* name;
  const char* model;  // the diffusion model its arguments run
  const char* args;
};

const Set kSets[] = {
    {"defaults", "ic", ""},
    {"heavy", "ic", "--model ic --weighting wc -k 100 --threshold 0.001 --multiplier="},
};

using Figures = std::map<std::string, double>;

// Returns the figures of every MPIBENCH line of text, one map per process.
std::vector<Figures> parse(const std::string& text) {
  // Lines without the MPIBENCH prefix are skipped, so other stderr output may be mixed in. A line
  // "MPIBENCH rounds=3 mount=0.5" gives {rounds: 3, mount: 0.5}; a word without = is dropped.
  std::vector<Figures> processes;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("MPIBENCH ", 0) != 0) continue;
    Figures f;
    std::istringstream words(line.substr(9));
    for (std::string word; words >> word;) {
      const std::size_t eq = word.find('=');
      if (eq != std::string::npos) f[word.substr(0, eq)] = std::atof(word.c_str() + eq + 1);
    }
    processes.push_back(f);
  }
  return processes;
}

// Takes the maximum of one figure over the processes, 0 for an empty list. at() throws when a
// process did not report the key, so every key asked for must be in each MPIBENCH line.
double slowest(const std::vector<Figures>& p, const char* key) {
  double most = 0;
  for (const Figures& f : p) most = std::max(most, f.at(key));
  return most;
}

double total(const std::vector<Figures>& p, const char* key) {
  double sum = 0;
  for (const Figures& f : p) sum += f.at(key);
  return sum;
}

// Returns the generated network of about entries entries.
Network generated_network(long long entries) {
  return {"gen-" + std::to_string(entries), corvane::bench::generated_network_file(entries), false};
}

// Returns the command line that starts corvane-mpi on r processes, on this
// machine or (hosts) on r namespace hosts with delay milliseconds each way.
std::string launch(int r, bool hosts, const std::string& delay) {
  const std::string env =
      "env OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 CORVANE_MPI_VOLUME=1 ";
  if (!hosts)
    return env +
           "mpirun --oversubscribe --bind-to none --mca btl_vader_single_copy_mechanism none "
           "-x CORVANE_MPI_VOLUME -n " +
           std::to_string(r) + " '" + CORVANE_MPI + "' ";
  return env + "bash '" + CORVANE_HOSTS_SCRIPT + "' run " + std::to_string(r) +
         (delay.empty() ? "" : " --delay " + delay) + " -- -x CORVANE_MPI_VOLUME '" + CORVANE_MPI +
         "' ";
}

// How the runs are made: the cores shared by the processes, on hosts or not,
// the delay between hosts, corvane-mpi's further arguments, and the file that
// takes its stderr.
struct How {
  unsigned cores;
  bool hosts;
  std::string delay, run_args, err;
};

// Runs corvane-mpi on network with set's arguments on r processes and prints
// the figures as a table row and a BENCH line (or a report on stderr).
void measure(const Network& network, const Set& set, int r, const How& how) {
  const unsigned threads = std::max(1u, how.cores / static_cast<unsigned>(r));
  const std::string command =
      launch(r, how.hosts, how.delay) + "'" + network.path + "' " + set.args +
      (network.directed ? " --directed" : "") + " --threads " + std::to_string(threads) +
      " " + how.run_args + " > /dev/null 2> '" + how.err + "'";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::ifstream in(how.err);
  std::stringstream text;
  text << in.rdbuf();
  const std::vector<Figures> p = parse(text.str());
  if (status != 0 || p.size() != static_cast<std::size_t>(r)) {
    std::fprintf(stderr, "corvane-mpi-bench: %s %s R=%d failed:\n%s", network.name.c_str(),
                 set.name, r, text.str().c_str());
    return;
  }
  const double mount = slowest(p, "mount"), expand = slowest(p, "expansion"),
               select = slowest(p, "selection"), result = slowest(p, "result");
  const double sum = mount + expand + slowest(p, "distribution") + select + result;
  const double peak = slowest(p, "peak_kb") / 1024.0;
  const double sent = total(p, "bytes_sent") / 1048576.0;
  std::printf(
      "%-18s %-9s %3d %7u %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %8.0f %7.0f %9.0f %9.1f %7.0f "
      "%8.0f\n",
      network.name.c_str(), set.name, r, threads, mount, expand, select, result, sum, wall,
      peak, slowest(p, "rounds"), total(p, "rows_fetched"), sent, slowest(p, "gain_gathers"),
      slowest(p, "messages"));
  std::printf(
      "BENCH network=%s set=%s model=%s processes=%d threads=%u mount=%.4f expansion=%.4f "
      "selection=%.4f result=%.4f total=%.4f wall=%.4f peak_mb=%.1f rounds=%.0f "
      "rows_fetched=%.0f rows_most=%.0f row_bytes=%.0f cache_cap=%.0f bytes_sent=%.0f "
      "expansion_wait=%.4f fetching=%.4f gain_gathers=%.0f messages=%.0f collectives=%.0f "
      "hosts=%d delay_ms=%s nodes=%.0f arcs=%.0f\n",
      network.name.c_str(), set.name, set.model, r, threads, mount, expand, select, result, sum, wall,
      peak, slowest(p, "rounds"), total(p, "rows_fetched"), slowest(p, "rows_fetched"),
      total(p, "row_bytes"), slowest(p, "cache_cap"), total(p, "bytes_sent"),
      slowest(p, "expansion_wait"), slowest(p, "fetching"),
      slowest(p, "gain_gathers"), slowest(p, "messages"),
      slowest(p, "messages") / std::max(1, r - 1), how.hosts ? r : 1,
      how.delay.empty() ? "0" : how.delay.c_str(), total(p, "nodes"), total(p, "arcs"));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  namespace bench = corvane::bench;
  std::vector<bench::NamedNetwork> named;
  std::vector<double> generated;
  std::vector<std::string> sets;
  std::vector<int> process_counts;
  unsigned cores = corvane::ThreadPool::hardware_threads();
  CLI::App app("runs corvane-mpi under mpirun on network files and generated networks",
               "corvane-mpi-bench");
  bench::add_network_option(app, named);
  app.add_option("--generated", generated,
                 "a generated network of about ENTRIES entries; repeat for several")
      ->type_name("ENTRIES")
      ->check(CLI::PositiveNumber);
  std::vector<std::string> set_names;
  for (const Set& s : kSets) set_names.push_back(s.name);
  app.add_option("--set", sets, "the run options: defaults or heavy; repeat for several")
      ->check(CLI::IsMember(set_names));
  app.add_option("--processes", process_counts, "process counts R (default 1, 2, 4)")
      ->check(CLI::Range(1, 1024));
  app.add_option("--cores", cores, "cores shared by the processes (default: all)")
      ->check(CLI::Range(1u, 1u << 20));
  bool hosts = false;
  std::string delay, run_args;
  app.add_flag("--hosts", hosts,
               "run the R processes on R hosts (1 to 4) made as network namespaces by "
               "tools/mpi-hosts.sh, over TCP (needs root)");
  app.add_option("--delay", delay, "with --hosts, milliseconds of delay each way between hosts")
      ->type_name("MS")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--run-args", run_args,
                 "more arguments of corvane-mpi, such as \"--memory-limit 5G\"")
      ->type_name("ARGS");
  if (const int status = bench::parse_options(app, argc, argv); status >= 0) return status;

  std::vector<Network> networks;
  for (const bench::NamedNetwork& n : named) networks.push_back({n.name, n.path, !n.undirected});
  for (double entries : generated) networks.push_back(generated_network(static_cast<long long>(entries)));
  if (networks.empty()) {
    std::fputs("corvane-mpi-bench: name a network with --network or --generated\n", stderr);
    bench::print_usage(app);
    return 2;
  }
  if (sets.empty()) sets.push_back("defaults");
  if (process_counts.empty()) process_counts = {1, 2, 4};

  std::printf("%-18s %-9s %3s %7s %7s %7s %7s %7s %7s %7s %8s %7s %9s %9s %7s %8s\n", "network",
              "set", "R", "threads", "mount", "expand", "select", "result", "total", "wall",
              "peak MB", "rounds", "rows", "MB sent", "gathers", "messages");
  const How how{cores, hosts, delay, run_args,
                std::filesystem::temp_directory_path() /
                    ("corvane-mpi-bench-" + std::to_string(getpid()) + ".err")};
  for (const Network& network : networks)
    for (const std::string& set_name : sets) {
      const Set* set = &kSets[0];
      for (const Set& s : kSets)
        if (set_name == s.name) set = &s;
      for (int r : process_counts) measure(network, *set, r, how);
    }
  std::filesystem::remove(how.err);
  return 0;
}
