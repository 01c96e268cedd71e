// The values of one run, their texts and their check.
//
// A RunParameters is a plain value: where the run's network comes from, how
// the edge probabilities are derived, which diffusion model runs, and the
// algorithm's parameters. The window, the command line and the Python module
// make it from the texts of the window's fields (ParameterTexts) with the
// window's check; the run entry point (runs/run_driver.h) takes it whole.
// Every choice that follows from the diffusion model (which network type,
// whether the quality factor applies, whether seeds draw a sign) is answered
// here and nowhere else.
//
// The check reads the texts of the fields that the chosen models need as the
// window's toolkit reads numbers (read_field_number), stores every parsed
// value (0 when a parse fails) and reports every rejected field once, in
// field order, under a single "Input Error!\n" line. A value that is not
// finite counts as not parsed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "network/edge_list.h"
#include "network/models.h"

namespace corvane {

// Returns true for the models that run on a tICModel (t-IC, t-IC-N).
inline bool is_time_constrained(int diffusion_model) {
  return diffusion_model == DiffusionModel::tIC || diffusion_model == DiffusionModel::tICN;
}
// Returns true for the models that take a quality factor and whose seeds and
// nodes carry a sign (IC-N, t-IC-N).
inline bool has_quality_factor(int diffusion_model) {
  return diffusion_model == DiffusionModel::ICN || diffusion_model == DiffusionModel::tICN;
}
// Returns true for the Linear Threshold model, which runs on an LTNetwork.
inline bool is_linear_threshold(int diffusion_model) {
  return diffusion_model == DiffusionModel::LT;
}

// A model and the name the command line and Python give it.
struct ModelName {
  const char* name;
  int model;
};

// The weighting models by name: "ic", "wc" and "given".
inline constexpr ModelName kWeightingModelNames[] = {{"ic", WeightingModel::IC},
                                                      {"wc", WeightingModel::WC},
                                                      {"given", WeightingModel::given}};
// The diffusion models by name: "ic", "tic", "icn", "ticn" and "lt".
inline constexpr ModelName kDiffusionModelNames[] = {{"ic", DiffusionModel::IC},
                                                      {"tic", DiffusionModel::tIC},
                                                      {"icn", DiffusionModel::ICN},
                                                      {"ticn", DiffusionModel::tICN},
                                                      {"lt", DiffusionModel::LT}};

// Returns the model of names called name, or nothing.
std::optional<int> model_named(std::span<const ModelName> names, std::string_view name);
// Returns the name of model in names.
const char* model_name(std::span<const ModelName> names, int model);
// Returns the names of names, in table order.
std::vector<std::string> model_name_list(std::span<const ModelName> names);

// Returns the diffusion model of its name ("ic", "tic", "icn", "ticn", "lt"), or nothing.
inline std::optional<int> diffusion_model_named(std::string_view name) {
  return model_named(kDiffusionModelNames, name);
}
// Returns the weighting model of its name ("ic", "wc", "given"), or nothing.
inline std::optional<int> weighting_model_named(std::string_view name) {
  return model_named(kWeightingModelNames, name);
}

// The network of a run: a file to read, or entries already in memory.
struct NetworkSource {
  // The file to read, as bytes; for entries in memory, unused.
  std::string path;
  // The entries to use instead of a file; shared, never changed.
  std::shared_ptr<const EdgeList> entries;
  // What the parameter echo shows on its network line.
  std::string shown;

