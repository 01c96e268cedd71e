// Draw: "file.png" in the working directory, the "Influence Cloud" window at
// the shown size, a picture that cannot be written, and a Graphviz that
// cannot draw.
#include <QDir>
#include <QImage>
#include <QPixmap>

#include <cstdlib>

#include "drawing/render.h"
#include "window_fixture.h"

namespace corvane_test {
namespace {

class Draw : public WindowTest {};

TEST_F(Draw, LeavesFilePngAndShowsItAtTheShownSize) {
  prepare_star_run();
  submit();
  const QString log = results();
  StatusRecorder statuses(find<QLabel>("status_label"));
  draw();

  const QImage picture(QDir(directory()).filePath(QStringLiteral("file.png")));
  ASSERT_FALSE(picture.isNull());
  const corvane::ShownSize shown = corvane::shown_size(picture.width(), picture.height());
  const QSize size(shown.width, shown.height);

  QLabel* label = cloud();
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->isVisible());
  EXPECT_EQ(label->windowTitle(), QStringLiteral("Influence Cloud"));
  EXPECT_EQ(label->size(), size);
  EXPECT_EQ(label->minimumSize(), size);
  EXPECT_EQ(label->maximumSize(), size);
  EXPECT_EQ(label->pixmap().size(), size);

  EXPECT_EQ(results(), log);
  EXPECT_EQ(statuses.seen(), (std::vector<QString>{QStringLiteral("Drawing influence network."),
                                                    QStringLiteral("Ready.")}));
}

TEST_F(Draw, ALaterDrawOverwritesFilePng) {
  prepare_star_run();
  submit();
  draw();
  QFile::remove(QStringLiteral("file.png"));
  {
    QFile junk(QStringLiteral("file.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
  }
  submit();
  draw();
  EXPECT_FALSE(QImage(QStringLiteral("file.png")).isNull());
  EXPECT_TRUE(cloud()->isVisible());
}

// The failure is one line at the end of the Results area; the result was
// taken by the Draw and is gone, the Influence Cloud stays hidden.
TEST_F(Draw, ReportsAFilePngThatCannotBeWritten) {
  ASSERT_TRUE(QDir(directory()).mkdir(QStringLiteral("file.png")));
  prepare_star_run();
  submit();
  const QString log = results();
  draw();
  EXPECT_EQ(results(), log + QStringLiteral("Drawing failed: file.png cannot be written.\n"));
  EXPECT_EQ(status(), QStringLiteral("Ready."));
  EXPECT_FALSE(cloud()->isVisible());

  draw();
  EXPECT_EQ(results(), QStringLiteral("Graph does not exist.\n"));
}

// Graphviz, in the drawing processes started while this lives, finds its
// plugins in an empty folder "no_plugins" of the working directory, so that
// it cannot lay out.
class GraphvizWithoutPlugins {
 public:
  GraphvizWithoutPlugins() {
    QDir().mkdir(QStringLiteral("no_plugins"));
    const QByteArray folder = QDir().absoluteFilePath(QStringLiteral("no_plugins")).toUtf8();
    setenv("GVBINDIR", folder.constData(), 1);
  }
  ~GraphvizWithoutPlugins() { unsetenv("GVBINDIR"); }
};

const QString no_layout = QStringLiteral(
    "Drawing failed: Graphviz could not lay out the network: Error: Layout type: \"sfdp\" not "
    "recognized. Use one of:\n");

QStringList names_here() {
  return QDir().entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
}

QByteArray picture_here() {
  QFile file(QStringLiteral("file.png"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Graphviz's own words follow "Drawing failed:", the earlier file.png and the
// Influence Cloud stay as they were, no other file is left, and once
// Graphviz is whole again the window draws a new picture.
TEST_F(Draw, AGraphvizThatCannotDrawLeavesTheEarlierPicture) {
  prepare_star_run();
  submit();
  draw();
  const QByteArray earlier = picture_here();
  ASSERT_FALSE(earlier.isEmpty());
  const QSize shown = cloud()->size();
  submit();
  const QString log = results();
  {
    GraphvizWithoutPlugins broken;
    const QStringList names = names_here();
    draw();
    EXPECT_EQ(results(), log + no_layout);
    EXPECT_EQ(status(), QStringLiteral("Ready."));
    EXPECT_TRUE(picture_here() == earlier);
    EXPECT_EQ(cloud()->size(), shown);
    EXPECT_EQ(names_here(), names);
  }
  submit();
  draw();
  EXPECT_EQ(mask_times(results()), mask_times(log));
  EXPECT_TRUE(picture_here() == earlier);
}

// The check that file.png can be written leaves no file behind when the
// drawing then fails.
TEST_F(Draw, AFailedFirstDrawLeavesNoFile) {
  prepare_star_run();
  submit();
  GraphvizWithoutPlugins broken;
  draw();
  EXPECT_TRUE(results().endsWith(no_layout));
  EXPECT_EQ(names_here(), QStringList{QStringLiteral("no_plugins")});
  EXPECT_FALSE(cloud()->isVisible());
}

// With k = 0 the result holds no node; its drawing is an empty picture.
TEST_F(Draw, AResultWithoutNodesIsDrawnToo) {
  prepare_star_run();
  type("k_edit", QStringLiteral("0"));
  submit();
  draw();
  const QImage picture(QStringLiteral("file.png"));
  ASSERT_FALSE(picture.isNull());
  EXPECT_TRUE(cloud()->isVisible());
  EXPECT_EQ(cloud()->size(), picture.size());
  EXPECT_FALSE(results().contains(QStringLiteral("Drawing failed")));
}

TEST_F(Draw, TheStartUpPictureIsReplacedByTheDrawing) {
  QImage eagle(1600, 1200, QImage::Format_RGB32);
  eagle.fill(Qt::white);
  ASSERT_TRUE(eagle.save(QStringLiteral("eagle_filtered.png")));
  open_window();
  EXPECT_FALSE(cloud()->isVisible());

  prepare_star_run();
  submit();
  draw();
  const QImage picture(QStringLiteral("file.png"));
  ASSERT_FALSE(picture.isNull());
  ASSERT_LT(picture.width(), 800);
  EXPECT_EQ(cloud()->size(), picture.size());
}

}  // namespace
}  // namespace corvane_test
