#include <unistd.h>

#include <iostream>

#include "cli/cli_app.h"
#include "network/output_file.h"

int main(int argc, char** argv) {
  corvane::install_output_cleanup();
  return corvane::cli_main(argc, argv, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
}
