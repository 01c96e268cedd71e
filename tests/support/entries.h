// Entries of a network file written inline in a test.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include "network/edge_list.h"

namespace corvane::testing {

// Returns the entries of a network file whose tokens are given as text.
inline EdgeList entries(const std::string& tokens) {
  std::istringstream in(tokens);
  EdgeList list;
  in >> list.node_count >> list.edge_count;
  for (std::int32_t e = 0; e < list.edge_count; ++e) {
    std::int32_t u, v;
    in >> u >> v;
    list.sources.push_back(u);
    list.targets.push_back(v);
  }
  return list;
}

}  // namespace corvane::testing
