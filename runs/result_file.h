// The result file of a run: the influence network as text, one line
// "node ID INFLUENCE" per influenced node (ascending, the influence with
// "%.9g", enough digits to read the same float back), then one line
// "edge A B" per edge (ascending). With original ids every node is shown as
// the original id of its network node instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "influence/influence_network.h"

namespace corvane {

// Returns true when the result file of W was written to path, whole or not at
// all (base/output_file.h); with original_ids, node i is written as
// (*original_ids)[i]. On false an earlier file at path is as it was.
bool write_result_file(const InfluenceNetwork& W, const std::string& path,
                       const std::vector<std::uint64_t>* original_ids = nullptr);

}  // namespace corvane
