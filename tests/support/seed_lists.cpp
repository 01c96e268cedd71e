/*
 * Builds a seed list either by ranking nodes on their entry counts or by random draws; both settle
 * only the first positions of a full id list and cut off the rest, a negative k giving an empty
 * list.
 */
#include "tests/support/seed_lists.h"

#include <algorithm>
#include <numeric>

#include "influence/random_stream.h"

namespace corvane {

std::vector<std::int32_t> top_out_degree_seeds(const EdgeList& entries, bool undirected, int k) {
  const std::int32_t n = entries.node_count;
  std::vector<std::int64_t> degree(static_cast<std::size_t>(n), 0);
  for (std::size_t e = 0; e < entries.sources.size(); ++e) {
    ++degree[entries.sources[e]];
    if (undirected) ++degree[entries.targets[e]];
  }
  std::vector<std::int32_t> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  const std::size_t take = static_cast<std::size_t>(std::clamp<std::int64_t>(k, 0, n));
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(take), order.end(),
                    [&](std::int32_t a, std::int32_t b) {
                      // Breaking ties by id fixes the result although partial_sort is not stable:
                      // degrees 2, 5, 5 with k = 2 give nodes 1, 2.
                      return degree[a] != degree[b] ? degree[a] > degree[b] : a < b;
                    });
  order.resize(take);
  return order;
}

std::vector<std::int32_t> random_seeds(std::int32_t node_count, int k, std::uint64_t rng_seed) {
  std::vector<std::int32_t> nodes(static_cast<std::size_t>(std::max(node_count, 0)));
  std::iota(nodes.begin(), nodes.end(), 0);
  const std::size_t take =
      static_cast<std::size_t>(std::clamp<std::int64_t>(k, 0, static_cast<std::int64_t>(nodes.size())));
  Stream rng(rng_seed);
  for (std::size_t i = 0; i < take; ++i) {
    // Draws only from positions not yet settled, so no node repeats; i < take keeps the bound at
    // least 1.
    const std::size_t j = i + static_cast<std::size_t>(rng.below(nodes.size() - i));
    std::swap(nodes[i], nodes[j]);
  }
  nodes.resize(take);
  return nodes;
}

}  // namespace corvane
