// The network of one process of several: the rows (out-edges) of its own
// range of nodes, and a cache of the rows of other nodes fetched from their
// owners.
//
// Each worker reads through a View of its own, which reads like a Network
// (PartitionedNetwork::View) or a tICModel (PartitionedtICModel::View), so
// that expansion (influence/expansion.h) and the cascades of the spread
// estimate (influence/evaluate.h) run on it unchanged. A row that is neither
// owned nor cached reads as empty and is noted as a miss in the view's log; a
// node whose expansion noted a miss is expanded again once its owner's rows
// are in the cache; a RowReach finds ahead the rows that an expansion may
// read. max_probability is known for every node, so an IC path that cannot
// pass the threshold needs no row. A t-IC cache holds one kind of
// profile at a time (delays for expansion, activations for the spread
// estimate). The cache changes only between the passes of the workers, on the
// calling thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "base/run_jobs.h"
#include "network/network.h"
#include "network/tic_model.h"

namespace corvane {

// The nodes whose rows one reader missed, in the order it missed them.
using MissLog = std::vector<std::int32_t>;

// The rounds in which the processes that hold the parts of a network fetch
// the rows that their expansions or cascades missed.
class RowRounds {
 public:
  virtual ~RowRounds() = default;
  // Called on the calling thread by every process between two rounds of its
  // work, with the rows that its reads missed in the round (emptied here) and
  // whether it has work left: fetches into every process's cache the rows it
  // missed, and returns false once no process has work left.
  virtual bool between_rounds(MissLog& misses, bool working) = 0;
  // Called on the calling thread of an expansion when its window of nodes
  // begins at from, before the round that precedes the window's first pass:
  // returns the window's end (at most after), and may note the rows that the
  // window's nodes will read so that the round fetches them ahead, letting
  // those of the windows before go.
  virtual std::int32_t next_window(std::int32_t from, std::int32_t after) {
    (void)from;
    return after;
  }
};

// The rows of other nodes that a process has fetched: per cached node its
// edges' targets and, parallel to them, floats of its kind (IC: the
// probability and the rank by probability; t-IC: the delay profile). Its
// index of the nodes keeps for every node that it does not hold the length
// of its row given (row_lengths, one per node, or none: 0), for a cached
// node its row.
class RowCache {
 public:
  RowCache(std::int32_t node_count, std::span<const std::uint32_t> row_lengths);
  bool holds(std::int32_t u) const { return slot_[u] >= 0; }
  // Returns the edges of u's row: those cached, else the length given.
  std::uint64_t length(std::int32_t u) const {
    return holds(u) ? end(u) - begin(u) : static_cast<std::uint64_t>(-1 - slot_[u]);
  }
  // Returns the number of rows held.
  std::size_t rows() const { return nodes_.size(); }
  // Returns the range [begin, end) of u's edges in the cache; u must be held.
  std::uint64_t begin(std::int32_t u) const { return begin_[slot_[u]]; }
  std::uint64_t end(std::int32_t u) const { return begin_[slot_[u] + 1]; }
  // Returns the edge index at which the next row added begins.
  std::uint64_t edges() const { return targets_.size(); }
  // Enters node u, whose edges were appended since the last call (targets and
  // the caller's parallel arrays).
  void close_row(std::int32_t u);
  // Enters node u, whose edges end at edge index end (rows entered in order,
  // their edges written by the caller once the arrays are resized to them).
  void close_row_at(std::int32_t u, std::uint64_t end);
  // Returns the bytes the cache holds, its parallel arrays included.
  std::int64_t bytes(std::int64_t per_edge) const;
  // Makes room for rows more rows of edges more edges: exactly the first
  // time, at most a quarter beyond what is needed when it grows again.
  void reserve(std::size_t rows, std::size_t edges);
  // Forgets every row and frees the room they took.
  void clear();
  // Keeps the rows of nodes (distinct; those it holds) and forgets the
  // others, moving the kept rows down in place so that the room they leave
  // serves the rows cached next; move(from, to, count) moves the caller's
  // parallel arrays' elements of count edges from edge index from to to.
  template <typename Move>
  void keep(std::span<const std::int32_t> nodes, Move move) {
    std::vector<std::int32_t> rows;
    for (std::int32_t u : nodes)
      if (holds(u)) rows.push_back(slot_[u]);
    std::sort(rows.begin(), rows.end());
    forget_rows();
    std::uint64_t at = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const auto row = static_cast<std::size_t>(rows[r]);
      const std::uint64_t b = begin_[row], count = begin_[row + 1] - b;
      std::copy(targets_.begin() + static_cast<std::ptrdiff_t>(b),
                targets_.begin() + static_cast<std::ptrdiff_t>(b + count),
                targets_.begin() + static_cast<std::ptrdiff_t>(at));
      move(b, at, count);
      nodes_[r] = nodes_[row];
      slot_[nodes_[r]] = static_cast<std::int32_t>(r);
      begin_[r] = at;
      at += count;
    }
    nodes_.resize(rows.size());
    begin_.resize(rows.size() + 1);
    begin_[rows.size()] = at;
    targets_.resize(static_cast<std::size_t>(at));
  }

