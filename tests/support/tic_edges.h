// The edges of a tICModel node as plain values, for tests and fuzz targets.
#pragma once

#include <cstdint>
#include <vector>

#include "network/tic_model.h"

namespace corvane::testing {

struct tICEdgeValues {
  std::int32_t target;
  std::vector<float> activation;  // T + 1 entries
  std::vector<float> delay;       // T + 1 entries
};

// Returns the edges of node u of model in ascending target order.
inline std::vector<tICEdgeValues> tic_edges(const tICModel& model, std::int32_t u) {
  std::vector<tICEdgeValues> edges;
  const std::size_t s = model.stride();
  for (std::uint64_t e = model.first_edge(u); e < model.first_edge(u + 1); ++e)
    edges.push_back({model.target(e), {model.activation(e), model.activation(e) + s},
                     {model.delay(e), model.delay(e) + s}});
  return edges;
}

}  // namespace corvane::testing
