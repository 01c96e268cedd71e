// corvane-evaluate-bench: times the Monte Carlo spread evaluator and compares
// seed lists by their expected spread.
//
// Without --table: NetHEPT read as undirected under WC, Corvane's 50 seeds at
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
#include <sstream>
#include <string>
#include <vector>

#include "influence/evaluate.h"
#include "influence/thread_pool.h"
#include "network/edge_list.h"
#include "network/models.h"
#include "network/network.h"
#include "runs/number_text.h"
#include "runs/run_driver.h"

namespace {

using namespace corvane;

// Keeps the node ids of the seed table rows that a run logs.
class SeedCapture : public RunProgress {
 public:
  void status(const std::string&) override {}
  void log(const std::string& text) override {
    pending_ += text;
    for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
      line(pending_.substr(0, nl));
      pending_.erase(0, nl + 1);
    }
  }
  void error(const std::string& report) override { error_ += report; }
  void store_result(std::unique_ptr<InfluenceNetwork>) override {}

  std::vector<std::int32_t> seeds;
  const std::string& error_text() const { return error_; }

 private:
  void line(const std::string& text) {
    if (text == "index\tnode_id\ttime") {
      table_ = true;
      return;
    }
    std::int32_t index, node, time;
    const std::size_t a = text.find('\t');
    const std::size_t b = a == std::string::npos ? a : text.find('\t', a + 1);
    if (table_ && b != std::string::npos &&
        parse_int32_token(std::string_view(text).substr(0, a), index) &&
        parse_int32_token(std::string_view(text).substr(a + 1, b - a - 1), node) &&
        parse_int32_token(std::string_view(text).substr(b + 1), time))
      seeds.push_back(node);
  }
  std::string pending_;
  std::string error_;
  bool table_ = false;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Returns Corvane's seeds for an IC run with k 50, multiplier 5 and the given threshold.
std::vector<std::int32_t> corvane_seeds(const std::string& path, int weighting, bool undirected,
                                        float pp, float threshold, ThreadPool& pool) {
  SeedCapture capture;
  RunOptions options;
  options.pool = &pool;
  RunStatus status = run_IC(path, weighting, undirected, pp, 50, threshold, 5.0f, 1.0f, capture,
                            options);
  if (status != RunStatus::completed) {
    std::fprintf(stderr, "%s", capture.error_text().c_str());
    std::exit(1);
  }
  return capture.seeds;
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
    Loaded<EdgeList> entries = read_edge_list(path);
    if (!entries) {
      std::fprintf(stderr, "%s", entries.error.c_str());
      return 1;
    }
    for (int weighting : {WeightingModel::WC, WeightingModel::IC}) {
      const float pp = 0.01f;
      const Network network(*entries.value, weighting, d.undirected, pp);
      std::vector<std::vector<std::int32_t>> lists;
      for (float threshold : {0.005f, lower}) {
        auto start = std::chrono::steady_clock::now();
        lists.push_back(corvane_seeds(path, weighting, d.undirected, pp, threshold, pool));
        std::fprintf(stderr, "%s %s threshold %s: seeds in %.1f s\n", d.file,
                     weighting == WeightingModel::WC ? "WC" : "IC", float_text(threshold).c_str(),
                     seconds_since(start));
      }
      lists.push_back(top_out_degree_seeds(*entries.value, d.undirected, 50));
      lists.push_back(random_seeds(network.node_count(), 50, 1));
      std::string row = std::string("| ") + d.file + (d.undirected ? " (undirected)" : "") +
                        " | " + (weighting == WeightingModel::WC ? "WC" : "IC, pp 0.01") + " |";
      for (const auto& seeds : lists) {
        EvaluationOptions options;
        options.runs = runs;
        options.pool = &pool;
        auto start = std::chrono::steady_clock::now();
        row += " " + cell(evaluate_spread(network, seeds, false, 1.0f, options).spread) + " |";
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
  Loaded<Network> network = Network::load(path, WeightingModel::WC, true, 0.01f);
  if (!network) {
    std::fprintf(stderr, "%s", network.error.c_str());
    return 1;
  }
  const std::vector<std::int32_t> seeds =
      corvane_seeds(path, WeightingModel::WC, true, 0.01f, 0.005f, all);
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
      e = evaluate_spread(*network.value, seeds, false, 1.0f, options);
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
  std::string data = CORVANE_SHARED_DATA;
  std::int64_t runs = 10000;
  int trials = 5;
  bool make_table = false;
  float lower = 0.00005f;
  std::string only;
  unsigned threads = ThreadPool::hardware_threads();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--data") data = value();
    else if (a == "--runs") runs = std::atoll(value().c_str());
    else if (a == "--trials") trials = std::max(1, std::atoi(value().c_str()));
    else if (a == "--threads") threads = static_cast<unsigned>(std::max(1, std::atoi(value().c_str())));
    else if (a == "--table") make_table = true;
    else if (a == "--lower-threshold") lower = std::strtof(value().c_str(), nullptr);
    else if (a == "--networks") only = value();
    else {
      std::fprintf(stderr,
                   "usage: corvane-evaluate-bench [--data DIR] [--runs R] [--trials N] "
                   "[--threads W] [--table [--lower-threshold X] [--networks a,b]]\n");
      return 2;
    }
  }
  ThreadPool pool(threads);
  return make_table ? table(data, runs, lower, only, pool) : timing(data, runs, trials, pool);
}
