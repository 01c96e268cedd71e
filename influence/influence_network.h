// The result of a run: the nodes that the seeds influence, each with the
// probability that it becomes active, and the edges along which that
// influence travels.
//
// A seed's influence is the probability of its start path (the quality
// factor); a non-seed node t gets 1 - prod (1 - p) over every kept path from a
// seed s to t that holds no other seed, the seeds taken ascending and their
// paths in breadth-first order (LT: the sum of p over the same paths, in the
// same order, in float: the chance that the seeds activate t, up to the
// paths that the threshold cut). The edges are the consecutive node pairs of
// exactly those counted paths; as every prefix of a counted path is a counted
// path at a node that is no seed, they are the last edges of the counted
// paths.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "influence/records.h"
#include "base/thread_pool.h"

namespace corvane {

struct InfluenceNetwork {
  std::vector<std::pair<std::int32_t, float>> node_influence;  // ascending by node
  std::vector<std::pair<std::int32_t, std::int32_t>> next_node;  // ascending, each pair once
};

// Returns the influence network of the seeds S under rule, read from the
// records after distribution and selection; changes nothing. The nodes are
// computed on the pool's workers in ranges, each node's product (or sum) in
// its own fixed order.
InfluenceNetwork build_influence_network(const Records& records, const SeedSet& S,
                                         ThreadPool* pool = nullptr,
                                         PathRule rule = PathRule::IC);

}  // namespace corvane
