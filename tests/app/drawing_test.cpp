// The drawing without a window: node colours, the size at which a picture is
// shown, and rendering an influence network to a PNG file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "drawing/render.h"
#include "influence/influence_network.h"

namespace corvane {
namespace {

// Table rows drive the colour and size tests, where one exact string or size is expected per
// input. The Render tests then draw small hand-filled networks into a temporary directory and
// check the returned message and, on success, the file's first bytes.
struct Colour {
  float influence;
  const char* text;
};

void PrintTo(const Colour& c, std::ostream* os) { *os << c.influence; }

class InfluenceColour : public ::testing::TestWithParam<Colour> {};

// Red is influence * 223 + 32, truncated; green and blue are padded with a
// blank, not a zero.
TEST_P(InfluenceColour, IsDarkToBrightRed) {
  EXPECT_EQ(influence_colour(GetParam().influence), GetParam().text);
}

// 0.5 gives 143.5, cut to 143, which is 8f in hex; 0.25 gives 87.75, cut to 87, which is 57.
INSTANTIATE_TEST_SUITE_P(Table, InfluenceColour,
                         ::testing::Values(Colour{0.0f, "#20 0 0"}, Colour{0.5f, "#8f 0 0"},
                                           Colour{1.0f, "#ff 0 0"}, Colour{0.25f, "#57 0 0"}));

struct Size {
  int w, h;
  int shown_w, shown_h;
};

// GoogleTest finds this by argument-dependent lookup and prints it for a failing row instead of
// raw bytes.
void PrintTo(const Size& s, std::ostream* os) { *os << s.w << "x" << s.h; }

class ShownSize : public ::testing::TestWithParam<Size> {};

TEST_P(ShownSize, FitsIn800PixelsAndIsNeverEnlarged) {
  const Size& s = GetParam();
  // The qualifier is needed: inside this test the plain name means the fixture class, not the
  // returned struct.
  corvane::ShownSize shown = shown_size(s.w, s.h);
  EXPECT_EQ(shown.width, s.shown_w);
  EXPECT_EQ(shown.height, s.shown_h);
}

// The longer side sets the ratio: 1000x2000 gives r = 2000 / 800 = 2.5, hence 400x800. The 0x0 row
// must come back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, ShownSize,
    ::testing::Values(Size{1600, 1200, 800, 600}, Size{1000, 2000, 400, 800},
                      Size{400, 300, 400, 300}, Size{1000, 1000, 800, 800},
                      // r rounded to float lies just above 1234 / 800.
                      Size{1234, 567, 799, 367}, Size{800, 800, 800, 800}, Size{0, 0, 0, 0},
                      Size{800, 1600, 400, 800}));

class Render : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this must be a writable array, not a pointer to a
    // literal.
    char pattern[] = "/tmp/corvane_render_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const char* name) const { return (dir_ / name).string(); }

  // Returns true when the file starts with the PNG signature.
  static bool is_png(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    char head[8] = {};
    in.read(head, sizeof head);
    // A file shorter than 8 bytes puts the stream in a failed state, so it counts as no PNG.
    return in && std::string(head, 8) == std::string("\x89PNG\r\n\x1a\n", 8);
  }

 private:
  std::filesystem::path dir_;
};

TEST_F(Render, WritesAPngOfNodesAndEdges) {
  InfluenceNetwork W;
  W.node_influence = {{1, 1.0f}, {2, 0.5f}, {3, 0.0f}};
  W.next_node = {{1, 2}, {1, 3}};
  const std::string file = path("file.png");
  // An empty string means success; otherwise render returns the error text.
  EXPECT_EQ(W.render(file.c_str()), "");
  EXPECT_TRUE(is_png(file));
}

TEST_F(Render, DrawsNodesWithoutEdgesAsSeparateDots) {
  InfluenceNetwork W;
  W.node_influence = {{0, 0.2f}, {7, 0.9f}};
  const std::string file = path("dots.png");
  EXPECT_EQ(W.render(file.c_str()), "");
  EXPECT_TRUE(is_png(file));
}

TEST_F(Render, OverwritesAnEarlierPicture) {
  const std::string file = path("file.png");
  // The temporary stream closes at the end of this statement, so the junk is on disk before render
  // runs.
  std::ofstream(file) << "not a picture";
  InfluenceNetwork W;
  W.node_influence = {{0, 1.0f}};
  EXPECT_EQ(W.render(file.c_str()), "");
  EXPECT_TRUE(is_png(file));
}

TEST_F(Render, SaysWhenTheFileCannotBeWritten) {
  // The folder "missing" is never created, so the file cannot be opened.
  const std::string file = path("missing/file.png");
  InfluenceNetwork W;
  W.node_influence = {{0, 1.0f}};
  EXPECT_EQ(W.render(file.c_str()), file + " cannot be written.");
}

}  // namespace
}  // namespace corvane
