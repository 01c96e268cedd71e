// check_parameter_texts on arbitrary field texts.
//
// Input: one byte of model choices, then the texts of the eight fields
// (network, pp, k, threshold, multiplier, T, alpha, quality factor) separated
// by line breaks; a field that the input does not reach keeps its default
// text. The options byte:
//   bit 0     IC weighting instead of WC
//   bits 1-2  diffusion model IC, t-IC, IC-N, t-IC-N
//   bit 3     the texts are UTF-16 (native order) instead of UTF-8
//
// The report and the stored values are compared with the rules of the check:
// every field that the models need is parsed with QString::toInt (base 10) or
// QString::toFloat, a non-finite float counts as not parsed, a failed parse
// stores 0, every rejected field is reported once in field order under one
// "Input Error!\n" line, and the fields the models do not need keep what they
// held. The echo of the checked values must then be producible.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <QString>
#include <QStringList>

#include "fuzz/check.h"
#include "network/models.h"
#include "runs/run_parameters.h"

namespace {

using corvane::DiffusionModel;
using corvane::WeightingModel;

QString decode(const char* data, std::size_t size, bool utf16) {
  if (!utf16) return QString::fromUtf8(data, static_cast<qsizetype>(size));
  std::u16string units(size / 2, u'\0');
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
  return QString::fromStdU16String(units);
}

// Sentinels for the fields that a check must not touch.
constexpr float kStalePp = 0.125f;
constexpr int kStaleT = 77;
constexpr float kStaleAlpha = 3.5f;
constexpr float kStaleQuality = 0.375f;

bool same(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return -1;
  const std::uint8_t options = data[0];
  const bool utf16 = options & 8;
  const char* rest = reinterpret_cast<const char*>(data + 1);
  const std::size_t rest_size = size - 1;

  const corvane::ParameterTexts initial;
  struct {
    QString network, pp, k, threshold, multiplier, T, alpha, quality_factor;
  } texts = {QString::fromStdString(initial.network),    QString::fromStdString(initial.pp),
             QString::fromStdString(initial.k),          QString::fromStdString(initial.threshold),
             QString::fromStdString(initial.multiplier), QString::fromStdString(initial.T),
             QString::fromStdString(initial.alpha),      QString::fromStdString(initial.quality_factor)};
  QString* fields[8] = {&texts.network,    &texts.pp, &texts.k,     &texts.threshold,
                        &texts.multiplier, &texts.T,  &texts.alpha, &texts.quality_factor};
  {
    std::size_t field = 0, start = 0;
    for (std::size_t i = 0; i <= rest_size && field < 8; ++i) {
      if (i == rest_size || rest[i] == '\n') {
        *fields[field++] = decode(rest + start, i - start, utf16);
        start = i + 1;
      }
    }
  }

  corvane::RunParameters params;
  params.weighting_model = (options & 1) ? WeightingModel::IC : WeightingModel::WC;
  params.diffusion_model = 1 + ((options >> 1) & 3);
  params.pp = kStalePp;
  params.T = kStaleT;
  params.alpha = kStaleAlpha;
  params.quality_factor = kStaleQuality;
  const bool uses_pp = params.weighting_model == WeightingModel::IC;
  const bool timed = corvane::is_time_constrained(params.diffusion_model);
  const bool quality = corvane::has_quality_factor(params.diffusion_model);

  // The expected report and values, step by step.
  QStringList expected;
  auto reject = [&](const char* message) {
    if (expected.isEmpty()) expected << QStringLiteral("Input Error!\n");
    expected << QString::fromLatin1(message);
  };
  auto parse_float = [](const QString& text, bool& ok) {
    float v = text.toFloat(&ok);
    if (ok && !std::isfinite(v)) ok = false;
    return ok ? v : 0.0f;
  };
  auto parse_int = [](const QString& text, bool& ok) {
    int v = text.toInt(&ok, 10);
    return ok ? v : 0;
  };
  bool ok = false;
  if (texts.network.isEmpty()) reject("check Network again.\n");
  float pp = kStalePp;
  if (uses_pp) {
    pp = parse_float(texts.pp, ok);
    if (!ok) reject("check pp again.\n");
    else if (pp < 0 || pp > 1) reject("pp can only have value ranged [0,1].\n");
  }
  const int k = parse_int(texts.k, ok);
  if (!ok) reject("check k again.\n");
  else if (k < 0) reject("k cannot have negative value.\n");
  const float threshold = parse_float(texts.threshold, ok);
  if (!ok) reject("check threshold again.\n");
  float multiplier = 0.0f;
  if (!texts.multiplier.isEmpty()) {
    multiplier = parse_float(texts.multiplier, ok);
    if (!ok) reject("check multiplier again.\n");
    else if (multiplier < 0) reject("multiplier cannot have negative value.\n");
  }
  int T = kStaleT;
  float alpha = kStaleAlpha;
  if (timed) {
    T = parse_int(texts.T, ok);
    if (!ok) reject("check T again.\n");
    else if (T < 0) reject("T cannot have negative value.\n");
    alpha = parse_float(texts.alpha, ok);
    if (!ok) reject("check alpha again.\n");
    else if (alpha < 0) reject("alpha cannot have negative value.\n");
  }
  float quality_factor = kStaleQuality;
  if (quality) {
    quality_factor = parse_float(texts.quality_factor, ok);
    if (!ok) reject("check Quality Factor again.\n");
    else if (quality_factor < 0 || quality_factor > 1)
      reject("quality factor can only have value ranged [0,1].\n");
  }

  corvane::ParameterTexts given;
  given.network = texts.network.toStdString();
  given.pp = texts.pp.toStdString();
  given.k = texts.k.toStdString();
  given.threshold = texts.threshold.toStdString();
  given.multiplier = texts.multiplier.toStdString();
  given.T = texts.T.toStdString();
  given.alpha = texts.alpha.toStdString();
  given.quality_factor = texts.quality_factor.toStdString();
  std::vector<std::string> lines;
  const bool error = corvane::check_parameter_texts(given, params, lines);
  QStringList report;
  for (const std::string& line : lines) report << QString::fromStdString(line);

  FUZZ_CHECK(error == !expected.isEmpty());
  FUZZ_CHECK(report == expected, "report:\n%s\nexpected:\n%s",
             qPrintable(report.join(QString())), qPrintable(expected.join(QString())));
  FUZZ_CHECK(params.network.path == given.network);
  FUZZ_CHECK(same(params.pp, pp), "pp %g, expected %g", params.pp, pp);
  FUZZ_CHECK(params.k == k);
  FUZZ_CHECK(same(params.threshold, threshold));
  FUZZ_CHECK(same(params.multiplier, multiplier));
  FUZZ_CHECK(params.T == T);
  FUZZ_CHECK(same(params.alpha, alpha));
  FUZZ_CHECK(same(params.quality_factor, quality_factor));

  // An accepted record holds only values that a run may take.
  if (!error) {
    FUZZ_CHECK(!uses_pp || (params.pp >= 0 && params.pp <= 1));
    FUZZ_CHECK(params.k >= 0 && std::isfinite(params.threshold) && params.multiplier >= 0);
    FUZZ_CHECK(!timed || (params.T >= 0 && params.alpha >= 0 && std::isfinite(params.alpha)));
    FUZZ_CHECK(!quality || (params.quality_factor >= 0 && params.quality_factor <= 1));
  }
  const corvane::RunParameters& settings = params;
  FUZZ_CHECK(settings.candidate_multiplier() == params.multiplier);
  FUZZ_CHECK(settings.time_constrained() == timed && settings.signed_model() == quality);
  const std::vector<std::string> echo = corvane::echo_lines(settings);
  FUZZ_CHECK(!echo.empty());
  for (const std::string& line : echo) FUZZ_CHECK(!line.empty());
  return 0;
}
