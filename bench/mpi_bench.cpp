// corvane-mpi-bench: runs corvane-mpi under mpirun on named network files
// and on generated networks with R processes of cores / R threads each, and
// prints per process count the phase times (the slowest process's), the
// peak resident memory of the largest process, the row-fetch rounds, the rows
// fetched and the bytes sent by all processes, as a table and as
// "BENCH key=value ..." lines. The figures come from the MPIBENCH lines that
// corvane-mpi writes to stderr with CORVANE_MPI_VOLUME set.
#include <sys/wait.h>

#include "bench/bench_options.h"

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

struct Network {
  std::string name, path;
  bool directed;
};

struct Set {
  const char* name;
  const char* args;
};

const Set kSets[] = {
    {"defaults", ""},
    {"heavy", "--model ic --weighting wc -k 100 --threshold 0.001 --multiplier="},
};

using Figures = std::map<std::string, double>;

// Returns the figures of every MPIBENCH line of text, one map per process.
std::vector<Figures> parse(const std::string& text) {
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

// Returns the generated network of about entries entries (a tenth as many
// nodes, seed 42), written once to the temporary folder and reused.
Network generated_network(long long entries) {
  const std::string path = std::filesystem::temp_directory_path() /
                           ("corvane-bench-" + std::to_string(entries) + ".txt");
  if (!std::filesystem::exists(path)) {
    corvane::testing::RandomNetworkShape shape;
    shape.seed = 42;
    shape.entries = entries;
    shape.nodes = static_cast<std::int32_t>(std::max<long long>(10, entries / 10));
    corvane::testing::write_random_network(path, shape);
  }
  return {"gen-" + std::to_string(entries), path, false};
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

  std::printf("%-18s %-9s %3s %7s %7s %7s %7s %7s %7s %7s %8s %7s %9s %9s\n", "network", "set", "R",
              "threads", "mount", "expand", "select", "result", "total", "wall", "peak MB",
              "rounds", "rows", "MB sent");
  const std::string err = std::filesystem::temp_directory_path() / "corvane-mpi-bench.err";
  for (const Network& network : networks)
    for (const std::string& set_name : sets) {
      const Set* set = &kSets[0];
      for (const Set& s : kSets)
        if (set_name == s.name) set = &s;
      for (int r : process_counts) {
        const unsigned threads = std::max(1u, cores / static_cast<unsigned>(r));
        const std::string command =
            "env OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 CORVANE_MPI_VOLUME=1 "
            "mpirun --oversubscribe --bind-to none --mca btl_vader_single_copy_mechanism none "
            "-x CORVANE_MPI_VOLUME -n " +
            std::to_string(r) + " '" + CORVANE_MPI + "' '" + network.path + "' " + set->args +
            (network.directed ? " --directed" : "") + " --threads " + std::to_string(threads) +
            " > /dev/null 2> '" + err + "'";
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::ifstream in(err);
        std::stringstream text;
        text << in.rdbuf();
        const std::vector<Figures> p = parse(text.str());
        if (status != 0 || p.size() != static_cast<std::size_t>(r)) {
          std::fprintf(stderr, "corvane-mpi-bench: %s %s R=%d failed:\n%s", network.name.c_str(),
                       set->name, r, text.str().c_str());
          continue;
        }
        const double mount = slowest(p, "mount"), expand = slowest(p, "expansion"),
                     select = slowest(p, "selection"), result = slowest(p, "result");
        const double sum = mount + expand + slowest(p, "distribution") + select + result;
        const double peak = slowest(p, "peak_kb") / 1024.0;
        const double sent = total(p, "bytes_sent") / 1048576.0;
        std::printf(
            "%-18s %-9s %3d %7u %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %8.0f %7.0f %9.0f %9.1f\n",
            network.name.c_str(), set->name, r, threads, mount, expand, select, result, sum, wall,
            peak, slowest(p, "rounds"), total(p, "rows_fetched"), sent);
        std::printf(
            "BENCH network=%s set=%s processes=%d threads=%u mount=%.4f expansion=%.4f "
            "selection=%.4f result=%.4f total=%.4f wall=%.4f peak_mb=%.1f rounds=%.0f "
            "rows_fetched=%.0f row_bytes=%.0f bytes_sent=%.0f expansion_wait=%.4f\n",
            network.name.c_str(), set->name, r, threads, mount, expand, select, result, sum, wall,
            peak, slowest(p, "rounds"), total(p, "rows_fetched"), total(p, "row_bytes"),
            total(p, "bytes_sent"), slowest(p, "expansion_wait"));
        std::fflush(stdout);
      }
    }
  return 0;
}
