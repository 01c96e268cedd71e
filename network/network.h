// Network: the network of the IC and IC-N models.
//
// Built from the entries of a network file in one step: every entry u v (and
// v u when the network is undirected) counts once; the c entries of one
// ordered pair merge into one edge with probability 1 - (1 - w)^c, where w is
// pp under IC weighting and 1 / in-degree(v) under WC weighting, the base
// 1 - w rounded to float and raised to c by squaring in single precision.
// Under given weighting every entry brings its own chance p (an undirected
// entry the same p both ways): c entries of equal p merge as above with
// w = p, so that p = pp everywhere gives IC weighting's network bit for bit;
// entries of different p merge into 1 - prod (1 - p), the factors rounded to
// float and multiplied in file order.
// Out-neighbours are stored as flat arrays (offsets, targets, probabilities),
// ascending by id within each node.
//
// The merge runs on the workers in four steps: count every node's entries
// (out and in), sum the out-counts in node order into offsets, put every
// entry's target into its source's bucket, then sort each bucket and merge
// its runs. Only the sort fixes the order within a bucket, so the network is
// the same whatever the workers and their order.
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

// The merged entries of a network file: per source, its distinct targets in
// ascending order with the number of entries of each pair; for entries with
// probabilities also the probability of every arc, the c arcs of a pair
// together in file order, the pairs in the order of targets.
struct MergedEntries {
  std::int32_t node_count = 0;
  FlatVector<std::uint64_t> offsets;      // node_count + 1, into targets
  FlatVector<std::int32_t> targets;
  FlatVector<std::uint32_t> occurrences;  // parallel to targets
  FlatVector<std::uint32_t> in_degree;    // entries ending at each node
  FlatVector<float> arc_probabilities;    // with probabilities: one per arc, else empty
  FlatVector<std::uint64_t> arc_offsets;  // with probabilities: node_count + 1, into them
};

class Network {
 public:
  // Returns the network built from entries under weighting_model
  // (WeightingModel::IC gives every entry the chance pp, WC 1 / in-degree of
  // its target, given the entry's own probability, which entries must then
  // carry), merged through jobs.
  Network(const EdgeList& entries, int weighting_model, bool undirected, float pp,
          const RunJobs& jobs = {});

  // Returns the network of the file at network_path, or its failure; a
  // header whose network needs more than memory_limit bytes is rejected.
  // Reading and merging run through jobs; the entries are held once.
  static Loaded<Network> load(const std::string& network_path, int weighting_model,
                              bool undirected, float pp,
                              std::int64_t memory_limit = std::numeric_limits<std::int64_t>::max(),
                              const RunJobs& jobs = {});

  // Returns the network of merged entries under a header of edge_count
  // entries, weighted as the constructor above weights them; for the part of
  // a network that one process holds, merged.in_degree is the whole network's.
  Network(std::int32_t edge_count, MergedEntries&& merged, int weighting_model, float pp,
          const RunJobs& jobs = {});
  // Returns the network of merged entries under a header of edge_count
  // entries whose arc j (parallel to merged.targets) has probabilities[j],
  // for a model that weights its arcs by a rule of its own
  // (network/lt_network.h).
  Network(std::int32_t edge_count, MergedEntries&& merged, FlatVector<float>&& probabilities,
          const RunJobs& jobs = {});

  // Returns an upper estimate of the bytes that reading and holding a network
  // of the given header under weighting_model takes, the run's per-node
  // arrays included (the read buffer of at most ReadOptions::round_bytes +
  // kLongestToken bytes aside); the probabilities of given weighting count.
  static std::int64_t bytes_needed(std::int32_t nodes, std::int32_t entries, bool undirected,
                                   int weighting_model = WeightingModel::IC);
  // Returns the memory limit of a header of the given counts whose network
  // needs more than memory_limit bytes, or no failure when it fits.
  static std::optional<Failure> header_check(std::int32_t nodes, std::int32_t entries,
                                             bool undirected, std::int64_t memory_limit,
                                             int weighting_model = WeightingModel::IC);

