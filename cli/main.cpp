/*
 * Makes three process-wide set-up calls before cli_main, whose last argument tells whether
 * standard error is a terminal.
 */
#include <unistd.h>

#include <iostream>

#include "cli/cli_app.h"
#include "base/thread_pool.h"
#include "base/output_file.h"

int main(int argc, char** argv) {
  corvane::prepare_command_process();
  corvane::install_output_cleanup();
  corvane::prepare_allocator_for_workers();
  return corvane::cli_main(argc, argv, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
}
