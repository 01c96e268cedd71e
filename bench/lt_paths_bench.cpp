// corvane-lt-paths-bench: how much of a node's spread under LT (WC
// weighting) the path sums above a threshold hold. For every network, it
// draws reverse samples (the LT backward walks of the certificate, from
// uniform nodes) and counts the samples that hold each node, so that n times
// that share estimates the node's spread; then, for the nodes of the highest
// estimates and the nodes given, it expands the node alone at every
// threshold and prints its path sum and the share of the estimate it holds,
// as a table and as "BENCH key=value ..." lines.
//
// With --steps, it then runs Corvane's expansion and selection (k seeds,
// multiplier 5, at --step-threshold) and, before each of its first steps
// seeds, compares its choice with the best gain on the same samples: the
// samples that hold a node and none of the seeds chosen so far, times n over
// the samples, for Corvane's choice and for the node of the most such
// samples, each beside its path-sum gain as selection computes it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/thread_pool.h"
#include "bench/bench_options.h"
#include "influence/distribution.h"
#include "influence/expansion.h"
#include "influence/random_stream.h"
#include "influence/reverse_samples.h"
#include "influence/selection.h"
#include "network/lt_network.h"
#include "network/models.h"

namespace {

using namespace corvane;
using bench::NamedNetwork;

struct Settings {
  unsigned threads = ThreadPool::hardware_threads();
  std::int64_t samples = std::int64_t{1} << 22;
  std::uint64_t rng_seed = 1;
  int top = 6;
  std::vector<std::int32_t> nodes;
  std::vector<float> thresholds = {0.001f, 0.0001f, 0.00003f, 0.00001f};
  int steps = 0;
  int k = 50;
  float step_threshold = 0.0001f;
};

// The reverse samples' counts: per node, the samples that hold it; and, for
// the steps, the samples themselves (sample i is nodes[ends[i - 1], ends[i])).
struct SampleCounts {
  std::vector<std::int64_t> holding;
  double mean_size = 0.0;
  std::vector<std::int32_t> nodes;
  std::vector<std::int64_t> ends;
};

// Draws samples reverse samples, sample i from stream i of rng_seed with a
// uniform root, and counts them per node; the counts are integers, so they
// do not depend on the workers.
SampleCounts count_samples(const LTNetwork& lt, const Settings& s, ThreadPool& pool) {
  const ReverseSampler sampler(lt);
  const std::int32_t n = lt.node_count();
  const unsigned workers = pool.size();
  // Worker w draws the samples of the w-th of workers equal ranges.
  std::vector<std::vector<std::int32_t>> drawn(workers);
  std::vector<std::vector<std::int64_t>> sizes(workers);
  pool.run([&](unsigned w) {
    SamplerScratch scratch(n, -1);
    const std::int64_t begin = s.samples * w / workers, end = s.samples * (w + 1) / workers;
    for (std::int64_t i = begin; i < end; ++i) {
      Stream rng = Stream::of_run(s.rng_seed, static_cast<std::uint64_t>(i));
      const auto root = static_cast<std::int32_t>(rng.below(static_cast<std::uint64_t>(n)));
      const std::size_t before = drawn[w].size();
      sampler.draw(root, rng, scratch, drawn[w]);
      sizes[w].push_back(static_cast<std::int64_t>(drawn[w].size() - before));
    }
  });
  SampleCounts out;
  out.holding.assign(static_cast<std::size_t>(n), 0);
  std::int64_t total = 0;
  for (unsigned w = 0; w < workers; ++w) {
    for (std::int32_t x : drawn[w]) ++out.holding[x];
    if (s.steps > 0) out.nodes.insert(out.nodes.end(), drawn[w].begin(), drawn[w].end());
    for (std::int64_t size : sizes[w]) out.ends.push_back(total += size);
    std::vector<std::int32_t>().swap(drawn[w]);
  }
  out.mean_size = static_cast<double>(total) / static_cast<double>(s.samples);
  return out;
}

// Returns the top nodes of the highest counts (lower node first among
// equal counts), then the given nodes that are not among them.
std::vector<std::int32_t> chosen_nodes(const SampleCounts& c, const Settings& s) {
  std::vector<std::int32_t> order(c.holding.size());
  std::iota(order.begin(), order.end(), 0);
  const auto top = std::min<std::size_t>(static_cast<std::size_t>(std::max(s.top, 0)), order.size());
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(top), order.end(),
                    [&](std::int32_t a, std::int32_t b) {
                      return c.holding[a] != c.holding[b] ? c.holding[a] > c.holding[b] : a < b;
                    });
  order.resize(top);
  for (std::int32_t v : s.nodes)
    if (v >= 0 && v < static_cast<std::int32_t>(c.holding.size()) &&
        std::find(order.begin(), order.end(), v) == order.end())
      order.push_back(v);
  return order;
}

