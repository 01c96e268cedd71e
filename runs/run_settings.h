// The description of one run: where its network comes from, how the edge
// probabilities are derived, which diffusion model runs, and the algorithm's
// parameters.
//
// A RunSettings is a plain value: the parameter check produces it from the
// window's or the command line's field texts (runs/run_parameters.h), the
// Python module from its arguments, and the run entry point
// (runs/run_driver.h) takes it whole. Every choice that follows from the
// diffusion model (which network type, whether the quality factor applies,
// whether seeds draw a sign) is answered here and nowhere else.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

// Returns the diffusion model of its command-line name ("ic", "tic", "icn",
// "ticn"), or nothing.
std::optional<int> diffusion_model_named(std::string_view name);

// The network of a run: a file to read, or entries already in memory.
struct NetworkSource {
  // The file to read; for entries in memory, unused.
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

struct RunSettings {
  NetworkSource network;
  int weighting_model = WeightingModel::WC;  // IC: every entry has the chance pp
  float pp = 0.01f;                          // used only under IC weighting
  bool undirected = true;
  int diffusion_model = DiffusionModel::IC;
  int k = 50;
  float threshold = 0.005f;
  // The candidate limit multiplier x k; none keeps every record a candidate.
  std::optional<float> multiplier = 5.0f;
  int T = 5;                    // t-IC and t-IC-N only
  float alpha = 1.0f;           // t-IC and t-IC-N only
  float quality_factor = 0.9f;  // IC-N and t-IC-N only

  bool time_constrained() const { return is_time_constrained(diffusion_model); }
  bool signed_model() const { return has_quality_factor(diffusion_model); }
  // Returns the quality factor the computation uses: the field for IC-N and
  // t-IC-N, 1.0 for IC and t-IC.
  float run_quality_factor() const { return signed_model() ? quality_factor : 1.0f; }
  // Returns the multiplier as the phases take it: 0 for none.
  float candidate_multiplier() const { return multiplier.value_or(0.0f); }
};

}  // namespace corvane
