// Drawing the influence network: the colour of a node, the picture of a
// whole network, and the size at which a rendered picture is shown.
//
// The picture is the graph of drawing/influence_graph.h, laid out with
// "sfdp" and rendered as "png" by Graphviz in a child process
// (drawing/graphviz_process.h).
#pragma once

#include <optional>
#include <string>

#include "base/failure.h"
#include "influence/influence_network.h"

namespace corvane {

// Returns the colour text of a node of the given influence: "#%2x%2x%2x" of
// red = influence * 223.0 + 32.0 (in double, truncated), green 0 and blue 0.
std::string influence_colour(float influence);

// Returns nothing when W was drawn and its PNG written to file_name, whole or
// not at all; else its failure (draw_with_graphviz, drawing/graphviz_process.h).
std::optional<Failure> draw_influence_network(const InfluenceNetwork& W,
                                              const std::string& file_name);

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
