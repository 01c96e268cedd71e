/*
 * Turns merged entries into Linear Threshold weights, after checking that no node's in-weights sum
 * to more than the model allows. Both build and load merge their entries and pass them to
 * of_merged, which picks the check that fits the weighting and hands its outcome to of_checked.
 * There an excess becomes a failure; otherwise the weights are computed and moved with the merged
 * arrays into a Network. Sums are taken in double, and a weight is rounded to float only when it
 * is stored.
 */
#include "network/lt_network.h"

#include <cstdio>
#include <vector>

namespace corvane {

namespace {

std::string number(const char* format, double x) {
  char text[64];
  std::snprintf(text, sizeof text, format, x);
  return text;
}

}  // namespace

// Only IC weighting is examined; given weighting also yields nothing here, so of_merged sends it
// to given_in_weight_excess instead.
std::optional<InWeightExcess> in_weight_excess(std::span<const std::uint32_t> in_degree,
                                               int weighting_model, float pp) {
  // Under WC weighting the weights into v are c / in-degree(v) over its
  // entries' pairs: they sum to exactly 1.
  if (weighting_model != WeightingModel::IC) return std::nullopt;
  const double entry = static_cast<double>(pp);
  for (std::size_t v = 0; v < in_degree.size(); ++v) {
    const double sum = static_cast<double>(in_degree[v]) * entry;
    // With pp 0.1, held as about 0.1000000015, ten entries sum to 1.000000015 and pass thanks to
    // the slack, while eleven sum to about 1.1 and are reported.
    if (sum > 1.0 + kInWeightSlack)
      return InWeightExcess{static_cast<std::int32_t>(v), in_degree[v], sum};
  }
  return std::nullopt;
}

// Runs on one thread in source order: floating-point addition depends on its order, so a fixed
// order gives the same sum on every run.
std::optional<InWeightExcess> given_in_weight_excess(const MergedEntries& merged) {
  std::vector<double> sum(static_cast<std::size_t>(merged.node_count), 0.0);
  for (std::int32_t u = 0; u < merged.node_count; ++u) {
    // The probabilities of u's arcs lie sorted by target, so p walks them in step with the pairs:
    // occurrences 2 and 1 take the first two values, then the third.
    const float* p = merged.arc_probabilities.data() + merged.arc_offsets[u];
    for (std::uint64_t j = merged.offsets[u]; j < merged.offsets[u + 1]; ++j) {
      double& into = sum[static_cast<std::size_t>(merged.targets[j])];
      for (std::uint32_t e = 0; e < merged.occurrences[j]; ++e) into += static_cast<double>(*p++);
    }
  }
  // A sum is complete only after every source has been added, so the ascending search for the
  // lowest node has to follow the whole loop.
  for (std::size_t v = 0; v < sum.size(); ++v)
    if (sum[v] > 1.0 + kInWeightSlack)
      return InWeightExcess{static_cast<std::int32_t>(v), merged.in_degree[v], sum[v]};
  return std::nullopt;
}

Failure in_weight_failure(const std::string& file, const InWeightExcess& excess,
                          int weighting_model, float pp) {
  std::string why;
  if (weighting_model == WeightingModel::IC)
    why = " (" + std::to_string(excess.in_degree) + " entries of pp " + number("%g", pp) +
          " each)";
  else if (weighting_model == WeightingModel::given)
    why = " (its " + std::to_string(excess.in_degree) + " entries' p added)";
  // Nine digits keep a small excess visible: a sum of 1.000002 would print as 1 with plain %g.
  return Failure::of_file(FailureKind::network_fault, file,
                          "the in-weights of node " + std::to_string(excess.node) + " sum to " +
                              number("%.9g", excess.sum) + why +
                              ", more than the 1 that the LT model allows.");
}

FlatVector<float> lt_weights(const MergedEntries& merged, int weighting_model, float pp,
                             const RunJobs& jobs) {
  FlatVector<float> weights;
  weights.resize(merged.targets.size());
  // Consecutive bounds enclose whole sources, so each job writes its own stretch of weights and
  // needs no lock. There are at least two bounds, even for zero nodes.
  const std::vector<std::int32_t> ranges = node_ranges(merged.offsets);
  const double entry = static_cast<double>(pp);
  if (weighting_model == WeightingModel::given) {
    run_jobs(jobs, ranges.size() - 1, [&](std::size_t r) {
      for (std::int32_t u = ranges[r]; u < ranges[r + 1]; ++u) {
        const float* p = merged.arc_probabilities.data() + merged.arc_offsets[u];
        for (std::uint64_t j = merged.offsets[u]; j < merged.offsets[u + 1]; ++j) {
          double w = 0.0;
          for (std::uint32_t e = 0; e < merged.occurrences[j]; ++e) w += static_cast<double>(*p++);
          weights[j] = static_cast<float>(w);
        }
      }
    });
    return weights;
  }
  run_jobs(jobs, ranges.size() - 1, [&](std::size_t r) {
    for (std::uint64_t j = merged.offsets[ranges[r]]; j < merged.offsets[ranges[r + 1]]; ++j) {
      const double c = static_cast<double>(merged.occurrences[j]);
      // Two entries of a pair weigh 0.2 under pp 0.1, or 0.5 under WC when their target has
      // in-degree 4. The in-degree counts entries, not distinct pairs, and is at least 1 for any
      // arc's target.
      const double w = weighting_model == WeightingModel::IC
                           ? c * entry
                           : c / static_cast<double>(merged.in_degree[merged.targets[j]]);
      weights[j] = static_cast<float>(w);
    }
  });
  return weights;
}

Loaded<LTNetwork> LTNetwork::of_merged(std::int32_t edge_count, MergedEntries&& merged,
                                       int weighting_model, float pp, const std::string& file,
                                       const RunJobs& jobs) {
  const std::optional<InWeightExcess> excess =
      weighting_model == WeightingModel::given
          ? given_in_weight_excess(merged)
          : in_weight_excess(merged.in_degree, weighting_model, pp);
  return of_checked(edge_count, std::move(merged), excess, weighting_model, pp, file, jobs);
}

Loaded<LTNetwork> LTNetwork::of_checked(std::int32_t edge_count, MergedEntries&& merged,
                                        const std::optional<InWeightExcess>& excess,
                                        int weighting_model, float pp, const std::string& file,
                                        const RunJobs& jobs) {
  if (excess)
    return Loaded<LTNetwork>::failed(in_weight_failure(file, *excess, weighting_model, pp));
  // Must come before the Network is built, whose constructor moves the offsets, targets and
  // in-degrees out of merged.
  FlatVector<float> weights = lt_weights(merged, weighting_model, pp, jobs);
  Loaded<LTNetwork> result;
  result.value.emplace(LTNetwork(Network(edge_count, std::move(merged), std::move(weights), jobs)));
  return result;
}

Loaded<LTNetwork> LTNetwork::build(const EdgeList& entries, int weighting_model, bool undirected,
                                   float pp, const std::string& file, const RunJobs& jobs) {
  return of_merged(entries.edge_count, merge_entries(entries, undirected, jobs), weighting_model,
                   pp, file, jobs);
}

Loaded<LTNetwork> LTNetwork::load(const std::string& network_path, int weighting_model,
                                  bool undirected, float pp, std::int64_t memory_limit,
                                  const RunJobs& jobs) {
  ReadOptions options;
  options.jobs = jobs;
  options.check = [&](std::int32_t n, std::int32_t m) {
    return Network::header_check(n, m, undirected, memory_limit, weighting_model);
  };
  options.probabilities = weighting_model == WeightingModel::given;
  Loaded<EntryBlocks> read = read_entry_blocks(network_path, options);
  if (!read) return Loaded<LTNetwork>::failure_of(read);
  const std::int32_t m = read.value->edge_count;
  // Passing the blocks as an rvalue lets merge_entries free the ids as soon as they are bucketed;
  // read's blocks are gone afterwards.
  return of_merged(m, merge_entries(std::move(*read.value), undirected, jobs), weighting_model, pp,
                   network_path, jobs);
}

}  // namespace corvane
