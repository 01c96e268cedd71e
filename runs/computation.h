// The phases of a run on a mounted network, as the run driver calls them.
//
// The driver (runs/run_driver.h) alone knows the order of a run's phases; it
// calls each through a Computation: mount, make the records, expand,
// distribute, select, build the result. Computation itself is the
// computation of this process on its own workers (single_process()). A
// computation spread over several processes implements the same phases,
// every process calling them in the same order, so that the log, the status
// texts and the seed rows come from the one driver whatever computes them.
// Every phase after the mount computes on the network the mount returned.
#pragma once

#include <cstdint>

#include "influence/distribution.h"
#include "influence/evaluate.h"
#include "influence/expansion.h"
#include "influence/influence_network.h"
#include "influence/records.h"
#include "influence/selection.h"
#include "base/thread_pool.h"
#include "network/edge_list.h"
#include "runs/run_network.h"
#include "runs/run_parameters.h"

namespace corvane {

// Returns the rule by which the paths of settings' model make up its spread.
PathRule path_rule_of(const RunParameters& settings);

// Where a selection puts what it chooses: the seeds and their paths.
struct ChosenSeeds {
  SeedSet& seeds;
  SeedPaths& paths;
};

class Computation {
 public:
  virtual ~Computation() = default;

  // Returns the memory limit of the whole run when each process may take
  // limit bytes: limit for this process alone. Called first, once.
  virtual std::int64_t run_memory_limit(std::int64_t limit) { return limit; }

  // Returns the network of settings mounted on the workers of pool, or the
  // failure of the read (as mount_network reports it).
  virtual Loaded<RunNetwork> mount(const RunParameters& settings, std::int64_t memory_limit,
                                   ThreadPool* pool);
  // Returns the fresh records of a network of n nodes.
  virtual Records make_records(std::int32_t n);
  // Returns the statistics of expanding every node of network under settings
  // into records and candidates, as expand_all_paths does.
  virtual ExpansionStats expand(RunNetwork& network, const RunParameters& settings,
                                Records& records, CandidateSet& candidates,
                                const ExpansionOptions& options);
  // Distributes the candidates' paths (distribute_paths).
  virtual void distribute(Records& records, const CandidateSet& candidates);
  // Returns how many of k seeds select_seeds chose into chosen.
  virtual int select(Records& records, CandidateSet& candidates, int k, ChosenSeeds chosen,
                     const SelectionOptions& options);
  // Returns the influence network of seeds under rule (build_influence_network).
  virtual InfluenceNetwork build_result(const Records& records, const SeedSet& seeds,
                                        PathRule rule, ThreadPool* pool);
  // Returns the spread estimate of seeds on network under settings
  // (evaluate_spread).
  virtual Evaluation evaluate(RunNetwork& network, const RunParameters& settings,
                              std::span<const std::int32_t> seeds,
                              const EvaluationOptions& options);
};

// Returns the computation of this process alone, shared and stateless.
Computation& single_process();

}  // namespace corvane
