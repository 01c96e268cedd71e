#include "cli/cli_app.h"

#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <csignal>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "influence/evaluate.h"
#include "influence/thread_pool.h"
#include "drawing/render.h"
#include "network/edge_list_import.h"
#include "network/output_file.h"
#include "runs/computation.h"
#include "runs/number_text.h"
#include "runs/result_file.h"
#include "runs/run_driver.h"
#include "runs/run_network.h"
#include "runs/run_parameters.h"
#include "runs/seed_table.h"

namespace corvane {

namespace {

// What the command does outside a run, for the report of an allocation that
// fails there (a run reports its own).
const char* doing = "to run the command";

// --- parse: the command line as given -------------------------------------------------

// The options as given; the fields the window's check reads stay text.
struct CliArguments {
  const char* program = "corvane-cli";  // the front end's name, CliFrontEnd::name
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

CLI::Validator uint64_validator() {
  return CLI::Validator(
      [](std::string& text) {
        std::uint64_t value;
        const char* end = text.data() + text.size();
        auto [stop, ec] = std::from_chars(text.data(), end, value);
        return !text.empty() && ec == std::errc() && stop == end
                   ? std::string()
                   : "Value " + text + " is not an integer from 0 to 2^64 - 1";
      },
      "UINT");
}

// The options that mirror the window's fields.
void add_run_options(CLI::App& app, CliArguments& a) {
  app.add_option("NETWORK_FILE", a.network, "network file: n m, then m pairs u v")->required();
  app.add_option("--weighting", a.weighting, "edge weighting: ic (uniform pp) or wc (1/in-degree)")
      ->check(CLI::IsMember({"ic", "wc"}))
      ->capture_default_str();
  app.add_option("--pp", a.pp, "propagation probability under ic weighting")
      ->capture_default_str();
  app.add_flag("--directed", a.directed, "read the network as directed (default: undirected)");
  app.add_option("--model", a.model, "diffusion model: ic, tic, icn or ticn")
      ->check(CLI::IsMember({"ic", "tic", "icn", "ticn"}))
      ->capture_default_str();
  app.add_option("-k", a.k, "number of seeds")->capture_default_str();
  app.add_option("--threshold", a.threshold, "path threshold")->capture_default_str();
  app.add_option("--multiplier", a.multiplier,
                 "keep at most multiplier x k candidates; empty for none")
      ->capture_default_str();
  app.add_option("-T", a.T, "time limit of t-IC and t-IC-N")->capture_default_str();
  app.add_option("--alpha", a.alpha, "fading rate of t-IC and t-IC-N")->capture_default_str();
  app.add_option("--quality-factor", a.quality_factor, "quality factor of IC-N and t-IC-N")
      ->capture_default_str();
  app.add_option("--result", a.result_file, "write the influence network as text to FILE");
  app.add_option("--draw", a.draw_file, "render the influence network to FILE as PNG");
  app.add_option("--memory-limit", a.memory_limit,
                 "bytes the network and the paths may take, with suffix K, M or G "
                 "(default: half of physical memory)");
  app.add_option("--threads", a.threads, "worker threads, 1 to 4096 (default: all cores)")
      ->type_name("N");
}

// The options beyond the window: evaluation, import and original ids.
void add_evaluation_options(CLI::App& app, CliArguments& a) {
  CLI::Option* evaluate =
      app.add_option("--evaluate", a.evaluate_runs,
                     "after the seed table, estimate the seeds' expected spread under the "
                     "run's model from R simulated cascades (1 to 1000000000)")
          ->type_name("R");
  app.add_option("--rng-seed", a.rng_seed, "random seed of the simulated cascades")
      ->type_name("S")
      ->check(uint64_validator())
      ->capture_default_str();
  CLI::Option* seeds =
      app.add_option("--evaluate-seeds", a.seeds_file,
                     "estimate the expected spread of the seed list in FILE (ids separated by "
                     "white space, # comments) instead of choosing seeds; R from --evaluate, "
                     "10000 by default")
          ->type_name("FILE");
  CLI::Option* import =
      app.add_option("--import-edge-list", a.import_files,
                     "convert the edge list IN (# and % comments, two ids per line) into the "
                     "network file OUT, with the original id of every node in OUT.ids")
          ->expected(2)
          ->option_text("IN OUT");
  CLI::Option* certify = app.add_flag(
      "--certify", a.certify,
      "after the seed table (and any estimate), prove a lower bound on the seeds' spread and an "
      "upper bound on the best possible spread of as many seeds, from reverse samples (IC and "
      "t-IC)");
  app.add_option("--confidence", a.confidence,
                 "the probability with which both bounds of --certify hold, in (0, 1)")
      ->type_name("C")
      ->capture_default_str()
      ->needs(certify);
  CLI::Option* ids = app.add_option(
      "--original-ids", a.ids_file,
      "show the seed table and the result file in the original ids listed in FILE (the .ids "
      "file of --import-edge-list); --evaluate-seeds then reads original ids")
      ->type_name("FILE");
  seeds->excludes(app.get_option("--result"))->excludes(app.get_option("--draw"));
  import->excludes(certify);
  import->excludes(evaluate)
      ->excludes(seeds)
      ->excludes(ids)
      ->excludes(app.get_option("--result"))
      ->excludes(app.get_option("--draw"))
      ->excludes(app.get_option("NETWORK_FILE"));
}

// Returns the arguments in order, with "--opt=" as the option and the empty
// value (an empty multiplier means none) and "-k=5" as "-k 5", like the long
// options.
std::vector<std::string> normalised_arguments(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (i > 0 && a.size() > 3 && a.rfind("--", 0) == 0 && a.back() == '=' &&
        a.find('=') == a.size() - 1) {
      args.push_back(a.substr(0, a.size() - 1));
      args.push_back("");
    } else if (i > 0 && a.size() >= 3 && a[0] == '-' && a[1] != '-' && a[2] == '=') {
      args.push_back(a.substr(0, 2));
      args.push_back(a.substr(3));
    } else {
      args.push_back(a);
    }
  }
  return args;
}

// Returns true when the arguments ask for an import, which needs no network file.
bool asks_for_import(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--import-edge-list" || a.rfind("--import-edge-list=", 0) == 0) return true;
  }
  return false;
}

// Parses the command line into a; returns the exit status when the command
// ends here (help, or a usage error reported on err).
std::optional<int> parse_arguments(int argc, const char* const* argv, CliArguments& a,
                                   std::string& help, std::ostream& out, std::ostream& err) {
  CLI::App app{"Finds the k seed nodes of a network whose influence is expected to spread "
               "furthest.",
               a.program};
  add_run_options(app, a);
  add_evaluation_options(app, a);
  app.set_version_flag("--version", std::string(a.program) + " " + CORVANE_VERSION,
                       "print the version and exit");
  if (asks_for_import(argc, argv)) app.get_option("NETWORK_FILE")->required(false);
  help = app.help();
  const std::vector<std::string> args = normalised_arguments(argc, argv);
  std::vector<const char*> in_order;
  for (const std::string& arg : args) in_order.push_back(arg.c_str());
  try {
    app.parse(static_cast<int>(in_order.size()), in_order.data());
  } catch (const CLI::CallForHelp&) {
    out << help;
    return cli_ok;
  } catch (const CLI::CallForVersion& version) {
    out << version.what() << "\n";
    return cli_ok;
  } catch (const CLI::ExtrasError&) {
    // CLI11's own message lists the extras last first.
    const std::vector<std::string> extras = app.remaining();
    std::string listed;
    for (const std::string& x : extras) listed += (listed.empty() ? "" : " ") + x;
    err << a.program << ": The following argument" << (extras.size() > 1 ? "s were" : " was")
        << " not expected: " << listed << "\n"
        << help;
    return cli_usage;
  } catch (const CLI::ParseError& e) {
    err << a.program << ": " << e.what() << "\n" << help;
    return cli_usage;
  }
  a.memory_limit_given = app.count("--memory-limit") > 0;
  a.threads_given = app.count("--threads") > 0;
  a.evaluate_given = app.count("--evaluate") > 0;
  a.confidence_given = app.count("--confidence") > 0;
  return std::nullopt;
}

// --- check: the run the arguments describe --------------------------------------------

// A number option read from its text: the value, or what is wrong with it.
struct WholeNumber {
  std::int64_t value = 0;
  std::string fault;  // empty when the text is a number in range
};

// Returns the text as a message shows it.
std::string shown(const std::string& text) { return text.empty() ? "the empty text" : text; }

// Returns the whole number of text, which must lie in [low, high].
WholeNumber parse_whole_number(const std::string& text, std::int64_t low, std::int64_t high) {
  WholeNumber n;
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || digits != text.size()) {
    n.fault = shown(text) + " is not a whole number";
    return n;
  }
  auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), n.value);
  if (ec != std::errc() || n.value > high) {
    n.fault = text + " is too large (at most " + std::to_string(high) + ")";
  } else if (n.value < low) {
    n.fault = text + " is too small (at least " + std::to_string(low) + ")";
  }
  return n;
}

