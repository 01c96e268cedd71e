// corvane-certify-bench: certifies seed lists on named networks and prints
// the certified ratios, the samples, the time and the peak memory of the
// certificates, and the spread of the seeds by the evaluator, as a table and
// as "BENCH key=value ..." lines.
//
// For every network and weighting (WC, and IC with pp 0.01 unless one is
// chosen), against the best k seeds under the model (IC unless --model
// chooses t-IC or LT):
//   corvane-0.005  Corvane's seeds at the default threshold (multiplier 5):
//                  the ratio with the greedy-based bound (bound_iterations 0)
//                  and with the searched bound, refining as --refine does, on
//                  all workers and on one;
//   corvane-LOW    Corvane's seeds at a low threshold, the searched bound;
//   refined        the refined seeds of corvane-0.005's certificate, their
//                  ratio;
//   top-degree     the k nodes with the most entries starting at them, and
//   random         k random nodes (rng seed 1), the searched bound;
//   greedy         the greedy seeds of corvane-0.005's certificate, chosen on
//                  its first collection of reverse samples: their lower bound
//                  (as the ratio) on the second;
// and each list's spread by the evaluator (--evaluate-runs runs). iter is the
// iterations that the bound's search made in the last round. Every
// certificate runs in a child process of its own, so that its peak memory is
// its own; the time is that of certify alone.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_options.h"
#include "influence/certificate.h"
#include "influence/refine.h"
#include "runs/report_text.h"
#include "influence/evaluate.h"
#include "base/thread_pool.h"
#include "network/edge_list.h"
#include "network/models.h"
#include "network/lt_network.h"
#include "network/network.h"
#include "network/tic_model.h"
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
  float low_threshold = 0.0001f;
  std::int64_t evaluate_runs = 10000;
  std::vector<int> weightings = {WeightingModel::WC, WeightingModel::IC};
  float pp = 0.01f;
  int model = DiffusionModel::IC;  // IC, tIC or LT, with T 5 and alpha 1 under t-IC
  bool rounds = false;  // print every round's line on stderr
  CertifyOptions certify;
};

// Returns Corvane's seeds for a run of model on entries with multiplier 5 at
// threshold.
std::vector<std::int32_t> corvane_seeds(std::shared_ptr<const EdgeList> entries,
                                        const NamedNetwork& net, int model, int weighting, float pp,
                                        int k, float threshold, ThreadPool& pool) {
  RunParameters settings;
  settings.network = NetworkSource::memory(std::move(entries), net.path);
  settings.weighting_model = weighting;
  settings.pp = pp;
  settings.undirected = net.undirected;
  settings.diffusion_model = model;
  settings.k = k;
  settings.threshold = threshold;
  settings.multiplier = 5.0f;
  SilentProgress quiet;
  RunOptions options;
  options.pool = &pool;
  return run(settings, quiet, options).seed_nodes();
}

constexpr int kMostRefined = 1024;  // refined seeds passed back from a child

struct Figures {
  double ratio = 0, lower = 0, upper = 0, greedy_lower = 0, sample_size = 0, seconds = 0;
  std::int64_t samples = 0, bytes = 0;
  int rounds = 0, stop = 0, seed_count = 0;
  long peak_kb = 0;
  double refined_ratio = 0, refined_lower = 0;
  int refined_count = 0;
  int iterations = 0;  // of the bound's search in the last round
  std::int32_t refined[kMostRefined] = {};
  int greedy_count = 0;
  std::int32_t greedy[kMostRefined] = {};
};

long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string word;
  long kb = 0;
  while (in >> word)
    if (word == key) in >> kb;
  return kb;
}

// Certifies seeds in a child process on threads workers, with bound
// iterations of the bound's search and refining when refine is true, and
// returns its figures.
template <typename Model>
Figures certify_in_child(const Model& network, const std::vector<std::int32_t>& seeds,
                         const Settings& settings, unsigned threads, int iterations, bool refine) {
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
    ThreadPool pool(threads);
    CertifyOptions options = settings.certify;
    options.pool = &pool;
    options.bound_iterations = iterations;
    options.refine = refine;
    if (settings.rounds)
      options.on_round = [](const CertifyRound& r) {
        std::fprintf(stderr, "%s", round_line(r).c_str());
      };
    const auto start = std::chrono::steady_clock::now();
    Certificate c = certify(network, seeds, settings.k, options);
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
              status_kb("VmHWM:") - base_kb,
              c.refined_ratio,
              c.refined_lower};
    f.iterations = c.bound_iterations;
    f.refined_count = static_cast<int>(std::min<std::size_t>(c.refined_seeds.size(), kMostRefined));
    std::copy_n(c.refined_seeds.begin(), f.refined_count, f.refined);
    f.greedy_count = static_cast<int>(std::min<std::size_t>(c.greedy_seeds.size(), kMostRefined));
    std::copy_n(c.greedy_seeds.begin(), f.greedy_count, f.greedy);
    ssize_t ignored = write(fds[1], &f, sizeof f);
    (void)ignored;
    _exit(0);
  }
  close(fds[1]);
  Figures f;
  f.stop = -1;
  std::size_t got = 0;
  for (ssize_t r; got < sizeof f &&
                  (r = read(fds[0], reinterpret_cast<char*>(&f) + got, sizeof f - got)) > 0;)
    got += static_cast<std::size_t>(r);
  if (got != sizeof f) f.stop = -1;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return f;
}

