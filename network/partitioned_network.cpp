#include "network/partitioned_network.h"

#include <bit>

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

void PartitionedNetwork::pack_row(std::int32_t u, std::vector<std::int32_t>& out) const {
  auto targets = own_.neighbours(u);
  out.push_back(static_cast<std::int32_t>(targets.size()));
  out.insert(out.end(), targets.begin(), targets.end());
  for (float p : own_.probabilities(u)) out.push_back(std::bit_cast<std::int32_t>(p));
  for (std::uint32_t j : own_.by_probability(u)) out.push_back(static_cast<std::int32_t>(j));
}

std::size_t PartitionedNetwork::add_packed_row(std::int32_t u, std::span<const std::int32_t> words,
                                               std::size_t at) {
  const auto d = static_cast<std::size_t>(words[at++]);
  const std::int32_t* row = words.data() + at;
  cache_.targets().insert(cache_.targets().end(), row, row + d);
  for (std::size_t j = 0; j < d; ++j) {
    probabilities_.push_back(std::bit_cast<float>(row[d + j]));
    by_probability_.push_back(static_cast<std::uint32_t>(row[2 * d + j]));
  }
  cache_.close_row(u);
  return at + 3 * d;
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

void PartitionedtICModel::pack_row(std::int32_t u, std::vector<std::int32_t>& out) const {
  auto targets = own_.neighbours(u);
  out.push_back(static_cast<std::int32_t>(targets.size()));
  out.insert(out.end(), targets.begin(), targets.end());
  if (targets.empty()) return;
  const std::uint64_t first = own_.first_edge(u);
  const float* d = profile_ == Profile::delay ? own_.delay(first) : own_.activation(first);
  for (std::size_t i = 0; i < targets.size() * stride(); ++i)
    out.push_back(std::bit_cast<std::int32_t>(d[i]));
}

std::size_t PartitionedtICModel::add_packed_row(std::int32_t u,
                                                std::span<const std::int32_t> words,
                                                std::size_t at) {
  const auto d = static_cast<std::size_t>(words[at++]);
  const std::int32_t* row = words.data() + at;
  const std::size_t floats = d * stride();
  cache_.targets().insert(cache_.targets().end(), row, row + d);
  for (std::size_t i = 0; i < floats; ++i) profiles_.push_back(std::bit_cast<float>(row[d + i]));
  cache_.close_row(u);
  return at + d + floats;
}

void PartitionedtICModel::clear_cache() {
  cache_.clear();
  profiles_.clear();
}

}  // namespace corvane
