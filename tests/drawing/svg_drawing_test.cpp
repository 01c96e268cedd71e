// The SVG of an influence network, parsed: every node with its <title> and
// tooltip, the seeds outlined, named and drawn last, and every node and edge
// where the PNG's layout puts it. The layout is made once, call by call as the drawing
// is defined, and rendered both as PNG (which must be --draw's picture byte
// for byte) and as SVG; the drawing's SVG must place every node and edge as
// that SVG does, at the layout's own coordinates.
#include <gtest/gtest.h>
#include <gvc.h>

#include <QString>
#include <QXmlStreamReader>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "drawing/render.h"
#include "drawing/svg_drawing.h"
#include "influence/influence_network.h"
#include "tests/drawing/defined_graph.h"
#include "tests/support/output_faults.h"

namespace corvane {
namespace {

struct SvgNode {
  std::string title, tooltip;
  std::string cx, cy, fill, stroke, stroke_width;
  std::string text;  // its external label, if any, its lines joined by "\n"
};

struct SvgEdge {
  std::string title, path, arrow;
};

struct Svg {
  std::vector<SvgNode> nodes;  // in the order drawn
  std::vector<SvgEdge> edges;
  bool well_formed = false;
};

std::string attribute(const QXmlStreamReader& xml, const char* name) {
  return xml.attributes().value(QString::fromLatin1(name)).toString().toStdString();
}

// Returns the nodes and edges of the SVG text, each group of class "node"
// or "edge" read to its end.
Svg parse(const std::string& text) {
  Svg svg;
  QXmlStreamReader xml(QByteArray::fromStdString(text));
  SvgNode* node = nullptr;
  SvgEdge* edge = nullptr;
  int depth = 0, group_depth = 0;
  std::string* reading = nullptr;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      ++depth;
      const QString name = xml.name().toString();
      if (name == "g" && attribute(xml, "class") == "node") {
        svg.nodes.emplace_back();
        node = &svg.nodes.back();
        group_depth = depth;
      } else if (name == "g" && attribute(xml, "class") == "edge") {
        svg.edges.emplace_back();
        edge = &svg.edges.back();
        group_depth = depth;
      } else if (node && name == "title") {
        reading = &node->title;
      } else if (edge && name == "title") {
        reading = &edge->title;
      } else if (node && name == "a") {
        node->tooltip = xml.attributes()
                            .value(QStringLiteral("http://www.w3.org/1999/xlink"),
                                   QStringLiteral("title"))
                            .toString()
                            .toStdString();
      } else if (node && name == "ellipse") {
        node->cx = attribute(xml, "cx");
        node->cy = attribute(xml, "cy");
        node->fill = attribute(xml, "fill");
        node->stroke = attribute(xml, "stroke");
        node->stroke_width = attribute(xml, "stroke-width");
      } else if (node && name == "text") {
        if (!node->text.empty()) node->text += '\n';
        reading = &node->text;
      } else if (edge && name == "path") {
        edge->path = attribute(xml, "d");
      } else if (edge && name == "polygon") {
        edge->arrow = attribute(xml, "points");
      }
    } else if (xml.isCharacters() && reading) {
      *reading += xml.text().toString().toStdString();
    } else if (xml.isEndElement()) {
      reading = nullptr;
      if (depth == group_depth) node = nullptr, edge = nullptr, group_depth = 0;
      --depth;
    }
  }
  svg.well_formed = !xml.hasError();
  return svg;
}

struct Position {
  double x, y;
};

// Lays out W call by call as the drawing is defined, in a child process,
// and renders that one layout as PNG to png, as SVG to svg, and its node
// positions ("ID X Y" lines) to positions.
bool lay_out_with_graphviz(const InfluenceNetwork& W, const std::string& png,
                           const std::string& svg, const std::string& positions) {
  return test::exited_with(test::in_child([&] {
    GVC_t* context = gvContext();
    Agraph_t* g = test::defined_graph(W);
    if (gvLayout(context, g, "sfdp") != 0) return 1;
    std::FILE* out = std::fopen(positions.c_str(), "w");
    for (Agnode_t* n = agfstnode(g); n; n = agnxtnode(g, n))
      std::fprintf(out, "%s %.17g %.17g\n", agnameof(n), ND_coord(n).x, ND_coord(n).y);
    std::fclose(out);
    if (gvRenderFilename(context, g, "png", png.c_str()) != 0) return 2;
    return gvRenderFilename(context, g, "svg", svg.c_str()) == 0 ? 0 : 3;
  }), 0);
}

