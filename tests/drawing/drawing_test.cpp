// The drawing without a window: node colours, the size at which a picture is
// shown, and rendering an influence network to a PNG file: the bytes Graphviz
// itself writes, and what a full disk, /dev/full, a Graphviz that cannot lay
// out, a memory limit inside Graphviz and a signal during the drawing leave.
#include <gtest/gtest.h>
#include <gvc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "drawing/render.h"
#include "influence/influence_network.h"
#include "base/output_file.h"
#include "tests/drawing/defined_graph.h"
#include "tests/support/output_faults.h"

namespace corvane {
namespace {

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

INSTANTIATE_TEST_SUITE_P(Table, InfluenceColour,
                         ::testing::Values(Colour{0.0f, "#20 0 0"}, Colour{0.5f, "#8f 0 0"},
                                           Colour{1.0f, "#ff 0 0"}, Colour{0.25f, "#57 0 0"}));

struct Size {
  int w, h;
  int shown_w, shown_h;
};

void PrintTo(const Size& s, std::ostream* os) { *os << s.w << "x" << s.h; }

class ShownSize : public ::testing::TestWithParam<Size> {};

TEST_P(ShownSize, FitsIn800PixelsAndIsNeverEnlarged) {
  const Size& s = GetParam();
  corvane::ShownSize shown = shown_size(s.w, s.h);
  EXPECT_EQ(shown.width, s.shown_w);
  EXPECT_EQ(shown.height, s.shown_h);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShownSize,
    ::testing::Values(Size{1600, 1200, 800, 600}, Size{1000, 2000, 400, 800},
                      Size{400, 300, 400, 300}, Size{1000, 1000, 800, 800},
                      // r rounded to float lies just above 1234 / 800.
                      Size{1234, 567, 799, 367}, Size{800, 800, 800, 800}, Size{0, 0, 0, 0},
                      Size{800, 1600, 400, 800}));

class Render : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return folder_.path(name); }
  const test::ScratchFolder& folder() const { return folder_; }

  // Returns true when the file starts with the PNG signature.
  static bool is_png(const std::string& file) {
    return test::read_file(file).rfind(std::string("\x89PNG\r\n\x1a\n", 8), 0) == 0;
  }

 private:
  test::ScratchFolder folder_;
};

TEST_F(Render, WritesAPngOfNodesAndEdges) {
  InfluenceNetwork W;
  W.node_influence = {{1, 1.0f}, {2, 0.5f}, {3, 0.0f}};
  W.next_node = {{1, 2}, {1, 3}};
  const std::string file = path("file.png");
  EXPECT_EQ(render_influence_network(W, file), "");
  EXPECT_TRUE(is_png(file));
  EXPECT_EQ(folder().names(), std::vector<std::string>{"file.png"});
}

TEST_F(Render, DrawsNodesWithoutEdgesAsSeparateDots) {
  InfluenceNetwork W;
  W.node_influence = {{0, 0.2f}, {7, 0.9f}};
  const std::string file = path("dots.png");
  EXPECT_EQ(render_influence_network(W, file), "");
  EXPECT_TRUE(is_png(file));
}

TEST_F(Render, OverwritesAnEarlierPicture) {
  const std::string file = path("file.png");
  std::ofstream(file) << "not a picture";
  InfluenceNetwork W;
  W.node_influence = {{0, 1.0f}};
  EXPECT_EQ(render_influence_network(W, file), "");
  EXPECT_TRUE(is_png(file));
}

TEST_F(Render, SaysWhenTheFileCannotBeWritten) {
  const std::string file = path("missing/file.png");
  InfluenceNetwork W;
  W.node_influence = {{0, 1.0f}};
  EXPECT_EQ(render_influence_network(W, file), file + " cannot be written.");
}

// --- The bytes: what Graphviz writes to a file itself ------------------------

