/*
 * Writes the command line's messages and maps failures to exit statuses. Errors go to the err
 * stream and the estimate to out, both handed in by the caller. failure_status passes a rejected
 * run on to report_failure and otherwise only returns the status. progress_line just builds text;
 * drawing and clearing it on the terminal is left to CliProgress.
 */
#include "cli/cli_printing.h"

#include <cmath>
#include <cstdio>

#include "cli/cli_app.h"
#include "runs/number_text.h"
#include "runs/report_text.h"
#include "runs/seed_table.h"

namespace corvane {

namespace cli {

int usage_error(const char* program, const std::string& message, std::ostream& err) {
  err << program << ": " << message << "\nRun with --help for more information.\n";
  return exit_usage;
}

int report_failure(const char* program, const Failure& failure, std::ostream& err) {
  // A kind outside these cases would print nothing but still return its exit status.
  switch (failure.kind) {
    case FailureKind::network_fault:
    case FailureKind::memory_limit:
      err << failure_report(failure);
      break;
    case FailureKind::list_fault:
    case FailureKind::output:
    case FailureKind::usage:
      err << program << ": " << failure_report(failure);
      break;
  }
  err << std::flush;
  return exit_status_of(failure.kind);
}

Failure unwritten(const std::string& output) {
  return Failure::of_file(FailureKind::output, output, "cannot be written.");
}

void print_evaluation(const Evaluation& e, std::ostream& out) {
  out << evaluation_text(e) << std::flush;
}

int failure_status(const char* program, const RunOutcome& outcome, std::ostream& err) {
  if (!outcome.failure) return exit_ok;  // corvane-cli sets no cancellation flag
  if (outcome.status == RunStatus::rejected) return report_failure(program, *outcome.failure, err);
  return exit_status_of(outcome.failure->kind);
}

}  // namespace cli

namespace {


// Returns seconds as "S s", "M min S s" or "H h M min", whole seconds rounded up.
std::string duration_text(double seconds) {
  // Rounding comes before the split, so 59.2 becomes 60 and reads "1 min 0 s", never "60 s". From
  // an hour on the seconds are dropped.
  const auto s = static_cast<std::int64_t>(std::ceil(seconds));
  if (s < 60) return int_text(s) + " s";
  if (s < 3600) return int_text(s / 60) + " min " + int_text(s % 60) + " s";
  return int_text(s / 3600) + " h " + int_text(s / 60 % 60) + " min";
}

// Returns a rate with one decimal below 10 and as a whole number above.
std::string rate_text(double rate) {
  char text[32];
  std::snprintf(text, sizeof text, rate < 10 ? "%.1f" : "%.0f", rate);
  return text;
}

}  // namespace

// For 250 of 800 nodes after 10 s this gives 31.2 %, 25 nodes/s and 550 / 25 = "22 s" left.
std::string progress_line(Phase phase, std::int64_t done, std::int64_t total, double elapsed) {
  const bool expansion = phase == Phase::expansion;
  std::string line = (expansion ? "nodes expanded " : "seeds chosen ") + int_text(done) + " of " +
                     int_text(total);
  // Integer division cuts off, so 100.0 % appears only once done reaches total. An empty total
  // counts as complete, which avoids dividing by zero.
  const std::int64_t permille = total > 0 ? done * 1000 / total : 1000;
  line += ", " + int_text(permille / 10) + "." + int_text(permille % 10) + " %";
  // Without progress or elapsed time there is no rate to divide by, so the line ends here.
  if (done <= 0 || elapsed <= 0) return line;
  const double rate = static_cast<double>(done) / elapsed;
  line += ", " + rate_text(rate) + (expansion ? " nodes/s" : " seeds/s");
  return line + ", " + duration_text(static_cast<double>(total - done) / rate) + " left";
}

}  // namespace corvane
