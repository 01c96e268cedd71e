// The Graphviz graph of an influence network, as the picture draws it.
//
// A directed graph "test" with the node defaults label "", width and height
// "0.1", style "filled", fill colour and colour "yellow", the edge colour
// "#333333", and the graph attributes outputorder "edgesfirst" and bgcolor
// "#ffffff"; then one node per pair of node_influence in order, named by its
// id with "%d" and given its colour (influence_colour, drawing/render.h) as
// "color" and then "fillcolor"; then one edge per pair of next_node in order.
// It is laid out with "sfdp".
#pragma once

#include <gvc.h>

#include "influence/influence_network.h"

namespace corvane {

// Returns the graph of W, built call by call as above, not laid out.
Agraph_t* influence_graph(const InfluenceNetwork& W);

// Lays out a graph of influence_graph with "sfdp"; returns false when
// Graphviz could not.
bool lay_out_influence_graph(GVC_t* context, Agraph_t* graph);

}  // namespace corvane
