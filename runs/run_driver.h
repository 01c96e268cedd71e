// The run entry point and the two drivers, the only place that knows the
// order of a run's phases: mount, records, expansion, distribution,
// selection, result, clean-up.
//
// run() takes a RunParameters and hands it to the driver of its model: run_IC for
// IC and IC-N on a Network and for LT on an LTNetwork, run_tIC for t-IC and
// t-IC-N on a tICModel. Both
// announce each phase on the status line and in the log, with elapsed whole
// seconds, report every chosen seed to the sink as numbers, and return the
// outcome as a value. They differ in what the window shows: run_tIC
// shows "processing" first, never shows "Finding seed nodes.", counts the
// mounted line from t0 and every later time from t1, and lets events be
// processed after "Ready.".
//
// The phases themselves go through RunOptions::computation (runs/
// computation.h): this process alone unless a front end gives another, such
// as the one spread over several processes, whose every process runs the same
// driver.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/memory_bounds.h"
#include "influence/influence_network.h"
#include "base/thread_pool.h"
#include "network/edge_list.h"
#include "runs/progress.h"
#include "runs/run_network.h"
#include "runs/run_parameters.h"

namespace corvane {

class Computation;

// Wall times of one run's phases in seconds, and what it built.
struct RunRecord {
  double mount = 0, records = 0, expansion = 0, distribution = 0, selection = 0, result = 0,
         cleanup = 0;
  std::int64_t paths_created = 0;
  std::int64_t paths_held = 0;
  std::int64_t peak_path_bytes = 0;
  std::int32_t node_count = 0;
  std::int64_t entry_count = 0;  // m of the network's header
  std::int64_t arc_count = 0;
  int seeds_chosen = 0;
  unsigned threads = 1;
};

enum class RunStatus {
  completed,
  network_error,  // the network could not be read
  memory_limit,   // the network or the paths would pass the memory limit
  rejected,       // RunOptions::on_mounted stopped the run
  cancelled,      // RunOptions::cancel was set during expansion or selection
};

struct RunOptions {
  ThreadPool* pool = nullptr;  // nullptr: the calling thread alone
  // Bytes that the network and the paths may take; default_memory_limit()
  // unless set.
  std::int64_t memory_limit = default_memory_limit();
  // Where the result goes when the run hands it over; without a holder it
  // stays in the outcome.
  ResultHolder* holder = nullptr;
  // Keep the mounted network in the outcome (for the spread estimate).
  bool keep_network = false;
  // Called once the network is mounted, before any path exists; a failure
  // stops the run as rejected, with that failure in the outcome.
  std::function<std::optional<Failure>(const RunNetwork&)> on_mounted;
  // Set from another thread to stop the run: expansion and selection look at
  // it before each node and each gain, and the run ends as cancelled, its
  // data freed. The window never sets it.
  const std::atomic<bool>* cancel = nullptr;
  // What computes the phases; nullptr: this process alone (single_process()).
  Computation* computation = nullptr;
};

// One chosen seed: its place in the order of choice (from 0), its node, the
// whole seconds from the run's time reference to its choice, and its
// marginal gain with respect to the seeds before it, as selection computed
// it when it chose the seed.
struct ChosenSeed {
  int index;
  std::int32_t node;
  std::int64_t elapsed;
  float gain = 0;
};

struct RunOutcome {
  RunStatus status = RunStatus::completed;
  // The failure of a run that did not complete, as the sink received it (for
  // a rejected run, the failure of on_mounted); none for a completed or a
  // cancelled run.
  std::optional<Failure> failure;
  std::vector<ChosenSeed> seeds;
  // The influence network of a completed run, unless a holder took it.
  std::unique_ptr<InfluenceNetwork> result;
  RunRecord record;
  // The mounted network, when RunOptions::keep_network asked for it and the
  // network could be mounted.
  std::unique_ptr<RunNetwork> network;

  bool completed() const { return status == RunStatus::completed; }
  // Returns the chosen seeds' nodes in the order chosen.
  std::vector<std::int32_t> seed_nodes() const;
};

// Returns the outcome of the run that settings describe, reported through
// progress as it goes; dispatches on settings' diffusion model.
RunOutcome run(const RunParameters& settings, RunProgress& progress, const RunOptions& options = {});

// The driver of IC, IC-N and LT (settings must not be time-constrained).
RunOutcome run_IC(const RunParameters& settings, RunProgress& progress,
                  const RunOptions& options = {});
// The driver of t-IC and t-IC-N (settings must be time-constrained).
RunOutcome run_tIC(const RunParameters& settings, RunProgress& progress,
                   const RunOptions& options = {});

}  // namespace corvane