// Returns the bytes of a text such as 800, 64K, 512M or 2G, or what is wrong with it.
WholeNumber parse_byte_count(const std::string& text) {
  std::string digits = text;
  int shift = 0;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K': case 'k': shift = 10; break;
      case 'M': case 'm': shift = 20; break;
      case 'G': case 'g': shift = 30; break;
      default: break;
    }
    if (shift > 0) digits.pop_back();
  }
  const std::int64_t most = std::numeric_limits<std::int64_t>::max();
  WholeNumber n = parse_whole_number(digits, 0, most);
  if (!n.fault.empty()) {
    n.fault = n.fault.find("too large") != std::string::npos
                  ? text + " is too large for a byte count"
                  : shown(text) + " is not a byte count (digits, then K, M or G)";
    return n;
  }
  if (n.value > (most >> shift)) {
    n.fault = text + " is too large for a byte count";
    return n;
  }
  n.value <<= shift;
  return n;
}

// What the command runs: the checked run and how.
struct CliCommand {
  RunSettings settings;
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
  double confidence = 0.99;
  // The original ids of the nodes, when --original-ids names them.
  std::optional<std::vector<std::uint64_t>> original_ids;

  // Takes the default memory limit, unless one was given, now that the
  // command's workers are started.
  void start(const ThreadPool& /*pool*/) {
    if (!memory_limit_given) memory_limit = default_memory_limit();
  }
};

