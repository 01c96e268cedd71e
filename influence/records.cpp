/*
 * Builds the node-sorted record array and merges further nodes into it, keeping the position from
 * which own nodes are indexed directly.
 */
#include "influence/records.h"

namespace corvane {

Records::Records(std::int32_t n, std::int32_t first, std::int32_t after)
    : n_(n), first_(first), after_(after) {
  held_.reserve(static_cast<std::size_t>(after - first));
  for (std::int32_t v = first; v < after; ++v) held_.emplace_back(v);
}

bool Records::holds(std::int32_t v) const {
  const std::size_t i = at(v);
  // For a node without a record, at() gives its insertion point, which may be the end.
  return i < held_.size() && held_[i].node == v;
}

void Records::hold(std::span<const std::int32_t> nodes) {
  std::vector<NodeRecord> merged;
  merged.reserve(held_.size() + nodes.size());
  auto next = held_.begin();
  for (std::int32_t v : nodes) {
    for (; next != held_.end() && next->node < v; ++next) merged.push_back(std::move(*next));
    if (next == held_.end() || next->node != v) merged.emplace_back(v);
  }
  for (; next != held_.end(); ++next) merged.push_back(std::move(*next));
  held_ = std::move(merged);
  // Added nodes below first_ shift the own block: owning [10, 20), hold({3, 12}) adds only 3, so
  // own_at_ becomes 1.
  own_at_ = static_cast<std::size_t>(
      std::lower_bound(held_.begin(), held_.end(), first_,
                       [](const NodeRecord& r, std::int32_t u) { return r.node < u; }) -
      held_.begin());
}

Records make_records(std::int32_t n) { return Records(n, 0, n); }

}  // namespace corvane
