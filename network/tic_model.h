// tICModel: the network of the t-IC and t-IC-N models.
//
// A node that has become active tries each out-neighbour at attempts
// t = 0..T; attempt t of one entry succeeds with w * d[t], where w is pp
// (uniform weighting) or 1 / in-degree of the target rounded to float (in-degree
// weighting) and d[t] = exp(alpha * -t) is the fading table (the product in
// float, exp in double, stored as float). Per distinct pair with c entries:
//   activation[t] = 1 - (1 - w * d[t])^c   (one factor per entry, in float)
//   delay[t]      = activation[t] * prod_{s<t} (1 - activation[s])
// Both profiles of every edge live in flat float arrays with stride T + 1.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "network/edge_list.h"

namespace corvane {

// A distribution over delays; entry t belongs to the t-th step. An identity
// profile is the neutral element of shift_convolve and carries no values.
struct DelayProfile {
  explicit DelayProfile(int n) : length(n), values(static_cast<std::size_t>(n), 1.0f) {}
  int length;
  std::vector<float> values;
  bool identity = false;
};

// One distinct out-neighbour of a node with its two profiles of T + 1 entries.
struct tICEdge {
  std::int32_t target;
  std::span<const float> activation;
  std::span<const float> delay;
};

class tICModel;

// View of one node of a tICModel.
struct tICNode {
  std::int64_t in_degree;
  std::int64_t out_degree;
  float alpha;
  const tICModel* model;
  std::int32_t id;
  std::size_t edge_count() const;
  tICEdge edge(std::size_t j) const;
};

class tICModel {
 public:
  // weighting 0 is uniform (pp per entry), 1 is in-degree weighting.
  tICModel(const EdgeList& entries, bool directed, int T, float alpha, int weighting, float pp,
           float quality_factor);
  virtual ~tICModel() = default;
  tICModel(const tICModel&) = delete;
  tICModel& operator=(const tICModel&) = delete;
  tICModel(tICModel&&) = default;

  // Returns the model of the file at network_path, or its error line; a
  // header whose model needs more than memory_limit bytes is rejected.
  static Loaded<tICModel> load(const std::string& network_path, bool directed, int T, float alpha,
                               int weighting, float pp, float quality_factor,
                               std::int64_t memory_limit = std::numeric_limits<std::int64_t>::max());

  // Returns an upper estimate of the bytes that reading and holding a model
  // of the given header and time limit takes.
  static std::int64_t bytes_needed(std::int32_t nodes, std::int32_t entries, bool directed, int T);

  std::int32_t node_count() const { return node_count_; }
  // m for a directed network, 2 m for an undirected one.
  std::int64_t edge_count() const { return edge_count_; }
  int T() const { return T_; }
  float quality_factor() const { return quality_factor_; }
  float alpha() const { return alpha_; }

  tICNode node(std::int32_t u) const {
    return {in_degree_[u], out_degree_[u], alpha_, this, u};
  }
  std::span<const std::int32_t> neighbours(std::int32_t u) const {
    return {targets_.data() + offsets_[u], targets_.data() + offsets_[u + 1]};
  }
  std::uint64_t first_edge(std::int32_t u) const { return offsets_[u]; }
  std::int32_t target(std::uint64_t edge) const { return targets_[edge]; }
  // Returns the T + 1 entries of the given edge's profiles.
  const float* activation(std::uint64_t edge) const { return activation_.data() + edge * stride(); }
  const float* delay(std::uint64_t edge) const { return delay_.data() + edge * stride(); }
  std::size_t stride() const { return static_cast<std::size_t>(T_) + 1; }
  const std::vector<std::uint64_t>& offsets() const { return offsets_; }
  std::int64_t arc_count() const { return static_cast<std::int64_t>(targets_.size()); }

 private:
  std::int32_t node_count_ = 0;
  std::int64_t edge_count_ = 0;
  int T_ = 0;
  float quality_factor_ = 1.0f;
  float alpha_ = 0.0f;
  std::vector<std::uint64_t> offsets_;
  std::vector<std::int32_t> targets_;
  std::vector<float> activation_;
  std::vector<float> delay_;
  std::vector<std::int64_t> in_degree_;
  std::vector<std::int64_t> out_degree_;
};

// Returns the fading table d[0..T]: d[0] = 1, d[t] = exp(alpha * -t) with the
// product rounded to float before the exponential.
std::vector<float> fading_table(int T, float alpha);

}  // namespace corvane
