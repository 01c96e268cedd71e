/*
 * Writes an influence network as text, nodes before edges, through an OutputFile whose commit
 * decides whether the result appears at path.
 */
#include "runs/result_file.h"

#include "base/output_file.h"

namespace corvane {

bool write_result_file(const InfluenceNetwork& W, const std::string& path,
                       const std::vector<std::uint64_t>* original_ids) {
  OutputFile out;
  if (!out.open(path)) return false;
  if (original_ids) {
    // The lookup has no range check, so original_ids must cover every node in node_influence and
    // next_node. The return type matches %llu on platforms where uint64_t is unsigned long.
    auto id = [&](std::int32_t node) -> unsigned long long { return (*original_ids)[node]; };
    for (const auto& [node, influence] : W.node_influence)
      out.printf("node %llu %.9g\n", id(node), static_cast<double>(influence));
    for (const auto& [a, b] : W.next_node) out.printf("edge %llu %llu\n", id(a), id(b));
  } else {
    for (const auto& [node, influence] : W.node_influence)
      out.printf("node %d %.9g\n", node, static_cast<double>(influence));
    for (const auto& [a, b] : W.next_node) out.printf("edge %d %d\n", a, b);
  }
  return out.commit();
}

}  // namespace corvane
