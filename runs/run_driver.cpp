#include "runs/run_driver.h"

#include <cassert>
#include <chrono>
#include <ctime>
#include <optional>

#include "runs/computation.h"
#include "runs/number_text.h"

namespace corvane {

std::vector<std::int32_t> RunOutcome::seed_nodes() const {
  std::vector<std::int32_t> nodes;
  nodes.reserve(seeds.size());
  for (const ChosenSeed& s : seeds) nodes.push_back(s.node);
  return nodes;
}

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

// What one run carries from phase to phase.
struct RunState {
  RunState(const RunSpec& s, RunProgress& p, const RunOptions& o)
      : spec(s), progress(p), options(o),
        memory_limit(computation().run_memory_limit(o.memory_limit)) {
    outcome.record.threads = o.pool ? o.pool->size() : 1;
  }

  const RunSpec& spec;
  RunProgress& progress;
  const RunOptions& options;
  const std::int64_t memory_limit;  // of the whole run
  RunOutcome outcome;
  Stopwatch watch;
  Records records;
  std::optional<SeedSet> seeds;

  Computation& computation() const {
    return options.computation ? *options.computation : single_process();
  }
  void discard_held() {
    if (options.holder) options.holder->discard();
  }
  // Ends the run with status and the report the sink received.
  void stop(RunStatus status, const std::string& report) {
    outcome.status = status;
    outcome.report = report;
  }
  // Returns true, with the run's data freed, when the caller asked the run
  // to stop.
  bool cancelled() {
    if (!options.cancel || !options.cancel->load()) return false;
    records = Records();
    seeds.reset();
    stop(RunStatus::cancelled, "");
    return true;
  }
};

// Mounts the spec's network after announcing it; logs the mounted line
// counted from t0. Returns null after reporting a network that could not be
// mounted or that on_mounted rejected, with the status line back at "Ready."
// (and, for the time-constrained driver, events processed).
std::unique_ptr<RunNetwork> mount(RunState& s, std::int64_t t0, bool events_after_ready) {
  say(s.progress, "Mounting graph on memory.");
  write(s.progress, "\nMounting graph data on memory.\n");
  s.watch.lap();
  Loaded<RunNetwork> loaded = s.computation().mount(s.spec, s.memory_limit, s.options.pool);
  s.outcome.record.mount = s.watch.lap();
  std::string rejected;
  if (loaded) {
    if (s.options.on_mounted) rejected = s.options.on_mounted(*loaded.value);
    if (rejected.empty()) {
      s.outcome.record.node_count = loaded.value->node_count();
      s.outcome.record.arc_count = loaded.value->arc_count();
      write(s.progress, elapsed("Graph data mounted at time : ", t0));
      return std::make_unique<RunNetwork>(std::move(*loaded.value));
    }
    s.stop(RunStatus::rejected, rejected);
  } else {
    const std::string report = loaded.over_memory ? memory_error_report(loaded.error)
                                                  : network_error_report(loaded.error);
    s.stop(loaded.over_memory ? RunStatus::memory_limit : RunStatus::network_error, report);
    s.progress.error(report);
  }
  s.progress.status("Ready.");
  if (events_after_ready) s.progress.process_events();
  return nullptr;
}

// Expansion, distribution and selection on the mounted network, through the
// run's computation; times count from since. Returns false when the memory limit stopped the
// expansion or the run was cancelled.
bool compute_seeds(RunState& s, const RunNetwork& network, bool show_finding, std::int64_t since) {
  RunProgress& progress = s.progress;
  RunRecord& record = s.outcome.record;
  Computation& computation = s.computation();
  const std::int32_t n = network.node_count();
  s.records = computation.make_records(n);
  record.records = s.watch.lap();

  say(progress, "Expansioning paths.");
  CandidateSet candidates;
  write(progress, "Expansioning paths.\n");
  s.watch.lap();
  ExpansionOptions expansion;
  expansion.pool = s.options.pool;
  expansion.path_budget_bytes = s.memory_limit;
  expansion.cancel = s.options.cancel;
  expansion.tick = [&](std::int64_t done, std::int64_t total) {
    progress.tick(Phase::expansion, done, total);
  };
  const int k = s.spec.k;
  ExpansionStats stats = computation.expand(network, s.spec, s.records, candidates, expansion);
  record.expansion = s.watch.lap();
  record.paths_created = stats.paths_created;
  record.paths_held = stats.paths_held;
  record.peak_path_bytes = stats.peak_held_bytes;
  if (stats.over_budget) {
    s.records = Records();
    const std::string report = memory_report(stats, s.memory_limit);
    s.stop(RunStatus::memory_limit, report);
    progress.error(report);
    return false;
  }
  if (s.cancelled()) return false;
  write(progress, elapsed("Path expansioning finished at time : ", since));

  say(progress, "Distributing paths.");
  write(progress, "Distributing paths\n");
  s.watch.lap();
  computation.distribute(s.records, n, candidates);
  record.distribution = s.watch.lap();
  write(progress, elapsed("Path distributing at time : ", since));

  s.seeds.emplace(n);
  SeedPaths seed_paths(n);
  if (show_finding) say(progress, "Finding seed nodes.");
  s.watch.lap();
  SelectionOptions selection;
  selection.time_constrained = s.spec.time_constrained();
  selection.pool = s.options.pool;
  selection.cancel = s.options.cancel;
  selection.on_seed = [&](int i, std::int32_t node) {
    const std::int64_t seconds = now_seconds() - since;
    s.outcome.seeds.push_back({i, node, seconds});
    progress.seed_row(i, node, seconds);
    progress.tick(Phase::selection, i + 1, k);
  };
  const int chosen =
      computation.select(s.records, candidates, k, *s.seeds, seed_paths, selection);
  record.seeds_chosen = chosen;
  if (s.cancelled()) return false;
  if (chosen < k) {
    progress.log("Only " + int_text(chosen) + " of " + int_text(k) +
                 " seeds could be chosen.\n");
    progress.scroll_to_end();
    progress.process_events();
  }
  record.selection = s.watch.lap();
  return true;
}

// Builds the result and hands it over, then frees the run's data; the
// network goes to the outcome when the caller keeps it.
void finish(RunState& s, std::unique_ptr<RunNetwork>& network) {
  auto result = std::make_unique<InfluenceNetwork>(
      s.computation().build_result(s.records, *s.seeds, s.options.pool));
  s.outcome.record.result = s.watch.lap();
  if (s.options.holder)
    s.options.holder->hold(std::move(result));
  else
    s.outcome.result = std::move(result);
  s.records = Records();
  s.seeds.reset();
  if (s.options.keep_network)
    s.outcome.network = std::move(network);
  else
    network.reset();
  s.outcome.record.cleanup = s.watch.lap();
}

}  // namespace