  std::int32_t node_count() const { return node_count_; }
  // The header's m, not doubled for an undirected network.
  std::int32_t edge_count() const { return edge_count_; }
  // The number of distinct ordered pairs, the edges that the arrays hold.
  std::int64_t arc_count() const { return static_cast<std::int64_t>(targets_.size()); }

  // Returns the distinct out-neighbours of u in ascending order.
  std::span<const std::int32_t> neighbours(std::int32_t u) const {
    return {targets_.data() + offsets_[u], targets_.data() + offsets_[u + 1]};
  }
  // Returns the probabilities parallel to neighbours(u).
  std::span<const float> probabilities(std::int32_t u) const {
    return {probabilities_.data() + offsets_[u], probabilities_.data() + offsets_[u + 1]};
  }
  // Returns the indices into targets() of u's edges, by probability descending
  // (ascending id among equal probabilities), so that a scan can stop at the
  // first edge below a bound.
  std::span<const std::uint32_t> by_probability(std::int32_t u) const {
    return {by_probability_.data() + offsets_[u], by_probability_.data() + offsets_[u + 1]};
  }
  // Returns the highest probability of u's edges, 0 when u has none.
  float max_probability(std::int32_t u) const { return max_probability_[u]; }
  // Returns the number of entries that end at v, repeats and reverse entries included.
  std::int64_t in_degree(std::int32_t v) const { return in_degree_[v]; }

  // The arrays of a network, moved out of it by release.
  struct Arrays {
    FlatVector<std::uint64_t> offsets;
    FlatVector<std::int32_t> targets;
    FlatVector<float> probabilities;
    FlatVector<std::uint32_t> by_probability;
    FlatVector<float> max_probability;
    FlatVector<std::uint32_t> in_degree;
  };
  // Returns the network's arrays, leaving it without nodes.
  Arrays release() &&;

  const FlatVector<std::uint64_t>& offsets() const { return offsets_; }
  const FlatVector<std::int32_t>& targets() const { return targets_; }
  // Returns the bytes that the network's arrays hold.
  std::int64_t bytes() const {
    return held_bytes(offsets_) + held_bytes(targets_) + held_bytes(probabilities_) +
           held_bytes(by_probability_) + held_bytes(max_probability_) + held_bytes(in_degree_);
  }

 private:
  // Orders every node's edges by probability (by_probability, max_probability).
  void order_by_probability(const std::vector<std::int32_t>& ranges, const RunJobs& jobs);

  std::int32_t node_count_ = 0;
  std::int32_t edge_count_ = 0;
  FlatVector<std::uint64_t> offsets_;
  FlatVector<std::int32_t> targets_;
  FlatVector<float> probabilities_;
  FlatVector<std::uint32_t> by_probability_;  // local edge index within each node
  FlatVector<float> max_probability_;
  FlatVector<std::uint32_t> in_degree_;
};

// Returns (1 - w)^c for the rounded base b = 1 - w: exponentiation by squaring
// in single precision, every product rounded to float.
float power_by_squaring(float base, std::int64_t c);

// Returns the chance that none of c entries of one pair with the
// probabilities p[0..c) in file order succeeds: (1 - p)^c by
// power_by_squaring when all are equal, else the factors 1 - p[i], each
// rounded to float, multiplied in file order from 1.
float missed_by_all(const float* p, std::uint32_t c);

// Returns the entries merged per ordered pair, with the reverse of every entry
// when undirected, through jobs; with the probabilities of the entries when
// they carry any.
MergedEntries merge_entries(const EdgeList& entries, bool undirected, const RunJobs& jobs = {});

// Returns the entries of a file read in blocks merged as merge_entries does
// (triples and placed arcs with their probabilities; placed arcs only with
// undirected false, their reverse being arcs of their own); each block is
// released as soon as its entries are in their buckets.
MergedEntries merge_entries(EntryBlocks&& entries, bool undirected, const RunJobs& jobs = {});

// Returns the node ranges [first[i], first[i + 1]) that split the nodes of
// offsets (node_count + 1 entries) into parts of about equal work, a node
// costing one plus its edges: one part for a small network, at most 1024.
std::vector<std::int32_t> node_ranges(std::span<const std::uint64_t> offsets);

}  // namespace corvane
