#include "network/tic_model.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "network/network.h"

namespace corvane {

std::size_t tICNode::edge_count() const { return model->neighbours(id).size(); }

tICEdge tICNode::edge(std::size_t j) const {
  std::uint64_t e = model->first_edge(id) + j;
  std::size_t s = model->stride();
  return {model->target(e), {model->activation(e), s}, {model->delay(e), s}};
}

std::vector<float> fading_table(int T, float alpha) {
  std::vector<float> d(static_cast<std::size_t>(T) + 1);
  d[0] = 1.0f;
  for (std::int64_t t = 1; t <= T; ++t) {
    float exponent = alpha * static_cast<float>(-t);
    d[t] = static_cast<float>(std::exp(static_cast<double>(exponent)));
  }
  return d;
}

tICModel::tICModel(const EdgeList& entries, bool directed, int T, float alpha, int weighting,
                   float pp, float quality_factor)
    : node_count_(entries.node_count),
      edge_count_(directed ? std::int64_t{entries.edge_count} : 2 * std::int64_t{entries.edge_count}),
      T_(T),
      quality_factor_(quality_factor),
      alpha_(alpha) {
  MergedEntries merged = merge_entries(entries, !directed);
  offsets_ = std::move(merged.offsets);
  targets_ = std::move(merged.targets);
  in_degree_ = std::move(merged.in_degree);
  out_degree_ = std::move(merged.out_degree);
  const std::vector<float> d = fading_table(T, alpha);
  const std::size_t s = stride();
  activation_.resize(targets_.size() * s);
  delay_.resize(targets_.size() * s);
  std::vector<float> factor(s);
  for (std::size_t e = 0; e < targets_.size(); ++e) {
    float w = weighting == 0 ? pp
                             : static_cast<float>(1.0 / static_cast<double>(in_degree_[targets_[e]]));
    for (std::size_t t = 0; t < s; ++t) factor[t] = 1.0f - d[t] * w;
    float* act = activation_.data() + e * s;
    float* del = delay_.data() + e * s;
    for (std::size_t t = 0; t < s; ++t) act[t] = 1.0f;
    for (std::int64_t c = 0; c < merged.occurrences[e]; ++c)
      for (std::size_t t = 0; t < s; ++t) act[t] = act[t] * factor[t];
    for (std::size_t t = 0; t < s; ++t) act[t] = 1.0f - act[t];
    float r = 1.0f;
    for (std::size_t t = 0; t < s; ++t) {
      del[t] = act[t] * r;
      r = r * (1.0f - act[t]);
    }
  }
}

std::int64_t tICModel::bytes_needed(std::int32_t nodes, std::int32_t entries, bool directed,
                                    int T) {
  // Per node: offsets, degrees, a record and the expansion's marks; per arc:
  // the file's entry, the merge bucket, the target and both profiles; per
  // model: the fading table and the per-entry factors; per worker: the
  // profile that expansion builds. Counted in 128 bits, so that no header
  // can overflow the estimate.
  const __int128 steps = static_cast<__int128>(T) + 1;
  const __int128 arcs = (directed ? 1 : 2) * static_cast<__int128>(entries);
  const __int128 workers = std::max(1u, std::thread::hardware_concurrency());
  const __int128 need = 96 * static_cast<__int128>(nodes) + 8 * static_cast<__int128>(entries) +
                        (16 + 8 * steps) * arcs + 8 * steps + 4 * steps * workers;
  const __int128 most = std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(need > most ? most : need);
}

Loaded<tICModel> tICModel::load(const std::string& network_path, bool directed, int T, float alpha,
                                int weighting, float pp, float quality_factor,
                                std::int64_t memory_limit) {
  Loaded<tICModel> result;
  Loaded<EdgeList> entries = read_edge_list(
      network_path,
      [directed, T](std::int32_t n, std::int32_t m) { return bytes_needed(n, m, directed, T); },
      memory_limit);
  if (!entries) {
    result.error = entries.error;
    result.over_memory = entries.over_memory;
    return result;
  }
  result.value.emplace(*entries.value, directed, T, alpha, weighting, pp, quality_factor);
  return result;
}

}  // namespace corvane
