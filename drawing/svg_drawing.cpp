#include "drawing/svg_drawing.h"

#include <charconv>
#include <cstdio>
#include <unordered_map>

#include "drawing/graphviz_process.h"
#include "drawing/influence_graph.h"

namespace corvane {

namespace {

constexpr const char* kSeedColour = "#0000ff";
constexpr const char* kSeedPenWidth = "2";

// Appends the shortest text that reads back as value.
template <typename Number>
void append_number(std::string& text, Number value) {
  char digits[32];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, end);
}

// Returns text with every backslash written times times. Graphviz reads
// "\N", "\n", "\\" and the like as escapes: once in a label, where two
// backslashes give one, and twice in a tooltip (for its line breaks, then for
// the object's names), where four give one.
std::string literal(const std::string& text, int times) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (c == '\\') escaped.append(static_cast<std::size_t>(times - 1), '\\');
    escaped += c;
  }
  return escaped;
}

void set(void* object, const char* attribute, const std::string& value) {
  agset(object, const_cast<char*>(attribute), const_cast<char*>(value.c_str()));
}

void declare(Agraph_t* graph, int kind, const char* attribute, const char* value) {
  agattr(graph, kind, const_cast<char*>(attribute), const_cast<char*>(value));
}

// Returns the "pos" text of a spline: its Bezier pieces separated by ";",
// each "s,X,Y " and "e,X,Y " where it has an arrow at its start or end, then
// its control points "X,Y" separated by blanks.
std::string spline_position(const splines& spline) {
  std::string pos;
  for (int i = 0; i < spline.size; ++i) {
    const bezier& piece = spline.list[i];
    if (i > 0) pos += ';';
    auto point = [&](const pointf& p) {
      append_number(pos, p.x);
      pos += ',';
      append_number(pos, p.y);
    };
    if (piece.sflag) {
      pos += "s,";
      point(piece.sp);
      pos += ' ';
    }
    if (piece.eflag) {
      pos += "e,";
      point(piece.ep);
      pos += ' ';
    }
    for (int j = 0; j < piece.size; ++j) {
      if (j > 0) pos += ' ';
      point(piece.list[j]);
    }
  }
  return pos;
}

// Returns W with its seeds moved to the end of node_influence, the first
// seed last, so that they are drawn over every other node.
InfluenceNetwork seeds_last(const InfluenceNetwork& W, const std::vector<std::int32_t>& seeds) {
  std::unordered_map<std::int32_t, std::size_t> index;
  for (std::size_t i = 0; i < W.node_influence.size(); ++i)
    index.emplace(W.node_influence[i].first, i);
  std::vector<bool> moved(W.node_influence.size(), false);
  std::vector<std::size_t> last;
  for (auto seed = seeds.rbegin(); seed != seeds.rend(); ++seed) {
    const auto found = index.find(*seed);
    if (found == index.end() || moved[found->second]) continue;
    moved[found->second] = true;
    last.push_back(found->second);
  }
  InfluenceNetwork reordered;
  reordered.next_node = W.next_node;
  for (std::size_t i = 0; i < W.node_influence.size(); ++i)
    if (!moved[i]) reordered.node_influence.push_back(W.node_influence[i]);
  for (std::size_t i : last) reordered.node_influence.push_back(W.node_influence[i]);
  return reordered;
}

// Pins graph to the layout of laid_out, a graph of the same nodes and edges:
// every node's position and every edge's spline there become its "pos".
void pin(Agraph_t* graph, Agraph_t* laid_out) {
  Agsym_t* node_pos = agattr(graph, AGNODE, const_cast<char*>("pos"), const_cast<char*>(""));
  Agsym_t* edge_pos = agattr(graph, AGEDGE, const_cast<char*>("pos"), const_cast<char*>(""));
  std::string pos;
  for (Agnode_t* from = agfstnode(laid_out); from; from = agnxtnode(laid_out, from)) {
    Agnode_t* node = agnode(graph, agnameof(from), 0);
    if (!node) continue;
    pos.clear();
    append_number(pos, ND_coord(from).x);
    pos += ',';
    append_number(pos, ND_coord(from).y);
    agxset(node, node_pos, const_cast<char*>(pos.c_str()));
    for (Agedge_t* e = agfstout(laid_out, from); e; e = agnxtout(laid_out, e)) {
      Agnode_t* head = agnode(graph, agnameof(aghead(e)), 0);
      Agedge_t* edge = head ? agedge(graph, node, head, nullptr, 0) : nullptr;
      if (edge && ED_spl(e))
        agxset(edge, edge_pos, const_cast<char*>(spline_position(*ED_spl(e)).c_str()));
    }
  }
}

// Gives every node its tooltip and every seed its outline and label.
void mark(Agraph_t* graph, const InfluenceNetwork& W, const SvgNames& names) {
  declare(graph, AGRAPH, "notranslate", "true");
  declare(graph, AGNODE, "tooltip", "");
  declare(graph, AGNODE, "penwidth", "");
  declare(graph, AGNODE, "fontcolor", "");
  declare(graph, AGNODE, "xlabel", "");
  std::unordered_map<std::int32_t, int> seed_of;
  for (std::size_t s = 0; s < names.seeds.size(); ++s)
    seed_of.emplace(names.seeds[s], static_cast<int>(s) + 1);
  char name[16];
  for (std::size_t i = 0; i < W.node_influence.size(); ++i) {
    const std::int32_t id = W.node_influence[i].first;
    std::snprintf(name, sizeof name, "%d", id);
    Agnode_t* node = agnode(graph, name, 0);
    if (!node) continue;
    const auto seed = seed_of.find(id);
    const int rank = seed == seed_of.end() ? 0 : seed->second;
    set(node, "tooltip", literal(node_tooltip(W, names, i, rank), 4));
    if (rank == 0) continue;
    set(node, "color", kSeedColour);
    set(node, "fontcolor", kSeedColour);
    set(node, "penwidth", kSeedPenWidth);
    set(node, "xlabel", literal(seed_name(W, names, i), 2));
  }
}

}  // namespace

std::string node_tooltip(const InfluenceNetwork& W, const SvgNames& names, std::size_t i,
                         int seed) {
  const auto& [id, influence] = W.node_influence[i];
  std::string text = "node " + std::to_string(id);
  if (!names.other.empty() && i < names.names.size())
    text += ", " + names.other + " " + names.names[i];
  text += ", influence ";
  append_number(text, influence);
  if (seed > 0)
    text += ", seed " + std::to_string(seed) + " of " + std::to_string(names.seeds.size());
  return text;
}

std::string seed_name(const InfluenceNetwork& W, const SvgNames& names, std::size_t i) {
  if (!names.other.empty() && i < names.names.size()) return names.names[i];
  return std::to_string(W.node_influence[i].first);
}

std::optional<Failure> draw_influence_svg(const InfluenceNetwork& W, const SvgNames& names,
                                          const std::string& file_name) {
  GraphvizDrawing drawing;
  drawing.laid_out = [&](GVC_t* context) -> Agraph_t* {
    Agraph_t* layout = influence_graph(W);
    if (!lay_out_influence_graph(context, layout)) return nullptr;
    Agraph_t* graph = influence_graph(seeds_last(W, names.seeds));
    pin(graph, layout);
    gvFreeLayout(context, layout);
    agclose(layout);
    mark(graph, W, names);
    return gvLayout(context, graph, "nop2") == 0 ? graph : nullptr;
  };
  drawing.format = "svg";
  return draw_with_graphviz(drawing, file_name);
}

}  // namespace corvane
