#include "runs/run_driver.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <ctime>
#include <new>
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

// How the memory limit is shared once the network is mounted. What the
// network and the run's arrays (records, candidates, selection's marks) leave
// goes 35 % to the paths held and the working paths of the node next in line
// (the budget that decides where a run stops, the same for every number of
// workers), 35 % to the other workers' working paths (a share of the path
// budget each), 20 % to the workers' node-sized scratch and 10 % to expanded
// records that wait for their turn.
// Bytes per node of the run's arrays beside the paths: the record, selection's
// marks and known gains, the lists of arriving seed paths, the seed marks and
// the result's marks; and per record in the CandidateSet, a tree node.
constexpr std::int64_t run_array_bytes = 64;
constexpr std::int64_t candidate_bytes = 64;
// The percent of what is left that the workers' scratch takes.
constexpr std::int64_t scratch_percent = 20;

struct MemoryShares {
  std::int64_t fixed = 0;  // the network and the run's arrays
  std::int64_t paths = 0, scratch = 0, waiting = 0;
  bool fits() const { return paths > 0; }
};

MemoryShares memory_shares(std::int64_t limit, std::int64_t network_bytes, std::int32_t n,
                           double candidate_limit) {
  MemoryShares m;
  const double candidates = std::min(static_cast<double>(n), candidate_limit + 1);
  m.fixed = network_bytes + run_array_bytes * std::int64_t{n} +
            candidate_bytes * static_cast<std::int64_t>(candidates);
  const std::int64_t left = limit - m.fixed;
  if (left <= 0) return m;
  m.paths = left / 100 * 35;
  m.scratch = left / 100 * scratch_percent;
  m.waiting = left / 100 * 10;
  return m;
}

// Returns the failure of a network and run arrays that leave nothing of the
// memory limit.
Failure fixed_over_limit(const MemoryShares& m, std::int64_t network_bytes, std::int32_t n,
                         std::int64_t limit) {
  Failure failure = Failure::of_run(
      FailureKind::memory_limit,
      "The network (" + int_text(network_bytes) + " bytes) and the run's arrays for " +
          int_text(n) + " nodes (" + int_text(m.fixed - network_bytes) +
          " bytes) leave nothing of the memory limit of " + int_text(limit) + " bytes.");
  failure.limit = limit;
  return failure;
}

// Returns the failure of an expansion that the memory limit stopped, whose
// workers' scratch had scratch_share bytes.
Failure expansion_over_limit(const ExpansionStats& stats, std::int32_t n, std::int64_t limit,
                             std::int64_t scratch_share) {
  Failure failure = Failure::of_run(
      FailureKind::memory_limit,
      stats.stopped_at < 0
          ? "The scratch of one expansion worker (" + int_text(scratch_bytes(n)) + " bytes for " +
                int_text(n) + " nodes) needs more than the workers' scratch share of " +
                int_text(scratch_share) + " bytes (" + int_text(scratch_percent) +
                " % of what the network and the run's arrays leave of the memory limit of " +
                int_text(limit) + " bytes)."
          : "Path expansion stopped at node " + int_text(stats.stopped_at) +
                ": the paths would need more than the memory limit of " + int_text(limit) +
                " bytes.");
  failure.limit = limit;
  return failure;
}

// What one run carries from phase to phase.
struct RunState {
  RunState(const RunParameters& s, RunProgress& p, const RunOptions& o)
      : settings(s),
        progress(p),
        options(o),
        memory_limit(computation().run_memory_limit(o.memory_limit)) {
    outcome.record.threads = o.pool ? o.pool->size() : 1;
  }

  const RunParameters& settings;
  RunProgress& progress;
  const RunOptions& options;
  const std::int64_t memory_limit;  // of the whole run
  RunOutcome outcome;
  Stopwatch watch;
  std::int64_t network_bytes = 0;               // the arrays of the whole network
  const char* phase = "to mount the network";  // what the run does now, for a memory failure
  Records records;
  std::optional<SeedSet> seeds;

  Computation& computation() const {
    return options.computation ? *options.computation : single_process();
  }
  void discard_held() {
    if (options.holder) options.holder->discard();
  }
  // Ends the run with status and its failure, if any.
  void stop(RunStatus status, std::optional<Failure> failure) {
    outcome.status = status;
    outcome.failure = std::move(failure);
  }
  // Ends the run with status and failure, reported to the sink.
  void fail(RunStatus status, const Failure& failure) {
    stop(status, failure);
    progress.error(failure);
  }
  // Returns true, with the run's data freed, when the caller asked the run
  // to stop.
  bool cancelled() {
    if (!options.cancel || !options.cancel->load()) return false;
    records = Records();
    seeds.reset();
    stop(RunStatus::cancelled, std::nullopt);
    return true;
  }
};

