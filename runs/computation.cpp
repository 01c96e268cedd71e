/*
 * Forwards each phase of a single-process run to the free function that does the work. Nothing is
 * kept between calls: the caller owns the Records and CandidateSet and hands the same pair to
 * expansion, distribution and selection, in that order. Only expansion picks among algorithms, by
 * the kind of network that was mounted.
 */
#include "runs/computation.h"

#include <stdexcept>

namespace corvane {

PathRule path_rule_of(const RunParameters& settings) {
  // Tested first, so settings that are both linear threshold and time constrained give LT; the
  // time constraint only separates tIC from IC.
  if (settings.linear_threshold()) return PathRule::LT;
  return settings.time_constrained() ? PathRule::tIC : PathRule::IC;
}

Loaded<RunNetwork> Computation::mount(const RunParameters& settings, std::int64_t memory_limit,
                                      ThreadPool* pool) {
  return mount_network(settings, memory_limit, pool);
}

// The qualification is needed: a bare make_records would find this member first and call itself
// without end.
Records Computation::make_records(std::int32_t n) { return corvane::make_records(n); }

ExpansionStats Computation::expand(RunNetwork& network, const RunParameters& settings,
                                   Records& records, CandidateSet& candidates,
                                   const ExpansionOptions& options) {
  const float multiplier = settings.candidate_multiplier();
  // A null pointer passes the turn to the next kind, so the mounted form picks the overload, not
  // the settings. Only the Network overload takes the quality factor.
  if (const tICModel* model = network.model())
    return expand_all_paths(*model, records, settings.threshold, candidates, settings.k, multiplier,
                            options);
  if (const Network* whole = network.network())
    return expand_all_paths(*whole, records, settings.threshold, candidates, settings.k,
                            multiplier, settings.run_quality_factor(), options);
  if (const LTNetwork* lt = network.lt_network())
    return expand_all_paths(*lt, records, settings.threshold, candidates, settings.k, multiplier,
                            options);
  throw std::invalid_argument("a network spread over processes needs their computation");
}

void Computation::distribute(Records& records, const CandidateSet& candidates) {
  distribute_paths(records, candidates);
}

int Computation::select(Records& records, CandidateSet& candidates, int k, ChosenSeeds chosen,
                        const SelectionOptions& options) {
  return select_seeds(records, candidates, k, chosen.seeds, chosen.paths, options);
}

InfluenceNetwork Computation::build_result(const Records& records, const SeedSet& seeds,
                                           PathRule rule, ThreadPool* pool) {
  return build_influence_network(records, seeds, pool, rule);
}

Evaluation Computation::evaluate(RunNetwork& network, const RunParameters& settings,
                                 std::span<const std::int32_t> seeds,
                                 const EvaluationOptions& options) {
  return evaluate_spread(network, settings, seeds, options);
}

Computation& single_process() {
  // Built on the first call and kept until the program ends, so the reference stays valid across
  // runs.
  static Computation computation;
  return computation;
}

}  // namespace corvane
