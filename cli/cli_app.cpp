#include "cli/cli_app.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "influence/evaluate.h"
#include "influence/thread_pool.h"
#include "network/edge_list_import.h"
#include "network/network.h"
#include "network/tic_model.h"
#include "runs/number_text.h"
#include "runs/run_driver.h"
#include "runs/run_parameters.h"

namespace corvane {

namespace {

// Reports a run on stdout (the Results text) and stderr (errors, progress).
class CliProgress : public RunProgress {
 public:
  CliProgress(std::ostream& out, std::ostream& err, bool show_progress)
      : out_(out), err_(err), show_progress_(show_progress) {}

  void status(const std::string&) override { clear_progress(); }
  void log(const std::string& text) override {
    if (!capture_) {
      out_ << text << std::flush;
      return;
    }
    pending_ += text;
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending_.find('\n', start)) != std::string::npos; start = nl + 1)
      out_ << seed_row(pending_.substr(start, nl + 1 - start));
    pending_.erase(0, start);
    out_ << std::flush;
  }
  void error(const std::string& report) override {
    clear_progress();
    err_ << report << std::flush;
  }
  void store_result(std::unique_ptr<InfluenceNetwork> result) override {
    result_ = std::move(result);
  }
  void tick(Phase phase, std::int64_t done, std::int64_t total) override {
    if (!show_progress_) return;
    auto now = std::chrono::steady_clock::now();
    if (done < total && now - last_tick_ < std::chrono::milliseconds(100)) return;
    last_tick_ = now;
    err_ << '\r' << (phase == Phase::expansion ? "nodes expanded " : "seeds chosen ") << done
         << " of " << total << "   " << std::flush;
    shown_ = true;
  }
  std::unique_ptr<InfluenceNetwork>& result() { return result_; }

  // From now on the log goes out by whole lines, and the node ids of the seed
  // table are collected; with original_ids they are shown as original ids.
  void capture_seeds(const std::vector<std::uint64_t>* original_ids) {
    capture_ = true;
    original_ids_ = original_ids;
  }
  // Writes out a last line that has no "\n".
  void finish() {
    out_ << pending_ << std::flush;
    pending_.clear();
  }
  // Returns the seeds of the table in the order chosen.
  const std::vector<std::int32_t>& seeds() const { return seeds_; }

 private:
  // Returns line, its node id shown as an original id when it is a seed row.
  std::string seed_row(const std::string& line) {
    if (line == "index\tnode_id\ttime\n") {
      in_table_ = true;
      return line;
    }
    if (!in_table_) return line;
    const std::size_t a = line.find('\t');
    const std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos || line.find('\t', b + 1) != std::string::npos) return line;
    std::int32_t index, node, time;
    if (!parse_int32_token(std::string_view(line).substr(0, a), index) ||
        !parse_int32_token(std::string_view(line).substr(a + 1, b - a - 1), node) ||
        !parse_int32_token(std::string_view(line).substr(b + 1, line.size() - b - 2), time) ||
        node < 0)
      return line;
    seeds_.push_back(node);
    if (!original_ids_ || static_cast<std::size_t>(node) >= original_ids_->size()) return line;
    return line.substr(0, a + 1) + std::to_string((*original_ids_)[node]) + line.substr(b);
  }

  void clear_progress() {
    if (!shown_) return;
    err_ << "\r\033[K" << std::flush;
    shown_ = false;
  }

  std::ostream& out_;
  std::ostream& err_;
  bool show_progress_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_tick_{};
  std::unique_ptr<InfluenceNetwork> result_;
  bool capture_ = false;
  bool in_table_ = false;
  const std::vector<std::uint64_t>* original_ids_ = nullptr;
  std::string pending_;
  std::vector<std::int32_t> seeds_;
};

