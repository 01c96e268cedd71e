// The options of corvane-cli as given, and the parse of its whole-number
// options.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace corvane::cli {

// The options as given; the fields the window's check reads stay text.
struct CliArguments {
  std::string network;
  std::string weighting = "wc";
  std::string model = "ic";
  bool directed = false;
  std::string pp = "0.01", k = "50", threshold = "0.005", multiplier = "5", T = "5", alpha = "1",
              quality_factor = "0.9";
  std::string result_file;
  std::string draw_file;
  // Number options as text, with whether they were given at all.
  std::string memory_limit;
  std::string threads;
  std::string evaluate_runs;
  bool memory_limit_given = false, threads_given = false, evaluate_given = false;
  std::uint64_t rng_seed = 1;
  std::string seeds_file;
  std::vector<std::string> import_files;
  std::string ids_file;
  bool certify = false;
  std::string confidence = "0.99";
  bool confidence_given = false;
};

// Parses the command line into a; returns the exit status when the command
// ends here (help, or a usage error reported on err), with the help text in help.
std::optional<int> parse_arguments(int argc, const char* const* argv, CliArguments& a,
                                   std::string& help, std::ostream& out, std::ostream& err);

// A number option read from its text: the value, or what is wrong with it.
struct WholeNumber {
  std::int64_t value = 0;
  std::string fault;  // empty when the text is a number in range
};

// Returns the text as a message shows it.
std::string shown(const std::string& text);

// Returns the whole number of text, which must lie in [low, high].
WholeNumber parse_whole_number(const std::string& text, std::int64_t low, std::int64_t high);

// Returns the bytes of a text such as 800, 64K, 512M or 2G, or what is wrong with it.
WholeNumber parse_byte_count(const std::string& text);

}  // namespace corvane::cli
