// corvane-cli's command: the checked options, then the import, the estimate
// of a seed list, or the run with what follows its seed table.
#include "cli/cli_app.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>

#include <algorithm>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/cli_printing.h"
#include "drawing/render.h"
#include "drawing/svg_drawing.h"
#include "influence/certificate.h"
#include "influence/evaluate.h"
#include "influence/refine.h"
#include "base/failure.h"
#include "base/memory_bounds.h"
#include "base/output_file.h"
#include "base/thread_pool.h"
#include "network/edge_list_import.h"
#include "runs/computation.h"
#include "runs/number_text.h"
#include "runs/report_text.h"
#include "runs/result_file.h"
#include "runs/run_json.h"
#include "runs/run_driver.h"
#include "runs/run_network.h"
#include "runs/run_parameters.h"
#include "runs/seed_table.h"

namespace corvane {

namespace cli {

namespace {

// Returns true when the whole of text is a number that strtod reads without
// a range error, stored in out (else out holds what strtod made of it).
bool parse_decimal(const std::string& text, double& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0' && errno == 0;
}

// What the command runs: the checked run and how.
struct CliCommand {
  RunParameters settings;
  // What the command does, for the report of an allocation that fails
  // outside a run (a run reports its own); held by cli_main.
  const char** doing = nullptr;
  // The bytes the command may take: --memory-limit, else the default limit
  // once the workers are started (their stacks count against it).
  std::int64_t memory_limit = 0;
  bool memory_limit_given = false;
  unsigned threads = 1;
  // Whether --evaluate asks for an estimate after the seed table.
  bool evaluate = false;
  EvaluationOptions evaluation;  // R 10000 unless --evaluate says otherwise
  // Whether --certify asks for a certificate, and with what confidence.
  bool certify = false;
  double confidence = CertifyOptions{}.confidence;
  std::int64_t certify_samples = CertifyOptions{}.samples;  // --certify-samples, 0 when not given
  double certify_seconds = CertifyOptions{}.seconds;        // --certify-seconds, 0 when not given
  // Whether --refine asks for the refined seeds, on the certificate's samples.
  bool refine = false;
  // The original ids of the nodes, when --original-ids names them.
  std::optional<std::vector<std::uint64_t>> original_ids;
  // Where --json - writes the document and --seeds-out - the ids: the
  // standard output, while the Results text goes to the standard error.
  std::ostream* json_stdout = nullptr;

