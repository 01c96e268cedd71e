// The influence network as SVG, for a browser to zoom and hover: the PNG's
// layout, the seeds outlined and named, and every node described.
//
// The layout is the PNG's own: the graph of drawing/influence_graph.h, with
// the PNG's attributes and nothing else, is laid out with "sfdp". A second
// graph of the same kind is then built with the seeds moved to the end of
// the nodes, the first seed last, so that they are drawn over every other
// node (a dense network's dots overlap). Each of its nodes gets its position
// in the layout and each edge its spline there as "pos" (in points, each
// number the shortest text that reads back as the same double), and it is
// laid out with "nop2", which takes every position and spline as given.
// Before that the second graph gains only attributes that change how it is
// drawn, not where:
//   - graph: notranslate "true", so that the seeds' external labels widen
//     the drawing without shifting it;
//   - every node: tooltip (node_tooltip), which the SVG carries as the
//     xlink:title of the node's shape, beside the <title> ID that Graphviz
//     gives every node;
//   - every seed: color (its outline) and fontcolor "#0000ff", penwidth "2"
//     and xlabel, its external label, the seed's name (seed_name).
// Every node and edge keeps its place to the last digit: a node's centre in
// the SVG is its position in the PNG's layout. The SVG is rendered by
// Graphviz's "svg" format in a child process (drawing/graphviz_process.h);
// it holds no time or other trace of the run, so the same network gives the
// same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "influence/influence_network.h"

namespace corvane {

// What the SVG names beyond the PNG.
struct SvgNames {
  std::vector<std::int32_t> seeds;  // in the order chosen
  // What a node's other name is ("original id", "label"), empty when nodes
  // have none; then the other name of every node of node_influence, in its
  // order.
  std::string other;
  std::vector<std::string> names;
};

// Returns the tooltip of the node at index i of W.node_influence:
// "node ID, influence V" with V the shortest text that reads back as the
// float; with an other name "node ID, OTHER NAME, influence V" ("node 4,
// original id 1017, influence 0.25"); for a seed ", seed S of K" follows, S
// counted from 1 in the order chosen. seed is 0 for a node that is no seed.
std::string node_tooltip(const InfluenceNetwork& W, const SvgNames& names, std::size_t i,
                         int seed);

// Returns the external label of a seed at index i of W.node_influence: its
// other name when it has one, else its id.
std::string seed_name(const InfluenceNetwork& W, const SvgNames& names, std::size_t i);

// Returns nothing when W was drawn and its SVG written to file_name, whole
// or not at all; else its failure (draw_with_graphviz,
// drawing/graphviz_process.h). A seed that is no node of W is not drawn.
std::optional<Failure> draw_influence_svg(const InfluenceNetwork& W, const SvgNames& names,
                                          const std::string& file_name);

}  // namespace corvane