int usage_error(const CliArguments& a, const std::string& message, const std::string& help,
                std::ostream& err) {
  err << a.program << ": " << message << "\n" << help;
  return cli_usage;
}

// Returns the id list of path as original ids, or the error line: an id
// listed twice. Its length is checked against the network once it is mounted.
Loaded<std::vector<std::uint64_t>> read_original_ids(const std::string& path) {
  Loaded<std::vector<std::uint64_t>> result;
  Loaded<IdList> list = read_id_list(path);
  if (!list) {
    result.error = list.error;
    return result;
  }
  const IdList& ids = *list.value;
  std::vector<std::size_t> order(ids.ids.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return ids.ids[a] < ids.ids[b]; });
  for (std::size_t i = 1; i < order.size(); ++i)
    if (ids.ids[order[i]] == ids.ids[order[i - 1]]) {
      result.error = path + " line " + std::to_string(ids.lines[order[i]]) + ": the id " +
                     std::to_string(ids.ids[order[i]]) + " is listed twice.\n";
      return result;
    }
  result.value = ids.ids;
  return result;
}

// Returns the report line of an id list whose length is not the network's
// node count, or the empty text.
std::string id_count_mismatch(const CliCommand& c, const std::string& ids_path,
                              std::int32_t node_count) {
  if (!c.original_ids || c.original_ids->size() == static_cast<std::size_t>(node_count))
    return "";
  return ids_path + ": " + std::to_string(c.original_ids->size()) + " ids, but " +
         c.settings.network.shown + " has " + std::to_string(node_count) + " nodes.\n";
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
    WholeNumber threads = parse_whole_number(a.threads, 1, 4096);
    if (!threads.fault.empty()) return "--threads: " + threads.fault;
    c.threads = static_cast<unsigned>(threads.value);
  }
  c.evaluate = a.evaluate_given;
  if (c.evaluate) {
    WholeNumber runs = parse_whole_number(a.evaluate_runs, 1, 1000000000);
    if (!runs.fault.empty()) return "--evaluate: " + runs.fault;
    c.evaluation.runs = runs.value;
  }
  c.evaluation.rng_seed = a.rng_seed;
  c.certify = a.certify;
  if (a.confidence_given) {
    const char* begin = a.confidence.c_str();
    char* end = nullptr;
    errno = 0;
    c.confidence = std::strtod(begin, &end);
    if (a.confidence.empty() || *end != '\0' || errno != 0 || !(c.confidence > 0.0) ||
        !(c.confidence < 1.0))
      return "--confidence: " + shown(a.confidence) + " is not a number between 0 and 1";
  }
  return std::nullopt;
}