  std::vector<std::int32_t>& targets() { return targets_; }
  const std::int32_t* target_data() const { return targets_.data(); }

 private:
  // Marks every cached node not held, with its row's length.
  void forget_rows();

  std::vector<std::int32_t> slot_;   // node -> row, or -1 - its row's length when not held
  std::vector<std::int32_t> nodes_;  // row -> node
  std::vector<std::uint64_t> begin_{0};
  std::vector<std::int32_t> targets_;
};

// Per node, a process holds the highest probability of its edges and, under
// WC weighting, its in-degree (from which a WC row's probabilities follow);
// the row offsets for its own nodes alone.
class PartitionedNetwork {
 public:
  // Returns the network whose own rows are those of own's nodes in
  // [first, after) of a network of arcs arcs; max_probability holds every
  // node's highest probability, row_lengths (one per node, or none) a bound
  // on the edges of every node's row; wc_rows: own's rows are weighted WC,
  // and their in-degrees are kept for rows to travel as WC rows.
  PartitionedNetwork(Network own, std::int32_t first, std::int32_t after,
                     std::vector<float> max_probability, std::int64_t arcs,
                     std::span<const std::uint32_t> row_lengths = {}, bool wc_rows = true);

  std::int32_t node_count() const { return node_count_; }
  // The header's m, not doubled for an undirected network.
  std::int32_t edge_count() const { return edge_count_; }
  // The distinct arcs of the whole network.
  std::int64_t arc_count() const { return arcs_; }
  // Returns the bytes that this process's arrays hold, the cache aside.
  std::int64_t bytes() const {
    return held_bytes(offsets_) + held_bytes(targets_) + held_bytes(own_probabilities_) +
           held_bytes(own_by_probability_) + held_bytes(in_degree_) +
           held_bytes(max_probability_);
  }
  std::int32_t first() const { return first_; }
  std::int32_t after() const { return after_; }
  bool owns(std::int32_t u) const { return first_ <= u && u < after_; }
  float max_probability(std::int32_t u) const { return max_probability_[u]; }
  // Returns the edges of u's row: an own or cached row's, else the bound
  // given for it (0 without row_lengths).
  std::uint64_t row_length(std::int32_t u) const {
    return owns(u) ? own_neighbours(u).size() : cache_.length(u);
  }
  // The row of own node u: its targets ascending, their probabilities and
  // their ranks by probability (Network::by_probability).
  std::span<const std::int32_t> own_neighbours(std::int32_t u) const {
    return {targets_.data() + offsets_[u - first_], targets_.data() + offsets_[u - first_ + 1]};
  }
  std::span<const float> own_probabilities(std::int32_t u) const {
    return {own_probabilities_.data() + offsets_[u - first_],
            own_probabilities_.data() + offsets_[u - first_ + 1]};
  }
  std::span<const std::uint32_t> own_by_probability(std::int32_t u) const {
    return {own_by_probability_.data() + offsets_[u - first_],
            own_by_probability_.data() + offsets_[u - first_ + 1]};
  }

