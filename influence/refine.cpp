#include "influence/refine.h"

#include <algorithm>
#include <atomic>

namespace corvane {

namespace {

constexpr std::uint8_t kMany = 255;  // |r ∩ S| of at least this is counted again from r

// The best swap out of one seed: the node to take in and the coverage gained.
struct SeedChoice {
  std::int64_t delta = 0;
  std::int32_t in = -1;
};

// A node of the set while it is ranked, with its count of newly met samples
// as of a step.
struct RankEntry {
  std::int64_t count;
  std::int32_t node;
  std::size_t step;
};

// Local search by swaps on the samples. For the set S, count_[r] holds
// |r ∩ S| (at most kMany) and gain_[v] the samples holding v that S misses,
// for every node v. A swap of seed s for the non-seed v changes the coverage
// by delta(s, v) = gain(v) - loss(s) + shared(s, v), with loss(s) the samples
// that s alone meets and shared(s, v) those of them that hold v. One scan of
// the samples that s alone meets gives loss(s) and shared(s, v) for every v;
// a v that none of them holds gains gain(v) - loss(s), at most that of the
// non-seed of largest gain. Every seed's scan is its own, on whichever
// worker, so the choice does not depend on the thread count.
class Refiner {
 public:
  Refiner(const CoverageSamples& samples, std::int64_t k, const RefineOptions& options);
  Refinement run(std::span<const std::int32_t> given, std::span<const std::int32_t> greedy);

 private:
  template <typename Fn>
  void for_holding(std::int32_t v, Fn&& fn) const;
  void run_on(const std::function<void(unsigned)>& fn) const;
  std::vector<std::int32_t> distinct(std::span<const std::int32_t> nodes);
  std::int64_t meet(std::span<const std::int32_t> set);
  void clear(std::span<const std::int32_t> set);
  void count_gains();
  void add(std::int32_t v);
  void remove(std::int32_t s);
  std::int32_t best_outside() const;
  SeedChoice best_swap_of(std::int32_t s, std::int32_t top, unsigned w);
  bool swap_once();
  std::vector<std::int32_t> ranked();

