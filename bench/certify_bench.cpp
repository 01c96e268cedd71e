// corvane-certify-bench: certifies seed lists on named networks and prints,
// per certificate, the certified ratio, the lower bound of the seeds, the
// upper bound of the best k seeds, the greedy seeds' lower bound, the samples
// per collection, the rounds, the wall time and the peak memory, as a table
// and as "BENCH key=value ..." lines.
//
// For every network and weighting (WC, and IC with pp 0.01 unless one is
// chosen) it certifies, against the best k seeds under IC: Corvane's seeds at
// the default threshold 0.005 and at a lower threshold (multiplier 5), the k
// nodes with the most entries starting at them and k random nodes (rng seed
// 1). Every certificate runs in a child process of its own, so that its peak
// memory is its own; the time is that of certify alone.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_options.h"
#include "influence/certificate.h"
#include "runs/report_text.h"
#include "influence/evaluate.h"
#include "base/thread_pool.h"
#include "network/edge_list.h"
#include "network/models.h"
#include "network/network.h"
#include "runs/number_text.h"
#include "runs/run_driver.h"
#include "runs/run_parameters.h"
#include "tests/support/seed_lists.h"

namespace {

using namespace corvane;
using bench::NamedNetwork;

struct Settings {
  unsigned threads = ThreadPool::hardware_threads();
  int k = 50;
  float low_threshold = 0.0005f;
  std::vector<int> weightings = {WeightingModel::WC, WeightingModel::IC};
  float pp = 0.01f;
  bool rounds = false;  // print every round's line on stderr
  CertifyOptions certify;
};

// Returns Corvane's seeds for an IC run on entries with multiplier 5 at threshold.
std::vector<std::int32_t> corvane_seeds(std::shared_ptr<const EdgeList> entries,
                                        const NamedNetwork& net, int weighting, float pp, int k,
                                        float threshold, ThreadPool& pool) {
  RunParameters settings;
  settings.network = NetworkSource::memory(std::move(entries), net.path);
  settings.weighting_model = weighting;
  settings.pp = pp;
  settings.undirected = net.undirected;
  settings.diffusion_model = DiffusionModel::IC;
  settings.k = k;
  settings.threshold = threshold;
  settings.multiplier = 5.0f;
  SilentProgress quiet;
  RunOptions options;
  options.pool = &pool;
  return run(settings, quiet, options).seed_nodes();
}

struct Figures {
  double ratio = 0, lower = 0, upper = 0, greedy_lower = 0, sample_size = 0, seconds = 0;
  std::int64_t samples = 0, bytes = 0;
  int rounds = 0, stop = 0, seed_count = 0;
  long peak_kb = 0;
};

long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string word;
  long kb = 0;
  while (in >> word)
    if (word == key) in >> kb;
  return kb;
}