// Fills c from a; returns the exit status when the check rejects them.
std::optional<int> check_arguments(const CliArguments& a, const CliFrontEnd& fe,
                                   const std::string& help, CliCommand& c, std::ostream& out,
                                   std::ostream& err) {
  if (std::optional<std::string> fault = check_numbers(a, fe, c))
    return usage_error(a, *fault, help, err);
  RunParameters params;
  params.weighting_model = a.weighting == "ic" ? WeightingModel::IC : WeightingModel::WC;
  params.undirected = !a.directed;
  params.diffusion_model = *diffusion_model_named(a.model);  // CLI11 checked the name
  ParameterTexts fields;
  auto text = [](const std::string& s) { return QString::fromLocal8Bit(s.c_str()); };
  fields.network = text(a.network);
  fields.pp = text(a.pp);
  fields.k = text(a.k);
  fields.threshold = text(a.threshold);
  fields.multiplier = text(a.multiplier);
  fields.T = text(a.T);
  fields.alpha = text(a.alpha);
  fields.quality_factor = text(a.quality_factor);
  QStringList report;
  std::optional<RunSettings> settings = checked_run_settings(fields, params, report);
  if (!settings) {
    for (const QString& line : report) out << line.toStdString();
    out << std::flush;
    return cli_usage;
  }
  c.settings = std::move(*settings);
  if (c.certify && !certificate_offered(c.settings.diffusion_model))
    return usage_error(a, "--certify: " + certificate_not_offered_line().substr(
                                            0, certificate_not_offered_line().size() - 1),
                       help, err);
  // The network is the file the argument names, byte for byte.
  c.settings.network = NetworkSource::file(a.network);
  if (!a.ids_file.empty()) {
    Loaded<std::vector<std::uint64_t>> ids = read_original_ids(a.ids_file);
    if (!ids) {
      err << a.program << ": " << ids.error << std::flush;
      return cli_list_error;
    }
    c.original_ids = std::move(*ids.value);
  }
  return std::nullopt;
}

// Returns the usage line of an output that names an input or another output
// of the command (the same file by device and inode), or the empty text.
std::string overlapping_output(const CliArguments& a) {
  std::vector<NamedPath> inputs, outputs;
  if (!a.import_files.empty()) {
    inputs.push_back({"--import-edge-list", a.import_files[0]});
    outputs.push_back({"--import-edge-list", a.import_files[1]});
    outputs.push_back({"--import-edge-list", a.import_files[1] + ".ids"});
    return output_overlap(inputs, outputs);
  }
  inputs.push_back({"NETWORK_FILE", a.network});
  if (!a.ids_file.empty()) inputs.push_back({"--original-ids", a.ids_file});
  if (!a.seeds_file.empty()) inputs.push_back({"--evaluate-seeds", a.seeds_file});
  if (!a.result_file.empty()) outputs.push_back({"--result", a.result_file});
  if (!a.draw_file.empty()) outputs.push_back({"--draw", a.draw_file});
  return output_overlap(inputs, outputs);
}

