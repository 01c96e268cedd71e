#include "network/partitioned_network.h"

namespace corvane {

void RowCache::close_row(std::int32_t u) {
  slot_[u] = static_cast<std::int32_t>(nodes_.size());
  nodes_.push_back(u);
  begin_.push_back(targets_.size());
}

std::int64_t RowCache::bytes(std::int64_t per_edge) const {
  return static_cast<std::int64_t>(targets_.size()) * (4 + per_edge) +
         static_cast<std::int64_t>(nodes_.size()) * 12;
}

void RowCache::clear() {
  for (std::int32_t u : nodes_) slot_[u] = -1;
  nodes_.clear();
  begin_.assign(1, 0);
  targets_.clear();
}

PartitionedNetwork::PartitionedNetwork(Network own, std::int32_t first, std::int32_t after,
                                       std::vector<float> max_probability, std::int64_t arcs)
    : own_(std::move(own)),
      first_(first),
      after_(after),
      max_probability_(std::move(max_probability)),
      arcs_(arcs),
      cache_(own_.node_count()) {}

void PartitionedNetwork::add_row(std::int32_t u, std::span<const std::int32_t> targets,
                                 std::span<const float> probabilities,
                                 std::span<const std::uint32_t> order) {
  cache_.targets().insert(cache_.targets().end(), targets.begin(), targets.end());
  probabilities_.insert(probabilities_.end(), probabilities.begin(), probabilities.end());
  by_probability_.insert(by_probability_.end(), order.begin(), order.end());
  cache_.close_row(u);
}

void PartitionedNetwork::clear_cache() {
  cache_.clear();
  probabilities_.clear();
  by_probability_.clear();
}

PartitionedtICModel::PartitionedtICModel(tICModel own, std::int32_t first, std::int32_t after,
                                         std::int64_t arcs)
    : own_(std::move(own)), first_(first), after_(after), arcs_(arcs), cache_(own_.node_count()) {}

void PartitionedtICModel::add_row(std::int32_t u, std::span<const std::int32_t> targets,
                                  std::span<const float> profiles) {
  cache_.targets().insert(cache_.targets().end(), targets.begin(), targets.end());
  profiles_.insert(profiles_.end(), profiles.begin(), profiles.end());
  cache_.close_row(u);
}

void PartitionedtICModel::clear_cache() {
  cache_.clear();
  profiles_.clear();
}

}  // namespace corvane
