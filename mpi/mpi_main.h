// corvane-mpi's program: corvane-cli's command run by the processes of an
// MPI job,
//   mpirun -n R corvane-mpi NETWORK_FILE [corvane-cli's run options]
//                           [--wait-limit SECONDS]
// where --wait-limit (a number above 0, default 600; a huge one or inf is no
// limit) is how long a process waits for the others before it ends the run.
//
// Every process parses and checks the same arguments and runs the same
// driver on a DistributedComputation; process 0 alone writes stdout, stderr
// and the output files, the others write nothing. Refused with a usage error:
// --import-edge-list, --certify, --evaluate-seeds (they run on one process:
// use corvane-cli) and a network that is not a regular file (standard input
// cannot be read by every process). A process whose command fails while the
// others go on (a fault of its own) writes its report and ends the run. The
// default threads per process are the machine's hardware threads divided
// among the job's processes on it, the default memory limit per process the
// single-process default divided alike. With CORVANE_MPI_VOLUME set, every
// process writes its phase times, peak memory and communication counts to
// stderr when the run ends, as one line "MPIBENCH rank=R key=value ...".
#pragma once

#include <functional>
#include <memory>
#include <ostream>

#include "mpi/transport.h"

namespace corvane {

// Returns the exit status of corvane-mpi's command with the given arguments,
// run between MPI's initialisation and its end over the transport that
// make_transport returns once MPI is initialised.
int mpi_main(int argc, char** argv,
             const std::function<std::unique_ptr<Transport>()>& make_transport);

// Returns the exit status of run over the transport that make_transport
// returns, between MPI's initialisation and its end, in a process prepared
// as for any command (prepare_command_process and the like).
int mpi_session(int argc, char** argv,
                const std::function<std::unique_ptr<Transport>()>& make_transport,
                const std::function<int(Transport&)>& run);

// Returns the exit status of this process's part of corvane-mpi's command
// with the given arguments: process 0 writes the command's stdout to out and
// its reports to err (its progress too, when err_is_terminal), the others
// write nothing.
int mpi_command(int argc, const char* const* argv, Transport& transport, std::ostream& out,
                std::ostream& err, bool err_is_terminal);

}  // namespace corvane