// --- run: import, seed list, seeds ----------------------------------------------------

// --import-edge-list IN OUT: writes OUT and OUT.ids and reports the counts.
int import_network(const char* program, const std::string& in, const std::string& network_out,
                   std::int64_t memory_limit, std::ostream& out, std::ostream& err) {
  doing = "to import the edge list";
  Loaded<ImportedEdgeList> imported = import_edge_list(in, memory_limit);
  if (!imported) {
    err << (imported.over_memory ? memory_error_report(imported.error)
                                 : network_error_report(imported.error))
        << std::flush;
    return imported.over_memory ? cli_memory_limit : cli_network_error;
  }
  const std::string failed = write_import_outputs(*imported.value, network_out);
  if (!failed.empty()) {
    err << program << ": " << failed << " cannot be written.\n";
    return cli_output_error;
  }
  out << "Nodes : " << int_text(imported.value->entries.node_count) << "\n"
      << "Entries : " << int_text(imported.value->entries.edge_count) << "\n"
      << "Skipped lines : " << int_text(imported.value->skipped_lines) << "\n"
      << std::flush;
  return cli_ok;
}

// Returns the seeds of the list at path as nodes 0..n-1, each once in the
// order first listed, or the error line. With original_ids the list holds
// original ids.
Loaded<std::vector<std::int32_t>> read_seed_list(const std::string& path, std::int32_t n,
                                                 const std::vector<std::uint64_t>* original_ids,
                                                 const std::string& ids_path) {
  Loaded<std::vector<std::int32_t>> result;
  Loaded<IdList> list = read_id_list(path);
  if (!list) {
    result.error = list.error;
    return result;
  }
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
    const std::string at = path + " line " + std::to_string(list.value->lines[i]) + ": ";
    std::int32_t node;
    if (original_ids) {
      auto it = std::lower_bound(by_original.begin(), by_original.end(),
                                 std::pair<std::uint64_t, std::int32_t>(id, 0));
      if (it == by_original.end() || it->first != id) {
        result.error = at + std::to_string(id) + " is not an id of " + ids_path + ".\n";
        return result;
      }
      node = it->second;
    } else {
      if (id >= static_cast<std::uint64_t>(n)) {
        result.error = at + "node " + std::to_string(id) + " is not in the network (nodes 0 to " +
                       std::to_string(static_cast<std::int64_t>(n) - 1) + ").\n";
        return result;
      }
      node = static_cast<std::int32_t>(id);
    }
    if (listed[node]) continue;
    listed[node] = true;
    seeds.push_back(node);
  }
  result.value = std::move(seeds);
  return result;
}

// Returns the status of a network that could not be mounted, with its report on err.
int mount_failure(const Loaded<RunNetwork>& m, std::ostream& err) {
  err << (m.over_memory ? memory_error_report(m.error) : network_error_report(m.error))
      << std::flush;
  return m.over_memory ? cli_memory_limit : cli_network_error;
}

void print_evaluation(const Evaluation& e, std::ostream& out) {
  out << evaluation_text(e) << std::flush;
}

