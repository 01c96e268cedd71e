/*
 * Maps command-line names to diffusion models and builds the two kinds of network source, from a
 * file or from memory.
 */
#include "runs/run_settings.h"

#include <utility>

namespace corvane {

// The match is exact and case-sensitive, so "IC" gives nothing.
std::optional<int> diffusion_model_named(std::string_view name) {
  if (name == "ic") return DiffusionModel::IC;
  if (name == "tic") return DiffusionModel::tIC;
  if (name == "icn") return DiffusionModel::ICN;
  if (name == "ticn") return DiffusionModel::tICN;
  return std::nullopt;
}

NetworkSource NetworkSource::file(std::string path) {
  NetworkSource source;
  // Copied before path is moved from below.
  source.shown = path;
  source.path = std::move(path);
  return source;
}

NetworkSource NetworkSource::memory(std::shared_ptr<const EdgeList> entries, std::string shown) {
  NetworkSource source;
  source.entries = std::move(entries);
  source.shown = std::move(shown);
  return source;
}

}  // namespace corvane
