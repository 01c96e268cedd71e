// tICModel: the network of the t-IC and t-IC-N models.
//
// A node that has become active tries each out-neighbour at attempts
// t = 0..T; attempt t of one entry succeeds with w * d[t], where w is pp
// (IC weighting), 1 / in-degree of the target rounded to float (WC
// weighting) or the entry's own probability p (given weighting), and
// d[t] = exp(alpha * -t) is the fading table (the product in float, exp in
// double, stored as float). Per distinct pair with c entries:
//   activation[t] = 1 - (1 - w * d[t])^c   (one factor per entry, in float)
//   delay[t]      = activation[t] * prod_{s<t} (1 - activation[s])
// Under given weighting the factors are the entries' own 1 - p * d[t],
// multiplied in file order, so that p = pp everywhere gives IC weighting's
// model bit for bit.
// Both profiles of every edge live in flat float arrays with stride T + 1.
// The entries are merged as for a Network (merge_entries), and the profiles
// are computed per edge on the workers.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "network/edge_list.h"
#include "network/flat_vector.h"
#include "network/models.h"

namespace corvane {

struct MergedEntries;

// A distribution over delays; entry t belongs to the t-th step. An identity
// profile is the neutral element of shift_convolve and carries no values.
struct DelayProfile {
  explicit DelayProfile(int n) : length(n), values(static_cast<std::size_t>(n), 1.0f) {}
  int length;
  std::vector<float> values;
  bool identity = false;
};

class tICModel {
 public:
  // Returns the model built from entries under weighting_model
  // (WeightingModel::IC gives every entry the chance pp, WC 1 / in-degree of
  // its target, given the entry's own probability, which entries must then
  // carry), with every pair also reversed when
  // undirected, the time limit T, the fading rate alpha and the quality factor
  // that expansion multiplies path probabilities by; merged through jobs.
  tICModel(const EdgeList& entries, int weighting_model, bool undirected, float pp, int T,
           float alpha, float quality_factor, const RunJobs& jobs = {});
  // The order of the earlier interface (directed first, then T, alpha and a
  // weighting of 0 or 1) would convert silently; it is refused instead.
  tICModel(const EdgeList&, bool, int, float, int, float, float) = delete;
  virtual ~tICModel() = default;
  tICModel(const tICModel&) = delete;
  tICModel& operator=(const tICModel&) = delete;
  tICModel(tICModel&&) = default;
  tICModel& operator=(tICModel&&) = default;

  // Returns the model of the file at network_path built as the constructor
  // builds it, or its failure; a header whose model needs more than
  // memory_limit bytes is rejected, naming the time limit T when the model
  // would fit with T = 0. Reading and merging run through jobs.
  static Loaded<tICModel> load(const std::string& network_path, int weighting_model,
                               bool undirected, float pp, int T, float alpha,
                               float quality_factor,
                               std::int64_t memory_limit = std::numeric_limits<std::int64_t>::max(),
                               const RunJobs& jobs = {});

  static Loaded<tICModel> load(const std::string&, bool, int, float, int, float, float,
                               std::int64_t = 0) = delete;

  // Returns the model of merged entries under a header of edge_count entries,
  // built as the constructor above builds it; for the part of a network that
  // one process holds, merged.in_degree is the whole network's.
  tICModel(std::int32_t edge_count, MergedEntries&& merged, int weighting_model, float pp, int T,
           float alpha, float quality_factor, const RunJobs& jobs = {});

  // Returns an upper estimate of the bytes that reading and holding a model
  // of the given header and time limit takes, with each worker's profile of
  // expansion (the read buffer aside, as for Network::bytes_needed).
  static std::int64_t bytes_needed(std::int32_t nodes, std::int32_t entries, bool undirected,
                                   int T, int weighting_model = WeightingModel::IC);
  // Returns the memory limit of a header of the given counts whose model
  // needs more than memory_limit bytes, naming the time limit T when the model
  // would fit with T = 0, or no failure when it fits.
  static std::optional<Failure> header_check(std::int32_t nodes, std::int32_t entries,
                                             bool undirected, int T, std::int64_t memory_limit,
                                             int weighting_model = WeightingModel::IC);

  std::int32_t node_count() const { return node_count_; }
  // The header's m, not doubled for an undirected network.
  std::int32_t edge_count() const { return edge_count_; }
  int T() const { return T_; }
  float quality_factor() const { return quality_factor_; }
  float alpha() const { return alpha_; }

  std::span<const std::int32_t> neighbours(std::int32_t u) const {
    return {targets_.data() + offsets_[u], targets_.data() + offsets_[u + 1]};
  }
  std::uint64_t first_edge(std::int32_t u) const { return offsets_[u]; }
  std::int32_t target(std::uint64_t edge) const { return targets_[edge]; }
  // Returns the T + 1 entries of the given edge's profiles.
  const float* activation(std::uint64_t edge) const { return activation_.data() + edge * stride(); }
  const float* delay(std::uint64_t edge) const { return delay_.data() + edge * stride(); }
  std::size_t stride() const { return static_cast<std::size_t>(T_) + 1; }
  const FlatVector<std::uint64_t>& offsets() const { return offsets_; }
  // The arrays of a model, moved out of it by release.
  struct Arrays {
    FlatVector<std::uint64_t> offsets;
    FlatVector<std::int32_t> targets;
    FlatVector<float> activation;
    FlatVector<float> delay;
  };
  // Returns the model's arrays, leaving it without nodes.
  Arrays release() &&;
  // Returns the bytes that the model's arrays hold.
  std::int64_t bytes() const {
    return held_bytes(offsets_) + held_bytes(targets_) + held_bytes(activation_) +
           held_bytes(delay_);
  }
  // The number of distinct ordered pairs, the edges that the arrays hold.
  std::int64_t arc_count() const { return static_cast<std::int64_t>(targets_.size()); }

 private:
  std::int32_t node_count_ = 0;
  std::int32_t edge_count_ = 0;
  int T_ = 0;
  float quality_factor_ = 1.0f;
  float alpha_ = 0.0f;
  FlatVector<std::uint64_t> offsets_;
  FlatVector<std::int32_t> targets_;
  FlatVector<float> activation_;
  FlatVector<float> delay_;
};

// Returns the fading table d[0..T]: d[0] = 1, d[t] = exp(alpha * -t) with the
// product rounded to float before the exponential.
std::vector<float> fading_table(int T, float alpha);

}  // namespace corvane