  // One worker's reader of the network, noting the rows it misses in its log.
  class View {
   public:
    View(const PartitionedNetwork& network, MissLog& misses) : n_(&network), misses_(&misses) {}
    std::int32_t node_count() const { return n_->node_count(); }
    std::span<const std::int32_t> neighbours(std::int32_t u) const {
      if (n_->owns(u)) return n_->own_neighbours(u);
      if (!n_->cache_.holds(u)) return missing(u);
      const RowCache& c = n_->cache_;
      return {c.target_data() + c.begin(u), c.target_data() + c.end(u)};
    }
    std::span<const float> probabilities(std::int32_t u) const {
      if (n_->owns(u)) return n_->own_probabilities(u);
      if (!n_->cache_.holds(u)) return {};
      const RowCache& c = n_->cache_;
      return {n_->probabilities_.data() + c.begin(u), n_->probabilities_.data() + c.end(u)};
    }
    std::span<const std::uint32_t> by_probability(std::int32_t u) const {
      if (n_->owns(u)) return n_->own_by_probability(u);
      if (!n_->cache_.holds(u)) {
        misses_->push_back(u);
        return {};
      }
      const RowCache& c = n_->cache_;
      return {n_->by_probability_.data() + c.begin(u), n_->by_probability_.data() + c.end(u)};
    }
    float max_probability(std::int32_t u) const { return n_->max_probability_[u]; }

   private:
    std::span<const std::int32_t> missing(std::int32_t u) const {
      misses_->push_back(u);
      return {};
    }
    const PartitionedNetwork* n_;
    MissLog* misses_;
  };

  // The cache, changed on the calling thread between the workers' passes.
  bool cached(std::int32_t u) const { return cache_.holds(u); }
  std::size_t cached_rows() const { return cache_.rows(); }
  // Caches u's row (targets ascending, their probabilities and the ranks by
  // probability).
  void add_row(std::int32_t u, std::span<const std::int32_t> targets,
               std::span<const float> probabilities, std::span<const std::uint32_t> order);
  // Appends to out the int32 words of own node u's row: its edge count, its
  // targets, the bits of their probabilities and their ranks by probability
  // (3 words per edge); or, when that is shorter, -1 - the edge count, the
  // targets, and the count and the (index, bits) of the edges whose
  // probability differs, in its bits, from the one that WC weighting gives
  // a single arc: the receiver computes the others from the in-degrees that
  // every process holds under WC weighting, and the ranks as Network ranks
  // them.
  void pack_row(std::int32_t u, std::vector<std::int32_t>& out) const;
  // Caches the row of u that pack_row packed into words at at, unless u is
  // cached already; returns the index after it.
  std::size_t add_packed_row(std::int32_t u, std::span<const std::int32_t> words, std::size_t at);
  // Caches the rows that pack_row packed into words, each after its node,
  // that are not cached, unpacking them through jobs; returns their nodes in
  // the order of words.
  std::vector<std::int32_t> add_packed_rows(std::span<const std::int32_t> words,
                                            const RunJobs& jobs);
  // Makes room (RowCache::reserve) for the rows packed in words, each after
  // its node, that are not cached.
  void reserve_packed(std::span<const std::int32_t> words);
  // Makes room (RowCache::reserve) for rows more rows of edges more edges.
  void reserve_rows(std::size_t rows, std::size_t edges);
  std::int64_t cache_bytes() const { return cache_.bytes(8); }
  void clear_cache();
  // Keeps the cached rows of nodes (distinct; those it holds) and drops every
  // other, the room they leave kept for the rows cached next.
  void keep_cached(std::span<const std::int32_t> nodes);

