// Draw: "file.png" in the working directory, the "Influence Cloud" window at
// the shown size, and a picture that cannot be written.
#include <QDir>
#include <QImage>
#include <QPixmap>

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
