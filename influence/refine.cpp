#include "influence/refine.h"

namespace corvane {

// Placeholder: the greedy set, unrefined.
Refinement refine_coverage(const CoverageSamples&, std::span<const std::int32_t>,
                           std::span<const std::int32_t> greedy, std::int64_t,
                           const RefineOptions&) {
  Refinement r;
  r.seeds.assign(greedy.begin(), greedy.end());
  r.from_greedy = true;
  return r;
}

std::int64_t refine_bytes(std::int64_t, std::int64_t, unsigned) { return 0; }

}  // namespace corvane