 private:
  // Writes the row packed at row (after its count, count) into the cache's
  // arrays at edge index edge, to which they are sized.
  void unpack_row(const std::int32_t* row, std::int32_t count, std::uint64_t edge);

  std::int32_t node_count_, edge_count_;
  std::int32_t first_, after_;
  std::int64_t arcs_;
  FlatVector<std::uint64_t> offsets_;  // own node u - first -> its first edge
  FlatVector<std::int32_t> targets_;
  FlatVector<float> own_probabilities_;
  FlatVector<std::uint32_t> own_by_probability_;
  FlatVector<float> max_probability_;  // every node's
  FlatVector<std::uint32_t> in_degree_;  // every node's, repeats and reverse entries included
  RowCache cache_;
  std::vector<float> probabilities_;
  std::vector<std::uint32_t> by_probability_;
};

class PartitionedtICModel {
 public:
  // Returns the model whose own rows are those of own's nodes in
  // [first, after) of a model of arcs arcs.
  PartitionedtICModel(tICModel own, std::int32_t first, std::int32_t after, std::int64_t arcs);

  std::int32_t node_count() const { return own_.node_count(); }
  // The header's m, not doubled for an undirected network.
  std::int32_t edge_count() const { return own_.edge_count; }
  // The distinct arcs of the whole model.
  std::int64_t arc_count() const { return arcs_; }
  // Returns the bytes that this process's arrays hold, the cache aside.
  std::int64_t bytes() const { return own_.bytes(); }
  std::int32_t first() const { return first_; }
  std::int32_t after() const { return after_; }
  bool owns(std::int32_t u) const { return first_ <= u && u < after_; }
  std::size_t stride() const { return own_.stride(); }
  // Returns the edges of u's row when it is own or cached, else 0.
  std::uint64_t row_length(std::int32_t u) const {
    return owns(u) ? own_.neighbours(u).size() : cache_.length(u);
  }

  // One worker's reader of the model, noting the rows it misses in its log.
  class View {
   public:
    View(const PartitionedtICModel& model, MissLog& misses) : m_(&model), misses_(&misses) {}
    std::int32_t node_count() const { return m_->node_count(); }
    int T() const { return m_->own_.T(); }
    float quality_factor() const { return m_->own_.quality_factor(); }
    std::size_t stride() const { return m_->stride(); }
    std::span<const std::int32_t> neighbours(std::int32_t u) const {
      if (m_->owns(u)) return m_->own_.neighbours(u);
      const RowCache& c = m_->cache_;
      if (!c.holds(u)) {
        misses_->push_back(u);
        return {};
      }
      return {c.target_data() + c.begin(u), c.target_data() + c.end(u)};
    }
    // Returns the index of u's first edge; a cached row's edges carry kCached.
    std::uint64_t first_edge(std::int32_t u) const {
      if (m_->owns(u)) return m_->own_.first_edge(u);
      return m_->cache_.holds(u) ? (kCached | m_->cache_.begin(u)) : 0;
    }
    std::int32_t target(std::uint64_t edge) const {
      if (edge & kCached) return m_->cache_.target_data()[edge & ~kCached];
      return m_->own_.target(edge);
    }
    // The profiles of an edge; a cached edge has the one that the cache holds.
    const float* delay(std::uint64_t edge) const {
      if (edge & kCached) return cached(edge);
      return m_->own_.delay(edge);
    }
    const float* activation(std::uint64_t edge) const {
      if (edge & kCached) return cached(edge);
      return m_->own_.activation(edge);
    }

   private:
    const float* cached(std::uint64_t edge) const {
      return m_->profiles_.data() + (edge & ~kCached) * stride();
    }
    const PartitionedtICModel* m_;
    MissLog* misses_;
  };

