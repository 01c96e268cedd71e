// What the tests that start corvane-mpi share: the running test's scratch
// files, and the log with its elapsed seconds masked.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace corvane::test {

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