// --certify: prints the certificate of seeds against the best k seeds, with
// the rounds on err when it is a terminal; returns the exit status.
int print_certificate(const RunNetwork& network, std::span<const std::int32_t> seeds, int k,
                      const CliCommand& c, ThreadPool& pool, std::ostream& out,
                      std::ostream& err, bool err_is_terminal) {
  CertifyOptions options;
  options.confidence = c.confidence;
  options.rng_seed = c.evaluation.rng_seed;
  options.pool = &pool;
  options.memory_limit = c.memory_limit - network.bytes();
  if (err_is_terminal)
    options.on_round = [&](const CertifyRound& round) { err << round_line(round) << std::flush; };
  doing = "for the certificate's reverse samples";
  const Certificate certificate = certify(network, seeds, k, options);
  out << certificate_report(certificate) << std::flush;
  if (certificate.stop != CertifyStop::no_memory) return cli_ok;
  err << memory_error_report(certificate_line(certificate)) << std::flush;
  return cli_memory_limit;
}

// --evaluate-seeds FILE: the spread of a seed list, without choosing seeds.
int evaluate_seed_list(const CliArguments& a, CliCommand& c, std::ostream& out,
                       std::ostream& err, bool err_is_terminal) {
  ThreadPool pool(c.threads);
  c.start(pool);
  Loaded<RunNetwork> network = mount_network(c.settings, c.memory_limit, &pool);
  if (!network) return mount_failure(network, err);
  if (std::string bad = id_count_mismatch(c, a.ids_file, network.value->node_count());
      !bad.empty()) {
    err << a.program << ": " << bad << std::flush;
    return cli_list_error;
  }
  const std::vector<std::uint64_t>* ids = c.original_ids ? &*c.original_ids : nullptr;
  Loaded<std::vector<std::int32_t>> seeds =
      read_seed_list(a.seeds_file, network.value->node_count(), ids, a.ids_file);
  if (!seeds) {
    err << a.program << ": " << seeds.error << std::flush;
    return cli_list_error;
  }
  c.evaluation.pool = &pool;
  c.evaluation.memory_limit = c.memory_limit - network.value->bytes();
  out << "Seed list : " << a.seeds_file << " (" << int_text(std::ssize(*seeds.value))
      << " seeds)\n";
  doing = "to estimate the spread";
  print_evaluation(evaluate_spread(*network.value, c.settings, *seeds.value, c.evaluation), out);
  if (!c.certify) return cli_ok;
  const int k = static_cast<int>(seeds.value->size());
  return print_certificate(*network.value, *seeds.value, k, c, pool, out, err, err_is_terminal);
}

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
  void error(const std::string& report) override {
    clear_progress();
    err_ << report << std::flush;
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

// Returns the exit status of a run that did not complete.
int failure_status(const char* program, const RunOutcome& outcome, std::ostream& err) {
  switch (outcome.status) {
    case RunStatus::network_error: return cli_network_error;
    case RunStatus::memory_limit: return cli_memory_limit;
    case RunStatus::rejected:
      err << program << ": " << outcome.report << std::flush;
      return cli_list_error;
    case RunStatus::cancelled:  // corvane-cli sets no cancellation flag
    case RunStatus::completed: break;
  }
  return cli_ok;
}

// --- emit: what follows the seed table ------------------------------------------------

// Writes the estimate, the certificate, the result file and the picture a
// completed run asked for.
int emit_outputs(const CliArguments& a, const CliFrontEnd& fe, CliCommand& c,
                 RunOutcome& outcome, ThreadPool& pool, std::ostream& out, std::ostream& err,
                 bool err_is_terminal) {
  const std::vector<std::int32_t> seeds = outcome.seed_nodes();
  if (c.evaluate) {
    c.evaluation.pool = &pool;
    c.evaluation.memory_limit = c.memory_limit - outcome.network->bytes();
    doing = "to estimate the spread";
    Computation& computation = fe.computation ? *fe.computation : single_process();
    print_evaluation(computation.evaluate(*outcome.network, c.settings, seeds, c.evaluation), out);
  }
  if (c.certify) {
    const int status = print_certificate(*outcome.network, seeds, c.settings.k, c, pool, out, err,
                                         err_is_terminal);
    if (status != cli_ok) return status;
  }
  if (!fe.writes_files) return cli_ok;
  const std::vector<std::uint64_t>* ids = c.original_ids ? &*c.original_ids : nullptr;
  if (!a.result_file.empty() && !write_result_file(*outcome.result, a.result_file, ids)) {
    err << a.program << ": " << a.result_file << " cannot be written.\n";
    return cli_output_error;
  }
  if (!a.draw_file.empty()) {
    std::string failure = render_influence_network(*outcome.result, a.draw_file);
    if (!failure.empty()) {
      err << a.program << ": drawing failed: " << failure << "\n";
      return cli_output_error;
    }
  }
  return cli_ok;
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
  c.start(pool);
  options.memory_limit = c.memory_limit;
  options.keep_network = c.evaluate || c.certify;
  options.computation = fe.computation;
  options.on_mounted = [&](const RunNetwork& network) {
    return id_count_mismatch(c, a.ids_file, network.node_count());
  };
  RunOutcome outcome = run(c.settings, progress, options);
  out << std::flush;
  if (!outcome.completed()) return failure_status(a.program, outcome, err);
  return emit_outputs(a, fe, c, outcome, pool, out, err, err_is_terminal);
}

}  // namespace

