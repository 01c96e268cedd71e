/*
 * Runs corvane-cli's command as one process of an MPI job. mpi_main enters mpi_session, which
 * initialises MPI, builds the transport and hands it to mpi_command; that takes --wait-limit out
 * of the arguments, sets up a CliFrontEnd around a DistributedComputation and passes the rest to
 * cli_main. Rank 0 works on the real streams, the others on a discarding one and a string. Both
 * ways out of mpi_command go through Transport::finish, where a process that failed either meets
 * the others or ends the run.
 */
#include "mpi/mpi_main.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "base/memory_bounds.h"
#include "base/output_file.h"
#include "base/thread_pool.h"
#include "cli/cli_app.h"
#include "mpi/distributed_computation.h"
#include "network/edge_list.h"

namespace corvane {
namespace {

// A stream buffer that takes every byte and keeps none.
class Discard : public std::streambuf {
 protected:
  // Returning eof would mean failure and set badbit on the stream, so not_eof maps an eof argument
  // to another value.
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Returns the refusal of what one process of several cannot run, or "".
std::string refused(const CliAsked& asked) {
  if (asked.import) return "--import-edge-list runs on one process: use corvane-cli";
  if (asked.certify) return "--certify runs on one process: use corvane-cli";
  if (asked.refine) return "--refine runs on one process: use corvane-cli";
  if (asked.evaluate_seeds) return "--evaluate-seeds runs on one process: use corvane-cli";
  const std::string needs =
      ": corvane-mpi reads the network from a regular file; standard input and pipes "
      "are not supported under mpirun";
  if (asked.network == "-") return asked.network + needs;
  if (asked.ids_file == "-")
    return "--original-ids -: every process reads the id list, and standard input reaches "
           "only one under mpirun";
  struct stat st {};
  // A path that stat cannot examine is not refused here; a symbolic link is followed, so a link to
  // a regular file passes.
  if (stat(asked.network.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return "";
  if (S_ISDIR(st.st_mode))
    return asked.network + " is a directory: corvane-mpi reads the network from a regular file";
  return asked.network + needs;
}

// Checks the text of a number of seconds: above 0, in the C locale's
// notation; infinity and numbers too large for a double pass (as infinity).
CLI::Validator seconds_validator() {
  return CLI::Validator(
      [](std::string& text) {
        // Stays null when strtod is not called, which fails the test below: strtod would skip
        // leading space, and " 5" is to be refused. "5s" fails too, with end left at the s, while
        // "1e999" overflows to infinity and passes.
        char* end = nullptr;
        const double seconds = text.empty() || std::isspace(static_cast<unsigned char>(text[0]))
                                   ? 0
                                   : std::strtod(text.c_str(), &end);
        return end && *end == '\0' && seconds > 0  // nan is not above 0
                   ? std::string()
                   : (text.empty() ? std::string("The empty text") : "Value " + text) +
                         " is not a number of seconds above 0";
      },
      "SECONDS");
}

// The wait limit from the arguments, and the arguments without it.
struct WaitLimit {
  double seconds = 600;
  std::vector<std::string> rest;  // the program's name first
  std::string fault;              // the usage error, or empty
};

// Takes --wait-limit SECONDS (or --wait-limit=SECONDS) out of argv, leaving
// every other argument, in order, to corvane-cli's command.
WaitLimit take_wait_limit(int argc, const char* const* argv) {
  WaitLimit limit;
  CLI::App app{"", "corvane-mpi"};
  app.set_help_flag();  // --help and -h are the command's
  // Arguments this parser does not know are kept for remaining() instead of raising a ParseError.
  app.allow_extras();
  std::string seconds;
  app.add_option("--wait-limit", seconds)->check(seconds_validator());
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    limit.fault = e.what();
    return limit;
  }
  // Empty means that the option was not given, as the validator refuses an empty text; the default
  // then stands.
  if (!seconds.empty()) limit.seconds = std::strtod(seconds.c_str(), nullptr);
  // remaining() leaves out the program's name, which cli_main expects first, as in any argv.
  limit.rest.push_back(argc > 0 ? argv[0] : "corvane-mpi");
  for (std::string& arg : app.remaining()) limit.rest.push_back(std::move(arg));
  return limit;
}

// Writes one line of this process's figures to stderr:
// "MPIBENCH rank=R key=value ...".
void write_volume(const Transport& t, const DistributedVolume& v) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::ostringstream line;
  line << "MPIBENCH rank=" << t.rank() << " processes=" << t.size() << " nodes=" << v.own_nodes
       << " arcs=" << v.own_arcs << " mount=" << v.mount << " expansion=" << v.expansion
       << " distribution=" << v.distribution << " selection=" << v.selection
       << " result=" << v.result << " expansion_wait=" << v.expansion_wait
       << " fetching=" << v.fetching << " rounds=" << v.rounds << " rows_fetched=" << v.rows_fetched
       << " row_bytes=" << v.row_bytes << " cache_cap=" << v.cache_cap
       << " gain_gathers=" << v.gain_batches
       << " messages=" << t.messages_sent() << " bytes_sent=" << t.bytes_sent()
       << " peak_kb=" << usage.ru_maxrss << "\n";
  std::cerr << line.str() << std::flush;
}

}  // namespace

int mpi_command(int argc, const char* const* argv, Transport& transport, std::ostream& out,
                std::ostream& err, bool err_is_terminal) {
  const bool leader = transport.rank() == 0;
  const WaitLimit limit = take_wait_limit(argc, argv);
  // The processes parse the same arguments, so each finds the same fault and reaches finish; the
  // leader alone prints it.
  if (!limit.fault.empty()) {
    if (leader)
      err << "corvane-mpi: " << limit.fault
          << "\nusage: mpirun -n R corvane-mpi NETWORK_FILE [corvane-cli's options] "
             "[--wait-limit SECONDS]\n"
          << std::flush;
    transport.finish(exit_usage, "");
    return exit_usage;
  }
  // Comes before the computation is built and run, as a wait takes its limit when it starts.
  transport.set_wait_limit(limit.seconds);
  DistributedComputation computation(transport);

  CliFrontEnd front_end;
  front_end.name = "corvane-mpi";
  front_end.help_footer =
      "corvane-mpi's own option:\n"
      "  --wait-limit SECONDS        how long a process waits for the others before it ends "
      "the run,\n"
      "                              a number above 0 (default 600; inf: no limit)\n\n"
      "Every process reads the files by name: - (standard input) is refused. The\n"
      "defaults of --threads and --memory-limit are shared among the processes of\n"
      "a machine.";
  front_end.computation = &computation;
  front_end.writes_files = leader;
  const unsigned sharing = static_cast<unsigned>(transport.local_size());
  // With 16 hardware threads and 4 processes on the machine each gets 4; with 2 threads the
  // division gives 0, which max raises to 1.
  front_end.default_threads = std::max(1u, ThreadPool::hardware_threads() / sharing);
  front_end.default_memory_limit = default_memory_limit() / sharing;
  front_end.refuse = refused;

  std::vector<const char*> args;
  for (const std::string& arg : limit.rest) args.push_back(arg.c_str());
  // Declared before silent, which holds a pointer to it and so must be destroyed first.
  Discard discard;
  std::ostream silent(&discard);
  // The other processes' reports are kept, to be written should theirs be a
  // fault of their own.
  std::ostringstream kept;
  const int status = cli_main(static_cast<int>(args.size()), args.data(), leader ? out : silent,
                              leader ? err : kept, leader && err_is_terminal, front_end);
  // Returns once the others have ended too, or ends the run itself, so the figures below are
  // written after a common end. The leader's kept is empty, its reports having gone to err
  // already.
  transport.finish(status, kept.str());
  if (std::getenv("CORVANE_MPI_VOLUME")) write_volume(transport, computation.volume());
  return status;
}

int mpi_session(int argc, char** argv,
                const std::function<std::unique_ptr<Transport>()>& make_transport,
                const std::function<int(Transport&)>& run) {
  int thread_support = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &thread_support);
  prepare_command_process();
  install_output_cleanup();
  prepare_allocator_for_workers();
  int status;
  {
    // Lives in a block of its own so that it is destroyed before MPI_Finalize, after which
    // communication is not allowed.
    const std::unique_ptr<Transport> transport = make_transport();
    // MPI's thread levels are ordered, so a smaller value means less support than asked for. The
    // test follows make_transport because it needs abort.
    if (thread_support < MPI_THREAD_FUNNELED)
      transport->abort(
          "corvane-mpi: this MPI library cannot serve a process with worker threads.\n",
          exit_process_lost);
    status = run(*transport);
  }
  MPI_Finalize();
  return status;
}

int mpi_main(int argc, char** argv,
             const std::function<std::unique_ptr<Transport>()>& make_transport) {
  return mpi_session(argc, argv, make_transport, [&](Transport& transport) {
    return mpi_command(argc, argv, transport, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
  });
}

}  // namespace corvane
