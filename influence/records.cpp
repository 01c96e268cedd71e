/*
 * Builds the node-indexed records, each starting with value zero and no paths.
 */
#include "influence/records.h"

namespace corvane {

Records make_records(std::int32_t n) {
  Records records;
  records.reserve(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) records.emplace_back(i);
  return records;
}

}  // namespace corvane
