// corvane-evaluate-bench: times the Monte Carlo spread evaluator and compares
// seed lists by their expected spread.
//
// The networks come from the folder --data names. Without --table: NetHEPT read as undirected under WC, Corvane's 50 seeds at
// the default parameters, R IC runs (10,000 by default) timed N times on one
// worker and on all cores; prints the best and the median time of each and
// checks that both give the same estimate.
//
// With --table: for every network of the data folder (read as its README
// says) and for WC and IC with pp 0.01, the expected IC spread of 50 seeds
// chosen by Corvane at threshold 0.005 (the default) and at a lower
// threshold, by out-degree (entries counted) and at random (rng seed 1), as
// Markdown table rows on stdout; progress and times go to stderr.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_options.h"
#include "influence/evaluate.h"
#include "base/memory_bounds.h"
#include "base/thread_pool.h"
#include "network/edge_list.h"
#include "network/models.h"
#include "network/network.h"
#include "runs/number_text.h"
#include "runs/run_driver.h"
#include "runs/run_network.h"
#include "tests/support/seed_lists.h"

namespace {

using namespace corvane;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Returns the IC run of k 50 and multiplier 5 with the given threshold on entries.
RunParameters ic_settings(std::shared_ptr<const EdgeList> entries, const std::string& path, int weighting,
                    bool undirected, float pp, float threshold) {
  RunParameters settings;
  settings.network = NetworkSource::memory(std::move(entries), path);
  settings.weighting_model = weighting;
  settings.pp = pp;
  settings.undirected = undirected;
  settings.diffusion_model = DiffusionModel::IC;
  settings.k = 50;
  settings.threshold = threshold;
  settings.multiplier = 5.0f;
  return settings;
}

// Returns Corvane's seeds for settings, in the order chosen.
std::vector<std::int32_t> corvane_seeds(const RunParameters& settings, ThreadPool& pool) {
  SilentProgress quiet;
  RunOptions options;
  options.pool = &pool;
  RunOutcome outcome = run(settings, quiet, options);
  if (!outcome.completed()) {
    if (outcome.failure) std::fprintf(stderr, "%s", failure_report(*outcome.failure).c_str());
    std::exit(1);
  }
  return outcome.seed_nodes();
}

// Returns the entries of the file at path, or ends the benchmark.
std::shared_ptr<const EdgeList> entries_of(const std::string& path) {
  Loaded<EdgeList> entries = read_edge_list(path);
  if (!entries) {
    std::fprintf(stderr, "%s", failure_line(entries.failure).c_str());
    std::exit(1);
  }
  return std::make_shared<const EdgeList>(std::move(*entries.value));
}

std::string cell(const SpreadEstimate& e) {
  return float_text(static_cast<float>(e.mean)) + " \u00b1 " +
         float_text(static_cast<float>(e.standard_error));
}

struct DataNetwork {
  const char* file;
  bool undirected;
};

// The data folder's networks, read as its README says.
const DataNetwork kNetworks[] = {{"nethept", true},
                                 {"ca-grqc", false},
                                 {"wiki-vote", false},
                                 {"email-enron", false},
                                 {"soc-slashdot0902", false}};

int table(const std::string& data, std::int64_t runs, float lower, const std::string& only,
          ThreadPool& pool) {
  std::printf("| network | weighting | Corvane, threshold 0.005 | Corvane, threshold %s | "
              "top-50 out-degree | 50 random |\n",
              float_text(lower).c_str());
  std::printf("|---|---|---:|---:|---:|---:|\n");
  for (const DataNetwork& d : kNetworks) {
    if (!only.empty() && ("," + only + ",").find("," + std::string(d.file) + ",") == std::string::npos)
      continue;
    const std::string path = data + "/" + d.file + ".txt";
    if (!std::filesystem::exists(path)) continue;
    const std::shared_ptr<const EdgeList> entries = entries_of(path);
    for (int weighting : {WeightingModel::WC, WeightingModel::IC}) {
      const float pp = 0.01f;
      const RunParameters settings = ic_settings(entries, path, weighting, d.undirected, pp, 0.005f);
      Loaded<RunNetwork> network = mount_network(settings, default_memory_limit());
      if (!network) std::exit(1);
      std::vector<std::vector<std::int32_t>> lists;
      for (float threshold : {0.005f, lower}) {
        auto start = std::chrono::steady_clock::now();
        lists.push_back(
            corvane_seeds(ic_settings(entries, path, weighting, d.undirected, pp, threshold), pool));
        std::fprintf(stderr, "%s %s threshold %s: seeds in %.1f s\n", d.file,
                     weighting == WeightingModel::WC ? "WC" : "IC", float_text(threshold).c_str(),
                     seconds_since(start));
      }
      lists.push_back(top_out_degree_seeds(*entries, d.undirected, 50));
      lists.push_back(random_seeds(network.value->node_count(), 50, 1));
      std::string row = std::string("| ") + d.file + (d.undirected ? " (undirected)" : "") +
                        " | " + (weighting == WeightingModel::WC ? "WC" : "IC, pp 0.01") + " |";
      for (const auto& seeds : lists) {
        EvaluationOptions options;
        options.runs = runs;
        options.pool = &pool;
        auto start = std::chrono::steady_clock::now();
        row += " " + cell(evaluate_spread(*network.value, settings, seeds, options).spread) + " |";
        std::fprintf(stderr, "  %zu seeds evaluated in %.2f s\n", seeds.size(),
                     seconds_since(start));
      }
      std::printf("%s\n", row.c_str());
      std::fflush(stdout);
    }
  }
  return 0;
}

int timing(const std::string& data, std::int64_t runs, int trials, ThreadPool& all) {
  const std::string path = data + "/nethept.txt";
  const RunParameters settings =
      ic_settings(entries_of(path), path, WeightingModel::WC, true, 0.01f, 0.005f);
  Loaded<RunNetwork> network = mount_network(settings, default_memory_limit());
  if (!network) std::exit(1);
  const std::vector<std::int32_t> seeds = corvane_seeds(settings, all);
  std::printf("NetHEPT undirected, WC: %d nodes, %lld arcs; %zu Corvane seeds; %lld IC runs, "
              "%d trials\n",
              network.value->node_count(), static_cast<long long>(network.value->arc_count()),
              seeds.size(), static_cast<long long>(runs), trials);
  ThreadPool one(1);
  std::vector<Evaluation> results;
  for (ThreadPool* pool : {&one, &all}) {
    std::vector<double> times;
    Evaluation e;
    for (int t = 0; t < trials; ++t) {
      EvaluationOptions options;
      options.runs = runs;
      options.pool = pool;
      auto start = std::chrono::steady_clock::now();
      e = evaluate_spread(*network.value, settings, seeds, options);
      times.push_back(seconds_since(start));
    }
    std::sort(times.begin(), times.end());
    results.push_back(e);
    std::printf("%3u worker(s): best %.3f s, median %.3f s; spread %s (%.6f, se %.6f)\n",
                pool->size(), times.front(), times[times.size() / 2], cell(e.spread).c_str(),
                e.spread.mean, e.spread.standard_error);
  }
  const bool same = results[0].spread.mean == results[1].spread.mean &&
                    results[0].spread.standard_error == results[1].spread.standard_error;
  std::printf("same estimate on 1 and %u workers: %s\n", all.size(), same ? "yes" : "NO");
  return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  prepare_allocator_for_workers();
  std::string data;
  std::int64_t runs = 10000;
  int trials = 5;
  bool make_table = false;
  float lower = 0.00005f;
  std::string only;
  unsigned threads = ThreadPool::hardware_threads();
  CLI::App app("Times the Monte Carlo spread evaluator, or with --table compares seed lists by "
               "their expected spread.",
               "corvane-evaluate-bench");
  app.add_option("--data", data, "the folder of the networks")->type_name("DIR");
  app.add_option("--runs", runs, "IC runs of every estimate")->type_name("R");
  app.add_option("--trials", trials, "timed estimates on one worker and on all")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
  app.add_option("--threads", threads, "worker threads of all (default: all cores)")
      ->type_name("W")
      ->check(CLI::Range(1u, 4096u));
  app.add_flag("--table", make_table, "print the table of seed lists instead of the timing");
  app.add_option("--lower-threshold", lower, "the lower threshold of Corvane's seeds in the table")
      ->type_name("X");
  app.add_option("--networks", only, "the table's networks only, by name")->type_name("a,b");
  if (const int status = bench::parse_options(app, argc, argv); status >= 0) return status;
  if (data.empty()) {
    std::fprintf(stderr, "corvane-evaluate-bench: --data DIR names the folder of the networks\n");
    return 2;
  }
  ThreadPool pool(threads);
  return make_table ? table(data, runs, lower, only, pool) : timing(data, runs, trials, pool);
}
