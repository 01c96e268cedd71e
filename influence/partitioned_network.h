// The network of one process of several: the rows (out-edges) of its own
// range of nodes, and a cache of the rows of other nodes fetched from their
// owners.
//
// PartitionedNetwork reads like a Network and PartitionedtICModel like a
// tICModel, so that expansion (influence/expansion.h) and the cascades of
// the spread estimate (influence/evaluate.h) run on them unchanged.
// A row that is neither owned nor cached reads as empty and is noted as a
// miss in the list that the reading thread attached (RowMisses); a node whose
// expansion noted a miss is expanded again once its owner's rows are in the
// cache. max_probability is known for every node, so an IC path that cannot
// pass the threshold needs no row. A t-IC cache holds one kind of profile at
// a time (delays for expansion, activations for the spread estimate). The
// cache changes only between the passes of the workers, on the calling thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "network/network.h"
#include "network/tic_model.h"

namespace corvane {

// The misses of the calling thread's reads of partitioned networks.
class RowMisses {
 public:
  // Returns nothing; the calling thread's misses go to log from now on
  // (nullptr: nowhere).
  static void attach(std::vector<std::int32_t>* log);
  // Returns nothing; notes that the row of node was missing.
  static void note(std::int32_t node);
};

// The rows of other nodes that a process has fetched: per cached node its
// edges' targets and, parallel to them, floats of its kind (IC: the
// probability and the rank by probability; t-IC: the delay profile).
class RowCache {
 public:
  explicit RowCache(std::int32_t node_count) : slot_(static_cast<std::size_t>(node_count), -1) {}
  bool holds(std::int32_t u) const { return slot_[u] >= 0; }
  // Returns the range [begin, end) of u's edges in the cache; u must be held.
  std::uint64_t begin(std::int32_t u) const { return begin_[slot_[u]]; }
  std::uint64_t end(std::int32_t u) const { return begin_[slot_[u] + 1]; }
  // Returns the edge index at which the next row added begins.
  std::uint64_t edges() const { return targets_.size(); }
  // Returns nothing; enters node u, whose edges were appended since the last
  // call (targets and the caller's parallel arrays).
  void close_row(std::int32_t u);
  // Returns the bytes the cache holds, its parallel arrays included.
  std::int64_t bytes(std::int64_t per_edge) const;
  // Returns nothing; forgets every row.
  void clear();

  std::vector<std::int32_t>& targets() { return targets_; }
  const std::int32_t* target_data() const { return targets_.data(); }

 private:
  std::vector<std::int32_t> slot_;   // node -> row, -1 when not held
  std::vector<std::int32_t> nodes_;  // row -> node
  std::vector<std::uint64_t> begin_{0};
  std::vector<std::int32_t> targets_;
};

class PartitionedNetwork {
 public:
  // Returns the network whose own rows are those of own's nodes in
  // [first, after); max_probability holds every node's highest probability.
  PartitionedNetwork(Network own, std::int32_t first, std::int32_t after,
                     std::vector<float> max_probability);

  std::int32_t node_count() const { return own_.node_count(); }
  std::int32_t first() const { return first_; }
  std::int32_t after() const { return after_; }
  bool owns(std::int32_t u) const { return first_ <= u && u < after_; }
  const Network& own() const { return own_; }

  std::span<const std::int32_t> neighbours(std::int32_t u) const {
    if (owns(u)) return own_.neighbours(u);
    if (!cache_.holds(u)) return missing(u);
    return {cache_.target_data() + cache_.begin(u), cache_.target_data() + cache_.end(u)};
  }
  std::span<const float> probabilities(std::int32_t u) const {
    if (owns(u)) return own_.probabilities(u);
    if (!cache_.holds(u)) return {};
    return {probabilities_.data() + cache_.begin(u), probabilities_.data() + cache_.end(u)};
  }
  std::span<const std::uint32_t> by_probability(std::int32_t u) const {
    if (owns(u)) return own_.by_probability(u);
    if (!cache_.holds(u)) {
      RowMisses::note(u);
      return {};
    }
    return {by_probability_.data() + cache_.begin(u), by_probability_.data() + cache_.end(u)};
  }
  float max_probability(std::int32_t u) const { return max_probability_[u]; }

