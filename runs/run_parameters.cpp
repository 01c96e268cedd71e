#include "runs/run_parameters.h"

#include <cmath>

#include "runs/number_text.h"

namespace corvane {

namespace {

float parse_float(const QString& text, bool& ok) {
  float value = text.toFloat(&ok);
  if (ok && !std::isfinite(value)) ok = false;
  return ok ? value : 0.0f;
}

int parse_int(const QString& text, bool& ok) {
  int value = text.toInt(&ok, 10);
  return ok ? value : 0;
}

QString number(float value) { return QString::fromStdString(float_text(value)); }
QString number(std::int64_t value) { return QString::fromStdString(int_text(value)); }

}  // namespace

bool check_parameter_texts(const ParameterTexts& texts, RunParameters& params,
                           QStringList& report) {
  bool error = false;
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

QStringList echo_lines(const RunParameters& p) {
  QStringList lines;
  lines << QStringLiteral("Network : ") + p.network_path + QStringLiteral("\n");
  if (p.weighting_model == WeightingModel::IC) {
    lines << QStringLiteral("Weighting Model : IC, ");
    lines << QStringLiteral("pp : ") + number(p.pp) + QStringLiteral("\n");
  } else {
    lines << QStringLiteral("Weighting Model : WC\n");
  }
  lines << (p.undirected ? QStringLiteral("Undirected graph\n") : QStringLiteral("Directed graph\n"));
  switch (p.diffusion_model) {
    case DiffusionModel::IC: lines << QStringLiteral("IC model\n"); break;
    case DiffusionModel::tIC: lines << QStringLiteral("t-IC model\n"); break;
    case DiffusionModel::ICN: lines << QStringLiteral("IC-N model\n"); break;
    case DiffusionModel::tICN: lines << QStringLiteral("t-IC-N model\n"); break;
  }
  lines << QStringLiteral("# of seeds : ") + number(std::int64_t{p.k}) + QStringLiteral("\n");
  lines << QStringLiteral("threshold : ") + number(p.threshold) + QStringLiteral("\n");
  lines << QStringLiteral("multiplier : ") + number(p.multiplier) + QStringLiteral("\n");
  if (is_time_constrained(p.diffusion_model)) {
    lines << QStringLiteral("T : ") + number(std::int64_t{p.T}) + QStringLiteral("\n");
    lines << QStringLiteral("alpha : ") + number(p.alpha) + QStringLiteral("\n");
  }
  if (has_quality_factor(p.diffusion_model))
    lines << QStringLiteral("Quality Factor : ") + number(p.quality_factor) + QStringLiteral("\n");
  return lines;
}

}  // namespace corvane
