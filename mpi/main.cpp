// corvane-mpi: corvane-cli's command run by the processes of an MPI job,
//   mpirun -n R corvane-mpi NETWORK_FILE [corvane-cli's run options]
// with --wait-limit SECONDS (default 600) for how long a process waits for
// the others before it ends the run.
//
// Every process parses and checks the same arguments and runs the same
// driver on a DistributedComputation; process 0 alone writes stdout, stderr
// and the output files, the others write nothing. Refused with a usage error:
// --import-edge-list, --certify, --evaluate-seeds (they run on one process:
// use corvane-cli) and a network that is not a regular file (standard input
// cannot be read by every process). A process whose command fails while the
// others go on (a fault of its own) writes its report and ends the run. The
// default threads per process are the
// machine's hardware threads divided among the job's processes on it, the
// default memory limit per process the single-process default divided alike.
// With CORVANE_MPI_VOLUME set, every process writes its phase times, peak
// memory and communication counts to stderr when the run ends (write_volume).
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "base/memory_bounds.h"
#include "base/thread_pool.h"
#include "mpi/distributed_computation.h"
#include "mpi/transport.h"
#include "network/edge_list.h"
#include "base/output_file.h"

namespace {

// A stream buffer that takes every byte and keeps none.
class Discard : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Returns the refusal of what one process of several cannot run, or "".
std::string refused(const corvane::CliAsked& asked) {
  if (asked.import) return "--import-edge-list runs on one process: use corvane-cli";
  if (asked.certify) return "--certify runs on one process: use corvane-cli";
  if (asked.evaluate_seeds) return "--evaluate-seeds runs on one process: use corvane-cli";
  struct stat st {};
  if (asked.network == "-" || (stat(asked.network.c_str(), &st) == 0 && !S_ISREG(st.st_mode)))
    return asked.network +
           ": corvane-mpi reads the network from a regular file; standard input and pipes "
           "are not supported under mpirun";
  return "";
}

// Returns the value of --wait-limit in args, removing the option, or 600.
double take_wait_limit(std::vector<const char*>& args) {
  double seconds = 600;
  for (std::size_t i = 1; i + 1 < args.size(); ++i) {
    if (std::string(args[i]) != "--wait-limit") continue;
    char* end = nullptr;
    const double given = std::strtod(args[i + 1], &end);
    if (end && *end == '\0' && given > 0) seconds = given;
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    break;
  }
  return seconds;
}

// Writes one line of this process's figures to stderr:
// "MPIBENCH rank=R key=value ...".
void write_volume(const corvane::Transport& t, const corvane::DistributedVolume& v) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::ostringstream line;
  line << "MPIBENCH rank=" << t.rank() << " processes=" << t.size() << " nodes=" << v.own_nodes
       << " arcs=" << v.own_arcs << " mount=" << v.mount << " expansion=" << v.expansion
       << " distribution=" << v.distribution << " selection=" << v.selection
       << " result=" << v.result << " expansion_wait=" << v.expansion_wait
       << " fetching=" << v.fetching << " rounds=" << v.rounds << " rows_fetched=" << v.rows_fetched
       << " row_bytes=" << v.row_bytes << " gain_gathers=" << v.gain_batches
       << " messages=" << t.messages_sent() << " bytes_sent=" << t.bytes_sent()
       << " peak_kb=" << usage.ru_maxrss << "\n";
  std::cerr << line.str() << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  corvane::prepare_command_process();
  corvane::install_output_cleanup();
  corvane::prepare_allocator_for_workers();
  std::vector<const char*> args(argv, argv + argc);
  corvane::Transport transport(take_wait_limit(args));
  if (provided < MPI_THREAD_FUNNELED)
    transport.abort("corvane-mpi: this MPI library cannot serve a process with worker threads.\n",
                    7);
  corvane::DistributedComputation computation(transport);

  const bool leader = transport.rank() == 0;
  corvane::CliFrontEnd front_end;
  front_end.computation = &computation;
  front_end.writes_files = leader;
  const unsigned sharing = static_cast<unsigned>(transport.local_size());
  front_end.default_threads = std::max(1u, corvane::ThreadPool::hardware_threads() / sharing);
  front_end.default_memory_limit = corvane::default_memory_limit() / sharing;
  front_end.refuse = refused;

  Discard discard;
  std::ostream silent(&discard);
  // The other processes' reports are kept, to be written should theirs be a
  // fault of their own.
  std::ostringstream kept;
  const int status =
      corvane::cli_main(static_cast<int>(args.size()), args.data(), leader ? std::cout : silent,
                        leader ? std::cerr : kept, leader && isatty(STDERR_FILENO) != 0, front_end);
  transport.finish(status, kept.str());
  if (std::getenv("CORVANE_MPI_VOLUME")) write_volume(transport, computation.volume());
  MPI_Finalize();
  return status;
}