// Writes the result; with original_ids, every node as its original id.
bool write_result(const InfluenceNetwork& W, const std::string& path,
                  const std::vector<std::uint64_t>* original_ids = nullptr) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  auto id = [&](std::int32_t node) -> unsigned long long {
    return original_ids ? (*original_ids)[node] : static_cast<unsigned long long>(node);
  };
  if (original_ids) {
    for (const auto& [node, influence] : W.node_influence)
      std::fprintf(f, "node %llu %.9g\n", id(node), static_cast<double>(influence));
    for (const auto& [a, b] : W.next_node) std::fprintf(f, "edge %llu %llu\n", id(a), id(b));
    bool ok = std::ferror(f) == 0;
    return std::fclose(f) == 0 && ok;
  }
  for (const auto& [node, influence] : W.node_influence)
    std::fprintf(f, "node %d %.9g\n", node, static_cast<double>(influence));
  for (const auto& [a, b] : W.next_node) std::fprintf(f, "edge %d %d\n", a, b);
  bool ok = std::ferror(f) == 0;
  return std::fclose(f) == 0 && ok;
}

// Returns the bytes of a text such as 800, 64K, 512M or 2G, or -1.
std::int64_t parse_byte_count(const std::string& text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || digits > 15) return -1;
  std::int64_t value = std::stoll(text.substr(0, digits));
  std::string suffix = text.substr(digits);
  if (suffix.empty()) return value;
  if (suffix.size() != 1) return -1;
  switch (suffix[0]) {
    case 'K': case 'k': return value << 10;
    case 'M': case 'm': return value << 20;
    case 'G': case 'g': return value << 30;
    default: return -1;
  }
}

// --import-edge-list IN OUT: writes OUT and OUT.ids and reports the counts.
int import_network(const std::string& in, const std::string& network_out, std::ostream& out,
                   std::ostream& err) {
  Loaded<ImportedEdgeList> imported = import_edge_list(in);
  if (!imported) {
    err << network_error_report(imported.error) << std::flush;
    return cli_network_error;
  }
  const std::string ids_out = network_out + ".ids";
  for (const std::string& path : {network_out, ids_out}) {
    const bool written = path == network_out
                             ? write_network_file(imported.value->entries, path)
                             : write_id_list(imported.value->original_ids, path);
    if (!written) {
      err << "corvane-cli: " << path << " cannot be written.\n";
      return cli_output_error;
    }
  }
  out << "Nodes : " << int_text(imported.value->entries.node_count) << "\n"
      << "Entries : " << int_text(imported.value->entries.edge_count) << "\n"
      << "Skipped lines : " << int_text(imported.value->skipped_lines) << "\n"
      << std::flush;
  return cli_ok;
}

// Returns the node count of the network file's header, if it has one.
std::optional<std::int32_t> header_node_count(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string token;
  std::int32_t n;
  if (!(in >> token) || !parse_int32_token(token, n) || n < 0) return std::nullopt;
  return n;
}

