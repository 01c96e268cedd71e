// corvane-bench: runs the whole pipeline on named network files and on
// generated networks, for chosen parameter sets, and prints per-phase wall
// times, the number of paths, peak memory and the thread count, as a table
// and as machine-readable "BENCH key=value ..." lines.
//
// Every case runs in a child process of its own, so that its peak resident
// memory is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/thread_pool.h"
#include "bench/bench_options.h"
#include "bench/generated_network.h"
#include "runs/run_driver.h"
#include "runs/run_parameters.h"
#include "tests/reference/reference_run.h"
#include "tests/support/random_network.h"

namespace {

using namespace corvane;
using bench::NamedNetwork;

// The tables below fill this struct by position, so the order of its fields is part of their
// meaning: swapping diffusion and weighting, both int, would still compile and run other models.
struct ParameterSet {
  const char* name;
  int diffusion;  // DiffusionModel
  int weighting;  // WeightingModel
  float pp;
  int k;
  float threshold;
  float multiplier;
  int T;
  float alpha;
  float quality_factor;
};

const ParameterSet parameter_sets[] = {
    {"defaults", 1, 2, 0.01f, 50, 0.005f, 5.0f, 5, 1.0f, 1.0f},
    {"heavy", 1, 2, 0.01f, 100, 0.001f, 0.0f, 5, 1.0f, 1.0f},
    {"ic-pp05", 1, 1, 0.05f, 50, 0.005f, 5.0f, 5, 1.0f, 1.0f},
    {"tic", 2, 2, 0.01f, 50, 0.005f, 5.0f, 5, 1.0f, 1.0f},
    {"tic-T10", 2, 2, 0.01f, 50, 0.005f, 5.0f, 10, 1.0f, 1.0f},
    {"icn", 3, 2, 0.01f, 50, 0.005f, 5.0f, 5, 1.0f, 0.9f},
    {"ticn", 4, 2, 0.01f, 50, 0.005f, 5.0f, 5, 1.0f, 0.9f},
    {"lt", 5, 2, 0.01f, 50, 0.005f, 5.0f, 5, 1.0f, 1.0f},
    {"lt-0.0001", 5, 2, 0.01f, 50, 0.0001f, 5.0f, 5, 1.0f, 1.0f},
};

// The quality frontier: the defaults (WC, k 50, multiplier 5) at falling
// thresholds on two named networks, each threshold a case of its own, named
// frontier-THRESHOLD; other networks have no frontier cases.
const ParameterSet frontier_set = {"frontier", 1, 2, 0.01f, 50, 0.005f, 5.0f, 5, 1.0f, 1.0f};
// label is the threshold as it appears in the row name, kept as text beside the float so that
// 0.00005 prints as written and not as a formatted float.
struct FrontierThreshold {
  const char* network;
  const char* label;
  float threshold;
};
const FrontierThreshold frontier_thresholds[] = {
    {"nethept", "0.001", 0.001f},          {"nethept", "0.0005", 0.0005f},
    {"nethept", "0.0001", 0.0001f},        {"nethept", "0.00005", 0.00005f},
    {"soc-slashdot0902", "0.001", 0.001f}, {"soc-slashdot0902", "0.0005", 0.0005f},
    {"soc-slashdot0902", "0.0002", 0.0002f},
};

// Returns the cases of the chosen sets on the network: (row name, parameters).
std::vector<std::pair<std::string, ParameterSet>> cases_for(const std::string& network,
                                                            const std::vector<std::string>& sets) {
  // No --set at all chooses everything. Otherwise a name must match exactly, and naming a set
  // twice still gives its cases once, since the loops below run over the tables and not over sets.
  auto chosen = [&](const char* name) {
    return sets.empty() || std::find(sets.begin(), sets.end(), name) != sets.end();
  };
  std::vector<std::pair<std::string, ParameterSet>> cases;
  for (const ParameterSet& p : parameter_sets)
    if (chosen(p.name)) cases.emplace_back(p.name, p);
  // The choice is made by the plain name frontier, not by the names of its cases. For nethept it
  // adds four cases, frontier-0.001 down to frontier-0.00005, for soc-slashdot0902 three, and for
  // a network named gen-1000000 none. The threshold in frontier_set is replaced in each copy.
  if (chosen(frontier_set.name))
    for (const FrontierThreshold& f : frontier_thresholds)
      if (network == f.network) {
        ParameterSet p = frontier_set;
        p.threshold = f.threshold;
        cases.emplace_back(std::string(p.name) + "-" + f.label, p);
      }
  return cases;
}

// What a child sends back to its parent, copied as raw bytes through a pipe. A member that owns
// memory would arrive as a pointer into the child's address space, so new members should be plain
// values.
struct Figures {
  RunRecord record;
  double total = 0;
  long peak_kb = 0;
  int status = 0;
};

// Returns the run of parameter set p on net.
RunParameters settings_of(const NamedNetwork& net, const ParameterSet& p) {
  RunParameters settings;
  settings.network = NetworkSource::file(net.path);
  settings.weighting_model = p.weighting;
  settings.pp = p.pp;
  settings.undirected = net.undirected;
  settings.diffusion_model = p.diffusion;
  settings.k = p.k;
  settings.threshold = p.threshold;
  settings.multiplier = p.multiplier;
  settings.T = p.T;
  settings.alpha = p.alpha;
  settings.quality_factor = p.quality_factor;
  return settings;
}

// Runs one case in this process and writes its record to fd.
void run_case(const NamedNetwork& net, const ParameterSet& p, unsigned threads, bool literal, int fd) {
  Figures f;
  const RunParameters settings = settings_of(net, p);
  auto start = std::chrono::steady_clock::now();
  // The literal reference fills in only the path count and the thread count; the phase times keep
  // the defaults of the record, and only the total is measured for it.
  if (literal) {
    f.record.paths_created = reference::run(settings).paths;
    f.record.threads = 1;
  } else {
    // The pool lives inside this block, so the total taken after it includes starting and ending
    // the pool as well as the run itself. Creating it here, after the fork, also matters because
    // threads of a parent do not exist in a forked child.
    ThreadPool pool(threads);
    SilentProgress progress;
    RunOptions options;
    options.pool = &pool;
    RunOutcome outcome = run(settings, progress, options);
    if (outcome.failure) std::fprintf(stderr, "%s", failure_report(*outcome.failure).c_str());
    f.record = outcome.record;
    // A run that did not complete counts as failed even when it carries no failure to report; its
    // record is sent all the same.
    f.status = outcome.completed() ? 0 : 1;
  }
  f.total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ssize_t ignored = write(fd, &f, sizeof f);
  (void)ignored;
}

// Forks, lets the child run the case and send its Figures, then completes them with the peak
// memory that only the parent can learn, once the child has ended.
Figures run_in_child(const NamedNetwork& net, const ParameterSet& p, unsigned threads, bool literal) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    run_case(net, p, threads, literal, fds[1]);
    // _exit skips the flushing of stdio buffers. The table header may still be buffered at the
    // first fork, and a normal exit would print it a second time from the child.
    _exit(0);
  }
  // The parent must drop its own write end, or the read below would never see the end of the pipe
  // if the child died before writing.
  close(fds[1]);
  Figures f;
  // Stands when the child sends nothing, so that its row reads FAILED.
  f.status = 1;
  if (read(fds[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f.status = 1;
  close(fds[0]);
  int wstatus = 0;
  struct rusage usage {};
  // Waiting comes after the read, so a child can never be stuck writing to a pipe that nobody
  // empties. wait4 gives the usage of this one child, where getrusage would give the maximum over
  // all children waited for.
  wait4(pid, &wstatus, 0, &usage);
  // Set after the read, which overwrites the whole struct with the child's copy, where peak_kb is
  // still 0. Linux gives ru_maxrss in kilobytes, and the table divides it by 1024.
  f.peak_kb = usage.ru_maxrss;
  return f;
}

// Prints one run of the case name of net as a table row and a BENCH line.
void print_run(const NamedNetwork& net, const std::string& name, const ParameterSet& p,
               const Figures& f, bool lit) {
  const RunRecord& r = f.record;
  std::printf("%-18s %-16s %7u %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %8s %12lld"
              " %9.1f\n",
              net.name.c_str(), name.c_str(), lit ? 1u : r.threads, r.mount, r.expansion,
              r.distribution, r.selection, r.result, r.cleanup, f.total,
              lit ? "literal" : (f.status ? "FAILED" : ""),
              static_cast<long long>(r.paths_created), f.peak_kb / 1024.0);
  std::printf(
      "BENCH network=%s set=%s model=%s weighting=%s impl=%s threads=%u mount=%.4f "
      "expansion=%.4f distribution=%.4f selection=%.4f result=%.4f cleanup=%.4f "
      "total=%.4f paths=%lld peak_kb=%ld status=%d\n",
      net.name.c_str(), name.c_str(), model_name(kDiffusionModelNames, p.diffusion),
      model_name(kWeightingModelNames, p.weighting), lit ? "literal" : "corvane",
      lit ? 1u : r.threads,
      r.mount, r.expansion, r.distribution, r.selection, r.result, r.cleanup, f.total,
      static_cast<long long>(r.paths_created), f.peak_kb, f.status);
}

}  // namespace

int main(int argc, char** argv) {
  prepare_allocator_for_workers();
  std::vector<NamedNetwork> networks;
  std::vector<std::string> sets;
  std::vector<unsigned> thread_counts;
  std::vector<double> generated;
  std::string data_dir;
  bool literal = false;
  int trials = 1;
  CLI::App app("Runs the whole pipeline on networks for parameter sets and prints per-phase wall "
               "times, paths, peak memory and threads.",
               "corvane-bench");
  app.add_option("--data", data_dir,
                 "the networks of DIR: ca-grqc, nethept, wiki-vote, email-enron and "
                 "soc-slashdot0902 (.txt), those present")
      ->type_name("DIR");
  bench::add_network_option(app, networks);
  app.add_option("--generated", generated,
                 "a generated network with E entries (e.g. 1e6); repeat for several")
      ->type_name("E");
  app.add_option("--set", sets,
                 "defaults, heavy, ic-pp05, tic, tic-T10, icn, ticn, lt, lt-0.0001, frontier "
                 "(default: all); repeat for several; the literal reference runs no lt")
      ->type_name("NAME");
  app.add_option("--threads", thread_counts,
                 "worker threads (default: all cores); repeat for several")
      ->type_name("N")
      ->check(CLI::Range(1u, 4096u));
  app.add_flag("--literal", literal, "also run the literal reference (one thread)");
  app.add_option("--trials", trials, "runs of every case")->type_name("N")->check(CLI::PositiveNumber);
  // -1 means go on; 0 and 2 are exit statuses, so the test is for >= 0 and not for nonzero.
  if (const int status = bench::parse_options(app, argc, argv); status >= 0) return status;
  if (networks.empty() && generated.empty() && data_dir.empty()) {
    bench::print_usage(app);
    return 2;
  }
  // Networks given with --network were added during the parse, so they come first in the table,
  // then those of --data, then the generated ones.
  if (!data_dir.empty())
    for (const NamedNetwork& net : bench::networks_in(
             data_dir, {"ca-grqc", "nethept", "wiki-vote", "email-enron", "soc-slashdot0902"}))
      networks.push_back(net);

  // Entries are read as double so that 1e6 is accepted, then cut to a whole number: 1e6 gives the
  // name gen-1000000. The file is obtained before any case starts, so this is not part of a
  // measured time. The network is read as directed.
  for (const double e : generated) {
    const auto entries = static_cast<long long>(e);
    networks.push_back(
        {"gen-" + std::to_string(entries), bench::generated_network_file(entries), false});
  }

  if (thread_counts.empty()) thread_counts.push_back(ThreadPool::hardware_threads());

  std::printf("%-18s %-16s %7s %8s %8s %8s %8s %8s %8s %8s %8s %12s %9s\n", "network", "set",
              "threads", "mount", "expand", "distrib", "select", "result", "cleanup", "total",
              "", "paths", "peak MB");
  for (const NamedNetwork& net : networks) {
    for (const auto& [name, p] : cases_for(net.name, sets)) {
      // Pairs of thread count and literal flag. With --threads 1 --threads 8 --literal, a case
      // runs on 1 thread, on 8, and then as the literal reference; --trials 3 makes that nine
      // children.
      std::vector<std::pair<unsigned, bool>> runs;
      for (unsigned t : thread_counts) runs.push_back({t, false});
      if (literal && p.diffusion != DiffusionModel::LT) runs.push_back({1, true});
      for (auto [threads, lit] : runs) {
        for (int trial = 0; trial < trials; ++trial) {
          Figures f = run_in_child(net, p, threads, lit);
          print_run(net, name, p, f, lit);
          // Shows each row as soon as its run ends, even when stdout is a file, and leaves the
          // buffer empty before the next fork.
          std::fflush(stdout);
        }
      }
    }
  }
  return 0;
}
