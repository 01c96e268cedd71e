// LTNetwork: the network of the Linear Threshold model (Kempe, Kleinberg and
// Tardos, "Maximizing the Spread of Influence through a Social Network", KDD
// 2003).
//
// Every arc u -> v carries a weight w(u, v) >= 0, and the weights of the arcs
// into a node sum to at most 1; a node becomes active once the weights of its
// active in-neighbours reach a threshold that it draws uniformly from [0, 1].
// The c entries of one ordered pair add up (they do not merge as chances, as
// under IC):
//   WC weighting: w(u, v) = c / in-degree(v), in double, rounded to float;
//   IC weighting: w(u, v) = c * pp, in double, rounded to float;
//   given weighting: w(u, v) = the sum of the p of the pair's entries in
//   file order, in double, rounded to float.
// The weights are held as the probabilities of a Network, so that whatever
// reads a Network's edges (expansion's scan by falling probability, the
// cascades, the rows that processes send each other) reads them unchanged.
//
// Entries whose weights into some node sum to more than 1 + kInWeightSlack
// are no LT network. The sum is that of the weights before rounding, from
// the whole network's in-degrees: in-degree(v) * pp under IC weighting,
// exactly 1 under WC weighting (which is always an LT network), the entries'
// p added by source, pair and file order under given weighting, in double.
// The slack lies far above the rounding of pp and of the weights (2^-24
// relative) and far below any sum that is meant to pass 1. The lowest such
// node is reported, with its sum, the same on every process of a run that
// several share under IC or WC weighting, as each of them holds every node's
// in-degree (given weighting sums what one process holds whole; the
// processes of a run sum it together, mpi/in_weight_exchange.h, and pass
// the outcome to of_checked).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "base/failure.h"
#include "base/loaded.h"
#include "network/edge_list.h"
#include "network/network.h"
#include "network/partitioned_network.h"

namespace corvane {

// The most by which a node's in-weights may pass 1 and still count as 1.
inline constexpr double kInWeightSlack = 0x1p-20;

// A node whose in-weights sum to more than 1: its number, its in-degree (the
// entries that end at it) and the sum.
struct InWeightExcess {
  std::int32_t node = 0;
  std::int64_t in_degree = 0;
  double sum = 0;
};

// Returns the lowest node whose in-weights under weighting_model (pp under IC
// weighting) sum to more than 1 + kInWeightSlack, given every node's
// in-degree, or nothing when every node's sum is within it.
std::optional<InWeightExcess> in_weight_excess(std::span<const std::uint32_t> in_degree,
                                               int weighting_model, float pp);

// Returns the lowest node whose entries' p (merged with their probabilities,
// every source of the network held) sum to more than 1 + kInWeightSlack, or
// nothing when every node's sum is within it.
std::optional<InWeightExcess> given_in_weight_excess(const MergedEntries& merged);

// Returns the failure of the network file (or the network shown as) file
// whose node excess has in-weights over 1.
Failure in_weight_failure(const std::string& file, const InWeightExcess& excess,
                          int weighting_model, float pp);

// Returns the LT weight of every merged arc, parallel to merged.targets,
// computed through jobs.
FlatVector<float> lt_weights(const MergedEntries& merged, int weighting_model, float pp,
                             const RunJobs& jobs = {});

class LTNetwork {
 public:
  // Returns the LT network of merged entries under a header of edge_count
  // entries, or the failure of file when some node's in-weights pass 1; for
  // the part of a network that one process holds, merged.in_degree is the
  // whole network's.
  static Loaded<LTNetwork> of_merged(std::int32_t edge_count, MergedEntries&& merged,
                                     int weighting_model, float pp, const std::string& file,
                                     const RunJobs& jobs = {});
  // Returns the LT network of merged entries as of_merged does, their
  // in-weights' check having found excess (nothing when every node's sum is
  // within 1), or the failure of file for it.
  static Loaded<LTNetwork> of_checked(std::int32_t edge_count, MergedEntries&& merged,
                                      const std::optional<InWeightExcess>& excess,
                                      int weighting_model, float pp, const std::string& file,
                                      const RunJobs& jobs = {});
  // Returns the LT network of entries (with the reverse of every entry when
  // undirected), or the failure of file when some node's in-weights pass 1.
  static Loaded<LTNetwork> build(const EdgeList& entries, int weighting_model, bool undirected,
                                 float pp, const std::string& file, const RunJobs& jobs = {});
  // Returns the LT network of the file at network_path, or the failure of its
  // read (as Network::load reads it) or of its in-weights.
  static Loaded<LTNetwork> load(
      const std::string& network_path, int weighting_model, bool undirected, float pp,
      std::int64_t memory_limit = std::numeric_limits<std::int64_t>::max(),
      const RunJobs& jobs = {});

  std::int32_t node_count() const { return weights_.node_count(); }
  std::int64_t arc_count() const { return weights_.arc_count(); }
  std::int64_t bytes() const { return weights_.bytes(); }
  // The arcs with their weights as probabilities.
  const Network& weights() const { return weights_; }
  // Returns the weights, leaving this network empty.
  Network release_weights() && { return std::move(weights_); }

 private:
  explicit LTNetwork(Network weights) : weights_(std::move(weights)) {}
  Network weights_;
};

// The LT network of one process of several: its part of the weights.
class PartitionedLTNetwork {
 public:
  explicit PartitionedLTNetwork(PartitionedNetwork part) : part_(std::move(part)) {}

  std::int32_t node_count() const { return part_.node_count(); }
  std::int64_t arc_count() const { return part_.arc_count(); }
  std::int64_t bytes() const { return part_.bytes(); }
  PartitionedNetwork& part() { return part_; }
  const PartitionedNetwork& part() const { return part_; }

 private:
  PartitionedNetwork part_;
};

}  // namespace corvane