  // Returns the source that reads the file at path, shown as path.
  static NetworkSource file(std::string path);
  // Returns the source of entries in memory, shown as shown.
  static NetworkSource memory(std::shared_ptr<const EdgeList> entries, std::string shown);
  bool in_memory() const { return entries != nullptr; }
};

// The initial value of every parameter: the initial texts of the window's pp,
// k, threshold and multiplier fields, and the defaults of the command line
// and Python. The fractions are doubles, as Python shows them; a float field
// takes the nearest float, which is its float literal.
struct RunDefaults {
  double pp = 0.01;
  int k = 50;
  double threshold = 0.005;
  int multiplier = 5;
  int T = 5;
  double alpha = 1.0;
  double quality_factor = 0.9;
};
inline constexpr RunDefaults kRunDefaults;

struct RunParameters {
  NetworkSource network;
  int weighting_model = WeightingModel::WC;  // IC: every entry has the chance pp
  float pp = static_cast<float>(kRunDefaults.pp);  // used only under IC weighting
  bool undirected = true;
  int diffusion_model = DiffusionModel::IC;
  int k = kRunDefaults.k;
  float threshold = static_cast<float>(kRunDefaults.threshold);
  // The candidate limit multiplier x k; 0 (an empty field) keeps every
  // record a candidate.
  float multiplier = static_cast<float>(kRunDefaults.multiplier);
  int T = kRunDefaults.T;                                       // t-IC and t-IC-N only
  float alpha = static_cast<float>(kRunDefaults.alpha);         // t-IC and t-IC-N only
  float quality_factor = static_cast<float>(kRunDefaults.quality_factor);  // IC-N, t-IC-N

  bool time_constrained() const { return is_time_constrained(diffusion_model); }
  bool linear_threshold() const { return is_linear_threshold(diffusion_model); }
  bool signed_model() const { return has_quality_factor(diffusion_model); }
  // Returns the quality factor the computation uses: the field for IC-N and
  // t-IC-N, 1.0 for IC, t-IC and LT.
  float run_quality_factor() const { return signed_model() ? quality_factor : 1.0f; }
  // Returns the multiplier as the phases take it: 0 (or -0) for none.
  float candidate_multiplier() const { return multiplier; }
};

// The texts of the window's fields, as the user typed them, in UTF-8; the
// network text is the path as bytes.
struct ParameterTexts {
  // The texts of kRunDefaults, as number_text writes them, and no network.
  ParameterTexts();

  std::string network;
  std::string pp, k, threshold, multiplier, T, alpha, quality_factor;
};

// Returns the number of text read as the window's toolkit reads a field
// (QString::toInt in base 10 for int, QString::toFloat for float), or nothing
// when it does not parse or is not finite.
template <typename Number>
std::optional<Number> read_field_number(const std::string& text);

// Reads texts into params for the models params names; returns true when at
// least one field was rejected, with the report's insertions in report.
bool check_parameter_texts(const ParameterTexts& texts, RunParameters& params,
                           std::vector<std::string>& report);

// Returns the run of texts under the given models when the window's check
// accepts it, or nothing, with the check's report in report. The command line
// and Python make their runs here.
std::optional<RunParameters> checked_run(int weighting_model, bool undirected,
                                         int diffusion_model, const ParameterTexts& texts,
                                         std::vector<std::string>& report);

// Returns the insertions of the parameter echo of params, in order, as UTF-8
// text; the network line shows params.network.shown.
std::vector<std::string> echo_lines(const RunParameters& params);

// A whole-number option checked against its range: the value, or what is
// wrong with it.
struct WholeNumber {
  std::int64_t value = 0;
  std::string fault;  // empty when the number lies in range
  bool too_large = false;  // the fault is a value above the range
};

// The ranges of the options beyond the window's fields.
inline constexpr std::int64_t kMostThreads = 4096;
inline constexpr std::int64_t kMostRuns = 1000000000;

// Returns the text as a message shows it: "the empty text" for the empty text.
std::string shown_text(const std::string& text);
// Returns value, with the fault "V is too small (at least L)" or "V is too
// large (at most H)" when it lies outside [low, high].
WholeNumber whole_number_in(std::int64_t value, std::int64_t low, std::int64_t high);
// Returns the whole number of text (decimal digits only), which must lie in
// [low, high].
WholeNumber parse_whole_number(const std::string& text, std::int64_t low, std::int64_t high);
// Returns the bytes of a text such as 800, 64K, 512M or 2G, or what is wrong with it.
WholeNumber parse_byte_count(const std::string& text);
// Returns the fault of a confidence shown as text that does not lie strictly
// between 0 and 1, or the empty text.
std::string confidence_fault(double confidence, const std::string& text);

}  // namespace corvane