const char* kStops[] = {"converged", "sample_budget", "memory_limit", "no_memory",
                        "nothing",   "all_nodes",     "invalid",      "time_limit",
                        "fixed_samples", "cancelled"};

// One row: a seed list, its ratios and spread, and the certificate it was
// bounded in.
struct Row {
  const char* list;
  double greedy_bound_ratio;  // -1: not measured
  double ratio;
  const Figures* certificate;
  double one_core_seconds;  // -1: not measured
  Evaluation spread;
};

void report(const NamedNetwork& net, int model, int weighting, const Row& row) {
  const char* w = weighting == WeightingModel::WC ? "WC" : "IC";
  const Figures& f = *row.certificate;
  const char* stop = f.stop >= 0 ? kStops[f.stop] : "FAILED";
  auto percent = [](double ratio) {
    char text[32];
    if (ratio < 0)
      std::snprintf(text, sizeof text, "-");
    else
      std::snprintf(text, sizeof text, "%.1f", std::floor(1000 * ratio) / 10);
    return std::string(text);
  };
  auto seconds = [](double s) {
    char text[32];
    if (s < 0)
      std::snprintf(text, sizeof text, "-");
    else
      std::snprintf(text, sizeof text, "%.2f", s);
    return std::string(text);
  };
  std::printf("%-18s %-3s %-16s %7s %7s %9lld %3d %5d %7.2f %7s %8.1f %10.2f %6.2f %s\n",
              net.name.c_str(), w, row.list, percent(row.greedy_bound_ratio).c_str(),
              percent(row.ratio).c_str(), static_cast<long long>(f.samples), f.rounds, f.iterations,
              f.seconds, seconds(row.one_core_seconds).c_str(), f.peak_kb / 1024.0,
              row.spread.spread.mean, row.spread.spread.standard_error, stop);
  std::printf(
      "BENCH network=%s model=%s weighting=%s seeds=%s greedy_bound_ratio=%.6f ratio=%.6f "
      "samples=%lld rounds=%d bound_iterations=%d seconds=%.4f one_core_seconds=%.4f "
      "peak_kb=%ld counted_bytes=%lld spread=%.4f spread_se=%.4f spread_runs=%lld stop=%s\n",
      net.name.c_str(), model_name(kDiffusionModelNames, model), w, row.list, row.greedy_bound_ratio, row.ratio,
      static_cast<long long>(f.samples), f.rounds, f.iterations, f.seconds, row.one_core_seconds,
      f.peak_kb, static_cast<long long>(f.bytes), row.spread.spread.mean,
      row.spread.spread.standard_error, static_cast<long long>(row.spread.spread.runs), stop);
  std::fflush(stdout);
}

// Returns the estimate of seeds under the model of network.
Evaluation spread_on(const Network& network, const std::vector<std::int32_t>& seeds,
                     const EvaluationOptions& options) {
  return evaluate_spread(network, seeds, false, 0.0f, options);
}
Evaluation spread_on(const tICModel& model, const std::vector<std::int32_t>& seeds,
                     const EvaluationOptions& options) {
  return evaluate_spread(model, seeds, false, options);
}
Evaluation spread_on(const LTNetwork& network, const std::vector<std::int32_t>& seeds,
                     const EvaluationOptions& options) {
  return evaluate_spread(network, seeds, options);
}

