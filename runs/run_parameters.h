// The values of one run and their check.
//
// The check reads the texts of the fields that the chosen models need, with
// QString::toInt (base 10) and QString::toFloat, stores every parsed value
// (0 when a parse fails) and reports every rejected field once, in field
// order, under a single "Input Error!\n" line. A value that is not finite
// counts as not parsed.
#pragma once

#include <QString>
#include <QStringList>

#include "network/models.h"

namespace corvane {

struct RunParameters {
  QString network_path;
  int weighting_model = WeightingModel::WC;
  float pp = 0.01f;
  bool undirected = true;
  int diffusion_model = DiffusionModel::IC;
  int k = 50;
  float threshold = 0.005f;
  float multiplier = 5.0f;
  int T = 5;
  float alpha = 1.0f;
  float quality_factor = 0.9f;
};

// The texts of the line edits, as the user typed them.
struct ParameterTexts {
  QString network;
  QString pp = "0.01";
  QString k = "50";
  QString threshold = "0.005";
  QString multiplier = "5";
  QString T = "5";
  QString alpha = "1";
  QString quality_factor = "0.9";
};

// Reads texts into params for the models params names; returns true when at
// least one field was rejected, with the report's insertions in report.
bool check_parameter_texts(const ParameterTexts& texts, RunParameters& params,
                           QStringList& report);

// Returns the insertions of the parameter echo, in order.
QStringList echo_lines(const RunParameters& params);

// Returns true for the models that run on a tICModel.
inline bool is_time_constrained(int diffusion_model) {
  return diffusion_model == DiffusionModel::tIC || diffusion_model == DiffusionModel::tICN;
}
// Returns true for the models that take a quality factor.
inline bool has_quality_factor(int diffusion_model) {
  return diffusion_model == DiffusionModel::ICN || diffusion_model == DiffusionModel::tICN;
}

}  // namespace corvane
