// The options of corvane-cli as given, and the parse of its byte counts.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "runs/run_parameters.h"

namespace corvane::cli {

// The options as given; the fields the window's check reads stay text.
struct CliArguments {
  CliArguments();

  const char* program = "corvane-cli";  // the front end's name, CliFrontEnd::name
  const char* help_footer = "";         // CliFrontEnd::help_footer
  // The network file (the texts' network) and the window's fields.
  ParameterTexts texts;
  std::string weighting, model;  // names of the models
  bool directed = false;
  std::string result_file;
  std::string draw_file;
  std::string draw_svg_file;
  std::string json_file;       // --json, "-" for stdout
  std::string seeds_out_file;  // --seeds-out
  // Number options as text, with whether they were given at all.
  std::string memory_limit;
  std::string threads;
  std::string evaluate_runs;
  bool memory_limit_given = false, threads_given = false, evaluate_given = false;
  std::uint64_t rng_seed;
  std::string seeds_file;
  std::vector<std::string> import_files;
  std::string ids_file;
  bool certify = false;
  bool refine = false;
  std::string confidence;  // as given, or the default as its shortest text
  bool confidence_given = false;
  std::string certify_samples, certify_seconds;
  bool certify_samples_given = false, certify_seconds_given = false;
};

// Parses the command line into a; returns the exit status when the command
// ends here: --help or --version written to out, or a usage error reported
// on err (usage_error).
std::optional<int> parse_arguments(int argc, const char* const* argv, CliArguments& a,
                                   std::ostream& out, std::ostream& err);

using corvane::parse_byte_count;

}  // namespace corvane::cli