template <typename Model>
void bench_model(const NamedNetwork& net, const std::shared_ptr<const EdgeList>& entries,
                 int weighting, const Model& network, const Settings& s, ThreadPool& pool) {
  const int iterations = s.certify.bound_iterations;
  {
    auto seeds_at = [&](float threshold) {
      return corvane_seeds(entries, net, s.model, weighting, s.pp, s.k, threshold, pool);
    };
    EvaluationOptions evaluation;
    evaluation.runs = s.evaluate_runs;
    evaluation.pool = &pool;
    auto spread_of = [&](const std::vector<std::int32_t>& seeds) {
      return spread_on(network, seeds, evaluation);
    };
    const std::vector<std::int32_t> chosen = seeds_at(0.005f);
    const std::vector<std::int32_t> low = seeds_at(s.low_threshold);
    const Figures greedy_bound = certify_in_child(network, chosen, s, s.threads, 0, false);
    const Figures refined = certify_in_child(network, chosen, s, s.threads, iterations, true);
    const Figures one_core = certify_in_child(network, chosen, s, 1, iterations, true);
    const Figures low_bound = certify_in_child(network, low, s, s.threads, iterations, false);
    const std::vector<std::int32_t> refined_seeds(refined.refined, refined.refined + refined.refined_count);
    const std::string low_name = "corvane-" + float_text(s.low_threshold);
    report(net, s.model, weighting,
           {"corvane-0.005", greedy_bound.ratio, refined.ratio, &refined, one_core.seconds,
            spread_of(chosen)});
    report(net, s.model, weighting,
           {low_name.c_str(), -1, low_bound.ratio, &low_bound, -1, spread_of(low)});
    report(net, s.model, weighting,
           {"refined", -1, refined.refined_ratio, &refined, one_core.seconds,
            spread_of(refined_seeds)});
    const std::pair<const char*, std::vector<std::int32_t>> others[] = {
        {"top-degree", top_out_degree_seeds(*entries, net.undirected, s.k)},
        {"random", random_seeds(network.node_count(), s.k, 1)}};
    for (const auto& [name, seeds] : others) {
      const Figures f = certify_in_child(network, seeds, s, s.threads, iterations, false);
      report(net, s.model, weighting, {name, -1, f.ratio, &f, -1, spread_of(seeds)});
    }
    const std::vector<std::int32_t> greedy(refined.greedy, refined.greedy + refined.greedy_count);
    report(net, s.model, weighting,
           {"greedy", -1, refined.upper > 0 ? refined.greedy_lower / refined.upper : -1, &refined,
            -1, spread_of(greedy)});
  }
}

void bench_network(const NamedNetwork& net, const Settings& s, ThreadPool& pool) {
  Loaded<EdgeList> read = read_edge_list(net.path);
  if (!read) {
    std::fprintf(stderr, "%s", failure_line(read.failure).c_str());
    return;
  }
  const auto entries = std::make_shared<const EdgeList>(std::move(*read.value));
  for (int weighting : s.weightings) {
    if (s.model == DiffusionModel::LT) {
      Loaded<LTNetwork> lt = LTNetwork::build(*entries, weighting, net.undirected, s.pp, net.path);
      if (!lt) {
        std::fprintf(stderr, "%s", failure_line(lt.failure).c_str());
        continue;
      }
      bench_model(net, entries, weighting, *lt.value, s, pool);
    } else if (s.model == DiffusionModel::tIC) {
      const tICModel model(*entries, weighting, net.undirected, s.pp, 5, 1.0f, 1.0f);
      bench_model(net, entries, weighting, model, s, pool);
    } else {
      const Network network(*entries, weighting, net.undirected, s.pp);
      bench_model(net, entries, weighting, network, s, pool);
    }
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
  app.add_option_function<std::string>(
         "--model",
         [&s](const std::string& m) {
           s.model = m == "lt" ? DiffusionModel::LT
                     : m == "tic" ? DiffusionModel::tIC
                                  : DiffusionModel::IC;
         },
         "the diffusion model of the seeds and the certificates (default: ic)")
      ->check(CLI::IsMember({"ic", "tic", "lt"}));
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
  app.add_option("--bound-iterations", s.certify.bound_iterations,
                 "most iterations of the bound's search")
      ->type_name("N");
  app.add_option("--evaluate-runs", s.evaluate_runs, "runs of the evaluator per seed list")
      ->type_name("R");
  app.add_flag("--rounds", s.rounds, "print every round of every certificate on stderr");
  if (const int status = bench::parse_options(app, argc, argv); status >= 0) return status;
  if (networks.empty()) {
    bench::print_usage(app);
    return 2;
  }
  std::printf("%-18s %-3s %-16s %7s %7s %9s %3s %5s %7s %7s %8s %10s %6s %s\n", "network", "w",
              "seeds", "L1u%", "ratio%", "samples", "rnd", "iter", "seconds", "1 core", "peak MB",
              "spread", "se", "stop");
  ThreadPool pool(s.threads);
  for (const NamedNetwork& net : networks) bench_network(net, s, pool);
  return 0;
}
