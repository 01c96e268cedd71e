#include "cli/cli_app.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "influence/thread_pool.h"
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
  void log(const std::string& text) override { out_ << text << std::flush; }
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

 private:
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
};

bool write_result(const InfluenceNetwork& W, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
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

  // "--opt=" gives the option the empty value (an empty multiplier means none).
  std::vector<std::string> args;
  for (int i = argc - 1; i >= 1; --i) {
    std::string a = argv[i];
    if (a.size() > 3 && a.rfind("--", 0) == 0 && a.back() == '=' &&
        a.find('=') == a.size() - 1) {
      args.push_back("");
      args.push_back(a.substr(0, a.size() - 1));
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
  for (const QString& line : echo_lines(params)) out << line.toStdString();

  ThreadPool pool(threads ? threads : ThreadPool::hardware_threads());
  CliProgress progress(out, err, err_is_terminal);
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
  out << std::flush;
  if (status == RunStatus::network_error) return cli_network_error;
  if (status == RunStatus::memory_limit) return cli_memory_limit;
  if (!result_file.empty() && !write_result(*progress.result(), result_file)) {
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
