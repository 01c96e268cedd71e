/*
 * Draws a network to a PNG file by handing draw_with_graphviz a callback that builds and lays out
 * the graph, and works out node colours and display sizes.
 */
#include "drawing/render.h"

#include <cstdio>

#include "drawing/graphviz_process.h"
#include "drawing/influence_graph.h"

namespace corvane {

std::string influence_colour(float influence) {
  int red = static_cast<int>(static_cast<double>(influence) * 223.0 + 32.0);
  char text[32];
  // %2x pads with a blank, not a zero: influence 0.5 gives red 143 and the text "#8f 0 0".
  std::snprintf(text, sizeof text, "#%2x%2x%2x", red, 0, 0);
  return text;
}

ShownSize shown_size(int w, int h) {
  float rw = static_cast<float>(w) / 800.0f;
  float rh = static_cast<float>(h) / 800.0f;
  float r = rw > rh ? rw : rh;
  // 1600 x 400 gives r = 2 and so 800 x 200; with r at 1 or below the size is kept.
  if (r > 1.0f) {
    return {static_cast<int>(static_cast<double>(w) / static_cast<double>(r)),
            static_cast<int>(static_cast<double>(h) / static_cast<double>(r))};
  }
  return {w, h};
}

std::optional<Failure> draw_influence_network(const InfluenceNetwork& W,
                                              const std::string& file_name) {
  GraphvizDrawing drawing;
  drawing.laid_out = [&](GVC_t* context) {
    Agraph_t* graph = influence_graph(W);
    return lay_out_influence_graph(context, graph) ? graph : nullptr;
  };
  drawing.format = "png";
  return draw_with_graphviz(drawing, file_name);
}

std::string render_influence_network(const InfluenceNetwork& W, const std::string& file_name) {
  const std::optional<Failure> failure = draw_influence_network(W, file_name);
  if (!failure) return std::string();
  std::string line = failure_line(*failure);
  // failure_line ends its text with a line break, which is dropped here.
  line.pop_back();
  return line;
}

}  // namespace corvane