  // The cache, changed on the calling thread between the workers' passes.
  bool cached(std::int32_t u) const { return cache_.holds(u); }
  // Returns nothing; caches u's row (targets ascending, their probabilities
  // and the ranks by probability).
  void add_row(std::int32_t u, std::span<const std::int32_t> targets,
               std::span<const float> probabilities, std::span<const std::uint32_t> order);
  std::int64_t cache_bytes() const { return cache_.bytes(8); }
  void clear_cache();

 private:
  static std::span<const std::int32_t> missing(std::int32_t u) {
    RowMisses::note(u);
    return {};
  }

  Network own_;
  std::int32_t first_, after_;
  std::vector<float> max_probability_;
  RowCache cache_;
  std::vector<float> probabilities_;
  std::vector<std::uint32_t> by_probability_;
};

class PartitionedtICModel {
 public:
  // Returns the model whose own rows are those of own's nodes in [first, after).
  PartitionedtICModel(tICModel own, std::int32_t first, std::int32_t after);

  std::int32_t node_count() const { return own_.node_count(); }
  std::int32_t first() const { return first_; }
  std::int32_t after() const { return after_; }
  bool owns(std::int32_t u) const { return first_ <= u && u < after_; }
  const tICModel& own() const { return own_; }
  int T() const { return own_.T(); }
  float quality_factor() const { return own_.quality_factor(); }
  std::size_t stride() const { return own_.stride(); }

  std::span<const std::int32_t> neighbours(std::int32_t u) const {
    if (owns(u)) return own_.neighbours(u);
    if (!cache_.holds(u)) {
      RowMisses::note(u);
      return {};
    }
    return {cache_.target_data() + cache_.begin(u), cache_.target_data() + cache_.end(u)};
  }
  // Returns the index of u's first edge; a cached row's edges carry kCached.
  std::uint64_t first_edge(std::int32_t u) const {
    if (owns(u)) return own_.first_edge(u);
    return cache_.holds(u) ? (kCached | cache_.begin(u)) : 0;
  }
  std::int32_t target(std::uint64_t edge) const {
    if (edge & kCached) return cache_.target_data()[edge & ~kCached];
    return own_.target(edge);
  }
  // The profiles of an edge; a cached edge has the one that the cache holds.
  const float* delay(std::uint64_t edge) const {
    if (edge & kCached) return profiles_.data() + (edge & ~kCached) * stride();
    return own_.delay(edge);
  }
  const float* activation(std::uint64_t edge) const {
    if (edge & kCached) return profiles_.data() + (edge & ~kCached) * stride();
    return own_.activation(edge);
  }

  // Which profile the cache holds: the delays for expansion, the activations
  // for the cascades of the spread estimate.
  enum class Profile { delay, activation };
  Profile cached_profile() const { return profile_; }
  // Returns nothing; empties the cache, which holds profile from now on.
  void cache_profile(Profile profile) {
    clear_cache();
    profile_ = profile;
  }

  bool cached(std::int32_t u) const { return cache_.holds(u); }
  // Returns nothing; caches u's row: its targets ascending and their profiles
  // (of the kind cached_profile() names) of stride() floats each.
  void add_row(std::int32_t u, std::span<const std::int32_t> targets,
               std::span<const float> profiles);
  std::int64_t cache_bytes() const { return cache_.bytes(4 * static_cast<std::int64_t>(stride())); }
  void clear_cache();

 private:
  static constexpr std::uint64_t kCached = std::uint64_t{1} << 63;

  tICModel own_;
  std::int32_t first_, after_;
  RowCache cache_;
  std::vector<float> profiles_;
  Profile profile_ = Profile::delay;
};

}  // namespace corvane