// The gains of every node on the samples, kept up to date as seeds are
// added: a sample that holds a seed counts no more.
class SampleGains {
 public:
  SampleGains(const SampleCounts& c, std::int32_t n)
      : c_(c), gain_(c.holding), covered_(c.ends.size(), 0), index_(static_cast<std::size_t>(n) + 1) {
    for (std::int32_t x : c.nodes) ++index_[x + 1];
    std::partial_sum(index_.begin(), index_.end(), index_.begin());
    holders_.resize(c.nodes.size());
    std::vector<std::int64_t> at(index_.begin(), index_.end() - 1);
    for (std::size_t i = 0; i < c.ends.size(); ++i)
      for (std::int64_t j = i == 0 ? 0 : c.ends[i - 1]; j < c.ends[i]; ++j)
        holders_[at[c.nodes[j]]++] = static_cast<std::int64_t>(i);
  }
  std::int64_t gain(std::int32_t v) const { return gain_[v]; }
  // Returns the node of the highest gain, the lowest among equal gains.
  std::int32_t best() const {
    return static_cast<std::int32_t>(std::max_element(gain_.begin(), gain_.end()) - gain_.begin());
  }
  void add_seed(std::int32_t s) {
    for (std::int64_t h = index_[s]; h < index_[s + 1]; ++h) {
      const std::int64_t i = holders_[h];
      if (covered_[i]) continue;
      covered_[i] = 1;
      for (std::int64_t j = i == 0 ? 0 : c_.ends[i - 1]; j < c_.ends[i]; ++j) --gain_[c_.nodes[j]];
    }
  }

 private:
  const SampleCounts& c_;
  std::vector<std::int64_t> gain_;
  std::vector<char> covered_;
  std::vector<std::int64_t> index_;    // node_count + 1, into holders_
  std::vector<std::int64_t> holders_;  // per node, the samples that hold it
};

// Runs Corvane's phases on lt and prints, for its first steps seeds, its
// choice against the best gain on the samples.
void compare_steps(const NamedNetwork& net, const LTNetwork& lt, const SampleCounts& counts,
                   const Settings& s, ThreadPool& pool) {
  const std::int32_t n = lt.node_count();
  Records records = make_records(n);
  CandidateSet candidates;
  ExpansionOptions expansion;
  expansion.pool = &pool;
  expand_all_paths(lt, records, s.step_threshold, candidates, s.k, 5.0f, expansion);
  distribute_paths(records, candidates);
  SeedSet chosen(n);
  SeedPaths chosen_paths(n);
  std::vector<std::int32_t> order;
  SelectionOptions selection;
  selection.rule = PathRule::LT;
  selection.pool = &pool;
  selection.on_seed = [&](int, std::int32_t v) { order.push_back(v); };
  select_seeds(records, candidates, s.k, chosen, chosen_paths, selection);
  SampleGains gains(counts, n);
  SeedSet S(n);
  SeedPaths paths(n);
  const double scale = static_cast<double>(n) / static_cast<double>(s.samples);
  auto path_gain = [&](std::int32_t v) {
    return records[v].holds_paths() ? marginal_gain(records[v], S, paths, PathRule::LT, &pool)
                                    : std::nanf("");
  };
  std::printf("%s, threshold %g: step, Corvane's seed (gain on the samples, path-sum gain), "
              "the best on the samples (the same), the loss\n",
              net.name.c_str(), static_cast<double>(s.step_threshold));
  const int steps = std::min(s.steps, static_cast<int>(order.size()));
  for (int i = 0; i < steps; ++i) {
    const std::int32_t c = order[i], b = gains.best();
    const double cs = gains.gain(c) * scale, bs = gains.gain(b) * scale;
    std::printf("%3d %8d %8.1f %8.1f | %8d %8.1f %8.1f | %7.1f\n", i, c, cs,
                static_cast<double>(path_gain(c)), b, bs, static_cast<double>(path_gain(b)), bs - cs);
    std::printf("BENCH network=%s model=lt step=%d seed=%d seed_gain=%.3f seed_path_gain=%.3f "
                "best=%d best_gain=%.3f best_path_gain=%.3f\n",
                net.name.c_str(), i, c, cs, static_cast<double>(path_gain(c)), b, bs,
                static_cast<double>(path_gain(b)));
    gains.add_seed(c);
    S.insert(c);
    paths.add_seed(records[c], &pool, true);
  }
}

