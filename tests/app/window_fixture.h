// A fresh "Corvane Demo" window per test, started in an empty working
// directory of its own, with helpers that reach its controls by name the way
// a user would: typing into fields, clicking buttons, reading texts.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/widget.h"

namespace corvane_test {

// Returns the path of a network of the tests' own data folder.
inline QString fixture(const char* name) {
  return QStringLiteral(CORVANE_APP_TEST_DATA "/") + QString::fromLatin1(name);
}

// Calls action at every point where the window lets pending events be
// handled, until the action returns true.
class AtEventPoints {
 public:
  explicit AtEventPoints(std::function<bool()> action) : action_(std::move(action)) {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (action_()) timer_.stop();
    });
    timer_.start();
  }

 private:
  std::function<bool()> action_;
  QTimer timer_;
};

// Replaces the elapsed seconds of the run log and of the seed table by "S".
inline QString mask_times(QString text) {
  text.replace(QRegularExpression(QStringLiteral("(at time : )\\d+\n")), QStringLiteral("\\1S\n"));
  text.replace(QRegularExpression(QStringLiteral("(?m)^(\\d+\t\\d+\t)\\d+$")),
               QStringLiteral("\\1S"));
  return text;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(directory_.isValid());
    previous_directory_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(directory_.path()));
    open_window();
  }

  void TearDown() override {
    window.reset();
    QDir::setCurrent(previous_directory_);
  }

  // Replaces the window by a new one, started in the test's directory.
  void open_window() {
    window.reset();
    window = std::make_unique<Widget>();
    window->show();
    QApplication::processEvents();
  }

  QString directory() const { return directory_.path(); }

  template <typename T>
  T* find(const char* name) const {
    T* control = window->findChild<T*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }

  QLineEdit* edit(const char* name) const { return find<QLineEdit>(name); }
  void type(const char* name, const QString& text) const { edit(name)->setText(text); }
  void click(const char* name) const { find<QAbstractButton>(name)->click(); }

  QString results() const { return find<QTextEdit>("results_text")->toPlainText(); }
  QString status() const { return find<QLabel>("status_label")->text(); }

  void submit() const { click("submit_button"); }
  void draw() const { click("draw_button"); }

  // The "Influence Cloud" window, or null.
  static QLabel* cloud() {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->windowTitle() == QStringLiteral("Influence Cloud"))
        return qobject_cast<QLabel*>(top);
    return nullptr;
  }

  // Sets the fields of a quick run on the star fixture: node 0 reaches 1..4
  // and node 5 reaches 6, every edge with probability 0.5, two seeds.
  void prepare_star_run() const {
    type("network_edit", fixture("star.txt"));
    click("weighting_ic_radio");
    type("pp_edit", QStringLiteral("0.5"));
    find<QAbstractButton>("directed_check")->setChecked(true);
    type("k_edit", QStringLiteral("2"));
    type("threshold_edit", QStringLiteral("0.01"));
  }

  std::unique_ptr<Widget> window;

 private:
  QTemporaryDir directory_;
  QString previous_directory_;
};

// Records the status line at every event-processing point, once per change.
class StatusRecorder {
 public:
  explicit StatusRecorder(const QLabel* label)
      : points_([this, label] {
          QString now = label->text();
          if (seen_.empty() || seen_.back() != now) seen_.push_back(now);
          return false;
        }) {}
  const std::vector<QString>& seen() const { return seen_; }

 private:
  std::vector<QString> seen_;
  AtEventPoints points_;
};

}  // namespace corvane_test
