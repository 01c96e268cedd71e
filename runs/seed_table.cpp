/*
 * Sends one seed's row to the sink in pieces, then scrolls and lets events run.
 */
#include "runs/seed_table.h"

#include "runs/number_text.h"

namespace corvane {

void write_seed_row(RunProgress& sink, int index, const std::string& node_id,
                    std::int64_t elapsed) {
  // Index 0 passes too, so the table opens with a header.
  if (index % 10 == 0) {
    sink.log("\nindex\tnode_id\ttime\n");
    sink.scroll_to_end();
    sink.process_events();
  }
  sink.log(int_text(index) + "\t");
  sink.log(node_id + "\t");
  sink.log(int_text(elapsed) + "\n");
  sink.scroll_to_end();
  sink.process_events();
}

}  // namespace corvane
