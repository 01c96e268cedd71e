// The seed table of the Results text: a header line before rows 0, 10, 20,
// ..., and one row per chosen seed with its index, its node id and the whole
// seconds elapsed, tab-separated. The window, the command line and the tests
// write it through write_seed_row, so the text exists in one place.
#pragma once

#include <cstdint>
#include <string>

#include "runs/progress.h"

namespace corvane {

// Writes the row of seed index through sink: first, when index starts a block
// of ten, the header "\nindex\tnode_id\ttime\n", the scroll to the end and
// event processing; then the row as three insertions (index and "\t",
// node_id and "\t", elapsed and "\n"), the scroll and event processing.
// node_id is the node's text as the front end shows it.
void write_seed_row(RunProgress& sink, int index, const std::string& node_id,
                    std::int64_t elapsed);

}  // namespace corvane
