/*
 * Builds a network's graph in one call and lays it out in another: attribute defaults first, then
 * nodes, then edges, which find their ends by node name.
 */
#include "drawing/influence_graph.h"

#include <cstdio>
#include <string>

#include "drawing/render.h"

namespace corvane {

Agraph_t* influence_graph(const InfluenceNetwork& W) {
  Agraph_t* graph = agopen(const_cast<char*>("test"), Agdirected, nullptr);
  // agset fails on an attribute that has not been declared, so these defaults must come before the
  // node loop.
  agattr(graph, AGNODE, const_cast<char*>("label"), const_cast<char*>(""));
  agattr(graph, AGNODE, const_cast<char*>("width"), const_cast<char*>("0.1"));
  agattr(graph, AGNODE, const_cast<char*>("height"), const_cast<char*>("0.1"));
  agattr(graph, AGNODE, const_cast<char*>("style"), const_cast<char*>("filled"));
  agattr(graph, AGNODE, const_cast<char*>("fillcolor"), const_cast<char*>("yellow"));
  agattr(graph, AGNODE, const_cast<char*>("color"), const_cast<char*>("yellow"));
  agattr(graph, AGEDGE, const_cast<char*>("color"), const_cast<char*>("#333333"));
  agattr(graph, AGRAPH, const_cast<char*>("outputorder"), const_cast<char*>("edgesfirst"));
  agattr(graph, AGRAPH, const_cast<char*>("bgcolor"), const_cast<char*>("#ffffff"));

  // Room for -2147483648, the longest 32-bit id, and its terminator.
  char name[16];
  for (const auto& [id, influence] : W.node_influence) {
    std::snprintf(name, sizeof name, "%d", id);
    Agnode_t* node = agnode(graph, name, 1);
    std::string colour = influence_colour(influence);
    agset(node, const_cast<char*>("color"), const_cast<char*>(colour.c_str()));
    agset(node, const_cast<char*>("fillcolor"), const_cast<char*>(colour.c_str()));
  }
  for (const auto& [a, b] : W.next_node) {
    std::snprintf(name, sizeof name, "%d", a);
    // The 0 looks a node up without creating it, so a pair naming an id outside node_influence
    // adds neither node nor edge.
    Agnode_t* from = agnode(graph, name, 0);
    std::snprintf(name, sizeof name, "%d", b);
    Agnode_t* to = agnode(graph, name, 0);
    // The graph is not strict, so a pair listed twice gives two parallel edges.
    if (from && to) agedge(graph, from, to, nullptr, 1);
  }
  return graph;
}

bool lay_out_influence_graph(GVC_t* context, Agraph_t* graph) {
  return gvLayout(context, graph, "sfdp") == 0;
}

}  // namespace corvane
