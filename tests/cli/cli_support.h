// Shared pieces of the command-line tests: fixtures, masking of elapsed
// times, and the expected texts that every run prints.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "tests/support/files.h"

namespace corvane::test {

// What an in-process run of corvane-cli ended with and printed.
struct Cli {
  int status;
  std::string out;
  std::string err;
};

// Returns the run of corvane-cli with args, in this process.
inline Cli run(std::vector<std::string> args, bool err_is_terminal = false) {
  args.insert(args.begin(), "corvane-cli");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  std::ostringstream out, err;
  const int status = cli_main(static_cast<int>(args.size()), argv.data(), out, err, err_is_terminal);
  return {status, out.str(), err.str()};
}

inline const std::string kData = CORVANE_TEST_DATA;
inline const std::string kEndToEnd = kData + "/end_to_end/network.txt";

inline bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Replaces every elapsed time by E: "... at time : 3" and the last column of
// a seed row "i<TAB>node<TAB>3".
inline std::string mask_times(const std::string& text) {
  std::istringstream in(text);
  std::string out, line;
  while (std::getline(in, line)) {
    const std::string label = "time : ";
    std::size_t at = line.find(label);
    std::size_t tab = line.rfind('\t');
    if (at != std::string::npos && all_digits(line.substr(at + label.size()))) {
      line = line.substr(0, at + label.size()) + "E";
    } else if (tab != std::string::npos && all_digits(line.substr(tab + 1)) &&
               line.find('\t') != tab) {
      line = line.substr(0, tab + 1) + "E";
    }
    out += line;
    if (!in.eof()) out += "\n";
  }
  return out;
}

// The log of a run between the echo and the seed table.
inline const std::string kPhaseLog =
    "\nMounting graph data on memory.\n"
    "Graph data mounted at time : E\n"
    "Expansioning paths.\n"
    "Path expansioning finished at time : E\n"
    "Distributing paths\n"
    "Path distributing at time : E\n";

inline const std::string kTableHeader = "\nindex\tnode_id\ttime\n";

// Returns text without the lines of the certificate's rounds, which go to
// stderr as the rounds end.
inline std::string without_round_lines(const std::string& text) {
  std::string kept;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    if (text.compare(at, 14, "Certify round ") != 0) kept.append(text, at, end - at);
    at = end;
  }
  return kept;
}

// The line that follows a usage error.
inline const std::string kHelpPointer = "Run with --help for more information.\n";

}  // namespace corvane::test
