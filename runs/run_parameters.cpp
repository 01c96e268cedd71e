/*
 * Turns the texts of a run's fields into checked values and back into the lines a report shows.
 * ParameterTexts starts from the default texts, checked_run puts the chosen models into a
 * RunParameters, and check_parameter_texts then parses the fields those models need, appending its
 * messages to the caller's report. echo_lines goes the other way, from a finished RunParameters to
 * text. The whole-number functions at the end are separate from that path: they return a value
 * together with a fault text, and parse_byte_count builds on parse_whole_number.
 */
#include "runs/run_parameters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

#include <QString>

#include "network/float_text.h"
#include "runs/number_text.h"

namespace corvane {

// Both RunParameters and ParameterTexts narrow these double defaults to float, so the build stops
// if a changed default no longer narrows to the value of its float literal.
static_assert(static_cast<float>(kRunDefaults.pp) == 0.01f);
static_assert(static_cast<float>(kRunDefaults.threshold) == 0.005f);
static_assert(static_cast<float>(kRunDefaults.quality_factor) == 0.9f);

std::optional<int> model_named(std::span<const ModelName> names, std::string_view name) {
  for (const ModelName& m : names)
    if (name == m.name) return m.model;
  return std::nullopt;
}

// A model absent from names gives an empty string, not null, so the result can be printed or
// compared directly.
const char* model_name(std::span<const ModelName> names, int model) {
  for (const ModelName& m : names)
    if (m.model == model) return m.name;
  return "";
}

std::vector<std::string> model_name_list(std::span<const ModelName> names) {
  std::vector<std::string> list;
  for (const ModelName& m : names) list.emplace_back(m.name);
  return list;
}

NetworkSource NetworkSource::file(std::string path) {
  NetworkSource source;
  // The copy into shown must come before the move on the next line, which may leave path empty.
  source.shown = path;
  source.path = std::move(path);
  return source;
}

// in_memory() looks only at entries, so a null pointer passed here makes a source that counts as a
// file with an empty path.
NetworkSource NetworkSource::memory(std::shared_ptr<const EdgeList> entries, std::string shown) {
  NetworkSource source;
  source.entries = std::move(entries);
  source.shown = std::move(shown);
  return source;
}

ParameterTexts::ParameterTexts()
    : pp(float_text(static_cast<float>(kRunDefaults.pp))),
      k(int_text(kRunDefaults.k)),
      threshold(float_text(static_cast<float>(kRunDefaults.threshold))),
      multiplier(int_text(kRunDefaults.multiplier)),
      T(int_text(kRunDefaults.T)),
      alpha(float_text(static_cast<float>(kRunDefaults.alpha))),
      quality_factor(float_text(static_cast<float>(kRunDefaults.quality_factor))) {}

template <typename Number>
std::optional<Number> read_field_number(const std::string& text) {
  if constexpr (std::is_same_v<Number, int>) {
    const QString field = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    bool ok = false;
    const int value = field.toInt(&ok, 10);
    // toInt also clears ok for a number outside int, so 2147483648 is refused here and not
    // wrapped.
    if (!ok) return std::nullopt;
    return value;
  } else {
    return float_of_text(text);
  }
}

// The template's body is visible only in this source file, so other files link against these two
// instantiations; a further Number type needs its own line here.
template std::optional<int> read_field_number<int>(const std::string&);
template std::optional<float> read_field_number<float>(const std::string&);

namespace {

// A failed parse yields 0 with ok false, so callers can store the result first and test ok
// afterwards.
float parse_float(const std::string& text, bool& ok) {
  const std::optional<float> value = read_field_number<float>(text);
  ok = value.has_value();
  return value.value_or(0.0f);
}

int parse_int(const std::string& text, bool& ok) {
  const std::optional<int> value = read_field_number<int>(text);
  ok = value.has_value();
  return value.value_or(0);
}

}  // namespace

// The models in params must be set before the call, since they decide which fields are read; pp,
// T, alpha and quality_factor keep their earlier values when their model does not need them.
// Returns true on rejection, not on success.
bool check_parameter_texts(const ParameterTexts& texts, RunParameters& params,
                           std::vector<std::string>& report) {
  bool error = false;
  // The heading goes in only before the first rejection; later ones find error already set and add
  // just their own message.
  auto reject = [&](const char* message) {
    if (!error) report.push_back("Input Error!\n");
    error = true;
    report.push_back(message);
  };
  bool ok = false;

  params.network = NetworkSource::file(texts.network);
  if (texts.network.empty()) reject("check Network again.\n");

  if (params.weighting_model == WeightingModel::IC) {
    params.pp = parse_float(texts.pp, ok);
    if (!ok)
      reject("check pp again.\n");
    else if (params.pp < 0 || params.pp > 1)
      reject("pp can only have value ranged [0,1].\n");
  }

  params.k = parse_int(texts.k, ok);
  if (!ok)
    reject("check k again.\n");
  else if (params.k < 0)
    reject("k cannot have negative value.\n");

  params.threshold = parse_float(texts.threshold, ok);
  if (!ok) reject("check threshold again.\n");

  // Only this field may be empty: the parse would refuse an empty text, so it is caught first and
  // stored as 0, meaning no candidate limit.
  if (texts.multiplier.empty()) {
    params.multiplier = 0;
  } else {
    params.multiplier = parse_float(texts.multiplier, ok);
    if (!ok)
      reject("check multiplier again.\n");
    else if (params.multiplier < 0)
      reject("multiplier cannot have negative value.\n");
  }

  if (is_time_constrained(params.diffusion_model)) {
    params.T = parse_int(texts.T, ok);
    if (!ok)
      reject("check T again.\n");
    else if (params.T < 0)
      reject("T cannot have negative value.\n");
    params.alpha = parse_float(texts.alpha, ok);
    if (!ok)
      reject("check alpha again.\n");
    else if (params.alpha < 0)
      reject("alpha cannot have negative value.\n");
  }

  if (has_quality_factor(params.diffusion_model)) {
    params.quality_factor = parse_float(texts.quality_factor, ok);
    if (!ok)
      reject("check Quality Factor again.\n");
    else if (params.quality_factor < 0 || params.quality_factor > 1)
      reject("quality factor can only have value ranged [0,1].\n");
  }
  return error;
}

std::optional<RunParameters> checked_run(int weighting_model, bool undirected,
                                         int diffusion_model, const ParameterTexts& texts,
                                         std::vector<std::string>& report) {
  RunParameters params;
  params.weighting_model = weighting_model;
  params.undirected = undirected;
  params.diffusion_model = diffusion_model;
  // True means at least one field was rejected, so the partly filled params is dropped and only
  // the report reaches the caller.
  if (check_parameter_texts(texts, params, report)) return std::nullopt;
  return params;
}

std::vector<std::string> echo_lines(const RunParameters& p) {
  std::vector<std::string> lines;
  lines.push_back("Network : " + p.network.shown + "\n");
  if (p.weighting_model == WeightingModel::IC) {
    // The IC line is made of two insertions; the first has no newline, so pp continues on the same
    // line.
    lines.push_back("Weighting Model : IC, ");
    lines.push_back("pp : " + float_text(p.pp) + "\n");
  } else if (p.weighting_model == WeightingModel::given) {
    lines.push_back("Weighting Model : given\n");
  } else {
    lines.push_back("Weighting Model : WC\n");
  }
  lines.push_back(p.undirected ? "Undirected graph\n" : "Directed graph\n");
  // There is no default case: a value outside these five models adds no model line.
  switch (p.diffusion_model) {
    case DiffusionModel::IC: lines.push_back("IC model\n"); break;
    case DiffusionModel::tIC: lines.push_back("t-IC model\n"); break;
    case DiffusionModel::ICN: lines.push_back("IC-N model\n"); break;
    case DiffusionModel::tICN: lines.push_back("t-IC-N model\n"); break;
    case DiffusionModel::LT: lines.push_back("LT model\n"); break;
  }
  lines.push_back("# of seeds : " + int_text(p.k) + "\n");
  lines.push_back("threshold : " + float_text(p.threshold) + "\n");
  // A multiplier field left empty was stored as 0 and so shows here as 0.
  lines.push_back("multiplier : " + float_text(p.candidate_multiplier()) + "\n");
  if (p.time_constrained()) {
    lines.push_back("T : " + int_text(p.T) + "\n");
    lines.push_back("alpha : " + float_text(p.alpha) + "\n");
  }
  if (p.signed_model()) lines.push_back("Quality Factor : " + float_text(p.quality_factor) + "\n");
  return lines;
}


std::string shown_text(const std::string& text) { return text.empty() ? "the empty text" : text; }

namespace {

// Returns value with the fault of a value outside [low, high], shown as text.
WholeNumber bounded(std::int64_t value, const std::string& text, std::int64_t low,
                    std::int64_t high) {
  WholeNumber n;
  n.value = value;
  if (value > high) {
    n.fault = text + " is too large (at most " + std::to_string(high) + ")";
    n.too_large = true;
  } else if (value < low) {
    n.fault = text + " is too small (at least " + std::to_string(low) + ")";
  }
  return n;
}

}  // namespace

WholeNumber whole_number_in(std::int64_t value, std::int64_t low, std::int64_t high) {
  return bounded(value, std::to_string(value), low, high);
}

WholeNumber parse_whole_number(const std::string& text, std::int64_t low, std::int64_t high) {
  WholeNumber n;
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || digits != text.size()) {
    n.fault = shown_text(text) + " is not a whole number";
    return n;
  }
  auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), n.value);
  // With digits alone left, the one possible failure is a number beyond int64, such as
  // 9223372036854775808. It is reported against the caller's high, like any other value above the
  // range.
  if (ec != std::errc()) {
    n.fault = text + " is too large (at most " + std::to_string(high) + ")";
    n.too_large = true;
    return n;
  }
  return bounded(n.value, text, low, high);
}

std::string confidence_fault(double confidence, const std::string& text) {
  // Written as a test for acceptance so that NaN, which fails both comparisons, gets the fault.
  if (confidence > 0.0 && confidence < 1.0) return "";
  return shown_text(text) + " is not a number between 0 and 1";
}

// The suffix becomes a shift: "64K" gives digits "64" and shift 10, so 64 << 10 = 65536. A lone
// "K" leaves no digits and is refused as not a byte count.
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
    // The fault is reworded from the full text, because parse_whole_number saw the digits without
    // their suffix.
    n.fault = n.too_large
                  ? text + " is too large for a byte count"
                  : shown_text(text) + " is not a byte count (digits, then K, M or G)";
    return n;
  }
  // Comparing with the limit shifted down tests for overflow before it can happen. For G the limit
  // is 8589934591, so 8589934592G is refused while 8589934591G still fits.
  if (n.value > (most >> shift)) {
    n.fault = text + " is too large for a byte count";
    return n;
  }
  n.value <<= shift;
  return n;
}

}  // namespace corvane
