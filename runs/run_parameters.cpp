/*
 * Turns the texts of the input fields into a checked RunSettings and renders such settings as the
 * lines of the parameter echo. The weighting and diffusion models must be set in params first,
 * since they decide which texts are read at all. Parsing writes into params as it goes, even for
 * rejected fields, so params should be converted only after the check has returned false;
 * checked_run_settings keeps that order.
 */
#include "runs/run_parameters.h"

#include <cmath>

#include "runs/number_text.h"

namespace corvane {

namespace {

float parse_float(const QString& text, bool& ok) {
  float value = text.toFloat(&ok);
  // toFloat accepts "nan" and "inf" as numbers. A NaN would pass the range checks, since both NaN
  // < 0 and NaN > 1 are false, so it is refused here.
  if (ok && !std::isfinite(value)) ok = false;
  return ok ? value : 0.0f;
}

int parse_int(const QString& text, bool& ok) {
  // Text such as "5.0", an empty field or a number beyond the range of int fails the parse.
  int value = text.toInt(&ok, 10);
  return ok ? value : 0;
}

}  // namespace

// Goes on after a bad field instead of stopping, so one report covers them all. A field that the
// chosen models do not use keeps its earlier value in params and cannot cause a rejection.
bool check_parameter_texts(const ParameterTexts& texts, RunParameters& params,
                           QStringList& report) {
  bool error = false;
  // The heading goes in with the first rejection only: a bad k and a bad T give three insertions,
  // the heading and two messages.
  auto reject = [&](const char* message) {
    if (!error) report << QStringLiteral("Input Error!\n");
    error = true;
    report << QString::fromLatin1(message);
  };
  bool ok = false;

  params.network_path = texts.network;
  if (params.network_path.length() == 0) reject("check Network again.\n");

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

  // An empty text would fail parse_float, but here it is a legal way to ask for no limit, so it is
  // handled first.
  if (texts.multiplier.length() == 0) {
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

RunSettings to_run_settings(const RunParameters& params) {
  RunSettings settings;
  settings.network = NetworkSource::file(params.network_path.toStdString());
  settings.weighting_model = params.weighting_model;
  settings.pp = params.pp;
  settings.undirected = params.undirected;
  settings.diffusion_model = params.diffusion_model;
  settings.k = params.k;
  settings.threshold = params.threshold;
  // An empty field is stored as 0, which means none; a typed -0 keeps its
  // sign for the echo and limits nothing either.
  if (params.multiplier != 0.0f || std::signbit(params.multiplier))
    settings.multiplier = params.multiplier;
  else
    settings.multiplier = std::nullopt;
  settings.T = params.T;
  settings.alpha = params.alpha;
  settings.quality_factor = params.quality_factor;
  return settings;
}

std::optional<RunSettings> checked_run_settings(const ParameterTexts& texts, RunParameters& params,
                                                QStringList& report) {
  if (check_parameter_texts(texts, params, report)) return std::nullopt;
  return to_run_settings(params);
}

std::vector<std::string> echo_lines(const RunSettings& p) {
  std::vector<std::string> lines;
  lines.push_back("Network : " + p.network.shown + "\n");
  if (p.weighting_model == WeightingModel::IC) {
    // No line break here: this insertion and the next form one line of the echo.
    lines.push_back("Weighting Model : IC, ");
    lines.push_back("pp : " + float_text(p.pp) + "\n");
  } else {
    lines.push_back("Weighting Model : WC\n");
  }
  lines.push_back(p.undirected ? "Undirected graph\n" : "Directed graph\n");
  switch (p.diffusion_model) {
    case DiffusionModel::IC: lines.push_back("IC model\n"); break;
    case DiffusionModel::tIC: lines.push_back("t-IC model\n"); break;
    case DiffusionModel::ICN: lines.push_back("IC-N model\n"); break;
    case DiffusionModel::tICN: lines.push_back("t-IC-N model\n"); break;
  }
  lines.push_back("# of seeds : " + int_text(p.k) + "\n");
  lines.push_back("threshold : " + float_text(p.threshold) + "\n");
  // Shows 0 when the settings hold no multiplier.
  lines.push_back("multiplier : " + float_text(p.candidate_multiplier()) + "\n");
  if (p.time_constrained()) {
    lines.push_back("T : " + int_text(p.T) + "\n");
    lines.push_back("alpha : " + float_text(p.alpha) + "\n");
  }
  if (p.signed_model()) lines.push_back("Quality Factor : " + float_text(p.quality_factor) + "\n");
  return lines;
}

}  // namespace corvane
