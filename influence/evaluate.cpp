#include "influence/evaluate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <new>
#include <optional>
#include <span>

#include "influence/random_stream.h"

namespace corvane {

namespace {

using Counts = CascadeCounts;
using Sums = CascadeSums;

SpreadEstimate estimate(std::uint64_t sum, std::uint64_t sum_sq, std::int64_t runs) {
  SpreadEstimate e;
  e.runs = runs;
  if (runs <= 0) return e;
  const auto R = static_cast<std::uint64_t>(runs);
  e.mean = static_cast<double>(sum) / static_cast<double>(R);
  if (runs > 1) {
    // R * sum_sq - sum^2 is R (R - 1) times the sample variance, exactly.
    __extension__ using u128 = unsigned __int128;
    u128 spread = static_cast<u128>(R) * sum_sq - static_cast<u128>(sum) * sum;
    double variance = static_cast<double>(spread) / (static_cast<double>(R) * (R - 1));
    e.standard_error = std::sqrt(variance / static_cast<double>(R));
  }
  return e;
}

// Node states of a signed cascade. The pending states belong to nodes reached
// in the step being processed whose sign is not drawn yet.
enum : std::uint8_t { kPositive = 0, kNegative = 1, kPendingPositive = 2, kPendingNegative = 3 };

// The steps offered in a t-IC cascade, taken in step order and, among equal
// steps, in the order offered. Steps within kWindow of the current one wait
// in a ring of lists, one per step; later ones wait in a heap ordered by
// (step, order) and move into the ring, in that order, as it reaches them
// (before any list of the step is offered to directly), so the memory
// follows the offers and not T.
class OfferQueue {
 public:
  static constexpr int kWindow = 64;

  void reset(int T) {
    window_ = std::min(T + 1, kWindow);
    if (static_cast<int>(ring_.size()) < window_) ring_.resize(static_cast<std::size_t>(window_));
    for (auto& list : ring_) list.clear();
    later_.clear();
    waiting_ = 0;
    order_ = 0;
    current_ = -1;
  }
  // Offers step (after the current one, or the first step -1) to node.
  void offer(std::int32_t node, int step) {
    if (step < current_ + window_) {
      slot(step).push_back(node);
      ++waiting_;
    } else {
      later_.push_back({step, order_++, node});
      std::push_heap(later_.begin(), later_.end(), Offer::after);
    }
  }
  // Moves to the next step that holds offers (the first: the current one);
  // returns false when none does.
  bool advance(bool first) {
    if (!first) {
      waiting_ -= slot(current_).size();
      slot(current_).clear();
      ++current_;
    }
    for (;;) {
      if (waiting_ == 0) {
        if (later_.empty()) return false;
        current_ = std::max(current_, later_.front().step);
      }
      while (!later_.empty() && later_.front().step < current_ + window_) {
        std::pop_heap(later_.begin(), later_.end(), Offer::after);
        slot(later_.back().step).push_back(later_.back().node);
        ++waiting_;
        later_.pop_back();
      }
      if (!slot(current_).empty()) return true;
      ++current_;
    }
  }
  int step() const { return current_; }
  // The offers of the current step; offers made while it is walked go to later steps.
  const std::vector<std::int32_t>& offered() { return slot(current_); }

 private:
  struct Offer {
    int step;
    std::uint64_t order;
    std::int32_t node;
    // Returns true when a comes after b, so that the heap's front is the earliest.
    static bool after(const Offer& a, const Offer& b) {
      return a.step != b.step ? a.step > b.step : a.order > b.order;
    }
  };
  std::vector<std::int32_t>& slot(int step) {
    return ring_[static_cast<std::size_t>((step + 1) % window_)];
  }

