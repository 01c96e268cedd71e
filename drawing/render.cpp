#include "drawing/render.h"

#include <gvc.h>

#include <cstdio>
#include <mutex>

#include "influence/influence_network.h"

namespace corvane {

std::string influence_colour(float influence) {
  int red = static_cast<int>(static_cast<double>(influence) * 223.0 + 32.0);
  char text[32];
  std::snprintf(text, sizeof text, "#%2x%2x%2x", red, 0, 0);
  return text;
}

ShownSize shown_size(int w, int h) {
  float rw = static_cast<float>(w) / 800.0f;
  float rh = static_cast<float>(h) / 800.0f;
  float r = rw > rh ? rw : rh;
  if (r > 1.0f) {
    return {static_cast<int>(static_cast<double>(w) / static_cast<double>(r)),
            static_cast<int>(static_cast<double>(h) / static_cast<double>(r))};
  }
  return {w, h};
}

namespace {

// The one Graphviz context of the process, made on first use. Every context
// reads the plugin configuration anew and keeps part of it after it is
// freed, so a context per drawing would lose memory with every Draw.
GVC_t* graphviz_context() {
  static GVC_t* const context = gvContext();
  return context;
}

}  // namespace

std::string InfluenceNetwork::render(const char* file_name) const {
  // Graphviz keeps global state; one drawing at a time.
  static std::mutex graphviz;
  std::lock_guard lock(graphviz);

  std::FILE* probe = std::fopen(file_name, "ab");  // appending keeps an earlier picture intact
  if (!probe) return std::string(file_name) + " cannot be written.";
  std::fclose(probe);

  GVC_t* context = graphviz_context();
  if (!context) return "Graphviz could not start.";
  Agraph_t* graph = agopen(const_cast<char*>("test"), Agdirected, nullptr);
  agattr(graph, AGNODE, const_cast<char*>("label"), const_cast<char*>(""));
  agattr(graph, AGNODE, const_cast<char*>("width"), const_cast<char*>("0.1"));
  agattr(graph, AGNODE, const_cast<char*>("height"), const_cast<char*>("0.1"));
  agattr(graph, AGNODE, const_cast<char*>("style"), const_cast<char*>("filled"));
  agattr(graph, AGNODE, const_cast<char*>("fillcolor"), const_cast<char*>("yellow"));
  agattr(graph, AGNODE, const_cast<char*>("color"), const_cast<char*>("yellow"));
  agattr(graph, AGEDGE, const_cast<char*>("color"), const_cast<char*>("#333333"));
  agattr(graph, AGRAPH, const_cast<char*>("outputorder"), const_cast<char*>("edgesfirst"));
  agattr(graph, AGRAPH, const_cast<char*>("bgcolor"), const_cast<char*>("#ffffff"));

  char name[16];
  for (const auto& [id, influence] : node_influence) {
    std::snprintf(name, sizeof name, "%d", id);
    Agnode_t* node = agnode(graph, name, 1);
    std::string colour = influence_colour(influence);
    agset(node, const_cast<char*>("color"), const_cast<char*>(colour.c_str()));
    agset(node, const_cast<char*>("fillcolor"), const_cast<char*>(colour.c_str()));
  }
  for (const auto& [a, b] : next_node) {
    std::snprintf(name, sizeof name, "%d", a);
    Agnode_t* from = agnode(graph, name, 0);
    std::snprintf(name, sizeof name, "%d", b);
    Agnode_t* to = agnode(graph, name, 0);
    if (from && to) agedge(graph, from, to, nullptr, 1);
  }
  std::string failure;
  if (gvLayout(context, graph, "sfdp") != 0) {
    failure = "Graphviz could not lay out the network.";
  } else {
    if (gvRenderFilename(context, graph, "png", file_name) != 0)
      failure = std::string(file_name) + " cannot be written.";
    gvFreeLayout(context, graph);
  }
  agclose(graph);
  return failure;
}

}  // namespace corvane
