// The command-line front end: corvane-cli NETWORK_FILE [options].
//
// The options mirror the window's fields, with the run's defaults
// (kRunDefaults), and are checked by the window's parameter check. stdout receives
// exactly what the window's Results area would hold after the same Submit.
//
// Beyond the window: --evaluate R adds, after the seed table, a Monte Carlo
// estimate of the seeds' expected spread; --evaluate-seeds FILE estimates the
// spread of a given seed list without choosing seeds; --import-edge-list IN
// OUT converts an edge list with arbitrary ids into a network file plus
// OUT.ids, and --original-ids OUT.ids shows the seed table and the result
// file in those original ids. --json FILE writes the command as one JSON
// document (runs/run_json.h; "-": to stdout, the Results text then going to
// stderr), --seeds-out FILE the ids of the last seed table printed, one a line.
//
// An input given as "-" (the network file, --evaluate-seeds, --original-ids,
// --import-edge-list's IN) is standard input, read as /dev/stdin and named
// so in the echo and in reports; at most one input may be "-".
//
// --version prints "corvane-cli VERSION". On a terminal, stderr shows how far
// expansion and selection have come (progress_line); nothing of it goes to a
// file or a pipe.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "base/exit_status.h"
#include "base/memory_bounds.h"
#include "runs/progress.h"

namespace corvane {

class Computation;

// What a command asks for beyond choosing seeds, for a front end that
// refuses some of it.
struct CliAsked {
  std::string network;  // the network file as given
  bool import = false, certify = false, evaluate_seeds = false;
  bool refine = false;
  std::string ids_file;  // --original-ids as given, or empty
};

// What a front end that runs corvane-cli's command differently changes: its
// name in reports, --help and --version, what --help says after the options,
// the computation of the run, whether this process writes the output files,
// the defaults of --threads and --memory-limit, and the options it refuses.
struct CliFrontEnd {
  const char* name = "corvane-cli";
  const char* help_footer = "";  // the options of its own, say
  Computation* computation = nullptr;  // nullptr: this process alone
  bool writes_files = true;  // --result, --draw, --draw-svg, --json and --seeds-out
  unsigned default_threads = 0;        // 0: every hardware thread
  std::int64_t default_memory_limit = -1;  // -1: default_memory_limit()
  // Returns the usage error of what the front end cannot run, or the empty text.
  std::function<std::string(const CliAsked&)> refuse;
};

// Runs corvane-cli with the given arguments; returns the exit status. A
// command that succeeded but could not write all of out fails with
// exit_output_error (base/exit_status.h).
int cli_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
             bool err_is_terminal);
// Returns the exit status of corvane-cli's command with the given arguments
// run by front_end.
int cli_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
             bool err_is_terminal, const CliFrontEnd& front_end);

// Returns the progress line of phase after elapsed seconds in it, done of
// total counted: "nodes expanded D of T" (or "seeds chosen D of T"), the
// percent done with one decimal (rounded down), and once something is done
// the rate per second and the time left at that rate, whole seconds rounded
// up: "nodes expanded 500 of 2000, 25.0 %, 250 nodes/s, 6 s left".
std::string progress_line(Phase phase, std::int64_t done, std::int64_t total, double elapsed);

// Prepares the process of a command-line program: a write to a closed pipe
// fails instead of ending the process, and a standard stream that was closed
// at the start is held by /dev/null opened for reading only, so that no file
// opened later takes its place and writing to it fails.
void prepare_command_process();

}  // namespace corvane