std::map<std::string, Position> read_positions(const std::string& file) {
  std::map<std::string, Position> positions;
  std::ifstream in(file);
  std::string id;
  Position p{};
  while (in >> id >> p.x >> p.y) positions[id] = p;
  return positions;
}

struct Drawn {
  const char* name;
  InfluenceNetwork W;
  SvgNames names;
  std::vector<std::string> tooltips;  // of the first nodes of W, in order
};

void PrintTo(const Drawn& d, std::ostream* os) { *os << d.name; }

InfluenceNetwork three_nodes() { return {{{1, 1.0f}, {2, 0.5f}, {3, 0.0f}}, {{1, 2}, {1, 3}}}; }

SvgNames named(std::vector<std::int32_t> seeds, std::string other = {},
               std::vector<std::string> names = {}) {
  return {std::move(seeds), std::move(other), std::move(names)};
}

// Original ids 1000 + node, for the 300 nodes of the tree.
SvgNames tree_names() {
  SvgNames names = named({0, 5, 17}, "original id");
  for (std::int32_t i = 0; i < 300; ++i) names.names.push_back(std::to_string(1000 + i));
  return names;
}

class SvgDrawing : public ::testing::TestWithParam<Drawn> {};

TEST_P(SvgDrawing, HoldsEveryNodeWhereThePngHasItWithTheSeedsOutlinedNamedAndOnTop) {
  const Drawn& d = GetParam();
  test::ScratchFolder folder;
  ASSERT_TRUE(lay_out_with_graphviz(d.W, folder.path("defined.png"), folder.path("defined.svg"),
                                    folder.path("positions")));
  ASSERT_EQ(render_influence_network(d.W, folder.path("drawn.png")), "");
  EXPECT_TRUE(test::read_file(folder.path("drawn.png")) ==
              test::read_file(folder.path("defined.png")))
      << "the layout made here is not the PNG's";
  ASSERT_EQ(draw_influence_svg(d.W, d.names, folder.path("drawn.svg")), std::nullopt);

  const std::string text = test::read_file(folder.path("drawn.svg"));
  const Svg svg = parse(text);
  const Svg defined = parse(test::read_file(folder.path("defined.svg")));
  const std::map<std::string, Position> positions = read_positions(folder.path("positions"));
  ASSERT_TRUE(svg.well_formed);
  ASSERT_EQ(svg.nodes.size(), d.W.node_influence.size());
  ASSERT_EQ(defined.nodes.size(), svg.nodes.size());
  std::map<std::string, const SvgNode*> drawn, as_defined;
  std::vector<std::string> order;  // the titles in the order drawn
  for (std::size_t i = 0; i < svg.nodes.size(); ++i) {
    drawn[svg.nodes[i].title] = &svg.nodes[i];
    as_defined[defined.nodes[i].title] = &defined.nodes[i];
    order.push_back(svg.nodes[i].title);
  }
  // Drawn in the network's order, then the seeds, the first seed last.
  std::vector<std::string> expected_order, seeds_drawn;
  for (const auto& [id, influence] : d.W.node_influence) {
    bool seed = false;
    for (std::int32_t s : d.names.seeds) seed = seed || s == id;
    if (!seed) expected_order.push_back(std::to_string(id));
  }
  for (auto s = d.names.seeds.rbegin(); s != d.names.seeds.rend(); ++s)
    if (drawn.count(std::to_string(*s))) expected_order.push_back(std::to_string(*s));
  EXPECT_EQ(order, expected_order);
  for (std::size_t i = 0; i < d.W.node_influence.size(); ++i) {
    const auto& [id, influence] = d.W.node_influence[i];
    SCOPED_TRACE("node " + std::to_string(id));
    ASSERT_EQ(drawn.count(std::to_string(id)), 1u);
    const SvgNode& node = *drawn[std::to_string(id)];
    const SvgNode& defined_node = *as_defined.at(std::to_string(id));
    int seed = 0;
    for (std::size_t s = 0; s < d.names.seeds.size(); ++s)
      if (d.names.seeds[s] == id) seed = static_cast<int>(s) + 1;
    EXPECT_EQ(node.tooltip, node_tooltip(d.W, d.names, i, seed));
    if (i < d.tooltips.size()) {
      EXPECT_EQ(node.tooltip, d.tooltips[i]);
    }
    // Where the PNG's layout has it.
    EXPECT_EQ(node.cx, defined_node.cx);
    EXPECT_EQ(node.cy, defined_node.cy);
    const Position p = positions.at(std::to_string(id));
    EXPECT_NEAR(std::stod(node.cx), p.x, 0.005);
    EXPECT_NEAR(std::stod(node.cy), -p.y, 0.005);
    // Filled by its influence, and outlined and named when it is a seed.
    EXPECT_EQ(node.fill, defined_node.fill);
    if (seed > 0) {
      EXPECT_EQ(node.stroke, "#0000ff");
      EXPECT_EQ(node.stroke_width, "2");
      EXPECT_EQ(node.text, seed_name(d.W, d.names, i));
    } else {
      EXPECT_EQ(node.stroke, defined_node.stroke);
      EXPECT_EQ(node.stroke_width, "");
      EXPECT_EQ(node.text, "");
    }
  }
  // Every edge along the PNG's spline, with its arrow.
  ASSERT_EQ(svg.edges.size(), d.W.next_node.size());
  ASSERT_EQ(defined.edges.size(), svg.edges.size());
  std::map<std::string, const SvgEdge*> edges;
  for (const SvgEdge& e : defined.edges) edges[e.title] = &e;
  for (const SvgEdge& e : svg.edges) {
    SCOPED_TRACE("edge " + e.title);
    ASSERT_EQ(edges.count(e.title), 1u);
    EXPECT_EQ(e.path, edges[e.title]->path);
    EXPECT_EQ(e.arrow, edges[e.title]->arrow);
  }
  // The same bytes every time.
  ASSERT_EQ(draw_influence_svg(d.W, d.names, folder.path("again.svg")), std::nullopt);
  EXPECT_TRUE(test::read_file(folder.path("again.svg")) == text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SvgDrawing,
    ::testing::Values(
        Drawn{"three_nodes_two_edges",
              three_nodes(),
              named({1}),
              {"node 1, influence 1, seed 1 of 1", "node 2, influence 0.5",
               "node 3, influence 0"}},
        Drawn{"dots_with_original_ids",
              {{{0, 0.2f}, {7, 0.9f}}, {}},
              named({7, 0}, "original id", {"4000000000", "18446744073709551615"}),
              {"node 0, original id 4000000000, influence 0.2, seed 2 of 2",
               "node 7, original id 18446744073709551615, influence 0.9, seed 1 of 2"}},
        // Labels are shown as given: backslashes, quotes and markup included.
        Drawn{"labels_with_escapes",
              three_nodes(),
              named({2, 3}, "label", {"a\\Nb", "\\\\n<&>\"'", "x\ny"}),
              {"node 1, label a\\Nb, influence 1",
               "node 2, label \\\\n<&>\"', influence 0.5, seed 1 of 2",
               "node 3, label x\ny, influence 0, seed 2 of 2"}},
        Drawn{"tree_of_300", test::tree(300), tree_names(),
              {"node 0, original id 1000, influence 0, seed 1 of 3",
               "node 1, original id 1001, influence 0.1"}},
        // A seed outside the influence network is left out.
        Drawn{"no_node", {}, named({4}), {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SvgDrawing, SaysWhenTheFileCannotBeWrittenAndLeavesNothing) {
  test::ScratchFolder folder;
  const std::string file = folder.path("missing/drawn.svg");
  const std::optional<Failure> failure =
      draw_influence_svg(three_nodes(), named({1}), file);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(*failure, Failure::of_file(FailureKind::output, file, "cannot be written."));
  EXPECT_EQ(folder.names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace corvane