// Mounts the settings' network after announcing it; logs the mounted line
// counted from t0. Returns null after reporting a network that could not be
// mounted or that on_mounted rejected, with the status line back at "Ready."
// (and, for the time-constrained driver, events processed).
std::unique_ptr<RunNetwork> mount(RunState& s, std::int64_t t0, bool events_after_ready) {
  say(s.progress, "Mounting graph on memory.");
  write(s.progress, "\nMounting graph data on memory.\n");
  s.watch.lap();
  Loaded<RunNetwork> loaded = s.computation().mount(s.settings, s.memory_limit, s.options.pool);
  s.outcome.record.mount = s.watch.lap();
  std::optional<Failure> rejected;
  if (loaded) {
    if (s.options.on_mounted) rejected = s.options.on_mounted(*loaded.value);
    if (!rejected) {
      s.outcome.record.node_count = loaded.value->node_count();
      s.outcome.record.entry_count = loaded.value->entry_count();
      s.outcome.record.arc_count = loaded.value->arc_count();
      s.network_bytes =
          network_array_bytes(s.settings, loaded.value->node_count(), loaded.value->arc_count());
      write(s.progress, elapsed("Graph data mounted at time : ", t0));
      return std::make_unique<RunNetwork>(std::move(*loaded.value));
    }
    s.stop(RunStatus::rejected, std::move(rejected));
  } else {
    s.fail(loaded.failure.kind == FailureKind::memory_limit ? RunStatus::memory_limit
                                                            : RunStatus::network_error,
           loaded.failure);
  }
  s.progress.status("Ready.");
  if (events_after_ready) s.progress.process_events();
  return nullptr;
}

// Expands every node of the mounted network of n nodes into s.records and
// candidates within the memory shares; returns false after reporting a memory
// stop, or when the run was cancelled.
bool expand_phase(RunState& s, RunNetwork& network, CandidateSet& candidates) {
  RunProgress& progress = s.progress;
  const std::int32_t n = network.node_count();
  const float multiplier = s.settings.candidate_multiplier();
  const double candidate_limit =
      multiplier == 0.0f ? static_cast<double>(n) : static_cast<double>(multiplier) * s.settings.k;
  const MemoryShares shares = memory_shares(s.memory_limit, s.network_bytes, n, candidate_limit);
  if (!shares.fits()) {
    s.records = Records();
    s.fail(RunStatus::memory_limit, fixed_over_limit(shares, s.network_bytes, n, s.memory_limit));
    return false;
  }
  ExpansionOptions expansion;
  expansion.pool = s.options.pool;
  expansion.path_budget_bytes = shares.paths;
  expansion.scratch_budget_bytes = shares.scratch;
  expansion.waiting_budget_bytes = shares.waiting;
  expansion.cancel = s.options.cancel;
  expansion.tick = [&](std::int64_t done, std::int64_t total) {
    progress.tick(Phase::expansion, done, total);
  };
  s.phase = "to expand the paths";
  ExpansionStats stats =
      s.computation().expand(network, s.settings, s.records, candidates, expansion);
  RunRecord& record = s.outcome.record;
  record.paths_created = stats.paths_created;
  record.paths_held = stats.paths_held;
  record.peak_path_bytes = stats.peak_held_bytes;
  if (stats.over_budget) {
    s.records = Records();
    s.fail(RunStatus::memory_limit, expansion_over_limit(stats, n, s.memory_limit, shares.scratch));
    return false;
  }
  return !s.cancelled();
}

