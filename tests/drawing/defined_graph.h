// The influence graph built call by call as the drawing is defined, for
// comparison with what the drawing code renders, and a network of any size
// to draw.
#pragma once

#include <gvc.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "drawing/render.h"
#include "influence/influence_network.h"

namespace corvane::test {

// Returns the graph of W: "test", directed, the nine attribute defaults in
// order, then every node with its colour as "color" and "fillcolor", then
// every edge.
inline Agraph_t* defined_graph(const InfluenceNetwork& W) {
  Agraph_t* g = agopen(const_cast<char*>("test"), Agdirected, nullptr);
  const char* defaults[][3] = {{"n", "label", ""},         {"n", "width", "0.1"},
                               {"n", "height", "0.1"},     {"n", "style", "filled"},
                               {"n", "fillcolor", "yellow"}, {"n", "color", "yellow"},
                               {"e", "color", "#333333"},  {"g", "outputorder", "edgesfirst"},
                               {"g", "bgcolor", "#ffffff"}};
  for (auto& d : defaults)
    agattr(g, d[0][0] == 'n' ? AGNODE : d[0][0] == 'e' ? AGEDGE : AGRAPH,
           const_cast<char*>(d[1]), const_cast<char*>(d[2]));
  for (const auto& [id, influence] : W.node_influence) {
    Agnode_t* node = agnode(g, const_cast<char*>(std::to_string(id).c_str()), 1);
    const std::string colour = influence_colour(influence);
    agset(node, const_cast<char*>("color"), const_cast<char*>(colour.c_str()));
    agset(node, const_cast<char*>("fillcolor"), const_cast<char*>(colour.c_str()));
  }
  for (const auto& [a, b] : W.next_node)
    agedge(g, agnode(g, const_cast<char*>(std::to_string(a).c_str()), 0),
           agnode(g, const_cast<char*>(std::to_string(b).c_str()), 0), nullptr, 1);
  return g;
}

// A network of n nodes with influences spread over [0, 1] and two edges into
// every node but the first.
inline InfluenceNetwork tree(std::int32_t n) {
  InfluenceNetwork W;
  for (std::int32_t i = 0; i < n; ++i)
    W.node_influence.emplace_back(i, static_cast<float>(i % 11) / 10.0f);
  for (std::int32_t i = 1; i < n; ++i) {
    W.next_node.emplace_back(i / 2, i);
    if (i > 2) W.next_node.emplace_back(i / 3, i);
  }
  std::sort(W.next_node.begin(), W.next_node.end());
  W.next_node.erase(std::unique(W.next_node.begin(), W.next_node.end()), W.next_node.end());
  return W;
}

}  // namespace corvane::test