  // Takes the default memory limit, unless one was given; called once the
  // command's workers are started, since their stacks count against it.
  void start() {
    if (!memory_limit_given) memory_limit = default_memory_limit();
  }
};

// Returns the failure of an id list whose length is not the network's node
// count, if it is not.
std::optional<Failure> id_count_mismatch(const CliCommand& c, const std::string& ids_path,
                                         std::int32_t node_count) {
  if (!c.original_ids || c.original_ids->size() == static_cast<std::size_t>(node_count))
    return std::nullopt;
  return Failure::of_file(FailureKind::list_fault, ids_path,
                          std::to_string(c.original_ids->size()) + " ids, but " +
                              c.settings.network.shown + " has " + std::to_string(node_count) +
                              " nodes.");
}

// Reads the options that are whole numbers; returns the usage error of the
// first that is not, or nothing.
std::optional<std::string> check_numbers(const CliArguments& a, const CliFrontEnd& fe,
                                         CliCommand& c) {
  if (fe.default_memory_limit >= 0) {
    c.memory_limit = fe.default_memory_limit;
    c.memory_limit_given = true;
  }
  if (a.memory_limit_given) {
    WholeNumber bytes = parse_byte_count(a.memory_limit);
    if (!bytes.fault.empty()) return "--memory-limit: " + bytes.fault;
    c.memory_limit = bytes.value;
    c.memory_limit_given = true;
  }
  c.threads = fe.default_threads > 0 ? fe.default_threads : ThreadPool::hardware_threads();
  if (a.threads_given) {
    WholeNumber threads = parse_whole_number(a.threads, 1, kMostThreads);
    if (!threads.fault.empty()) return "--threads: " + threads.fault;
    c.threads = static_cast<unsigned>(threads.value);
  }
  c.evaluate = a.evaluate_given;
  if (c.evaluate) {
    WholeNumber runs = parse_whole_number(a.evaluate_runs, 1, kMostRuns);
    if (!runs.fault.empty()) return "--evaluate: " + runs.fault;
    c.evaluation.runs = runs.value;
  }
  c.evaluation.rng_seed = a.rng_seed;
  c.certify = a.certify;
  c.refine = a.refine;
  if (a.confidence_given) {
    const bool parsed = parse_decimal(a.confidence, c.confidence);
    if (std::string fault = confidence_fault(parsed ? c.confidence : 0.0, a.confidence);
        !fault.empty())
      return "--confidence: " + fault;
  }
  if (a.certify_samples_given) {
    WholeNumber samples = parse_whole_number(a.certify_samples, 1, std::int64_t{1} << 31);
    if (!samples.fault.empty()) return "--certify-samples: " + samples.fault;
    c.certify_samples = samples.value;
  }
  if (a.certify_seconds_given) {
    if (!parse_decimal(a.certify_seconds, c.certify_seconds) || !(c.certify_seconds > 0) ||
        !std::isfinite(c.certify_seconds))
      return "--certify-seconds: " + shown_text(a.certify_seconds) +
             " is not a positive number of seconds";
  }
  return std::nullopt;
}

// Fills c from a; returns the exit status when the check rejects them.
std::optional<int> check_arguments(const CliArguments& a, const CliFrontEnd& fe,
                                   CliCommand& c, std::ostream& out, std::ostream& err) {
  if (std::optional<std::string> fault = check_numbers(a, fe, c))
    return usage_error(a.program, *fault, err);
  // CLI11 checked the names.
  std::vector<std::string> report;
  std::optional<RunParameters> settings =
      checked_run(*weighting_model_named(a.weighting), !a.directed,
                  *diffusion_model_named(a.model), a.texts, report);
  if (!settings) {
    for (const std::string& line : report) out << line;
    out << std::flush;
    return exit_usage;
  }
  c.settings = std::move(*settings);
  if (c.certify && !certificate_offered(c.settings.diffusion_model))
    return usage_error(a.program, "--certify: " + certificate_not_offered_line().substr(
                                            0, certificate_not_offered_line().size() - 1),
                       err);
  if (c.refine && !certificate_offered(c.settings.diffusion_model))
    return usage_error(a.program, "--refine: " + refinement_not_offered_line().substr(
                                           0, refinement_not_offered_line().size() - 1),
                       err);
  if (!a.ids_file.empty()) {
    Loaded<std::vector<std::uint64_t>> ids = read_original_ids(a.ids_file);
    if (!ids) return report_failure(a.program, ids.failure, err);
    c.original_ids = std::move(*ids.value);
  }
  return std::nullopt;
}

// The input path that names standard input, and the file read for it.
constexpr const char* kStandardInput = "-";
constexpr const char* kStandardInputFile = "/dev/stdin";

// Returns the file read for the input path given: /dev/stdin for "-".
std::string input_file(const std::string& given) {
  return given == kStandardInput ? kStandardInputFile : given;
}

// Returns the usage error of a command that reads standard input for two of
// its inputs, or the empty text.
std::string standard_input_twice(const CliArguments& a) {
  std::vector<const char*> named;
  if (a.texts.network == kStandardInput) named.push_back("NETWORK_FILE");
  if (a.seeds_file == kStandardInput) named.push_back("--evaluate-seeds");
  if (a.ids_file == kStandardInput) named.push_back("--original-ids");
  if (named.size() < 2) return "";
  return std::string(named[0]) + " and " + named[1] +
         " both name standard input (-), which can be read only once";
}

// Reads the inputs given as "-" from /dev/stdin.
void read_standard_input_as_file(CliArguments& a) {
  a.texts.network = input_file(a.texts.network);
  a.seeds_file = input_file(a.seeds_file);
  a.ids_file = input_file(a.ids_file);
  if (!a.import_files.empty()) a.import_files[0] = input_file(a.import_files[0]);
}

// Returns the usage line of an output that names an input or another output
// of the command (the same file by device and inode), or the empty text.
std::string overlapping_output(const CliArguments& a) {
  std::vector<NamedPath> inputs, outputs;
  if (!a.import_files.empty()) {
    inputs.push_back({"--import-edge-list", input_file(a.import_files[0])});
    outputs.push_back({"--import-edge-list", a.import_files[1]});
    outputs.push_back({"--import-edge-list", a.import_files[1] + ".ids"});
    return output_overlap(inputs, outputs);
  }
  inputs.push_back({"NETWORK_FILE", input_file(a.texts.network)});
  if (!a.ids_file.empty()) inputs.push_back({"--original-ids", input_file(a.ids_file)});
  if (!a.seeds_file.empty()) inputs.push_back({"--evaluate-seeds", input_file(a.seeds_file)});
  if (!a.result_file.empty()) outputs.push_back({"--result", a.result_file});
  if (!a.draw_file.empty()) outputs.push_back({"--draw", a.draw_file});
  if (!a.draw_svg_file.empty()) outputs.push_back({"--draw-svg", a.draw_svg_file});
  if (!a.json_file.empty() && a.json_file != "-") outputs.push_back({"--json", a.json_file});
  if (!a.seeds_out_file.empty() && a.seeds_out_file != "-")
    outputs.push_back({"--seeds-out", a.seeds_out_file});
  return output_overlap(inputs, outputs);
}

// --- run: import, seed list, seeds ----------------------------------------------------

// --import-edge-list IN OUT: writes OUT and OUT.ids and reports the counts.
int import_network(const char* program, const std::string& in, const std::string& network_out,
                   const CliCommand& c, std::ostream& out, std::ostream& err) {
  *c.doing = "to import the edge list";
  Loaded<ImportedEdgeList> imported = import_edge_list(in, c.memory_limit);
  if (!imported) return report_failure(program, imported.failure, err);
  const std::string failed = write_import_outputs(*imported.value, network_out);
  if (!failed.empty()) return report_failure(program, unwritten(failed), err);
  out << "Nodes : " << int_text(imported.value->entries.node_count) << "\n"
      << "Entries : " << int_text(imported.value->entries.edge_count) << "\n"
      << "Skipped lines : " << int_text(imported.value->skipped_lines) << "\n"
      << std::flush;
  return exit_ok;
}

// Returns the seeds of the list at path as nodes 0..n-1, each once in the
// order first listed, or the failure of the list. With original_ids the list
// holds original ids.
Loaded<std::vector<std::int32_t>> read_seed_list(const std::string& path, std::int32_t n,
                                                 const std::vector<std::uint64_t>* original_ids,
                                                 const std::string& ids_path) {
  using Seeds = Loaded<std::vector<std::int32_t>>;
  Seeds result;
  Loaded<IdList> list = read_id_list(path);
  if (!list) return Seeds::failure_of(list);
  std::vector<std::pair<std::uint64_t, std::int32_t>> by_original;
  if (original_ids) {
    for (std::size_t i = 0; i < original_ids->size(); ++i)
      by_original.emplace_back((*original_ids)[i], static_cast<std::int32_t>(i));
    std::sort(by_original.begin(), by_original.end());
  }
  std::vector<bool> listed(static_cast<std::size_t>(n), false);
  std::vector<std::int32_t> seeds;
  for (std::size_t i = 0; i < list.value->ids.size(); ++i) {
    const std::uint64_t id = list.value->ids[i];
    const std::string shown = std::to_string(id);
    auto fault = [&](const std::string& what) {
      return Seeds::failed(
          Failure::at_line(FailureKind::list_fault, path, list.value->lines[i], what, shown));
    };
    std::int32_t node;
    if (original_ids) {
      auto it = std::lower_bound(by_original.begin(), by_original.end(),
                                 std::pair<std::uint64_t, std::int32_t>(id, 0));
      if (it == by_original.end() || it->first != id)
        return fault(shown + " is not an id of " + ids_path + ".");
      node = it->second;
    } else {
      if (id >= static_cast<std::uint64_t>(n))
        return fault("node " + shown + " is not in the network (nodes 0 to " +
                     std::to_string(static_cast<std::int64_t>(n) - 1) + ").");
      node = static_cast<std::int32_t>(id);
    }
    if (listed[node]) continue;
    listed[node] = true;
    seeds.push_back(node);
  }
  result.value = std::move(seeds);
  return result;
}

// Prints the estimate of a seed list and returns it; empty when none is asked for.
using PrintEstimate = std::function<Evaluation(std::span<const std::int32_t>)>;

// --certify and --refine: prints the certificate of seeds against the best k
// seeds (--certify), then the table of the refined seeds, their estimate by
// print_estimate when there is one, and their certificate line (--refine),
// with a line per round on err as the rounds end; returns the exit status.
int print_certificate(const RunNetwork& network, std::span<const std::int32_t> seeds, int k,
                      const CliCommand& c, ThreadPool& pool, std::ostream& out,
                      std::ostream& err, const PrintEstimate& print_estimate,
                      RunReport& report) {
  CertifyOptions options;
  options.refine = c.refine;
  options.confidence = c.confidence;
  options.rng_seed = c.evaluation.rng_seed;
  options.pool = &pool;
  options.memory_limit = c.memory_limit - network.bytes();
  options.samples = c.certify_samples;
  options.seconds = c.certify_seconds;
  options.on_round = [&](const CertifyRound& round) { err << round_line(round) << std::flush; };
  *c.doing = "for the certificate's reverse samples";
  Certificate certificate = certify(network, seeds, k, options);
  if (c.certify) out << certificate_report(certificate) << std::flush;
  if (c.refine) {
    out << refined_table(certificate, c.original_ids ? &*c.original_ids : nullptr);
    if (print_estimate && !certificate.refined_seeds.empty())
      report.refined_estimate = print_estimate(certificate.refined_seeds);
    out << refined_line(certificate) << std::flush;
  }
  report.certificate = std::move(certificate);
  const Certificate& kept = *report.certificate;
  if (kept.stop != CertifyStop::no_memory) return exit_ok;
  err << (c.certify ? certificate_memory_report(kept) : refined_memory_report(kept))
      << std::flush;
  return exit_memory_limit;
}

// --- the outputs a script reads: --json and --seeds-out ------------------------------

// Returns the report of the command c, before anything is computed.
RunReport command_report(const CliCommand& c) {
  RunReport report;
  report.settings = c.settings;
  report.threads = c.threads;
  report.memory_limit = c.memory_limit;
  report.rng_seed = c.evaluation.rng_seed;
  report.evaluate = c.evaluate;
  report.evaluate_runs = c.evaluation.runs;
  report.certify = c.certify;
  report.refine = c.refine;
  report.confidence = c.confidence;
  report.certify_samples = c.certify_samples;
  report.certify_seconds = c.certify_seconds;
  return report;
}

// Returns true when text was written whole to path.
bool write_text_file(const std::string& path, const std::string& text) {
  OutputFile file;
  return file.open(path) && file.write(text) && file.commit();
}

// Writes the document of report (--json) and the ids of seeds, one a line
// (--seeds-out), as the command asked; returns the exit status.
int write_script_outputs(const CliArguments& a, const CliCommand& c, const RunReport& report,
                         std::span<const std::int32_t> seeds, std::ostream& err) {
  const std::vector<std::uint64_t>* ids = c.original_ids ? &*c.original_ids : nullptr;
  if (!a.json_file.empty()) {
    const std::string text = run_json(report, ids);
    if (a.json_file == "-")
      *c.json_stdout << text << std::flush;
    else if (!write_text_file(a.json_file, text))
      return report_failure(a.program, unwritten(a.json_file), err);
  }
  if (!a.seeds_out_file.empty()) {
    std::string text;
    for (const std::int32_t node : seeds)
      text += (ids ? std::to_string((*ids)[static_cast<std::size_t>(node)])
                   : std::to_string(node)) + "\n";
    if (a.seeds_out_file == "-")
      *c.json_stdout << text << std::flush;
    else if (!write_text_file(a.seeds_out_file, text))
      return report_failure(a.program, unwritten(a.seeds_out_file), err);
  }
  return exit_ok;
}

// Returns the seeds of the last seed table the command printed: the refined
// seeds with --refine, else the run's seeds.
std::span<const std::int32_t> last_seed_table(std::span<const std::int32_t> seeds,
                                              const CliCommand& c, const RunReport& report) {
  if (c.refine && report.certificate) return report.certificate->refined_seeds;
  return seeds;
}

// --evaluate-seeds FILE: the spread of a seed list, without choosing seeds.
int evaluate_seed_list(const CliArguments& a, CliCommand& c, std::ostream& out,
                       std::ostream& err) {
  ThreadPool pool(c.threads);
  c.start();
  Loaded<RunNetwork> network = mount_network(c.settings, c.memory_limit, &pool);
  if (!network) return report_failure(a.program, network.failure, err);
  if (std::optional<Failure> bad = id_count_mismatch(c, a.ids_file, network.value->node_count()))
    return report_failure(a.program, *bad, err);
  const std::vector<std::uint64_t>* ids = c.original_ids ? &*c.original_ids : nullptr;
  Loaded<std::vector<std::int32_t>> seeds =
      read_seed_list(a.seeds_file, network.value->node_count(), ids, a.ids_file);
  if (!seeds) return report_failure(a.program, seeds.failure, err);
  c.evaluation.pool = &pool;
  c.evaluation.memory_limit = c.memory_limit - network.value->bytes();
  RunReport report = command_report(c);
  report.evaluate = true;
  report.seed_list = a.seeds_file;
  report.listed_seeds = *seeds.value;
  report.record.node_count = network.value->node_count();
  report.record.entry_count = network.value->entry_count();
  report.record.arc_count = network.value->arc_count();
  const std::ptrdiff_t listed = std::ssize(*seeds.value);
  out << "Seed list : " << a.seeds_file << " (" << int_text(listed)
      << (listed == 1 ? " seed)\n" : " seeds)\n");
  auto print_estimate = [&](std::span<const std::int32_t> nodes) {
    *c.doing = "to estimate the spread";
    const Evaluation e = evaluate_spread(*network.value, c.settings, nodes, c.evaluation);
    print_evaluation(e, out);
    return e;
  };
  report.estimate = print_estimate(*seeds.value);
  if (c.certify || c.refine) {
    const int k = static_cast<int>(seeds.value->size());
    const int status = print_certificate(*network.value, *seeds.value, k, c, pool, out, err,
                                         print_estimate, report);
    if (status != exit_ok) return status;
  }
  return write_script_outputs(a, c, report, last_seed_table({}, c, report), err);
}

// --- emit: what follows the seed table ------------------------------------------------

// Returns what the SVG of W names: the seeds, and their original ids when
// the command has them.
SvgNames svg_names(const InfluenceNetwork& W, const std::vector<std::int32_t>& seeds,
                   const std::vector<std::uint64_t>* original_ids) {
  SvgNames names;
  names.seeds = seeds;
  if (!original_ids) return names;
  names.other = "original id";
  names.names.reserve(W.node_influence.size());
  for (const auto& [node, influence] : W.node_influence)
    names.names.push_back(std::to_string((*original_ids)[static_cast<std::size_t>(node)]));
  return names;
}

// Writes the estimate, the certificate, the result file and the pictures a
// completed run asked for.
int emit_outputs(const CliArguments& a, const CliFrontEnd& fe, CliCommand& c,
                 RunOutcome& outcome, ThreadPool& pool, std::ostream& out, std::ostream& err) {
  const std::vector<std::int32_t> seeds = outcome.seed_nodes();
  RunReport report = command_report(c);
  report.seeds = outcome.seeds;
  report.record = outcome.record;
  PrintEstimate print_estimate;
  if (c.evaluate) {
    c.evaluation.pool = &pool;
    c.evaluation.memory_limit = c.memory_limit - outcome.network->bytes();
    print_estimate = [&](std::span<const std::int32_t> nodes) {
      *c.doing = "to estimate the spread";
      Computation& computation = fe.computation ? *fe.computation : single_process();
      const Evaluation e = computation.evaluate(*outcome.network, c.settings, nodes, c.evaluation);
      print_evaluation(e, out);
      return e;
    };
    report.estimate = print_estimate(seeds);
  }
  if (c.certify || c.refine) {
    const int status = print_certificate(*outcome.network, seeds, c.settings.k, c, pool, out, err,
                                         print_estimate, report);
    if (status != exit_ok) return status;
  }
  if (!fe.writes_files) return exit_ok;
  const std::vector<std::uint64_t>* ids = c.original_ids ? &*c.original_ids : nullptr;
  if (!a.result_file.empty() && !write_result_file(*outcome.result, a.result_file, ids))
    return report_failure(a.program, unwritten(a.result_file), err);
  if (!a.draw_file.empty()) {
    std::string failure = render_influence_network(*outcome.result, a.draw_file);
    if (!failure.empty()) {
      err << a.program << ": drawing failed: " << failure << "\n";
      return exit_output_error;
    }
  }
  if (!a.draw_svg_file.empty()) {
    const SvgNames names = svg_names(*outcome.result, seeds, ids);
    const std::optional<Failure> failure =
        draw_influence_svg(*outcome.result, names, a.draw_svg_file);
    if (failure) {
      err << a.program << ": drawing failed: " << *failure;
      return exit_output_error;
    }
  }
  return write_script_outputs(a, c, report, last_seed_table(seeds, c, report), err);
}

// Chooses the seeds, writing the Results text, then emits what follows it.
int choose_seeds(const CliArguments& a, const CliFrontEnd& fe, CliCommand& c, std::ostream& out,
                 std::ostream& err, bool err_is_terminal) {
  for (const std::string& line : echo_lines(c.settings)) out << line;
  ThreadPool pool(c.threads);
  const std::vector<std::uint64_t>* ids = c.original_ids ? &*c.original_ids : nullptr;
  CliProgress progress(out, err, err_is_terminal, ids);
  RunOptions options;
  options.pool = &pool;
  c.start();
  options.memory_limit = c.memory_limit;
  options.keep_network = c.evaluate || c.certify || c.refine;
  options.computation = fe.computation;
  options.on_mounted = [&](const RunNetwork& network) {
    return id_count_mismatch(c, a.ids_file, network.node_count());
  };
  RunOutcome outcome = run(c.settings, progress, options);
  out << std::flush;
  if (!outcome.completed()) return failure_status(a.program, outcome, err);
  return emit_outputs(a, fe, c, outcome, pool, out, err);
}

int run_command(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                bool err_is_terminal, const CliFrontEnd& fe, const char*& doing) {
  CliArguments a;
  a.program = fe.name;
  a.help_footer = fe.help_footer;
  if (std::optional<int> done = parse_arguments(argc, argv, a, out, err)) return *done;
  if (std::string twice = standard_input_twice(a); !twice.empty())
    return usage_error(a.program, twice, err);
  if (std::string overlap = overlapping_output(a); !overlap.empty())
    return usage_error(a.program, overlap, err);
  if (a.json_file == "-" && a.seeds_out_file == "-")
    return usage_error(a.program,
                       "--json - and --seeds-out - would both write to the standard output", err);
  if (!a.seeds_out_file.empty() && !a.seeds_file.empty() && !a.refine)
    return usage_error(a.program,
                       "--seeds-out writes the last seed table, and --evaluate-seeds prints one "
                       "only with --refine",
                       err);
  if (fe.refuse) {
    const std::string refused =
        fe.refuse({a.texts.network, !a.import_files.empty(), a.certify, !a.seeds_file.empty(),
                   a.refine, a.ids_file});
    if (!refused.empty()) return usage_error(a.program, refused, err);
  }
  read_standard_input_as_file(a);
  if (!a.import_files.empty()) {
    CliCommand c;
    c.doing = &doing;
    if (std::optional<std::string> fault = check_numbers(a, fe, c))
      return usage_error(a.program, *fault, err);
    {
      const ThreadPool pool(1);  // the limit counts one worker's stack, as a run's does
      c.start();
    }
    return import_network(a.program, a.import_files[0], a.import_files[1], c, out, err);
  }
  CliCommand c;
  c.doing = &doing;
  // --json - or --seeds-out - takes the standard output; the Results text
  // goes with the reports.
  c.json_stdout = &out;
  std::ostream& results = a.json_file == "-" || a.seeds_out_file == "-" ? err : out;
  if (std::optional<int> rejected = check_arguments(a, fe, c, results, err)) return *rejected;
  if (!a.seeds_file.empty()) return evaluate_seed_list(a, c, results, err);
  return choose_seeds(a, fe, c, results, err, err_is_terminal);
}

}  // namespace

}  // namespace cli

int cli_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
             bool err_is_terminal) {
  return cli_main(argc, argv, out, err, err_is_terminal, CliFrontEnd{});
}

int cli_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
             bool err_is_terminal, const CliFrontEnd& front_end) {
  int status;
  const char* doing = "to run the command";
  try {
    status = cli::run_command(argc, argv, out, err, err_is_terminal, front_end, doing);
  } catch (const std::bad_alloc&) {
    out.flush();
    return cli::report_failure(
        front_end.name,
        Failure::of_run(FailureKind::memory_limit,
                        "There was not enough memory " + std::string(doing) + "."),
        err);
  }
  out.flush();
  if (status == exit_ok && !out)
    return cli::report_failure(front_end.name, cli::unwritten("the standard output"), err);
  return status;
}

void prepare_command_process() {
  std::signal(SIGPIPE, SIG_IGN);
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int held = open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (held >= 0 && held != fd) close(held);  // fd was taken meanwhile
    }
}

}  // namespace corvane