  std::vector<std::vector<std::int32_t>> ring_;
  std::vector<Offer> later_;
  std::size_t waiting_ = 0;  // offers in the ring
  std::uint64_t order_ = 0;
  int window_ = 1;
  int current_ = -1;
};

// Per-worker memory of the cascades; a node belongs to the current run when
// its stamp equals the run's epoch, so nothing is cleared between runs.
// What a cascade keeps per node beyond its stamp and state: nothing (IC), its
// step (t-IC) or what its threshold leaves (LT).
enum class PerNode { nothing, step, threshold };

struct Scratch {
  explicit Scratch(std::int32_t n, PerNode per_node = PerNode::nothing)
      : stamp(static_cast<std::size_t>(n), 0),
        state(static_cast<std::size_t>(n), kPositive),
        time(per_node == PerNode::step ? static_cast<std::size_t>(n) : 0, 0),
        left(per_node == PerNode::threshold ? static_cast<std::size_t>(n) : 0, 0.0) {}

  std::uint32_t begin_run() { return ++epoch; }

  std::vector<std::uint32_t> stamp;
  std::vector<std::uint8_t> state;
  std::vector<std::int32_t> time;
  std::vector<double> left;  // LT: what the node's threshold leaves to reach
  std::vector<std::int32_t> frontier, next;
  OfferQueue offers;                  // t-IC: the steps offered
  std::vector<std::int32_t> reached;  // t-IC: the nodes of the run, each once
  std::uint32_t epoch = 0;
};

template <typename Net>
Counts cascade_IC(const Net& network, std::span<const std::int32_t> seeds, Scratch& s,
                  Stream& rng) {
  const std::uint32_t epoch = s.begin_run();
  auto& queue = s.frontier;
  queue.clear();
  for (std::int32_t seed : seeds) {
    if (s.stamp[seed] == epoch) continue;
    s.stamp[seed] = epoch;
    queue.push_back(seed);
  }
  // Every active node tries each neighbour that is inactive at that moment
  // once; the order of the tries does not change the distribution of the count.
  for (std::size_t i = 0; i < queue.size(); ++i) {
    const std::int32_t u = queue[i];
    auto targets = network.neighbours(u);
    auto probabilities = network.probabilities(u);
    for (std::size_t j = 0; j < targets.size(); ++j) {
      const std::int32_t v = targets[j];
      if (s.stamp[v] == epoch) continue;
      if (rng.chance(probabilities[j])) {
        s.stamp[v] = epoch;
        queue.push_back(v);
      }
    }
  }
  return {queue.size(), queue.size()};
}

template <typename Net>
Counts cascade_ICN(const Net& network, std::span<const std::int32_t> seeds, float q,
                   Scratch& s, Stream& rng) {
  const std::uint32_t epoch = s.begin_run();
  Counts c;
  s.frontier.clear();
  for (std::int32_t seed : seeds) {
    if (s.stamp[seed] == epoch) continue;
    s.stamp[seed] = epoch;
    s.state[seed] = rng.chance(q) ? kPositive : kNegative;
    s.frontier.push_back(seed);
    ++c.active;
    c.positive += s.state[seed] == kPositive;
  }
  while (!s.frontier.empty()) {
    s.next.clear();
    for (std::int32_t u : s.frontier) {
      const bool positive = s.state[u] == kPositive;
      auto targets = network.neighbours(u);
      auto probabilities = network.probabilities(u);
      for (std::size_t j = 0; j < targets.size(); ++j) {
        const std::int32_t v = targets[j];
        if (s.stamp[v] == epoch) {
          // Only a negative activator can still change a node reached in
          // this step, and only one not yet reached by a negative one.
          if (!positive && s.state[v] == kPendingPositive && rng.chance(probabilities[j]))
            s.state[v] = kPendingNegative;
          continue;
        }
        if (rng.chance(probabilities[j])) {
          s.stamp[v] = epoch;
          s.state[v] = positive ? kPendingPositive : kPendingNegative;
          s.next.push_back(v);
        }
      }
    }
    for (std::int32_t v : s.next) {
      if (s.state[v] == kPendingNegative)
        s.state[v] = kNegative;
      else
        s.state[v] = rng.chance(q) ? kPositive : kNegative;
      ++c.active;
      c.positive += s.state[v] == kPositive;
    }
    std::swap(s.frontier, s.next);
  }
  return c;
}

// Returns a uniform fraction in (0, 1] of 53 bits.
double threshold_draw(Stream& rng) {
  return static_cast<double>((rng.next() >> 11) + 1) * 0x1p-53;
}

// LT cascade. A node's stamp is 2 e + 1 (e the run's epoch) once it is
// active and 2 e once it has drawn its threshold; left holds what the
// threshold leaves to reach.
template <typename Net>
Counts cascade_LT(const Net& weights, std::span<const std::int32_t> seeds, Scratch& s,
                  Stream& rng) {
  const std::uint32_t drawn = 2 * s.begin_run();
  const std::uint32_t active = drawn + 1;
  auto& queue = s.frontier;
  queue.clear();
  for (std::int32_t seed : seeds) {
    if (s.stamp[seed] == active) continue;
    s.stamp[seed] = active;
    queue.push_back(seed);
  }
  for (std::size_t i = 0; i < queue.size(); ++i) {
    const std::int32_t u = queue[i];
    auto targets = weights.neighbours(u);
    auto w = weights.probabilities(u);
    for (std::size_t j = 0; j < targets.size(); ++j) {
      const std::int32_t v = targets[j];
      if (s.stamp[v] == active) continue;
      if (s.stamp[v] != drawn) {
        s.stamp[v] = drawn;
        s.left[v] = threshold_draw(rng);
      }
      s.left[v] -= static_cast<double>(w[j]);
      if (s.left[v] <= 0.0) {
        s.stamp[v] = active;
        queue.push_back(v);
      }
    }
  }
  return {queue.size(), queue.size()};
}

// Time-constrained cascade. A node is offered a step only when its step
// strictly improves, so an offer is current exactly when the node's step
// still matches it. Nodes at step T - 1 can offer no step that counts.
template <typename Model>
Counts cascade_tIC(const Model& model, std::span<const std::int32_t> seeds, bool signs,
                   Scratch& s, Stream& rng) {
  const std::uint32_t epoch = s.begin_run();
  const int T = model.T();
  const float q = model.quality_factor();
  s.offers.reset(T);
  s.reached.clear();
  for (std::int32_t seed : seeds) {
    if (s.stamp[seed] == epoch) continue;
    s.stamp[seed] = epoch;
    s.time[seed] = -1;
    s.state[seed] = signs && !rng.chance(q) ? kNegative : kPositive;
    s.reached.push_back(seed);
    s.offers.offer(seed, -1);
  }
  for (bool first = true; s.offers.advance(first) && s.offers.step() <= T - 2; first = false) {
    const int step = s.offers.step();
    const std::vector<std::int32_t>& offered = s.offers.offered();
    for (std::size_t i = 0; i < offered.size(); ++i) {
      const std::int32_t u = offered[i];
      if (s.time[u] != step) continue;
      const bool negative = s.state[u] == kNegative;
      const std::uint64_t first = model.first_edge(u);
      const std::uint64_t end = first + model.neighbours(u).size();
      for (std::uint64_t e = first; e < end; ++e) {
        const std::int32_t v = model.target(e);
        // The latest arrival that still changes v: an earlier step, or the
        // same step when it turns a positive node negative.
        int latest = T - 1;
        const bool reached = s.stamp[v] == epoch;
        if (reached) {
          const int x = s.time[v];
          latest = signs && negative && s.state[v] == kPositive ? x : x - 1;
        }
        const int last_attempt = latest - step - 1;
        if (last_attempt < 0) continue;
        const float* activation = model.activation(e);
        for (int t = 0; t <= last_attempt; ++t) {
          if (!rng.chance(activation[t])) continue;
          const int arrival = step + 1 + t;
          if (!reached || arrival < s.time[v]) {
            if (!reached) s.reached.push_back(v);
            s.stamp[v] = epoch;
            s.time[v] = arrival;
            s.state[v] = negative ? kNegative : kPositive;
            s.offers.offer(v, arrival);
          } else {
            s.state[v] = kNegative;  // a negative activator at v's own step
          }
          break;
        }
      }
    }
  }
  Counts c;
  for (std::int32_t u : s.reached) {
    ++c.active;
    c.positive += s.state[u] == kPositive;
  }
  return c;
}

// Runs the runs [first, last) on the pool, run r on the stream of
// (rng_seed, r), and sums their counts; worker w runs cascade(w, scratch,
// stream). With rounds, the runs go a batch per round, and a run whose
// cascade read a row that its process does not hold (noted in logs[w]) runs
// again, from its own stream, after the round has fetched the rows.
template <typename MakeScratch, typename Cascade>
Sums run_all(const EvaluationOptions& options, std::int32_t n, std::int64_t first,
             std::int64_t last, std::span<MissLog> logs, RowRounds* rounds,
             MakeScratch&& make_scratch, Cascade&& cascade) {
  Sums total;
  if (last <= first && !rounds) return total;
  const std::int64_t fitting = options.memory_limit / evaluation_bytes(n);
  if (fitting < 1) throw std::bad_alloc();
  // Runs are claimed 16 at a time: few enough claims that the counter is no
  // bottleneck, small enough pieces that the workers finish together.
  constexpr std::int64_t grain = 16;
  const unsigned pool_workers = options.pool ? options.pool->size() : 1;
  const std::int64_t batch = static_cast<std::int64_t>(pool_workers) * grain;
  std::vector<std::optional<Scratch>> scratch(pool_workers);
  std::vector<std::int64_t> again;  // runs that missed a row, in no order
  std::int64_t next = first;
  std::mutex mutex;
  for (;;) {
    const std::vector<std::int64_t> retried = std::move(again);
    again.clear();
    const std::int64_t fresh_end = rounds ? std::min(last, next + batch) : last;
    const auto retries = static_cast<std::int64_t>(retried.size());
    const std::int64_t items = retries + (fresh_end - next);
    auto run_at = [&](std::int64_t i) { return i < retries ? retried[i] : next + (i - retries); };
    std::atomic<std::int64_t> claim{0};
    auto work = [&](unsigned w) {
      if (w >= fitting) return;
      if (!scratch[w]) scratch[w].emplace(make_scratch());
      Sums local;
      std::vector<std::int64_t> missed;
      for (;;) {
        if (options.cancel && options.cancel->load(std::memory_order_relaxed)) break;
        const std::int64_t from = claim.fetch_add(grain);
        if (from >= items) break;
        const std::int64_t to = std::min(items, from + grain);
        for (std::int64_t i = from; i < to; ++i) {
          const std::int64_t r = run_at(i);
          const std::size_t before = logs.empty() ? 0 : logs[w].size();
          Stream rng = Stream::of_run(options.rng_seed, static_cast<std::uint64_t>(r));
          const Counts c = cascade(w, *scratch[w], rng);
          if (!logs.empty() && logs[w].size() != before)
            missed.push_back(r);
          else
            local.add(c);
        }
      }
      std::lock_guard lock(mutex);
      total.add(local);
      again.insert(again.end(), missed.begin(), missed.end());
    };
    if (options.pool && options.pool->size() > 1 && items > grain)
      options.pool->run(work);
    else
      work(0);
    next = fresh_end;
    if (!rounds || (options.cancel && options.cancel->load())) break;
    MissLog misses;
    for (MissLog& log : logs) {
      misses.insert(misses.end(), log.begin(), log.end());
      log.clear();
    }
    if (!rounds->between_rounds(misses, !again.empty() || next < last)) break;
  }
  return total;
}

// Returns the sums of the runs [first, last) on part, each worker reading
// through a view of its own whose misses go to the worker's log;
// cascade(view, scratch, stream) runs one cascade.
template <typename Part, typename Cascade>
Sums part_sums(const Part& part, const EvaluationOptions& options, std::int64_t first,
               std::int64_t last, RowRounds& rounds, PerNode per_node, Cascade&& cascade) {
  const unsigned workers = options.pool ? options.pool->size() : 1;
  std::vector<MissLog> logs(workers);
  std::vector<typename Part::View> views;
  views.reserve(workers);
  for (MissLog& log : logs) views.emplace_back(part, log);
  const std::int32_t n = part.node_count();
  return run_all(
      options, n, first, last, logs, &rounds, [&] { return Scratch(n, per_node); },
      [&](unsigned w, Scratch& s, Stream& rng) { return cascade(views[w], s, rng); });
}

}  // namespace

void CascadeSums::add(const CascadeCounts& c) {
  positive += c.positive;
  positive_sq += c.positive * c.positive;
  active += c.active;
  active_sq += c.active * c.active;
}

void CascadeSums::add(const CascadeSums& s) {
  positive += s.positive;
  positive_sq += s.positive_sq;
  active += s.active;
  active_sq += s.active_sq;
}

Evaluation evaluation_of(const CascadeSums& sums, std::int64_t runs, bool signs) {
  Evaluation e;
  e.signed_model = signs;
  e.spread = estimate(sums.positive, sums.positive_sq, runs);
  e.activated = estimate(sums.active, sums.active_sq, runs);
  return e;
}

std::int64_t evaluation_bytes(std::int32_t n) {
  // stamp and time: 4 bytes each per node, state 1; the active lists (the
  // queue, or the frontier and the next step, or the reached nodes and the
  // steps offered) 4 bytes each per node at their longest. LT holds no time
  // and one queue but 8 bytes of threshold per node: as much.
  return 17 * std::int64_t{n} + 4096;
}

Evaluation evaluate_spread(const Network& network, std::span<const std::int32_t> seeds,
                           bool signs, float quality_factor, const EvaluationOptions& options) {
  const std::int32_t n = network.node_count();
  Sums sums = run_all(
      options, n, 0, options.runs, {}, nullptr, [&] { return Scratch(n); },
      [&](unsigned, Scratch& s, Stream& rng) {
        return signs ? cascade_ICN(network, seeds, quality_factor, s, rng)
                     : cascade_IC(network, seeds, s, rng);
      });
  return evaluation_of(sums, options.runs, signs);
}

Evaluation evaluate_spread(const tICModel& model, std::span<const std::int32_t> seeds, bool signs,
                           const EvaluationOptions& options) {
  const std::int32_t n = model.node_count();
  Sums sums = run_all(
      options, n, 0, options.runs, {}, nullptr, [&] { return Scratch(n, PerNode::step); },
      [&](unsigned, Scratch& s, Stream& rng) { return cascade_tIC(model, seeds, signs, s, rng); });
  return evaluation_of(sums, options.runs, signs);
}

Evaluation evaluate_spread(const LTNetwork& network, std::span<const std::int32_t> seeds,
                           const EvaluationOptions& options) {
  const std::int32_t n = network.node_count();
  Sums sums = run_all(
      options, n, 0, options.runs, {}, nullptr, [&] { return Scratch(n, PerNode::threshold); },
      [&](unsigned, Scratch& s, Stream& rng) {
        return cascade_LT(network.weights(), seeds, s, rng);
      });
  return evaluation_of(sums, options.runs, false);
}

CascadeSums cascade_sums(const PartitionedNetwork& network, std::span<const std::int32_t> seeds,
                         bool signs, float quality_factor, const EvaluationOptions& options,
                         std::int64_t first, std::int64_t last, RowRounds& rounds) {
  return part_sums(network, options, first, last, rounds, PerNode::nothing,
                   [&](const PartitionedNetwork::View& view, Scratch& s, Stream& rng) {
                     return signs ? cascade_ICN(view, seeds, quality_factor, s, rng)
                                  : cascade_IC(view, seeds, s, rng);
                   });
}

CascadeSums cascade_sums(const PartitionedtICModel& model, std::span<const std::int32_t> seeds,
                         bool signs, const EvaluationOptions& options, std::int64_t first,
                         std::int64_t last, RowRounds& rounds) {
  return part_sums(model, options, first, last, rounds, PerNode::step,
                   [&](const PartitionedtICModel::View& view, Scratch& s, Stream& rng) {
                     return cascade_tIC(view, seeds, signs, s, rng);
                   });
}

CascadeSums cascade_sums(const PartitionedLTNetwork& network, std::span<const std::int32_t> seeds,
                         const EvaluationOptions& options, std::int64_t first, std::int64_t last,
                         RowRounds& rounds) {
  return part_sums(network.part(), options, first, last, rounds, PerNode::threshold,
                   [&](const PartitionedNetwork::View& view, Scratch& s, Stream& rng) {
                     return cascade_LT(view, seeds, s, rng);
                   });
}

}  // namespace corvane
