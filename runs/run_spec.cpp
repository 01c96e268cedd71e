/*
 * Builds a run's network source, either from a file path or from shared entries that are already
 * in memory.
 */
#include "runs/run_spec.h"

#include <utility>

namespace corvane {

NetworkSource NetworkSource::file(std::string path) {
  NetworkSource source;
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
