// The part of a network that one process of several would hold, built in one
// process from the whole network's entries, and rounds that fetch the rows
// its reads miss from the whole network.
#pragma once

#include <cstdint>

#include "network/edge_list.h"
#include "network/network.h"
#include "network/partitioned_network.h"
#include "network/tic_model.h"

namespace corvane::testing {

// Returns the entries of all whose source lies in [first, after), with the
// reverse of every entry (the network is read undirected).
inline EdgeList own_entries(const EdgeList& all, std::int32_t first, std::int32_t after) {
  EdgeList own;
  own.node_count = all.node_count;
  own.edge_count = all.edge_count;
  for (std::size_t e = 0; e < all.sources.size(); ++e) {
    const std::int32_t u = all.sources[e], v = all.targets[e];
    if (first <= u && u < after) {
      own.sources.push_back(u);
      own.targets.push_back(v);
    }
    if (first <= v && v < after) {
      own.sources.push_back(v);
      own.targets.push_back(u);
    }
  }
  return own;
}

// Returns the merged entries of own with the in-degrees of the whole network.
inline MergedEntries merged_part(const EdgeList& all, std::int32_t first, std::int32_t after) {
  MergedEntries merged = merge_entries(own_entries(all, first, after), false);
  merged.in_degree = merge_entries(all, true).in_degree;
  return merged;
}

// Returns the part [first, after) of all read undirected, as a
// PartitionedNetwork with the bounds row_lengths on its rows, whose rows
// travel as WC rows under WC weighting; whole is the network of all.
inline PartitionedNetwork network_part(const EdgeList& all, const Network& whole, int weighting,
                                       float pp, std::int32_t first, std::int32_t after,
                                       std::span<const std::uint32_t> row_lengths = {}) {
  std::vector<float> highest(static_cast<std::size_t>(whole.node_count()));
  for (std::int32_t u = 0; u < whole.node_count(); ++u) highest[u] = whole.max_probability(u);
  return PartitionedNetwork(Network(all.edge_count, merged_part(all, first, after), weighting, pp),
                            first, after, std::move(highest), whole.arc_count(), row_lengths,
                            weighting == WeightingModel::WC);
}

// The rounds of a part alone, whose missed rows come from the whole network.
class WholeRows : public RowRounds {
 public:
  WholeRows(PartitionedNetwork& part, const Network& whole) : ic_(&part), whole_ic_(&whole) {}
  WholeRows(PartitionedtICModel& part, const tICModel& whole) : tic_(&part), whole_tic_(&whole) {}

  bool between_rounds(MissLog& misses, bool working) override {
    const bool waited = !misses.empty();
    for (std::int32_t u : misses) fetch(u);
    misses.clear();
    return waited || working;
  }
  std::int64_t fetched() const { return fetched_; }

 private:
  void fetch(std::int32_t u) {
    if (ic_) {
      if (ic_->cached(u)) return;
      ic_->add_row(u, whole_ic_->neighbours(u), whole_ic_->probabilities(u),
                   whole_ic_->by_probability(u));
    } else {
      if (tic_->cached(u)) return;
      const std::size_t d = whole_tic_->neighbours(u).size();
      const std::uint64_t first = whole_tic_->first_edge(u);
      const float* profile = tic_->cached_profile() == PartitionedtICModel::Profile::delay
                                 ? whole_tic_->delay(first)
                                 : whole_tic_->activation(first);
      tic_->add_row(u, whole_tic_->neighbours(u), {profile, d * whole_tic_->stride()});
    }
    ++fetched_;
  }

  PartitionedNetwork* ic_ = nullptr;
  const Network* whole_ic_ = nullptr;
  PartitionedtICModel* tic_ = nullptr;
  const tICModel* whole_tic_ = nullptr;
  std::int64_t fetched_ = 0;
};

}  // namespace corvane::testing
