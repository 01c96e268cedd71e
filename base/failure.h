// What went wrong, as a value: its kind and the file, line and token it is
// about, or the run itself when it is about no file. The front ends render it
// to text (failure_line, failure_report) and choose their exit status by its
// kind.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace corvane {

enum class FailureKind {
  network_fault,  // a network file or an edge list that cannot be used
  memory_limit,   // the memory limit stops the work
  list_fault,     // a seed list or an id list that cannot be used
  output,         // an output that cannot be written
  usage,          // an option or a parameter that cannot be used
};

struct Failure {
  FailureKind kind = FailureKind::network_fault;
  std::string file;         // the file as given
  long line = 0;            // the line of the fault; 0 for a fault of the whole file
  std::string token;        // the token at fault as the report shows it; empty when none
  std::int64_t limit = -1;  // the memory limit passed, in bytes; -1 when none
  std::string what;         // the fault in words, as the report gives it after file and line
  bool about_run = false;   // about the run itself, not a file: its line is WHAT alone

  // Returns the failure of kind about the whole of file.
  static Failure of_file(FailureKind kind, std::string file, std::string what);
  // Returns the failure of kind about the run itself, such as a phase that
  // does not fit the memory limit.
  static Failure of_run(FailureKind kind, std::string what);
  // Returns the failure of kind at line of file, about token when it is not empty.
  static Failure at_line(FailureKind kind, std::string file, long line, std::string what,
                         std::string token = {});

  friend bool operator==(const Failure&, const Failure&) = default;
};

// Returns the report line of failure: "FILE: WHAT\n", or "FILE line L: WHAT\n"
// for a fault at a line; "FILE WHAT\n" for an output ("r.txt cannot be
// written."); "WHAT\n" for a failure of the run itself.
std::string failure_line(const Failure& failure);

// Returns the report of failure as the front ends show it: "Network Error!\n"
// or "Memory Error!\n" followed by its line for a network fault or a memory
// limit, the line alone for the other kinds.
std::string failure_report(const Failure& failure);

// Returns failure as bytes that failure_from_bytes turns back into it, for a
// process that hands its failure to others.
std::vector<char> failure_bytes(const Failure& failure);

// Returns the failure that failure_bytes gave bytes for.
Failure failure_from_bytes(std::span<const char> bytes);

// Writes the report line of failure.
std::ostream& operator<<(std::ostream& out, const Failure& failure);

}  // namespace corvane
