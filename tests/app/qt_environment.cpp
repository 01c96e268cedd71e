// One QApplication for every test of this program, created before the first
// test and destroyed after the last.
#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The offscreen platform cannot pass a fixed window size on to a window
// system and says so at every Draw; everything else is shown.
QtMessageHandler default_handler = nullptr;

void filter_messages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text == QStringLiteral("This plugin does not support propagateSizeHints()")) return;
  default_handler(type, context, text);
}

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The Unix event dispatcher fires a zero-interval timer at every
    // processEvents call, which the tests use to act at the window's
    // event-processing points.
    qputenv("QT_NO_GLIB", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    default_handler = qInstallMessageHandler(filter_messages);
    application_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override {
    application_.reset();
    qInstallMessageHandler(default_handler);
  }

 private:
  int argc_ = 1;
  char name_[16] = "app_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