// The graph of W built call by call as the drawing is defined, rendered by
// Graphviz straight to file_name (in a child process, which Graphviz may end).
bool render_with_graphviz(const InfluenceNetwork& W, const std::string& file_name) {
  return test::exited_with(test::in_child([&] {
    GVC_t* context = gvContext();
    Agraph_t* g = test::defined_graph(W);
    if (gvLayout(context, g, "sfdp") != 0) return 1;
    return gvRenderFilename(context, g, "png", file_name.c_str()) == 0 ? 0 : 2;
  }), 0);
}

struct Picture {
  const char* name;
  InfluenceNetwork W;
};

void PrintTo(const Picture& p, std::ostream* os) { *os << p.name; }

class PictureBytes : public ::testing::TestWithParam<Picture> {};

TEST_P(PictureBytes, AreThoseGraphvizWritesItself) {
  test::ScratchFolder folder;
  ASSERT_TRUE(render_with_graphviz(GetParam().W, folder.path("graphviz.png")));
  ASSERT_EQ(render_influence_network(GetParam().W, folder.path("file.png")), "");
  const std::string expected = test::read_file(folder.path("graphviz.png"));
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(test::read_file(folder.path("file.png")) == expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PictureBytes,
    ::testing::Values(Picture{"three_nodes_two_edges", {{{1, 1.0f}, {2, 0.5f}, {3, 0.0f}},
                                                        {{1, 2}, {1, 3}}}},
                      Picture{"dots", {{{0, 0.2f}, {7, 0.9f}}, {}}},
                      Picture{"no_node", {}},
                      Picture{"tree_of_300", test::tree(300)}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Faults ------------------------------------------------------------------

enum class Fault { dev_full, file_size_limit, no_layout_engine, memory_limit };

struct PictureFaultRow {
  const char* name;
  Fault fault;
  bool earlier;          // an earlier picture is there
  const char* failure;   // the failure line, "F" for the file's path
  bool prefix_only;      // the line starts with failure
  std::int32_t nodes = 300;
  rlim_t headroom = 0;   // the address space Graphviz may add, with Fault::memory_limit
};

void PrintTo(const PictureFaultRow& r, std::ostream* os) { *os << r.name; }

class PictureFault : public ::testing::TestWithParam<PictureFaultRow> {};

// Returns the bytes a process uses for its address space now.
rlim_t address_space_now() {
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  statm >> pages;
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// The drawing is made in a child process with the fault in place; the test
// process sees the failure line, the earlier picture as it was (or no
// picture when there was none) and no temporary file.
TEST_P(PictureFault, LeavesTheEarlierPictureAndNoTrace) {
  const PictureFaultRow& r = GetParam();
#if defined(__SANITIZE_ADDRESS__)
  if (r.fault == Fault::memory_limit) GTEST_SKIP() << "AddressSanitizer needs its address space";
#endif
  test::ScratchFolder folder;
  const std::string file = r.fault == Fault::dev_full ? "/dev/full" : folder.path("file.png");
  const std::string earlier(5000, 'p');
  if (r.earlier) test::write_file(file, earlier);
  const std::vector<std::string> before = folder.names();
  const InfluenceNetwork W = test::tree(r.nodes);

  int line[2];
  ASSERT_EQ(pipe(line), 0);
  const int status = test::in_child([&] {
    close(line[0]);
    if (r.fault == Fault::file_size_limit) test::limit_file_size(2000);
    if (r.fault == Fault::no_layout_engine) setenv("GVBINDIR", folder.path().c_str(), 1);
    if (r.fault == Fault::memory_limit) {
      const rlimit limit{address_space_now() + r.headroom, RLIM_INFINITY};
      setrlimit(RLIMIT_AS, &limit);
    }
    const std::string failure = render_influence_network(W, file);
    return test::write_text(line[1], failure) ? 0 : 1;
  });
  close(line[1]);
  const std::string failure = test::read_all(line[0]);
  close(line[0]);
  EXPECT_TRUE(test::exited_with(status, 0)) << status;

  std::string expected = r.failure;
  if (expected.rfind("F ", 0) == 0) expected.replace(0, 1, file);
  if (r.prefix_only) {
    EXPECT_NE(failure, "");
    EXPECT_EQ(failure.substr(0, expected.size()), expected) << failure;
    EXPECT_EQ(failure.find(" cannot be written."), std::string::npos) << failure;
  } else {
    EXPECT_EQ(failure, expected);
  }
  EXPECT_EQ(folder.names(), before);
  if (r.earlier && r.fault != Fault::dev_full) {
    EXPECT_TRUE(test::read_file(file) == earlier);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PictureFault,
    ::testing::Values(
        PictureFaultRow{"dev_full", Fault::dev_full, false, "F cannot be written.", false},
        PictureFaultRow{"full_disk", Fault::file_size_limit, true, "F cannot be written.", false},
        PictureFaultRow{"full_disk_for_a_new_picture", Fault::file_size_limit, false,
                        "F cannot be written.", false},
        // Graphviz's own messages follow what failed.
        PictureFaultRow{"no_layout_engine", Fault::no_layout_engine, true,
                        "Graphviz could not lay out the network: Error: Layout type: "
                        "\"sfdp\" not recognized. Use one of:",
                        false},
        // The check that the picture can be written leaves no file behind.
        PictureFaultRow{"no_layout_engine_and_no_earlier_picture", Fault::no_layout_engine, false,
                        "Graphviz could not lay out the network: Error: Layout type: "
                        "\"sfdp\" not recognized. Use one of:",
                        false},
        // Graphviz's allocations fail, while it loads its plugins or while it
        // builds a large graph: whatever it says and however it ends (it
        // exits, aborts or crashes), the process that asked goes on.
        PictureFaultRow{"memory_limit_for_the_plugins", Fault::memory_limit, true, "", true, 300,
                        8 << 20},
        PictureFaultRow{"memory_limit_for_a_large_graph", Fault::memory_limit, true, "", true,
                        20000, 12 << 20}),
    [](const auto& info) { return std::string(info.param.name); });

struct SignalRow {
  const char* name;
  int signal;
  bool ignored;  // the signal was ignored before (a job in the background)
};

void PrintTo(const SignalRow& r, std::ostream* os) { *os << r.name; }

class PictureSignal : public ::testing::TestWithParam<SignalRow> {};

// SIGINT (Ctrl-C reaches the whole process group) or SIGTERM while a network
// is laid out: the processes end by the signal, the earlier picture is as it
// was and no temporary file is left. A signal the caller ignores is ignored
// by the drawing process too, and the drawing completes.
TEST_P(PictureSignal, LeavesTheEarlierPictureAndNoTemporaryFile) {
  const SignalRow& r = GetParam();
  test::ScratchFolder folder;
  const std::string file = folder.path("file.png");
  test::write_file(file, "earlier picture");
  const InfluenceNetwork W = test::tree(r.ignored ? 1500 : 20000);
  const pid_t pid = test::start_child(
      [&] {
        if (r.ignored) signal(r.signal, SIG_IGN);
        install_output_cleanup();
        return render_influence_network(W, file).empty() ? 0 : 1;
      },
      true);
  const std::string temporary = test::stop_while_new_name(pid, folder, {"file.png"});
  EXPECT_NE(temporary, "") << "the drawing ended before the signal";
  kill(-pid, r.signal);
  kill(-pid, SIGCONT);
  const int status = test::wait_child(pid);
  if (r.ignored) {
    EXPECT_TRUE(test::exited_with(status, 0)) << status;
    EXPECT_EQ(test::read_file(file).substr(1, 3), "PNG");
  } else {
    if (!temporary.empty()) {
      EXPECT_TRUE(test::ended_by(status, r.signal)) << status;
    }
    EXPECT_EQ(test::read_file(file), "earlier picture");
  }
  EXPECT_EQ(folder.names(), std::vector<std::string>{"file.png"});
}

INSTANTIATE_TEST_SUITE_P(Table, PictureSignal,
                         ::testing::Values(SignalRow{"SIGINT", SIGINT, false},
                                           SignalRow{"SIGTERM", SIGTERM, false},
                                           SignalRow{"ignored_SIGINT", SIGINT, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