// Chooses the seeds among candidates, writing a table row for each; times
// count from since. Returns false when the run was cancelled.
bool select_phase(RunState& s, std::int32_t n, CandidateSet& candidates, std::int64_t since) {
  RunProgress& progress = s.progress;
  const int k = s.settings.k;
  s.phase = "to choose the seeds";
  s.seeds.emplace(n);
  SeedPaths seed_paths(n);
  SelectionOptions selection;
  selection.rule = path_rule_of(s.settings);
  selection.pool = s.options.pool;
  selection.cancel = s.options.cancel;
  selection.on_seed = [&](int i, std::int32_t node) {
    const std::int64_t seconds = now_seconds() - since;
    s.outcome.seeds.push_back({i, node, seconds, s.records[node].value});
    progress.seed_row(i, node, seconds);
    progress.tick(Phase::selection, i + 1, k);
  };
  const int chosen =
      s.computation().select(s.records, candidates, k, {*s.seeds, seed_paths}, selection);
  s.outcome.record.seeds_chosen = chosen;
  if (s.cancelled()) return false;
  if (chosen < k) {
    progress.log("Only " + int_text(chosen) + " of " + int_text(k) +
                 " seeds could be chosen.\n");
    progress.scroll_to_end();
    progress.process_events();
  }
  return true;
}

// Expansion, distribution and selection on the mounted network, through the
// run's computation; times count from since. Returns false when the memory
// limit stopped the expansion or the run was cancelled.
bool compute_seeds(RunState& s, RunNetwork& network, bool show_finding, std::int64_t since) {
  RunProgress& progress = s.progress;
  RunRecord& record = s.outcome.record;
  const std::int32_t n = network.node_count();
  s.phase = "for the records of the nodes";
  s.records = s.computation().make_records(n);
  record.records = s.watch.lap();

  say(progress, "Expansioning paths.");
  CandidateSet candidates;
  write(progress, "Expansioning paths.\n");
  s.watch.lap();
  const bool expanded = expand_phase(s, network, candidates);
  record.expansion = s.watch.lap();
  if (!expanded) return false;
  write(progress, elapsed("Path expansioning finished at time : ", since));

  say(progress, "Distributing paths.");
  write(progress, "Distributing paths\n");
  s.watch.lap();
  s.phase = "to distribute the paths";
  s.computation().distribute(s.records, candidates);
  record.distribution = s.watch.lap();
  write(progress, elapsed("Path distributing at time : ", since));

  if (show_finding) say(progress, "Finding seed nodes.");
  s.watch.lap();
  const bool chosen = select_phase(s, n, candidates, since);
  record.selection = s.watch.lap();
  return chosen;
}

// Builds the result and hands it over, then frees the run's data; the
// network goes to the outcome when the caller keeps it.
void finish(RunState& s, std::unique_ptr<RunNetwork>& network) {
  s.phase = "to build the result";
  auto result = std::make_unique<InfluenceNetwork>(
      s.computation().build_result(s.records, *s.seeds, path_rule_of(s.settings), s.options.pool));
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

RunOutcome run(const RunParameters& settings, RunProgress& progress, const RunOptions& options) {
  return settings.time_constrained() ? run_tIC(settings, progress, options)
                                     : run_IC(settings, progress, options);
}

namespace {

// Runs drive on s; an allocation that fails in any phase ends the run with a
// memory failure that names the phase, its data freed and the status line
// back at "Ready.".
template <typename Drive>
RunOutcome guarded(RunState& s, bool events_after_ready, Drive&& drive) {
  try {
    drive();
  } catch (const std::bad_alloc&) {
    s.records = Records();
    s.seeds.reset();
    s.fail(RunStatus::memory_limit,
           Failure::of_run(FailureKind::memory_limit,
                           "There was not enough memory " + std::string(s.phase) + "."));
    s.progress.status("Ready.");
    if (events_after_ready) s.progress.process_events();
  }
  return std::move(s.outcome);
}

}  // namespace

RunOutcome run_IC(const RunParameters& settings, RunProgress& progress, const RunOptions& options) {
  assert(!settings.time_constrained());
  RunState s(settings, progress, options);
  return guarded(s, false, [&] {
    s.discard_held();
    const std::int64_t t0 = now_seconds();
    std::unique_ptr<RunNetwork> network = mount(s, t0, false);
    if (!network) return;
    if (compute_seeds(s, *network, true, t0)) finish(s, network);
    progress.status("Ready.");
  });
}

RunOutcome run_tIC(const RunParameters& settings, RunProgress& progress, const RunOptions& options) {
  assert(settings.time_constrained());
  RunState s(settings, progress, options);
  return guarded(s, true, [&] {
    const std::int64_t t0 = now_seconds();
    s.discard_held();
    say(progress, "processing");
    const std::int64_t t1 = now_seconds();
    std::unique_ptr<RunNetwork> network = mount(s, t0, true);
    if (!network) return;
    if (compute_seeds(s, *network, false, t1)) finish(s, network);
    say(progress, "Ready.");
  });
}

}  // namespace corvane
