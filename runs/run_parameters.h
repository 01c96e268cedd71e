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
#include <optional>
#include <string>
#include <vector>

#include "network/models.h"
#include "runs/run_settings.h"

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

// Returns the run that checked params describe, its network read from the
// file params name (their path as 8-bit text): the multiplier 0 (an empty
// field) means none.
RunSettings to_run_settings(const RunParameters& params);

// Returns the run that texts describe when the check accepts them (params
// as check_parameter_texts leaves them), or nothing, with the report in
// report.
std::optional<RunSettings> checked_run_settings(const ParameterTexts& texts, RunParameters& params,
                                                QStringList& report);

// Returns the insertions of the parameter echo of settings, in order, as UTF-8
// text; the network line shows settings.network.shown.
std::vector<std::string> echo_lines(const RunSettings& settings);

}  // namespace corvane