  // Which profile the cache holds: the delays for expansion, the activations
  // for the cascades of the spread estimate.
  enum class Profile { delay, activation };
  Profile cached_profile() const { return profile_; }
  // Empties the cache, which holds profile from now on.
  void cache_profile(Profile profile) {
    clear_cache();
    profile_ = profile;
  }

  bool cached(std::int32_t u) const { return cache_.holds(u); }
  std::size_t cached_rows() const { return cache_.rows(); }
  // Caches u's row: its targets ascending and their profiles (of the kind
  // cached_profile() names) of stride() floats each.
  void add_row(std::int32_t u, std::span<const std::int32_t> targets,
               std::span<const float> profiles);
  // Appends to out the int32 words of own node u's row: its edge count, its
  // targets and the bits of their profiles of the kind the cache holds.
  void pack_row(std::int32_t u, std::vector<std::int32_t>& out) const;
  // Caches the row of u that pack_row packed into words at at, unless u is
  // cached already; returns the index after it.
  std::size_t add_packed_row(std::int32_t u, std::span<const std::int32_t> words, std::size_t at);
  // Caches the rows that pack_row packed into words, each after its node,
  // that are not cached; returns their nodes in the order of words.
  std::vector<std::int32_t> add_packed_rows(std::span<const std::int32_t> words,
                                            const RunJobs& jobs);
  // Makes room (RowCache::reserve) for the rows packed in words, each after
  // its node, that are not cached.
  void reserve_packed(std::span<const std::int32_t> words);
  // Makes room (RowCache::reserve) for rows more rows of edges more edges.
  void reserve_rows(std::size_t rows, std::size_t edges);
  std::int64_t cache_bytes() const { return cache_.bytes(4 * static_cast<std::int64_t>(stride())); }
  void clear_cache();
  // Keeps the cached rows of nodes (distinct; those it holds) and drops every
  // other, the room they leave kept for the rows cached next.
  void keep_cached(std::span<const std::int32_t> nodes);

 private:
  // Marks the edge indices of cached rows, apart from those of own rows.
  static constexpr std::uint64_t kCached = std::uint64_t{1} << 63;

  // The own rows, read as the tICModel that held them reads them, with the
  // offsets of the own nodes alone.
  struct OwnRows {
    std::int32_t nodes = 0, edge_count = 0, first = 0;
    int time_limit = 0;
    float quality = 1.0f;
    FlatVector<std::uint64_t> offsets;  // own node u - first -> its first edge
    FlatVector<std::int32_t> targets;
    FlatVector<float> activations, delays;

    std::int32_t node_count() const { return nodes; }
    int T() const { return time_limit; }
    float quality_factor() const { return quality; }
    std::size_t stride() const { return static_cast<std::size_t>(time_limit) + 1; }
    std::span<const std::int32_t> neighbours(std::int32_t u) const {
      return {targets.data() + offsets[u - first], targets.data() + offsets[u - first + 1]};
    }
    std::uint64_t first_edge(std::int32_t u) const { return offsets[u - first]; }
    std::int32_t target(std::uint64_t edge) const { return targets[edge]; }
    const float* activation(std::uint64_t edge) const {
      return activations.data() + edge * stride();
    }
    const float* delay(std::uint64_t edge) const { return delays.data() + edge * stride(); }
    std::int64_t bytes() const {
      return held_bytes(offsets) + held_bytes(targets) + held_bytes(activations) +
             held_bytes(delays);
    }
  };
  // Returns the own rows of own, the model of the rows of the nodes [first, after).
  static OwnRows own_rows(tICModel own, std::int32_t first, std::int32_t after);

  OwnRows own_;
  std::int32_t first_, after_;
  std::int64_t arcs_;
  RowCache cache_;
  std::vector<float> profiles_;
  Profile profile_ = Profile::delay;
};