namespace {

int run_command(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                bool err_is_terminal, const CliFrontEnd& fe) {
  CliArguments a;
  a.program = fe.name;
  std::string help;
  if (std::optional<int> done = parse_arguments(argc, argv, a, help, out, err)) return *done;
  if (std::string overlap = overlapping_output(a); !overlap.empty())
    return usage_error(a, overlap, help, err);
  if (fe.refuse) {
    const std::string refused = fe.refuse(
        {a.network, !a.import_files.empty(), a.certify, !a.seeds_file.empty()});
    if (!refused.empty()) return usage_error(a, refused, help, err);
  }
  if (!a.import_files.empty()) {
    CliCommand c;
    if (std::optional<std::string> fault = check_numbers(a, fe, c))
      return usage_error(a, *fault, help, err);
    c.start(ThreadPool(1));
    return import_network(a.program, a.import_files[0], a.import_files[1], c.memory_limit, out, err);
  }
  CliCommand c;
  if (std::optional<int> rejected = check_arguments(a, fe, help, c, out, err)) return *rejected;
  if (!a.seeds_file.empty()) return evaluate_seed_list(a, c, out, err, err_is_terminal);
  return choose_seeds(a, fe, c, out, err, err_is_terminal);
}

}  // namespace

namespace {

// Returns seconds as "S s", "M min S s" or "H h M min", whole seconds rounded up.
std::string duration_text(double seconds) {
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

std::string progress_line(Phase phase, std::int64_t done, std::int64_t total, double elapsed) {
  const bool expansion = phase == Phase::expansion;
  std::string line = (expansion ? "nodes expanded " : "seeds chosen ") + int_text(done) + " of " +
                     int_text(total);
  const std::int64_t permille = total > 0 ? done * 1000 / total : 1000;
  line += ", " + int_text(permille / 10) + "." + int_text(permille % 10) + " %";
  if (done <= 0 || elapsed <= 0) return line;
  const double rate = static_cast<double>(done) / elapsed;
  line += ", " + rate_text(rate) + (expansion ? " nodes/s" : " seeds/s");
  return line + ", " + duration_text(static_cast<double>(total - done) / rate) + " left";
}

int cli_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
             bool err_is_terminal) {
  return cli_main(argc, argv, out, err, err_is_terminal, CliFrontEnd{});
}

int cli_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
             bool err_is_terminal, const CliFrontEnd& front_end) {
  int status;
  doing = "to run the command";
  try {
    status = run_command(argc, argv, out, err, err_is_terminal, front_end);
  } catch (const std::bad_alloc&) {
    out.flush();
    err << "Memory Error!\nThere was not enough memory " << doing << ".\n" << std::flush;
    return cli_memory_limit;
  }
  out.flush();
  if (status == cli_ok && !out) {
    err << front_end.name << ": the standard output cannot be written.\n" << std::flush;
    return cli_output_error;
  }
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
