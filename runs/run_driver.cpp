#include "runs/run_driver.h"

#include <chrono>
#include <ctime>
#include <optional>

#include "influence/distribution.h"
#include "influence/expansion.h"
#include "influence/selection.h"
#include "network/network.h"
#include "network/tic_model.h"
#include "runs/number_text.h"

namespace corvane {

namespace {

std::int64_t now_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

class Stopwatch {
 public:
  // Returns the seconds since the last call (or construction).
  double lap() {
    auto now = std::chrono::steady_clock::now();
    double s = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    return s;
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

void say(RunProgress& progress, const std::string& status) {
  progress.status(status);
  progress.process_events();
}

void write(RunProgress& progress, const std::string& text) {
  progress.log(text);
  progress.process_events();
}

std::string elapsed(const char* label, std::int64_t since) {
  return label + int_text(now_seconds() - since) + "\n";
}

std::string memory_report(const ExpansionStats& stats, std::int64_t limit) {
  return "Memory Error!\nPath expansion stopped at node " + int_text(stats.stopped_at) +
         ": the paths would need more than the memory limit of " + int_text(limit) +
         " bytes.\n";
}

// The run's data from the records on: what both drivers compute on their network.
struct Computation {
  Records records;
  std::optional<SeedSet> seeds;
};

// Expansion, distribution and selection on a mounted network; times count
// from since. Returns false when the memory limit stopped the expansion.
template <typename ExpandAll>
bool compute_seeds(std::int32_t n, int k, bool time_constrained, bool show_finding,
                   std::int64_t since, ExpandAll&& expand_all, RunProgress& progress,
                   const RunOptions& options, Computation& c, RunRecord& record,
                   Stopwatch& watch) {
  c.records = make_records(n);
  record.records = watch.lap();

  say(progress, "Expansioning paths.");
  CandidateSet candidates;
  write(progress, "Expansioning paths.\n");
  watch.lap();
  ExpansionOptions expansion;
  expansion.pool = options.pool;
  expansion.path_budget_bytes = options.memory_limit;
  expansion.tick = [&](std::int64_t done, std::int64_t total) {
    progress.tick(Phase::expansion, done, total);
  };
  ExpansionStats stats = expand_all(c.records, candidates, expansion);
  record.expansion = watch.lap();
  record.paths_created = stats.paths_created;
  record.paths_held = stats.paths_held;
  record.peak_path_bytes = stats.peak_held_bytes;
  if (stats.over_budget) {
    c.records = Records();
    progress.error(memory_report(stats, options.memory_limit));
    return false;
  }
  write(progress, elapsed("Path expansioning finished at time : ", since));

  say(progress, "Distributing paths.");
  write(progress, "Distributing paths\n");
  watch.lap();
  distribute_paths(c.records, n, candidates);
  record.distribution = watch.lap();
  write(progress, elapsed("Path distributing at time : ", since));

  c.seeds.emplace(n);
  SeedPaths seed_paths(n);
  if (show_finding) say(progress, "Finding seed nodes.");
  watch.lap();
  SelectionOptions selection;
  selection.time_constrained = time_constrained;
  selection.pool = options.pool;
  selection.on_seed = [&](int i, std::int32_t node) {
    if (i % 10 == 0) {
      progress.log("\nindex\tnode_id\ttime\n");
      progress.scroll_to_end();
      progress.process_events();
    }
    progress.log(int_text(i) + "\t");
    progress.log(int_text(node) + "\t");
    progress.log(int_text(now_seconds() - since) + "\n");
    progress.scroll_to_end();
    progress.process_events();
    progress.tick(Phase::selection, i + 1, k);
  };
  int chosen = select_seeds(c.records, candidates, k, *c.seeds, seed_paths, selection);
  record.seeds_chosen = chosen;
  if (chosen < k) {
    progress.log("Only " + int_text(chosen) + " of " + int_text(k) +
                 " seeds could be chosen.\n");
    progress.scroll_to_end();
    progress.process_events();
  }
  record.selection = watch.lap();
  return true;
}

RunRecord& record_of(const RunOptions& options, RunRecord& local) {
  RunRecord& r = options.record ? *options.record : local;
  r = RunRecord{};
  r.threads = options.pool ? options.pool->size() : 1;
  return r;
}

// Reports a network that could not be loaded, or notes the loaded one's size
// and logs the mounted line; returns whether the run goes on. The
// time-constrained driver lets events be processed after "Ready.".
template <typename Model>
bool mounted(Loaded<Model>& loaded, std::int64_t t0, bool events_after_ready,
             RunProgress& progress, RunRecord& record) {
  if (!loaded) {
    progress.error(loaded.over_memory ? memory_error_report(loaded.error)
                                      : network_error_report(loaded.error));
    progress.status("Ready.");
    if (events_after_ready) progress.process_events();
    return false;
  }
  record.node_count = loaded.value->node_count();
  record.arc_count = loaded.value->arc_count();
  write(progress, elapsed("Graph data mounted at time : ", t0));
  return true;
}

// Builds the result and hands it over, then frees the run's data.
template <typename Model>
void finish(Computation& c, std::optional<Model>& model, RunProgress& progress,
            const RunOptions& options, RunRecord& record, Stopwatch& watch) {
  auto result =
      std::make_unique<InfluenceNetwork>(build_influence_network(c.records, *c.seeds, options.pool));
  record.result = watch.lap();
  progress.store_result(std::move(result));
  c = Computation();
  model.reset();
  record.cleanup = watch.lap();
}

// Returns the status of a run whose network could not be loaded.
template <typename Model>
RunStatus status_of(const Loaded<Model>& loaded) {
  return loaded.over_memory ? RunStatus::memory_limit : RunStatus::network_error;
}

}  // namespace

RunStatus run_IC(std::string network_path, int weighting_model, bool undirected, float pp, int k,
                 float threshold, float multiplier, float quality_factor, RunProgress& progress,
                 const RunOptions& options) {
  RunRecord local;
  RunRecord& record = record_of(options, local);
  progress.discard_result();
  const std::int64_t t0 = now_seconds();
  Stopwatch watch;
  say(progress, "Mounting graph on memory.");
  write(progress, "\nMounting graph data on memory.\n");
  watch.lap();
  Loaded<Network> network =
      Network::load(network_path, weighting_model, undirected, pp, options.memory_limit);
  record.mount = watch.lap();
  if (!mounted(network, t0, false, progress, record)) return status_of(network);

  Computation c;
  bool done = compute_seeds(
      network.value->node_count(), k, false, true, t0,
      [&](Records& records, CandidateSet& candidates, const ExpansionOptions& expansion) {
        return expand_all_paths(*network.value, records, threshold, candidates, k, multiplier,
                                quality_factor, expansion);
      },
      progress, options, c, record, watch);
  if (!done) {
    progress.status("Ready.");
    return RunStatus::memory_limit;
  }
  finish(c, network.value, progress, options, record, watch);
  progress.status("Ready.");
  return RunStatus::completed;
}

namespace {

// Expansion, distribution and selection of a time-constrained run, times
// counted from t1; fills c.
bool compute_seeds_tIC(const tICModel& model, int k, float threshold, float multiplier,
                       std::int64_t t1, RunProgress& progress, const RunOptions& options,
                       Computation& c, RunRecord& record, Stopwatch& watch) {
  return compute_seeds(
      model.node_count(), k, true, false, t1,
      [&](Records& records, CandidateSet& candidates, const ExpansionOptions& expansion) {
        return expand_all_paths(model, records, threshold, candidates, k, multiplier, expansion);
      },
      progress, options, c, record, watch);
}

}  // namespace

RunStatus run_tIC(std::string network_path, int weighting_model, bool undirected, float pp, int k,
                  float threshold, float multiplier, int T, float alpha, float quality_factor,
                  RunProgress& progress, const RunOptions& options) {
  RunRecord local;
  RunRecord& record = record_of(options, local);
  const std::int64_t t0 = now_seconds();
  progress.discard_result();
  say(progress, "processing");
  const std::int64_t t1 = now_seconds();
  Stopwatch watch;
  say(progress, "Mounting graph on memory.");
  write(progress, "\nMounting graph data on memory.\n");
  watch.lap();
  const int weighting = weighting_model == WeightingModel::IC ? 0 : 1;
  Loaded<tICModel> model = tICModel::load(network_path, !undirected, T, alpha, weighting, pp,
                                          quality_factor, options.memory_limit);
  record.mount = watch.lap();
  if (!mounted(model, t0, true, progress, record)) return status_of(model);

  Computation c;
  if (!compute_seeds_tIC(*model.value, k, threshold, multiplier, t1, progress, options, c,
                         record, watch)) {
    say(progress, "Ready.");
    return RunStatus::memory_limit;
  }
  finish(c, model.value, progress, options, record, watch);
  say(progress, "Ready.");
  return RunStatus::completed;
}

}  // namespace corvane