// The rows that the paths from some nodes may read, found ahead of their
// expansion (IC, and LT with a factor of 1). A path that reaches node u with
// probability p reads u's row when p * max_probability(u) * factor passes
// the threshold, and extends by an edge (u, w) to p * p(u, w) * factor. The
// highest such product over all walks to a node, rounded like a path's, is
// at least the probability of every simple path to it: the reach settles
// the nodes by falling bound, in bands of a quarter of an octave (a
// max-product Dijkstra whose queue holds buckets; a node raised within the
// band being followed is followed again), and notes every node whose row a
// path may read. It follows own rows (and, through_cache, the cached rows);
// the other nodes whose rows a path may read are noted, and resume follows
// one once its row is cached.
//
// The bounds are the highest products over the walks whatever order settles
// them in, so several workers may settle at once, each from its share of
// the queued nodes with a queue of its own, raising the shared bounds by
// compare-and-swap: a node is noted once, by the first worker that finds its
// row read, and the nodes noted are those that one worker notes. With one
// worker the lists come in the order found; with several, each settle's new
// part of a list is sorted.
class RowReach {
 public:
  RowReach(const PartitionedNetwork& network, float threshold, float factor, bool through_cache);

  // Adds the paths that start at v with probability start.
  void add(std::int32_t v, float start);
  // Queues the paths that start at v with probability start, for settle.
  void queue(std::int32_t v, float start);
  // Follows the queued nodes by falling bound, on parts workers of jobs (one
  // on the calling thread when jobs is empty).
  void settle(const RunJobs& jobs = {}, std::size_t parts = 1);
  // Continues the paths through u, a node noted before whose row is cached
  // since (through_cache).
  void resume(std::int32_t u);
  // Continues the paths through nodes, as resume does each, settling on
  // parts workers of jobs.
  void resume(std::span<const std::int32_t> nodes, const RunJobs& jobs, std::size_t parts);
  // The nodes not owned whose rows a path may read, in the order found.
  const std::vector<std::int32_t>& others() const { return others_; }
  // The own nodes whose rows a path may read, in the order found.
  const std::vector<std::int32_t>& owned() const { return owned_; }
  // The nodes not owned whose rows a path read from the cache (through_cache)
  // when it first came to them, in the order found.
  const std::vector<std::int32_t>& cached() const { return cached_; }
  // Forgets every path.
  void clear();

 private:
  using Queued = std::pair<float, std::int32_t>;  // a bound and its node
  // One worker's queue and what it found. The queue's bands are numbered by
  // the bound's bits above the 21 lowest: the exponent and two bits more.
  struct Worker {
    std::vector<std::vector<Queued>> bands;
    std::size_t top = 0;  // no band above it holds a node
    std::vector<Queued> taken;  // the band being followed
    std::vector<std::int32_t> others, owned, cached, touched;
    void push(float p, std::int32_t u);
    bool empty() const;
    // Moves every queued node to out.
    void take_all(std::vector<Queued>& out);
  };

  // Whether a path of probability p at u reads u's row.
  bool reads(std::int32_t u, float p) const;
  // Makes p the bound of u unless it has one as high, and then queues u in
  // worker's queue.
  void raise(Worker& worker, std::int32_t u, float p);
  // Settles the nodes of worker's queue.
  void follow(Worker& worker);
  // Queues (bound, u) for the next settle.
  void push(std::int32_t u, float bound);

  const PartitionedNetwork& n_;
  double threshold_, factor_;
  bool through_cache_;
  std::vector<float> bound_;         // node -> highest probability found, 0: none
  std::vector<std::uint8_t> noted_;  // node -> 1 when in others_, owned_ or cached_
  std::vector<std::int32_t> touched_;
  std::vector<Worker> workers_{1};   // workers_[0] queues for the next settle
  std::vector<std::int32_t> others_, owned_, cached_;
};

}  // namespace corvane