// Certifies seeds in a child process and returns its figures.
Figures certify_in_child(const Network& network, const std::vector<std::int32_t>& seeds,
                         const Settings& settings) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // Returns the parent's free heap to the system and resets the peak
    // resident size, so that VmHWM less VmRSS is what certify added.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long base_kb = status_kb("VmRSS:");
    ThreadPool pool(settings.threads);
    CertifyOptions options = settings.certify;
    options.pool = &pool;
    if (settings.rounds)
      options.on_round = [](const CertifyRound& r) {
        std::fprintf(stderr, "%s", round_line(r).c_str());
      };
    const auto start = std::chrono::steady_clock::now();
    const Certificate c = certify(network, seeds, settings.k, options);
    Figures f{c.ratio,
              c.lower,
              c.upper,
              c.greedy_lower,
              c.sample_size,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              c.samples,
              c.bytes,
              c.rounds,
              static_cast<int>(c.stop),
              static_cast<int>(c.seed_count),
              status_kb("VmHWM:") - base_kb};
    ssize_t ignored = write(fds[1], &f, sizeof f);
    (void)ignored;
    _exit(0);
  }
  close(fds[1]);
  Figures f;
  f.stop = -1;
  if (read(fds[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f.stop = -1;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return f;
}

const char* kStops[] = {"converged", "sample_budget", "memory_limit", "no_memory",
                        "nothing",   "all_nodes",     "invalid",      "time_limit",
                        "fixed_samples"};

void report(const NamedNetwork& net, int weighting, const char* list, const Figures& f) {
  const char* w = weighting == WeightingModel::WC ? "WC" : "IC";
  const char* stop = f.stop >= 0 ? kStops[f.stop] : "FAILED";
  std::printf("%-18s %-3s %-16s %7.1f %9.1f %9.1f %9.1f %9lld %3d %7.2f %8.1f %8.1f %6.2f %s\n",
              net.name.c_str(), w, list, 100 * f.ratio, f.lower, f.upper, f.greedy_lower,
              static_cast<long long>(f.samples), f.rounds, f.seconds, f.peak_kb / 1024.0,
              f.bytes / 1048576.0, f.sample_size, stop);
  std::printf(
      "BENCH network=%s weighting=%s seeds=%s seed_count=%d ratio=%.6f lower=%.3f "
      "upper=%.3f greedy_lower=%.3f samples=%lld rounds=%d seconds=%.4f peak_kb=%ld "
      "counted_bytes=%lld sample_size=%.4f stop=%s\n",
      net.name.c_str(), w, list, f.seed_count, f.ratio, f.lower, f.upper, f.greedy_lower,
      static_cast<long long>(f.samples), f.rounds, f.seconds, f.peak_kb,
      static_cast<long long>(f.bytes), f.sample_size, stop);
  std::fflush(stdout);
}

void bench_network(const NamedNetwork& net, const Settings& s, ThreadPool& pool) {
  Loaded<EdgeList> read = read_edge_list(net.path);
  if (!read) {
    std::fprintf(stderr, "%s", failure_line(read.failure).c_str());
    return;
  }
  const auto entries = std::make_shared<const EdgeList>(std::move(*read.value));
  for (int weighting : s.weightings) {
    const Network network(*entries, weighting, net.undirected, s.pp);
    auto seeds_at = [&](float threshold) {
      return corvane_seeds(entries, net, weighting, s.pp, s.k, threshold, pool);
    };
    const std::pair<std::string, std::vector<std::int32_t>> lists[] = {
        {"corvane-0.005", seeds_at(0.005f)},
        {"corvane-" + float_text(s.low_threshold), seeds_at(s.low_threshold)},
        {"top-degree", top_out_degree_seeds(*entries, net.undirected, s.k)},
        {"random", random_seeds(network.node_count(), s.k, 1)}};
    for (const auto& [name, seeds] : lists)
      report(net, weighting, name.c_str(), certify_in_child(network, seeds, s));
  }
}

}  // namespace

int main(int argc, char** argv) {
  prepare_allocator_for_workers();
  std::vector<NamedNetwork> networks;
  Settings s;
  CLI::App app("Certifies seed lists on networks and prints the certified ratio, the bounds, the "
               "samples, the rounds, the time and the peak memory of every certificate.",
               "corvane-certify-bench");
  app.add_option_function<std::string>(
         "--data",
         [&networks](const std::string& dir) {
           for (const NamedNetwork& net : bench::networks_in(
                    dir, {"nethept", "ca-grqc", "wiki-vote", "email-enron", "soc-slashdot0902"}))
             networks.push_back(net);
         },
         "the networks of DIR: nethept read as undirected, the others directed")
      ->type_name("DIR")
      ->trigger_on_parse();
  bench::add_network_option(app, networks);
  app.add_option("--threads", s.threads, "worker threads (default: all cores)")
      ->type_name("N")
      ->check(CLI::Range(1u, 4096u));
  app.add_option("--confidence", s.certify.confidence, "the confidence of both bounds")
      ->type_name("C");
  app.add_option_function<std::string>(
         "--weighting",
         [&s](const std::string& w) {
           s.weightings = {w == "ic" ? WeightingModel::IC : WeightingModel::WC};
         },
         "certify under this weighting only (default: wc, then ic)")
      ->check(CLI::IsMember({"wc", "ic"}));
  app.add_option("--pp", s.pp, "propagation probability under ic weighting")->type_name("P");
  app.add_option("--k", s.k, "seeds per list")->type_name("K");
  app.add_option("--low-threshold", s.low_threshold, "the lower threshold of Corvane's seeds")
      ->type_name("X");
  app.add_option("--rng-seed", s.certify.rng_seed, "random seed of the reverse samples")
      ->type_name("S");
  app.add_option("--first-samples", s.certify.first_samples, "samples of the first round")
      ->type_name("N");
  app.add_option("--max-samples", s.certify.max_samples, "samples of the last round at most")
      ->type_name("N");
  app.add_flag("--rounds", s.rounds, "print every round of every certificate on stderr");
  if (const int status = bench::parse_options(app, argc, argv); status >= 0) return status;
  if (networks.empty()) {
    bench::print_usage(app);
    return 2;
  }
  std::printf("%-18s %-3s %-16s %7s %9s %9s %9s %9s %3s %7s %8s %8s %6s %s\n", "network", "w",
              "seeds", "ratio%", "lower", "upper", "greedy", "samples", "rnd", "seconds", "peak MB",
              "count MB", "size", "stop");
  ThreadPool pool(s.threads);
  for (const NamedNetwork& net : networks) bench_network(net, s, pool);
  return 0;
}