// Returns the id list of path as the original ids of the network's nodes, or
// the error line: an id listed twice, or a length other than the node count.
Loaded<std::vector<std::uint64_t>> read_original_ids(const std::string& path,
                                                     const std::string& network) {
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
  std::optional<std::int32_t> n = header_node_count(network);
  if (n && static_cast<std::size_t>(*n) != ids.ids.size()) {
    result.error = path + ": " + std::to_string(ids.ids.size()) + " ids, but " + network +
                   " has " + std::to_string(*n) + " nodes.\n";
    return result;
  }
  result.value = ids.ids;
  return result;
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

// The network of the run's model, loaded again for the spread estimate.
class EvaluationNetwork {
 public:
  // Returns cli_ok when the network is loaded, else the status, with the
  // report on err.
  int load(const std::string& path, const RunParameters& p, std::int64_t memory_limit,
           std::ostream& err) {
    signs_ = has_quality_factor(p.diffusion_model);
    quality_ = signs_ ? p.quality_factor : 1.0f;
    auto failed = [&](const auto& m) {
      err << (m.over_memory ? memory_error_report(m.error) : network_error_report(m.error))
          << std::flush;
      return m.over_memory ? cli_memory_limit : cli_network_error;
    };
    if (is_time_constrained(p.diffusion_model)) {
      Loaded<tICModel> m = tICModel::load(path, p.weighting_model, p.undirected, p.pp, p.T,
                                          p.alpha, quality_, memory_limit);
      if (!m) return failed(m);
      model_.emplace(std::move(*m.value));
    } else {
      Loaded<Network> m =
          Network::load(path, p.weighting_model, p.undirected, p.pp, memory_limit);
      if (!m) return failed(m);
      network_.emplace(std::move(*m.value));
    }
    return cli_ok;
  }
  std::int32_t node_count() const {
    return model_ ? model_->node_count() : network_->node_count();
  }
  Evaluation evaluate(std::span<const std::int32_t> seeds, const EvaluationOptions& options) const {
    return model_ ? evaluate_spread(*model_, seeds, signs_, options)
                  : evaluate_spread(*network_, seeds, signs_, quality_, options);
  }

 private:
  std::optional<Network> network_;
  std::optional<tICModel> model_;
  bool signs_ = false;
  float quality_ = 1.0f;
};

std::string estimate_line(const char* label, const SpreadEstimate& e) {
  return label + float_text(static_cast<float>(e.mean)) + " \u00b1 " +
         float_text(static_cast<float>(e.standard_error)) + " (" + int_text(e.runs) + " runs)\n";
}

void print_evaluation(const Evaluation& e, std::ostream& out) {
  out << estimate_line("Expected spread : ", e.spread);
  if (e.signed_model) out << estimate_line("Expected activated : ", e.activated);
  out << std::flush;
}

}  // namespace

