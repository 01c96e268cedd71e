// What corvane-cli prints besides the run's own Results text: usage errors,
// the reports of runs that did not complete, the estimate, and the progress
// line on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "base/failure.h"
#include "influence/evaluate.h"
#include "cli/cli_app.h"
#include "network/edge_list.h"
#include "runs/progress.h"
#include "runs/run_driver.h"
#include "runs/number_text.h"
#include "runs/run_network.h"
#include "runs/seed_table.h"

namespace corvane::cli {

// Writes program's usage error message to err, then the line that points at
// --help: "Run with --help for more information."; returns exit_usage.
int usage_error(const char* program, const std::string& message, std::ostream& err);

// Writes the report of failure to err: "Network Error!" or "Memory Error!"
// and its line, or program, ": " and its line for the other kinds; returns
// its exit status.
int report_failure(const char* program, const Failure& failure, std::ostream& err);

// Returns the failure of an output that cannot be written.
Failure unwritten(const std::string& output);

// Writes the estimate e to out.
void print_evaluation(const Evaluation& e, std::ostream& out);

// Returns the exit status of a run of program that did not complete, after
// writing the failure of a rejected run to err (the sink has shown the others).
int failure_status(const char* program, const RunOutcome& outcome, std::ostream& err);

// Reports a run on stdout (the Results text) and stderr (errors, progress).
// On a terminal, stderr shows one progress line, drawn at a phase's first
// tick, then redrawn in place at most ten times a second, and cleared before
// any other text and at every phase change.
class CliProgress : public RunProgress {
 public:
  CliProgress(std::ostream& out, std::ostream& err, bool show_progress,
              const std::vector<std::uint64_t>* original_ids)
      : out_(out), err_(err), show_progress_(show_progress), original_ids_(original_ids) {}

  void status(const std::string&) override {
    clear_progress();
    phase_start_ = Clock::now();
    drawn_ = false;
  }
  void log(const std::string& text) override {
    clear_progress();
    out_ << text << std::flush;
  }
  void error(const Failure& failure) override {
    clear_progress();
    err_ << failure_report(failure) << std::flush;
  }
  void seed_row(int index, std::int32_t node, std::int64_t elapsed) override {
    write_seed_row(*this, index, node_text(node), elapsed);
  }
  void tick(Phase phase, std::int64_t done, std::int64_t total) override {
    if (!show_progress_) return;
    const Clock::time_point now = Clock::now();
    if (drawn_ && now - last_drawn_ < std::chrono::milliseconds(100)) return;
    drawn_ = true;
    last_drawn_ = now;
    const double seconds = std::chrono::duration<double>(now - phase_start_).count();
    err_ << "\r\033[K" << progress_line(phase, done, total, seconds) << std::flush;
    shown_ = true;
  }

 private:
  using Clock = std::chrono::steady_clock;

  // Returns the node's id as the table shows it: its original id when known.
  std::string node_text(std::int32_t node) const {
    if (original_ids_ && static_cast<std::size_t>(node) < original_ids_->size())
      return std::to_string((*original_ids_)[node]);
    return int_text(node);
  }
  void clear_progress() {
    if (!shown_) return;
    err_ << "\r\033[K" << std::flush;
    shown_ = false;
  }

  std::ostream& out_;
  std::ostream& err_;
  bool show_progress_;
  const std::vector<std::uint64_t>* original_ids_;
  bool shown_ = false;
  bool drawn_ = false;
  Clock::time_point last_drawn_{};
  Clock::time_point phase_start_ = Clock::now();
};

}  // namespace corvane::cli
