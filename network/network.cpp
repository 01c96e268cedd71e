#include "network/network.h"

#include <algorithm>

namespace corvane {

float power_by_squaring(float base, std::int64_t c) {
  float result = 1.0f;
  while (c > 0) {
    if (c & 1) result = result * base;
    base = base * base;
    c >>= 1;
  }
  return result;
}

MergedEntries merge_entries(const EdgeList& entries, bool undirected) {
  const std::int32_t n = entries.node_count;
  const std::size_t m = entries.sources.size();
  MergedEntries merged;
  merged.in_degree.assign(n, 0);
  merged.out_degree.assign(n, 0);
  for (std::size_t e = 0; e < m; ++e) {
    ++merged.out_degree[entries.sources[e]];
    ++merged.in_degree[entries.targets[e]];
    if (undirected) {
      ++merged.out_degree[entries.targets[e]];
      ++merged.in_degree[entries.sources[e]];
    }
  }
  // Bucket every entry by its source, then sort and merge each bucket.
  std::vector<std::uint64_t> start(static_cast<std::size_t>(n) + 1, 0);
  for (std::int32_t u = 0; u < n; ++u) start[u + 1] = start[u] + merged.out_degree[u];
  std::vector<std::int32_t> bucket(start[n]);
  {
    std::vector<std::uint64_t> fill(start.begin(), start.end() - 1);
    for (std::size_t e = 0; e < m; ++e) {
      bucket[fill[entries.sources[e]]++] = entries.targets[e];
      if (undirected) bucket[fill[entries.targets[e]]++] = entries.sources[e];
    }
  }
  merged.offsets.assign(static_cast<std::size_t>(n) + 1, 0);
  std::size_t out = 0;
  for (std::int32_t u = 0; u < n; ++u) {
    auto first = bucket.begin() + static_cast<std::ptrdiff_t>(start[u]);
    auto last = bucket.begin() + static_cast<std::ptrdiff_t>(start[u + 1]);
    std::sort(first, last);
    for (auto it = first; it != last;) {
      auto run_end = std::find_if(it, last, [v = *it](std::int32_t x) { return x != v; });
      bucket[out] = *it;  // out never passes it: merged entries shrink in place
      merged.occurrences.push_back(run_end - it);
      ++out;
      it = run_end;
    }
    merged.offsets[u + 1] = out;
  }
  bucket.resize(out);
  bucket.shrink_to_fit();
  merged.targets = std::move(bucket);
  return merged;
}

Network::Network(const EdgeList& entries, int weighting_model, bool undirected, float pp)
    : node_count_(entries.node_count), edge_count_(entries.edge_count) {
  MergedEntries merged = merge_entries(entries, undirected);
  offsets_ = std::move(merged.offsets);
  targets_ = std::move(merged.targets);
  in_degree_ = std::move(merged.in_degree);
  probabilities_.resize(targets_.size());
  for (std::size_t j = 0; j < targets_.size(); ++j) {
    float base;
    if (weighting_model == WeightingModel::IC) {
      base = 1.0f - pp;
    } else {
      // w = 1 / in-degree stays in double; only the base is rounded.
      double w = 1.0 / static_cast<double>(in_degree_[targets_[j]]);
      base = static_cast<float>(1.0 - w);
    }
    probabilities_[j] = 1.0f - power_by_squaring(base, merged.occurrences[j]);
  }
  by_probability_.resize(targets_.size());
  max_probability_.assign(static_cast<std::size_t>(node_count_), 0.0f);
  for (std::int32_t u = 0; u < node_count_; ++u) {
    std::uint64_t first = offsets_[u];
    std::uint32_t degree = static_cast<std::uint32_t>(offsets_[u + 1] - first);
    std::uint32_t* order = by_probability_.data() + first;
    for (std::uint32_t j = 0; j < degree; ++j) order[j] = j;
    const float* p = probabilities_.data() + first;
    std::stable_sort(order, order + degree,
                     [p](std::uint32_t a, std::uint32_t b) { return p[a] > p[b]; });
    if (degree > 0) max_probability_[u] = p[order[0]];
  }
}

std::int64_t Network::bytes_needed(std::int32_t nodes, std::int32_t entries, bool undirected) {
  // Per node: offsets, degrees, the highest probability, a record and the
  // expansion's marks; per arc: the file's entry, the merge bucket, target,
  // probability and probability order.
  const std::int64_t arcs = (undirected ? 2 : 1) * std::int64_t{entries};
  return 96 * std::int64_t{nodes} + 8 * std::int64_t{entries} + 24 * arcs;
}

Loaded<Network> Network::load(const std::string& network_path, int weighting_model,
                              bool undirected, float pp, std::int64_t memory_limit) {
  Loaded<Network> result;
  Loaded<EdgeList> entries = read_edge_list(
      network_path,
      [undirected](std::int32_t n, std::int32_t m) { return bytes_needed(n, m, undirected); },
      memory_limit);
  if (!entries) {
    result.error = entries.error;
    result.over_memory = entries.over_memory;
    return result;
  }
  result.value.emplace(*entries.value, weighting_model, undirected, pp);
  return result;
}

}  // namespace corvane
