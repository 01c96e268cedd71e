// The exit statuses of the command-line programs, corvane-cli and
// corvane-mpi, and the status of a command that a failure ended.
#pragma once

#include "base/failure.h"

namespace corvane {

enum ExitStatus : int {
  exit_ok = 0,
  exit_usage = 2,          // a usage error or an input error
  exit_network_error = 3,  // the network file was rejected
  exit_memory_limit = 4,   // a resource limit stopped the run
  exit_output_error = 5,   // an output file cannot be written
  exit_list_error = 6,     // a seed list or an id list was rejected
  exit_process_lost = 7,   // corvane-mpi: a process ended or stopped answering
};

// Returns the exit status of a command that a failure of kind ended.
constexpr ExitStatus exit_status_of(FailureKind kind) {
  switch (kind) {
    case FailureKind::network_fault: return exit_network_error;
    case FailureKind::memory_limit: return exit_memory_limit;
    case FailureKind::list_fault: return exit_list_error;
    case FailureKind::output: return exit_output_error;
    case FailureKind::usage: break;
  }
  return exit_usage;
}

}  // namespace corvane
