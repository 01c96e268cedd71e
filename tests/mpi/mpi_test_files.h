// What the tests that start corvane-mpi share: reading an output whole, the
// running test's scratch files, and the log with its elapsed seconds masked.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace corvane::test {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Returns a file name of the running test for what, in the temporary folder,
// starting with prefix.
inline std::string scratch_file(const std::string& prefix, const std::string& what) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name() + "_" + what;
  for (char& c : name)
    if (c == '/') c = '_';
  return ::testing::TempDir() + prefix + name;
}

// Returns text with the elapsed seconds of the log and of the seed table as "S".
inline std::string masked(const std::string& text) {
  static const std::regex time_line("time : [0-9]+");
  static const std::regex seed_row("(^|\n)([0-9]+\t[0-9]+\t)[0-9]+");
  return std::regex_replace(std::regex_replace(text, time_line, "time : S"), seed_row, "$1$2S");
}

}  // namespace corvane::test