  const CoverageSamples& samples_;
  const RefineOptions& options_;
  const std::int32_t n_;
  const std::int64_t theta_;
  const std::int64_t k_;
  const unsigned workers_;
  std::vector<std::uint8_t> count_;                 // |r ∩ S|, at most kMany
  std::vector<std::uint32_t> gain_;                 // samples holding v that S misses
  std::vector<std::uint8_t> in_set_;                // v in S
  std::vector<std::vector<std::uint32_t>> shared_;  // per worker: shared(s, v) of the seed s scanned
  std::vector<std::int32_t> set_;                   // S
  std::vector<SeedChoice> choice_;                  // per seed of set_
  std::int64_t covered_ = 0;
};

Refiner::Refiner(const CoverageSamples& samples, std::int64_t k, const RefineOptions& options)
    : samples_(samples),
      options_(options),
      n_(samples.node_count()),
      theta_(samples.sample_count()),
      k_(std::clamp<std::int64_t>(k, 0, samples.node_count())),
      workers_(options.pool ? options.pool->size() : 1),
      count_(static_cast<std::size_t>(theta_), 0),
      gain_(static_cast<std::size_t>(n_), 0),
      in_set_(static_cast<std::size_t>(n_), 0),
      shared_(workers_, std::vector<std::uint32_t>(static_cast<std::size_t>(n_), 0)) {
  set_.reserve(static_cast<std::size_t>(k_));
  choice_.reserve(static_cast<std::size_t>(k_));
}

template <typename Fn>
void Refiner::for_holding(std::int32_t v, Fn&& fn) const {
  for (int segment = 0; segment < samples_.segment_count(); ++segment)
    for (std::uint32_t r : samples_.holding(segment, v)) fn(r);
}

void Refiner::run_on(const std::function<void(unsigned)>& fn) const {
  if (options_.pool && workers_ > 1)
    options_.pool->run(fn);
  else
    fn(0);
}

// Returns the first k distinct nodes of nodes that lie in 0 .. n-1.
std::vector<std::int32_t> Refiner::distinct(std::span<const std::int32_t> nodes) {
  std::vector<std::int32_t> out;
  out.reserve(static_cast<std::size_t>(k_));
  for (std::int32_t v : nodes) {
    if (static_cast<std::int64_t>(out.size()) == k_) break;
    if (v < 0 || v >= n_ || in_set_[static_cast<std::size_t>(v)]) continue;
    in_set_[static_cast<std::size_t>(v)] = 1;
    out.push_back(v);
  }
  for (std::int32_t v : out) in_set_[static_cast<std::size_t>(v)] = 0;
  return out;
}

// Makes set S (from no set) and returns the samples it meets.
std::int64_t Refiner::meet(std::span<const std::int32_t> set) {
  covered_ = 0;
  for (std::int32_t v : set) {
    in_set_[static_cast<std::size_t>(v)] = 1;
    for_holding(v, [&](std::uint32_t r) {
      std::uint8_t& h = count_[r];
      if (h == 0) ++covered_;
      if (h < kMany) ++h;
    });
  }
  return covered_;
}

// Undoes meet(set).
void Refiner::clear(std::span<const std::int32_t> set) {
  for (std::int32_t v : set) {
    in_set_[static_cast<std::size_t>(v)] = 0;
    for_holding(v, [&](std::uint32_t r) { count_[r] = 0; });
  }
  covered_ = 0;
}

// Counts gain_ for the current S: every node's samples less those that S
// meets, the met ones counted by each worker over a range of samples in its
// own array, and the arrays added by range of nodes.
void Refiner::count_gains() {
  run_on([&](unsigned w) {
    auto& met = shared_[w];
    const std::int64_t first = theta_ * w / workers_, last = theta_ * (w + 1) / workers_;
    for (std::int64_t r = first; r < last; ++r)
      if (count_[static_cast<std::size_t>(r)] != 0)
        for (std::int32_t u : samples_.sample(r)) ++met[static_cast<std::size_t>(u)];
  });
  run_on([&](unsigned w) {
    const std::int64_t first = std::int64_t{n_} * w / workers_;
    const std::int64_t last = std::int64_t{n_} * (w + 1) / workers_;
    for (auto v = static_cast<std::int32_t>(first); v < last; ++v) {
      std::uint32_t missed = 0;
      for (int segment = 0; segment < samples_.segment_count(); ++segment)
        missed += static_cast<std::uint32_t>(samples_.holding(segment, v).size());
      for (auto& met : shared_) {
        missed -= met[static_cast<std::size_t>(v)];
        met[static_cast<std::size_t>(v)] = 0;
      }
      gain_[static_cast<std::size_t>(v)] = missed;
    }
  });
}

void Refiner::add(std::int32_t v) {
  in_set_[static_cast<std::size_t>(v)] = 1;
  for_holding(v, [&](std::uint32_t r) {
    std::uint8_t& h = count_[r];
    if (h == 0) {
      ++covered_;
      for (std::int32_t u : samples_.sample(r)) --gain_[static_cast<std::size_t>(u)];
    }
    if (h < kMany) ++h;
  });
}

void Refiner::remove(std::int32_t s) {
  in_set_[static_cast<std::size_t>(s)] = 0;
  for_holding(s, [&](std::uint32_t r) {
    std::uint8_t& h = count_[r];
    if (h == kMany) {
      int hits = 0;
      for (std::int32_t u : samples_.sample(r)) hits += in_set_[static_cast<std::size_t>(u)];
      h = static_cast<std::uint8_t>(std::min<int>(hits, kMany));
    } else {
      --h;
    }
    if (h == 0) {
      --covered_;
      for (std::int32_t u : samples_.sample(r)) ++gain_[static_cast<std::size_t>(u)];
    }
  });
}

// Returns the node outside S of largest gain (the lowest id among equals);
// -1 when S holds every node.
std::int32_t Refiner::best_outside() const {
  std::int32_t best = -1;
  for (std::int32_t v = 0; v < n_; ++v)
    if (!in_set_[static_cast<std::size_t>(v)] &&
        (best < 0 || gain_[static_cast<std::size_t>(v)] > gain_[static_cast<std::size_t>(best)]))
      best = v;
  return best;
}

// Returns the best swap out of seed s (largest delta, the lowest id among
// equals), top being the node outside S of largest gain; on worker w.
SeedChoice Refiner::best_swap_of(std::int32_t s, std::int32_t top, unsigned w) {
  auto& shared = shared_[w];
  std::int64_t loss = 0;
  for_holding(s, [&](std::uint32_t r) {
    if (count_[r] != 1) return;
    ++loss;
    for (std::int32_t u : samples_.sample(r)) ++shared[static_cast<std::size_t>(u)];
  });
  std::int64_t best = gain_[static_cast<std::size_t>(top)];
  std::int32_t in = top;
  if (loss > 0) {
    shared[static_cast<std::size_t>(s)] = 0;
    for_holding(s, [&](std::uint32_t r) {
      if (count_[r] != 1) return;
      for (std::int32_t u : samples_.sample(r)) {
        std::uint32_t& c = shared[static_cast<std::size_t>(u)];
        if (c == 0) continue;
        const std::int64_t value = std::int64_t{gain_[static_cast<std::size_t>(u)]} + c;
        if (value > best || (value == best && u < in)) {
          best = value;
          in = u;
        }
        c = 0;
      }
    });
  }
  return {best - loss, in};
}

// Makes the best improving swap (largest delta, then the lowest seed, then
// the lowest node taken in, as best_swap_of chose it); false when none
// improves.
bool Refiner::swap_once() {
  const std::int32_t top = best_outside();
  if (top < 0) return false;
  std::sort(set_.begin(), set_.end());
  choice_.assign(set_.size(), {});
  std::atomic<std::size_t> next{0};
  run_on([&](unsigned w) {
    for (std::size_t i; (i = next.fetch_add(1)) < set_.size();)
      choice_[i] = best_swap_of(set_[i], top, w);
  });
  std::size_t best = 0;
  for (std::size_t i = 1; i < set_.size(); ++i)
    if (choice_[i].delta > choice_[best].delta) best = i;
  if (set_.empty() || choice_[best].delta <= 0) return false;
  remove(set_[best]);
  add(choice_[best].in);
  set_[best] = choice_[best].in;
  return true;
}

// Returns S in greedy order on the samples: each next the node of S of most
// newly met samples, the lowest id among equals. Lazily: a node's count of
// newly met samples only falls as nodes are taken, so a count from an
// earlier step bounds it, and the node first in (count, id) order whose count
// is of this step is the pick. Leaves count_ as met flags.
std::vector<std::int32_t> Refiner::ranked() {
  std::fill(count_.begin(), count_.end(), 0);
  auto later = [](const RankEntry& a, const RankEntry& b) {
    return a.count < b.count || (a.count == b.count && a.node > b.node);
  };
  std::vector<RankEntry> heap;
  heap.reserve(set_.size());
  for (std::int32_t v : set_) {
    std::int64_t all = 0;
    for (int segment = 0; segment < samples_.segment_count(); ++segment)
      all += static_cast<std::int64_t>(samples_.holding(segment, v).size());
    heap.push_back({all, v, 0});
  }
  std::make_heap(heap.begin(), heap.end(), later);
  std::vector<std::int32_t> order;
  order.reserve(set_.size());
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    RankEntry& top = heap.back();
    if (top.step != order.size()) {
      top.count = 0;
      for_holding(top.node, [&](std::uint32_t r) { top.count += count_[r] == 0; });
      top.step = order.size();
      std::push_heap(heap.begin(), heap.end(), later);
      continue;
    }
    order.push_back(top.node);
    for_holding(top.node, [&](std::uint32_t r) { count_[r] = 1; });
    heap.pop_back();
  }
  return order;
}

Refinement Refiner::run(std::span<const std::int32_t> given, std::span<const std::int32_t> greedy) {
  Refinement out;
  const std::vector<std::int32_t> from_given = distinct(given);
  const std::vector<std::int32_t> from_greedy = distinct(greedy);
  const std::int64_t given_covered = meet(from_given);
  clear(from_given);
  const std::int64_t greedy_covered = meet(from_greedy);
  out.from_greedy = greedy_covered > given_covered;
  if (!out.from_greedy) {
    clear(from_greedy);
    meet(from_given);
  }
  set_ = out.from_greedy ? from_greedy : from_given;
  out.start_covered = covered_;
  count_gains();
  while (static_cast<std::int64_t>(set_.size()) < k_) {
    const std::int32_t v = best_outside();
    add(v);
    set_.push_back(v);
  }
  while (!(options_.cancelled && options_.cancelled()) && swap_once()) ++out.swaps;
  out.covered = covered_;
  out.seeds = ranked();
  return out;
}

}  // namespace

