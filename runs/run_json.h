// The JSON document of a command: what a script reads of a run, or of the
// estimate of a seed list, the same bytes whatever front end made it.
//
// One object, indented by two spaces and ended by a newline, with its keys
// in this order:
//   "settings"     the values as the run used them: "model", "weighting",
//                  "directed", "pp", "k", "threshold", "multiplier", "T",
//                  "alpha", "quality_factor", "threads", "memory_limit" (bytes),
//                  "rng_seed", "evaluate_runs", "confidence",
//                  "certify_samples", "certify_seconds", "certify", "refine".
//                  A value the run did not use is null (pp but under ic
//                  weighting, T and alpha outside t-IC, the quality factor
//                  outside the signed models, the rng seed without an
//                  estimate or a certificate, ...); a multiplier of none is
//                  null, certify_samples and certify_seconds are null for
//                  the doubling and for no time budget;
//   "network"      "source" (the network as given), "nodes", "entries"
//                  (m of the header) and "arcs" (distinct arcs);
//   "seed_list"    the seed list's file, null for a run;
//   "seeds"        the seeds in order: "index" (from 0), "id" (node 0..n-1),
//                  "original_id" (null without original ids), "gain" (the
//                  marginal gain when chosen) and "seconds" (the table's
//                  whole seconds); a seed list's have null gain and seconds;
//   "times"        the phases' wall seconds: "mount", "records", "expansion",
//                  "distribution", "selection", "result", "cleanup" (null
//                  for a seed list);
//   "counts"       "paths_created", "paths_held", "peak_path_bytes",
//                  "seeds_chosen" (null for a seed list); the peak bytes, like
//                  the times, are measured and depend on how the run was
//                  spread over processes;
//   "estimate"     null, or "runs", "spread", "spread_error", "activated",
//                  "activated_error", "signed";
//   "certificate"  null, or the figures of the certificate: "confidence",
//                  "k", "seed_count", "lower", "upper", "ratio",
//                  "sample_estimate", "greedy_lower" and "greedy_seeds" (as
//                  "seeds", without gain and seconds; null without the greedy
//                  bound), "samples" (per collection), "rounds",
//                  "max_rounds", "sample_size", "bytes", "stop";
//   "refined"      null, or "seeds" (as "seeds", without gain and seconds;
//                  the table's order), "lower", "upper" (the best k seeds'
//                  bound), "ratio", "samples" (per collection) and "estimate"
//                  (the refined seeds' estimate, as "estimate", or null).
// A float of the run (pp, threshold, gains, ...) shows as the double it
// widens to; every number reads back as the value the run held. The source
// shows every byte that is not UTF-8 as U+FFFD.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "influence/certificate.h"
#include "influence/evaluate.h"
#include "runs/run_driver.h"
#include "runs/run_parameters.h"

namespace corvane {

// What a command did, for its document: the run's values, those the command
// added, and what it computed.
struct RunReport {
  RunParameters settings;
  unsigned threads = 1;
  std::int64_t memory_limit = 0;
  std::uint64_t rng_seed = 1;  // of the estimates and the certificate
  bool evaluate = false;       // an estimate of EvaluationOptions::runs was asked for
  std::int64_t evaluate_runs = 0;
  bool certify = false, refine = false;
  double confidence = 0;
  std::int64_t certify_samples = 0;  // 0: the doubling
  double certify_seconds = 0;        // 0: no time budget
  // The seed list's file; empty for a run, whose seeds and record follow.
  std::string seed_list;
  std::vector<std::int32_t> listed_seeds;  // a seed list's nodes, in order
  std::vector<ChosenSeed> seeds;           // a run's seeds
  RunRecord record;  // node, entry and arc counts for a seed list too
  std::optional<Evaluation> estimate;
  std::optional<Certificate> certificate;  // of certify, refine, or both
  std::optional<Evaluation> refined_estimate;
};

// Returns the document of report, naming nodes also by original_ids when
// they are given (one per node).
std::string run_json(const RunReport& report, const std::vector<std::uint64_t>* original_ids);

// Returns the name of stop as the document and the Python module give it:
// "converged", "sample_budget", "memory_limit", ...
const char* certify_stop_name(CertifyStop stop);

}  // namespace corvane
