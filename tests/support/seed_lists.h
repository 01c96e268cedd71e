// Seed lists that tests and benchmarks compare Corvane's seeds with: the
// nodes of the highest out-degree and nodes drawn at random.
#pragma once

#include <cstdint>
#include <vector>

#include "network/edge_list.h"

namespace corvane {

// Returns the k nodes with the most entries starting at them (with the
// reverse entries when undirected, so a self-loop read as undirected counts
// twice), by count descending and id ascending among equal counts; all nodes
// when k exceeds the node count.
std::vector<std::int32_t> top_out_degree_seeds(const EdgeList& entries, bool undirected, int k);

// Returns k distinct nodes of 0..node_count - 1 drawn uniformly by a partial
// Fisher-Yates shuffle from a splitmix64 stream seeded with rng_seed, in the
// order drawn; all nodes when k exceeds the node count.
std::vector<std::int32_t> random_seeds(std::int32_t node_count, int k, std::uint64_t rng_seed);

}  // namespace corvane