int cli_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
             bool err_is_terminal) {
  CLI::App app{"Finds the k seed nodes of a network whose influence is expected to spread "
               "furthest.",
               "corvane-cli"};
  std::string network;
  std::string weighting = "wc";
  std::string model = "ic";
  bool directed = false;
  // The field texts exactly as given; the window's check parses them.
  struct {
    std::string pp = "0.01", k = "50", threshold = "0.005", multiplier = "5", T = "5", alpha = "1",
                quality_factor = "0.9";
  } texts;
  std::string result_file;
  std::string draw_file;
  std::string memory_limit;
  unsigned threads = 0;
  app.add_option("NETWORK_FILE", network, "network file: n m, then m pairs u v")->required();
  app.add_option("--weighting", weighting, "edge weighting: ic (uniform pp) or wc (1/in-degree)")
      ->check(CLI::IsMember({"ic", "wc"}))
      ->capture_default_str();
  app.add_option("--pp", texts.pp, "propagation probability under ic weighting")
      ->capture_default_str();
  app.add_flag("--directed", directed, "read the network as directed (default: undirected)");
  app.add_option("--model", model, "diffusion model: ic, tic, icn or ticn")
      ->check(CLI::IsMember({"ic", "tic", "icn", "ticn"}))
      ->capture_default_str();
  app.add_option("-k", texts.k, "number of seeds")->capture_default_str();
  app.add_option("--threshold", texts.threshold, "path threshold")->capture_default_str();
  app.add_option("--multiplier", texts.multiplier,
                 "keep at most multiplier x k candidates; empty for none")
      ->capture_default_str();
  app.add_option("-T", texts.T, "time limit of t-IC and t-IC-N")->capture_default_str();
  app.add_option("--alpha", texts.alpha, "fading rate of t-IC and t-IC-N")->capture_default_str();
  app.add_option("--quality-factor", texts.quality_factor, "quality factor of IC-N and t-IC-N")
      ->capture_default_str();
  app.add_option("--result", result_file, "write the influence network as text to FILE");
  app.add_option("--draw", draw_file, "render the influence network to FILE as PNG");
  app.add_option("--memory-limit", memory_limit,
                 "bytes the network and the paths may take, with suffix K, M or G "
                 "(default: half of physical memory)");
  app.add_option("--threads", threads, "worker threads (default: all cores)")
      ->check(CLI::Range(1u, 4096u));
  std::int64_t evaluate_runs = 0;
  std::uint64_t rng_seed = 1;
  std::string seeds_file;
  std::vector<std::string> import_files;
  std::string ids_file;
  CLI::Option* evaluate_opt =
      app.add_option("--evaluate", evaluate_runs,
                     "after the seed table, estimate the seeds' expected spread under the "
                     "run's model from R simulated cascades")
          ->type_name("R")
          ->check(CLI::Range(std::int64_t{1}, std::int64_t{1000000000}));
  app.add_option("--rng-seed", rng_seed, "random seed of the simulated cascades")
      ->type_name("S")
      ->check(CLI::Validator(
          [](std::string& text) {
            std::uint64_t value;
            const char* end = text.data() + text.size();
            auto [stop, ec] = std::from_chars(text.data(), end, value);
            return !text.empty() && ec == std::errc() && stop == end
                       ? std::string()
                       : "Value " + text + " is not an integer from 0 to 2^64 - 1";
          },
          "UINT"))
      ->capture_default_str();
  CLI::Option* seeds_opt =
      app.add_option("--evaluate-seeds", seeds_file,
                     "estimate the expected spread of the seed list in FILE (ids separated by "
                     "white space, # comments) instead of choosing seeds; R from --evaluate, "
                     "10000 by default")
          ->type_name("FILE");
  CLI::Option* import_opt =
      app.add_option("--import-edge-list", import_files,
                     "convert the edge list IN (# and % comments, two ids per line) into the "
                     "network file OUT, with the original id of every node in OUT.ids")
          ->expected(2)
          ->option_text("IN OUT");
  CLI::Option* ids_opt = app.add_option(
      "--original-ids", ids_file,
      "show the seed table and the result file in the original ids listed in FILE (the .ids "
      "file of --import-edge-list); --evaluate-seeds then reads original ids")
      ->type_name("FILE");
  seeds_opt->excludes(app.get_option("--result"))->excludes(app.get_option("--draw"));
  import_opt->excludes(evaluate_opt)
      ->excludes(seeds_opt)
      ->excludes(ids_opt)
      ->excludes(app.get_option("--result"))
      ->excludes(app.get_option("--draw"))
      ->excludes(app.get_option("NETWORK_FILE"));
  // An import needs no network file.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--import-edge-list" || a.rfind("--import-edge-list=", 0) == 0)
      app.get_option("NETWORK_FILE")->required(false);
  }

  // "--opt=" gives the option the empty value (an empty multiplier means none).
  // CLI11 takes the arguments last first.
  std::vector<std::string> args;
  for (int i = argc - 1; i >= 1; --i) {
    std::string a = argv[i];
    if (a.size() > 3 && a.rfind("--", 0) == 0 && a.back() == '=' &&
        a.find('=') == a.size() - 1) {
      args.push_back("");
      args.push_back(a.substr(0, a.size() - 1));
    } else if (a.size() >= 3 && a[0] == '-' && a[1] != '-' && a[2] == '=') {
      // "-k=5" as "-k 5", like the long options.
      args.push_back(a.substr(3));
      args.push_back(a.substr(0, 2));
    } else {
      args.push_back(a);
    }
  }
  try {
    app.parse(args);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return cli_ok;
  } catch (const CLI::ParseError& e) {
    err << "corvane-cli: " << e.what() << "\n" << app.help();
    return cli_usage;
  }
  if (!import_files.empty()) return import_network(import_files[0], import_files[1], out, err);

  RunOptions options;
  if (!memory_limit.empty()) {
    std::int64_t bytes = parse_byte_count(memory_limit);
    if (bytes < 0) {
      err << "corvane-cli: --memory-limit: " << memory_limit
          << " is not a byte count (digits, then K, M or G)\n"
          << app.help();
      return cli_usage;
    }
    options.memory_limit = bytes;
  }

  RunParameters params;
  params.weighting_model = weighting == "ic" ? WeightingModel::IC : WeightingModel::WC;
  params.undirected = !directed;
  params.diffusion_model = model == "ic"    ? DiffusionModel::IC
                           : model == "tic" ? DiffusionModel::tIC
                           : model == "icn" ? DiffusionModel::ICN
                                            : DiffusionModel::tICN;
  ParameterTexts fields;
  fields.network = QString::fromLocal8Bit(network.c_str());
  fields.pp = QString::fromLocal8Bit(texts.pp.c_str());
  fields.k = QString::fromLocal8Bit(texts.k.c_str());
  fields.threshold = QString::fromLocal8Bit(texts.threshold.c_str());
  fields.multiplier = QString::fromLocal8Bit(texts.multiplier.c_str());
  fields.T = QString::fromLocal8Bit(texts.T.c_str());
  fields.alpha = QString::fromLocal8Bit(texts.alpha.c_str());
  fields.quality_factor = QString::fromLocal8Bit(texts.quality_factor.c_str());
  QStringList report;
  if (check_parameter_texts(fields, params, report)) {
    for (const QString& line : report) out << line.toStdString();
    out << std::flush;
    return cli_usage;
  }
  Loaded<std::vector<std::uint64_t>> original_ids;
  if (!ids_file.empty()) {
    original_ids = read_original_ids(ids_file, network);
    if (!original_ids) {
      err << "corvane-cli: " << original_ids.error << std::flush;
      return cli_list_error;
    }
  }
  const std::vector<std::uint64_t>* shown_ids = original_ids ? &*original_ids.value : nullptr;
  EvaluationOptions evaluation;
  evaluation.runs = evaluate_runs > 0 ? evaluate_runs : 10000;
  evaluation.rng_seed = rng_seed;
  if (!seeds_file.empty()) {
    EvaluationNetwork evaluated;
    if (int failed = evaluated.load(network, params, options.memory_limit, err)) return failed;
    Loaded<std::vector<std::int32_t>> seeds =
        read_seed_list(seeds_file, evaluated.node_count(), shown_ids, ids_file);
    if (!seeds) {
      err << "corvane-cli: " << seeds.error << std::flush;
      return cli_list_error;
    }
    ThreadPool pool(threads ? threads : ThreadPool::hardware_threads());
    evaluation.pool = &pool;
    out << "Seed list : " << seeds_file << " (" << int_text(std::ssize(*seeds.value))
        << " seeds)\n";
    print_evaluation(evaluated.evaluate(*seeds.value, evaluation), out);
    return cli_ok;
  }
  for (const QString& line : echo_lines(params)) out << line.toStdString();

  ThreadPool pool(threads ? threads : ThreadPool::hardware_threads());
  CliProgress progress(out, err, err_is_terminal);
  if (evaluate_runs > 0 || shown_ids) progress.capture_seeds(shown_ids);
  options.pool = &pool;
  RunStatus status;
  const float quality = has_quality_factor(params.diffusion_model) ? params.quality_factor : 1.0f;
  if (is_time_constrained(params.diffusion_model)) {
    status = run_tIC(network, params.weighting_model, params.undirected, params.pp, params.k,
                     params.threshold, params.multiplier, params.T, params.alpha, quality,
                     progress, options);
  } else {
    status = run_IC(network, params.weighting_model, params.undirected, params.pp, params.k,
                    params.threshold, params.multiplier, quality, progress, options);
  }
  progress.finish();
  out << std::flush;
  if (status == RunStatus::network_error) return cli_network_error;
  if (status == RunStatus::memory_limit) return cli_memory_limit;
  if (evaluate_runs > 0) {
    EvaluationNetwork evaluated;
    if (int failed = evaluated.load(network, params, options.memory_limit, err)) return failed;
    evaluation.pool = &pool;
    print_evaluation(evaluated.evaluate(progress.seeds(), evaluation), out);
  }
  if (!result_file.empty() && !write_result(*progress.result(), result_file, shown_ids)) {
    err << "corvane-cli: " << result_file << " cannot be written.\n";
    return cli_output_error;
  }
  if (!draw_file.empty()) {
    std::string failure = progress.result()->render(draw_file.c_str());
    if (!failure.empty()) {
      err << "corvane-cli: drawing failed: " << failure << "\n";
      return cli_output_error;
    }
  }
  return cli_ok;
}

}  // namespace corvane
