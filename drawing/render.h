// Drawing the influence network: the colour of a node, the picture of a
// whole network, and the size at which a rendered picture is shown.
//
// The picture is made by Graphviz: a directed graph "test" with the node
// defaults label "", width and height "0.1", style "filled", fill colour and
// colour "yellow", the edge colour "#333333", and the graph attributes
// outputorder "edgesfirst" and bgcolor "#ffffff"; then one node per pair of
// node_influence in order, named by its id with "%d" and given its colour as
// "color" and then "fillcolor"; then one edge per pair of next_node in order.
// It is laid out with "sfdp" and rendered as "png" into memory.
//
// Graphviz runs in a child process made by fork for each drawing. Graphviz
// ends the process that calls it when it cannot allocate memory (its
// allocators print and exit or abort) and in several of its plugins' error
// paths, and it keeps global state from drawing to drawing; in-process, none
// of that could be ruled out. The child is a copy of the caller, so the
// network needs no encoding and no helper program has to be found. It builds
// and renders the graph, sends the PNG bytes through a pipe and Graphviz's
// messages through another, and ends with _exit, never running the caller's
// exit handlers (an exit inside Graphviz is turned into _exit too). The
// caller streams the bytes into the output file (base/output_file.h),
// which replaces the earlier picture only when the child ended well and every
// byte was written; a child that fails, dies or is killed leaves it intact.
#pragma once

#include <string>

#include "influence/influence_network.h"

namespace corvane {

// Returns the colour text of a node of the given influence: "#%2x%2x%2x" of
// red = influence * 223.0 + 32.0 (in double, truncated), green 0 and blue 0.
std::string influence_colour(float influence);

// Returns the empty text when W was drawn and its PNG written to file_name,
// whole or not at all; else the line that says what failed: "FILE cannot be
// written." when the file cannot be written, otherwise what went wrong in
// Graphviz, followed by Graphviz's own messages where it gave any. On failure
// an earlier file_name is as it was.
std::string render_influence_network(const InfluenceNetwork& W, const std::string& file_name);

struct ShownSize {
  int width;
  int height;
};

// Returns the size at which a picture of w x h pixels is shown: shrunk so that
// its longer side is about 800 pixels, never enlarged. r is the larger of
// w / 800 and h / 800, each rounded to float; the shrunk sides are w / r and
// h / r in double, truncated.
ShownSize shown_size(int w, int h);

}  // namespace corvane
