/*
 * Chains the reference steps into one run and keeps their intermediate results in an Outcome. Both
 * entry points read the network, make one record per node and expand paths into the records and a
 * candidate set. They then hand that state to finish, which distributes the paths, selects seeds
 * and builds the influence network. Records and candidates live for one call and are changed in
 * place from step to step, so the order of the calls is fixed.
 */
#include "tests/reference/reference_run.h"

#include "tests/reference/reference_influence.h"
#include "tests/reference/reference_network.h"

namespace corvane::reference {
namespace {

// Distribution, selection and the influence network, after expansion.
void finish(Outcome& out, Records& records, int n, CandidateSet& candidates, int k,
            bool time_constrained) {
  // Values and candidate order are copied before distribution and selection, which get the same
  // records and set by mutable reference and could change them.
  for (int v = 0; v < n; ++v) out.values.push_back(records[v]->value);
  out.candidates = candidates.nodes();
  distribute_paths(records, n, candidates);
  SeedSet S;
  // The call runs once, before the loop body, and fills S. S is ordered by node number, so the
  // order of choice survives only in the returned list.
  for (const ChosenSeed& c : select_seeds(records, candidates, k, S, time_constrained)) {
    out.seeds.push_back(c.node);
    out.seed_gains.push_back(c.gain);
  }
  const InfluenceNetwork W = build_influence_network(records, S);
  out.node_influence.assign(W.node_influence.begin(), W.node_influence.end());
  out.next_node.assign(W.next_node.begin(), W.next_node.end());
}

}  // namespace

Outcome run_IC(const std::string& path, int weighting_model, bool undirected, float pp, int k,
               float threshold, float multiplier, float quality_factor) {
  Outcome out;
  const Network network(path, weighting_model, undirected, pp);
  const int n = network.node_count();
  Records records = make_records(n);
  CandidateSet candidates;
  expand_all_paths(network, records, threshold, candidates, k, multiplier, quality_factor,
                   &out.paths);
  finish(out, records, n, candidates, k, false);
  return out;
}

Outcome run_tIC(const std::string& path, int weighting_model, bool undirected, float pp, int k,
                float threshold, float multiplier, int T, float alpha, float quality_factor) {
  Outcome out;
  // This constructor takes directed, hence the negation, and numbers its weightings from 0: model
  // 1 (uniform pp) becomes 0, and 2 (1 / in-degree) becomes 1.
  const tICModel model(path, !undirected, T, alpha, weighting_model == 1 ? 0 : 1, pp,
                       quality_factor);
  const int n = model.node_count();
  Records records = make_records(n);
  CandidateSet candidates;
  expand_all_paths(model, records, threshold, candidates, k, T, multiplier, &out.paths);
  finish(out, records, n, candidates, k, true);
  return out;
}

Outcome run(const RunSettings& settings) {
  const float multiplier = settings.candidate_multiplier();
  switch (settings.diffusion_model) {
    case DiffusionModel::IC:
      return run_IC(settings.network.path, settings.weighting_model, settings.undirected,
                    settings.pp, settings.k, settings.threshold, multiplier, 1.0f);
    case DiffusionModel::ICN:
      return run_IC(settings.network.path, settings.weighting_model, settings.undirected,
                    settings.pp, settings.k, settings.threshold, multiplier,
                    settings.quality_factor);
    case DiffusionModel::tIC:
      return run_tIC(settings.network.path, settings.weighting_model, settings.undirected,
                     settings.pp, settings.k, settings.threshold, multiplier, settings.T,
                     settings.alpha, 1.0f);
    default:
      return run_tIC(settings.network.path, settings.weighting_model, settings.undirected,
                     settings.pp, settings.k, settings.threshold, multiplier, settings.T,
                     settings.alpha, settings.quality_factor);
  }
}

}  // namespace corvane::reference