// Prints the figures of net; returns false when it cannot be read.
bool bench_network(const NamedNetwork& net, const Settings& s, ThreadPool& pool) {
  Loaded<LTNetwork> loaded = LTNetwork::load(net.path, WeightingModel::WC, net.undirected, 0.01f);
  if (!loaded) {
    std::fputs(failure_report(loaded.failure).c_str(), stderr);
    return false;
  }
  const LTNetwork& lt = *loaded.value;
  const std::int32_t n = lt.node_count();
  const SampleCounts counts = count_samples(lt, s, pool);
  std::printf("%s: %lld reverse samples, %.2f nodes each on average\n", net.name.c_str(),
              static_cast<long long>(s.samples), counts.mean_size);
  std::printf("%8s %18s", "node", "spread (samples)");
  for (float t : s.thresholds) std::printf(" %16g", static_cast<double>(t));
  std::printf("\n");
  for (std::int32_t v : chosen_nodes(counts, s)) {
    const double share = static_cast<double>(counts.holding[v]) / static_cast<double>(s.samples);
    const double spread = share * n;
    const double error = std::sqrt(share * (1.0 - share) / static_cast<double>(s.samples)) * n;
    std::printf("%8d %10.1f ± %5.1f", v, spread, error);
    std::string bench = "BENCH network=" + net.name + " model=lt node=" + std::to_string(v) +
                        " spread=" + std::to_string(spread) + " error=" + std::to_string(error);
    for (float t : s.thresholds) {
      Records records = make_records(n);
      const double sum = expand_node_paths(lt, records, v, t).value;
      std::printf(" %9.1f (%3.0f%%)", sum, 100.0 * sum / spread);
      std::fflush(stdout);
      char field[96];
      std::snprintf(field, sizeof field, " sum_%g=%.3f", static_cast<double>(t), sum);
      bench += field;
    }
    std::printf("\n%s\n", bench.c_str());
  }
  if (s.steps > 0) compare_steps(net, lt, counts, s, pool);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"How much of single nodes' LT spreads (WC) the path sums above thresholds hold",
               "corvane-lt-paths-bench"};
  Settings s;
  std::vector<NamedNetwork> networks;
  bench::add_network_option(app, networks);
  app.add_option("--threads", s.threads, "worker threads (default: all cores)")->type_name("N");
  app.add_option("--samples", s.samples, "reverse samples per network")->type_name("COUNT");
  app.add_option("--rng-seed", s.rng_seed, "random seed of the reverse samples")->type_name("SEED");
  app.add_option("--top", s.top, "nodes of the highest spreads")->type_name("COUNT");
  app.add_option("--node", s.nodes, "a node to show as well; repeat for several")->type_name("ID");
  app.add_option("--threshold", s.thresholds, "the thresholds, in order")->type_name("T");
  app.add_option("--steps", s.steps, "Corvane's first seeds to compare with the samples' best")
      ->type_name("COUNT");
  app.add_option("--k", s.k, "the seeds of Corvane's run")->type_name("K");
  app.add_option("--step-threshold", s.step_threshold, "the threshold of Corvane's run")
      ->type_name("T");
  if (const int status = bench::parse_options(app, argc, argv); status >= 0) return status;
  if (networks.empty() || s.samples < 1) {
    std::fputs("corvane-lt-paths-bench: give at least one --network and a positive --samples\n",
               stderr);
    bench::print_usage(app);
    return 2;
  }
  ThreadPool pool(s.threads);
  bool all_read = true;
  for (const NamedNetwork& net : networks) all_read = bench_network(net, s, pool) && all_read;
  return all_read ? 0 : 1;
}