RunOutcome run(const RunSpec& spec, RunProgress& progress, const RunOptions& options) {
  return spec.time_constrained() ? run_tIC(spec, progress, options)
                                 : run_IC(spec, progress, options);
}

RunOutcome run_IC(const RunSpec& spec, RunProgress& progress, const RunOptions& options) {
  assert(!spec.time_constrained());
  RunState s(spec, progress, options);
  s.discard_held();
  const std::int64_t t0 = now_seconds();
  std::unique_ptr<RunNetwork> network = mount(s, t0, false);
  if (!network) return std::move(s.outcome);
  if (!compute_seeds(s, *network, true, t0)) {
    progress.status("Ready.");
    return std::move(s.outcome);
  }
  finish(s, network);
  progress.status("Ready.");
  return std::move(s.outcome);
}

RunOutcome run_tIC(const RunSpec& spec, RunProgress& progress, const RunOptions& options) {
  assert(spec.time_constrained());
  RunState s(spec, progress, options);
  const std::int64_t t0 = now_seconds();
  s.discard_held();
  say(progress, "processing");
  const std::int64_t t1 = now_seconds();
  std::unique_ptr<RunNetwork> network = mount(s, t0, true);
  if (!network) return std::move(s.outcome);
  if (!compute_seeds(s, *network, false, t1)) {
    say(progress, "Ready.");
    return std::move(s.outcome);
  }
  finish(s, network);
  say(progress, "Ready.");
  return std::move(s.outcome);
}

}  // namespace corvane