Refinement refine_coverage(const CoverageSamples& samples, std::span<const std::int32_t> given,
                           std::span<const std::int32_t> greedy, std::int64_t k,
                           const RefineOptions& options) {
  if (samples.node_count() == 0 || k <= 0) return {};
  return Refiner(samples, k, options).run(given, greedy);
}

void keep_best_refined(Certificate& c, std::span<const std::int32_t> seeds) {
  if (!c.has_refined || c.rounds == 0) return;
  auto take = [&](std::vector<std::int32_t> nodes, double lower) {
    c.refined_seeds = std::move(nodes);
    c.refined_lower = lower;
    c.refined_ratio = std::min(1.0, lower / c.upper);
  };
  if (c.seed_count <= c.k) {
    std::vector<std::uint8_t> listed(static_cast<std::size_t>(c.n), 0);
    std::vector<std::int32_t> given;
    for (std::int32_t v : seeds)
      if (!listed[static_cast<std::size_t>(v)]) {
        listed[static_cast<std::size_t>(v)] = 1;
        given.push_back(v);
      }
    const bool same_set =
        given.size() == c.refined_seeds.size() &&
        std::all_of(c.refined_seeds.begin(), c.refined_seeds.end(),
                    [&](std::int32_t v) { return listed[static_cast<std::size_t>(v)] != 0; });
    if (same_set || c.lower > c.refined_lower) take(std::move(given), c.lower);
  }
  if (c.has_greedy && c.greedy_lower > c.refined_lower) take(c.greedy_seeds, c.greedy_lower);
}

std::int64_t refine_bytes(std::int64_t n, std::int64_t theta, unsigned workers) {
  // The counts per sample; per node the gains, the set flags and every
  // worker's shared counts; for at most n seeds the set, the two start
  // lists, the choices, and the ranking's heap and order.
  const auto per_seed =
      static_cast<std::int64_t>(3 * 4 + sizeof(SeedChoice) + sizeof(RankEntry) + 4);
  return theta + n * (4 + 1) + static_cast<std::int64_t>(std::max(workers, 1u)) * n * 4 +
         n * per_seed;
}

}  // namespace corvane
