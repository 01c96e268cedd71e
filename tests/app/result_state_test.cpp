// Who holds the run result: a run frees the held one when it starts, stores
// its own when it ends, an input error keeps it, Draw consumes it; and
// Submit or Draw clicked while a run or a drawing handles events.
#include <QFile>

#include "window_fixture.h"

namespace corvane_test {
namespace {

// The star run's log from the expansion on, after the echo and mounting.
const QString star_log_from_expansion = QStringLiteral(
    "Expansioning paths.\n"
    "Path expansioning finished at time : S\n");
const QString star_log_from_distribution = QStringLiteral(
    "Distributing paths\n"
    "Path distributing at time : S\n"
    "\nindex\tnode_id\ttime\n"
    "0\t0\tS\n"
    "1\t5\tS\n");

QByteArray picture_bytes() {
  QFile file(QStringLiteral("file.png"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ResultState : public WindowTest {};

TEST_F(ResultState, InputErrorKeepsTheResultAndItIsDrawnOnce) {
  prepare_star_run();
  submit();
  type("k_edit", QStringLiteral("x"));
  submit();
  EXPECT_EQ(results(), QStringLiteral("Input Error!\ncheck k again.\n"));

  draw();
  EXPECT_TRUE(cloud()->isVisible());
  EXPECT_TRUE(QFile::exists(QStringLiteral("file.png")));
  EXPECT_EQ(results(), QStringLiteral("Input Error!\ncheck k again.\n"));
  EXPECT_EQ(status(), QStringLiteral("Ready."));

  draw();
  EXPECT_EQ(results(), QStringLiteral("Graph does not exist.\n"));
}

TEST_F(ResultState, EachRunCanBeDrawnOnce) {
  prepare_star_run();
  for (int run = 0; run < 2; ++run) {
    submit();
    draw();
    EXPECT_NE(results(), QStringLiteral("Graph does not exist.\n")) << run;
    draw();
    EXPECT_EQ(results(), QStringLiteral("Graph does not exist.\n")) << run;
  }
}

TEST_F(ResultState, DestroyingTheWindowWithAHeldResultIsClean) {
  prepare_star_run();
  submit();
  window.reset();
  EXPECT_EQ(cloud(), nullptr);
}

struct Nested {
  const char* name;
  const char* radio;
};

void PrintTo(const Nested& n, std::ostream* os) { *os << n.name; }

class NestedDrawDuringRun : public WindowTest, public ::testing::WithParamInterface<Nested> {};

// A run started while a result is held frees it before the network is read,
// so a Draw handled during the run finds no graph; the run then goes on
// appending to the cleared Results area and holds its own result at the end.
TEST_P(NestedDrawDuringRun, FindsNoGraphAndTheRunGoesOn) {
  prepare_star_run();
  click(GetParam().radio);
  submit();  // holds a result
  bool clicked = false;
  AtEventPoints points([&] {
    if (status() != QStringLiteral("Mounting graph on memory.")) return false;
    draw();
    clicked = true;
    return true;
  });
  submit();
  ASSERT_TRUE(clicked);
  EXPECT_EQ(mask_times(results()), QStringLiteral("Graph does not exist.\n") +
                                       QStringLiteral("\nMounting graph data on memory.\n"
                                                      "Graph data mounted at time : S\n") +
                                       star_log_from_expansion + star_log_from_distribution);
  EXPECT_EQ(status(), QStringLiteral("Ready."));
  EXPECT_FALSE(cloud()->isVisible());

  draw();
  EXPECT_TRUE(cloud()->isVisible());
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, NestedDrawDuringRun,
                         ::testing::Values(Nested{"IC", "diffusion_ic_radio"},
                                           Nested{"tIC", "diffusion_tic_radio"}),
                         [](const auto& info) { return std::string(info.param.name); });

class NestedSubmitDuringRun : public WindowTest, public ::testing::WithParamInterface<Nested> {};

// The nested Submit clears the Results area and runs to its end; the outer
// run then continues and its result replaces the nested one.
TEST_P(NestedSubmitDuringRun, RunsCompletelyAndTheOuterResultIsKept) {
  // The picture of a plain two-seed run, and the text and picture of a
  // complete one-seed run, as the nested Submit writes them.
  prepare_star_run();
  click(GetParam().radio);
  submit();
  draw();
  const QByteArray outer_picture = picture_bytes();
  type("k_edit", QStringLiteral("1"));
  submit();
  const QString nested_text = mask_times(results());
  draw();
  ASSERT_NE(picture_bytes(), outer_picture);

  type("k_edit", QStringLiteral("2"));
  bool clicked = false;
  AtEventPoints points([&] {
    if (status() != QStringLiteral("Distributing paths.")) return false;
    type("k_edit", QStringLiteral("1"));
    submit();
    clicked = true;
    return true;
  });
  submit();
  ASSERT_TRUE(clicked);
  EXPECT_EQ(mask_times(results()), nested_text + star_log_from_distribution);
  EXPECT_EQ(status(), QStringLiteral("Ready."));

  draw();
  EXPECT_EQ(picture_bytes(), outer_picture);
  draw();
  EXPECT_EQ(results(), QStringLiteral("Graph does not exist.\n"));
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, NestedSubmitDuringRun,
                         ::testing::Values(Nested{"IC", "diffusion_ic_radio"},
                                           Nested{"tIC", "diffusion_tic_radio"}),
                         [](const auto& info) { return std::string(info.param.name); });

class NestedDuringDraw : public WindowTest {};

// Draw owns what it draws from the moment it starts: a nested Draw finds no
// graph, and the drawing goes on to show its picture.
TEST_F(NestedDuringDraw, DrawFindsNoGraphAndTheDrawingIsShown) {
  prepare_star_run();
  submit();
  bool clicked = false;
  AtEventPoints points([&] {
    if (status() != QStringLiteral("Drawing influence network.")) return false;
    draw();
    clicked = true;
    return true;
  });
  draw();
  ASSERT_TRUE(clicked);
  EXPECT_EQ(results(), QStringLiteral("Graph does not exist.\n"));
  EXPECT_TRUE(cloud()->isVisible());
  EXPECT_EQ(status(), QStringLiteral("Ready."));
}

// A nested Submit stores a new result while the drawing goes on with the one
// it took; the new result can be drawn afterwards, once.
TEST_F(NestedDuringDraw, SubmitStoresANewResultThatCanBeDrawnLater) {
  prepare_star_run();
  submit();
  bool clicked = false;
  AtEventPoints points([&] {
    if (status() != QStringLiteral("Drawing influence network.")) return false;
    submit();
    clicked = true;
    return true;
  });
  draw();
  ASSERT_TRUE(clicked);
  EXPECT_TRUE(cloud()->isVisible());
  EXPECT_TRUE(mask_times(results()).endsWith(star_log_from_distribution));
  EXPECT_EQ(status(), QStringLiteral("Ready."));

  draw();
  EXPECT_TRUE(mask_times(results()).endsWith(star_log_from_distribution));
  draw();
  EXPECT_EQ(results(), QStringLiteral("Graph does not exist.\n"));
}

}  // namespace
}  // namespace corvane_test
