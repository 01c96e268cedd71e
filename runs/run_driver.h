// The two run drivers, the only place that knows the order of a run's phases:
// mount, records, expansion, distribution, selection, result, clean-up.
//
// run_IC runs the IC and IC-N models on a Network, run_tIC the t-IC and
// t-IC-N models on a tICModel (through compute_seeds_tIC). Both announce each
// phase on the status line and in the log, with elapsed whole seconds, and
// hand the InfluenceNetwork to the progress sink. They differ as the window
// always showed them: run_tIC shows "processing" first, never shows "Finding
// seed nodes.", counts the mounted line from t0 and every later time from
// t1, and lets events be processed after "Ready.".
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "influence/thread_pool.h"
#include "network/edge_list.h"
#include "runs/progress.h"

namespace corvane {

// Wall times of one run's phases in seconds, and what it built.
struct RunRecord {
  double mount = 0, records = 0, expansion = 0, distribution = 0, selection = 0, result = 0,
         cleanup = 0;
  std::int64_t paths_created = 0;
  std::int64_t paths_held = 0;
  std::int64_t peak_path_bytes = 0;
  std::int32_t node_count = 0;
  std::int64_t arc_count = 0;
  int seeds_chosen = 0;
  unsigned threads = 1;
};

enum class RunStatus { completed, network_error, memory_limit };

struct RunOptions {
  ThreadPool* pool = nullptr;
  // Bytes that the network and the paths may take; half of physical memory
  // unless set.
  std::int64_t memory_limit = default_memory_limit();
  RunRecord* record = nullptr;
};

RunStatus run_IC(std::string network_path, int weighting_model, bool undirected, float pp, int k,
                 float threshold, float multiplier, float quality_factor, RunProgress& progress,
                 const RunOptions& options = {});

RunStatus run_tIC(std::string network_path, int weighting_model, bool undirected, float pp, int k,
                  float threshold, float multiplier, int T, float alpha, float quality_factor,
                  RunProgress& progress, const RunOptions& options = {});

}  // namespace corvane
