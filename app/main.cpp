// corvane-demo: the "Corvane Demo" window. Runs until the window is closed and
// returns the event loop's exit code; no command-line option of its own.
#include <QApplication>

#include "app/widget.h"
#include "base/thread_pool.h"
#include "base/output_file.h"

int main(int argc, char** argv) {
  corvane::install_output_cleanup();
  corvane::prepare_allocator_for_workers();
  QApplication application(argc, argv);
  Widget window;
  window.show();
  return application.exec();
}
