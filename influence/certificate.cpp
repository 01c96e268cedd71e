#include "influence/certificate.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>

#include "influence/coverage_bound.h"
#include "influence/random_stream.h"
#include "influence/reverse_samples.h"
#include "network/models.h"

namespace corvane {

namespace {

constexpr std::int64_t kBlock = 2048;  // samples per block at most, a power of two
constexpr std::uint64_t kCollectionGamma = 0xd1b54a32d192ed03ULL;
constexpr double kReferenceConfidence = 0.99;  // of the ratio that decides the doubling

// Bytes counted against a limit; reserve() refuses what would pass it.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::int64_t limit) : limit_(limit) {}
  bool reserve(std::int64_t bytes) {
    std::int64_t now = used_.load();
    do {
      if (now + bytes > limit_) return false;
    } while (!used_.compare_exchange_weak(now, now + bytes));
    std::int64_t seen = peak_.load();
    while (now + bytes > seen && !peak_.compare_exchange_weak(seen, now + bytes)) {
    }
    return true;
  }
  void release(std::int64_t bytes) { used_ -= bytes; }
  bool fits(std::int64_t bytes) const { return used_.load() + bytes <= limit_; }
  std::int64_t used() const { return used_.load(); }
  std::int64_t peak() const { return peak_.load(); }

 private:
  std::int64_t limit_;
  std::atomic<std::int64_t> used_{0};
  std::atomic<std::int64_t> peak_{0};
};

// Block b of a collection holds its samples b * block_size + j, flat: sample
// j holds nodes[ends[j - 1] .. ends[j]) (from 0 for j = 0).
struct SampleBlock {
  std::vector<std::int32_t> nodes;  // of ends.size() samples, block_size unless the last
  std::vector<std::uint32_t> ends;
  std::int64_t met = 0;  // samples that the seeds meet (R2 only)
  std::int64_t bytes = 0;

  std::span<const std::int32_t> sample(std::int64_t j) const {
    const std::uint32_t begin = j == 0 ? 0 : ends[static_cast<std::size_t>(j) - 1];
    return {nodes.data() + begin, nodes.data() + ends[static_cast<std::size_t>(j)]};
  }
};

// A collection of reverse samples in blocks of block_size samples.
struct Collection {
  std::uint64_t seed = 0;
  std::int64_t block_size = 1;
  int block_shift = 0;
  std::int64_t count = 0;  // samples
  std::vector<SampleBlock> blocks;

  std::int64_t samples() const { return count; }
  std::span<const std::int32_t> sample(std::int64_t s) const {
    return blocks[static_cast<std::size_t>(s >> block_shift)].sample(s & (block_size - 1));
  }
  std::int64_t entries() const {
    std::int64_t e = 0;
    for (const SampleBlock& b : blocks) e += static_cast<std::int64_t>(b.nodes.size());
    return e;
  }
  std::int64_t bytes() const {
    std::int64_t total = 0;
    for (const SampleBlock& b : blocks) total += b.bytes;
    return total;
  }
};

// Per-worker state of the sample generation.
struct Worker {
  explicit Worker(const ReverseSampler& sampler) : scratch(sampler.node_count(), sampler.T()) {}
  SamplerScratch scratch;
  std::vector<std::int32_t> sample;
};

// Draws the samples of one block, those of b * block_size .. theta - 1 at
// most, into block; false when the budget refused its memory (the block is
// then incomplete). mask marks the seeds; null for R1.
bool fill_block(const ReverseSampler& sampler, const Collection& c, std::int64_t b,
                std::int64_t theta, const std::vector<std::uint8_t>* mask, MemoryBudget& budget,
                Worker& w, SampleBlock& block) {
  const std::int64_t size = std::min(c.block_size, theta - b * c.block_size);
  const std::int64_t ends_bytes = size * 4;
  if (!budget.reserve(ends_bytes)) return false;
  block.bytes = ends_bytes;
  block.ends.reserve(static_cast<std::size_t>(size));
  const auto n = static_cast<std::uint64_t>(sampler.node_count());
  for (std::int64_t j = 0; j < size; ++j) {
    const auto index = static_cast<std::uint64_t>(b * c.block_size + j);
    Stream rng = Stream::of_run(c.seed, index);
    w.sample.clear();
    sampler.draw(static_cast<std::int32_t>(rng.below(n)), rng, w.scratch, w.sample);
    const std::size_t need = block.nodes.size() + w.sample.size();
    if (need > block.nodes.capacity()) {
      // The old and the new array live together while the nodes move.
      const std::size_t grown = std::max(need, 2 * block.nodes.capacity());
      const auto old_bytes = static_cast<std::int64_t>(block.nodes.capacity() * 4);
      const auto new_bytes = static_cast<std::int64_t>(grown * 4);
      if (grown > UINT32_MAX || !budget.reserve(new_bytes)) return false;
      block.nodes.reserve(grown);
      budget.release(old_bytes);
      block.bytes += new_bytes - old_bytes;
    }
    block.nodes.insert(block.nodes.end(), w.sample.begin(), w.sample.end());
    block.ends.push_back(static_cast<std::uint32_t>(block.nodes.size()));
    if (mask && std::any_of(w.sample.begin(), w.sample.end(),
                            [&](std::int32_t u) { return (*mask)[u] != 0; }))
      ++block.met;
  }
  return true;
}

// Extends both collections to theta samples each on the pool (those drawn
// fill whole blocks); false when the budget refused, and then both keep their
// samples from before.
bool extend(const ReverseSampler& sampler, std::int64_t theta,
            const std::vector<std::uint8_t>& mask, ThreadPool* pool, MemoryBudget& budget,
            Collection& r1, Collection& r2) {
  const std::int64_t old_blocks = static_cast<std::int64_t>(r1.blocks.size());
  const std::int64_t new_blocks = (theta + r1.block_size - 1) / r1.block_size - old_blocks;
  r1.blocks.resize(static_cast<std::size_t>(old_blocks + new_blocks));
  r2.blocks.resize(static_cast<std::size_t>(old_blocks + new_blocks));
  std::atomic<std::int64_t> next{0};
  std::atomic<bool> refused{false};
  auto work = [&](unsigned) {
    Worker w(sampler);
    for (;;) {
      const std::int64_t unit = next.fetch_add(1);
      if (unit >= 2 * new_blocks || refused.load()) return;
      Collection& c = unit % 2 == 0 ? r1 : r2;
      const std::int64_t b = old_blocks + unit / 2;
      if (!fill_block(sampler, c, b, theta, unit % 2 == 0 ? nullptr : &mask, budget, w,
                      c.blocks[static_cast<std::size_t>(b)]))
        refused = true;
    }
  };
  if (pool && pool->size() > 1)
    pool->run(work);
  else
    work(0);
  if (!refused) {
    r1.count = r2.count = theta;
    return true;
  }
  for (Collection* c : {&r1, &r2}) {
    for (std::size_t b = static_cast<std::size_t>(old_blocks); b < c->blocks.size(); ++b)
      budget.release(c->blocks[b].bytes);
    c->blocks.resize(static_cast<std::size_t>(old_blocks));
  }
  return false;
}

// Returns the samples of c that a node marked in mask meets.
std::int64_t count_met(const Collection& c, const std::vector<std::uint8_t>& mask,
                       ThreadPool* pool) {
  std::atomic<std::int64_t> total{0};
  auto count_block = [&](std::int64_t b) {
    const SampleBlock& block = c.blocks[static_cast<std::size_t>(b)];
    std::int64_t met = 0;
    for (std::int64_t j = 0; j < static_cast<std::int64_t>(block.ends.size()); ++j) {
      auto s = block.sample(j);
      met += std::any_of(s.begin(), s.end(), [&](std::int32_t u) { return mask[u] != 0; });
    }
    total += met;
  };
  const auto blocks = static_cast<std::int64_t>(c.blocks.size());
  if (pool)
    pool->parallel_for(0, blocks, 1, count_block);
  else
    for (std::int64_t b = 0; b < blocks; ++b) count_block(b);
  return total.load();
}

// For every node, the ids of the samples of blocks first .. last - 1 of a
// collection that hold it, ascending. A round adds the segment of its blocks.
struct IndexSegment {
  std::vector<std::uint64_t> offsets;  // n + 1
  std::vector<std::uint32_t> samples;
  std::int64_t bytes = 0;

  // Returns the bytes of a segment of entries entries, with the workers'
  // slot arrays that building it takes.
  static std::int64_t bytes_needed(std::int64_t n, std::int64_t entries, unsigned workers) {
    return (n + 1) * 8 + entries * 4 + static_cast<std::int64_t>(workers) * n * 8;
  }
  std::span<const std::uint32_t> of(std::int32_t u) const {
    return {samples.data() + offsets[u], samples.data() + offsets[u + 1]};
  }
};

void run_on(ThreadPool* pool, const std::function<void(unsigned)>& fn) {
  if (pool)
    pool->run(fn);
  else
    fn(0);
}

// Builds the segment of blocks first .. last - 1 of c: worker w counts and
// fills a contiguous range of them, its slots for node u following those of
// the workers before it.
IndexSegment build_segment(const Collection& c, std::size_t first, std::size_t last, std::int32_t n,
                           ThreadPool* pool) {
  const unsigned workers = pool ? pool->size() : 1;
  const auto un = static_cast<std::size_t>(n);
  std::vector<std::vector<std::uint64_t>> slot(workers, std::vector<std::uint64_t>(un, 0));
  auto range = [&](unsigned w) {
    return std::pair{first + (last - first) * w / workers,
                     first + (last - first) * (w + 1) / workers};
  };
  run_on(pool, [&](unsigned w) {
    auto [begin, end] = range(w);
    for (std::size_t b = begin; b < end; ++b)
      for (std::int32_t u : c.blocks[b].nodes) ++slot[w][u];
  });
  IndexSegment segment;
  segment.offsets.assign(un + 1, 0);
  std::uint64_t at = 0;
  for (std::size_t u = 0; u < un; ++u) {
    segment.offsets[u] = at;
    for (unsigned w = 0; w < workers; ++w) {
      const std::uint64_t count = slot[w][u];
      slot[w][u] = at;
      at += count;
    }
  }
  segment.offsets[un] = at;
  segment.samples.resize(at);
  segment.bytes = IndexSegment::bytes_needed(n, static_cast<std::int64_t>(at), 0);
  run_on(pool, [&](unsigned w) {
    auto [begin, end] = range(w);
    for (std::size_t b = begin; b < end; ++b) {
      const SampleBlock& block = c.blocks[b];
      const auto base = static_cast<std::uint32_t>(static_cast<std::int64_t>(b) * c.block_size);
      std::uint32_t from = 0;
      for (std::size_t j = 0; j < block.ends.size(); ++j) {
        for (std::uint32_t i = from; i < block.ends[j]; ++i)
          segment.samples[slot[w][block.nodes[i]]++] = base + static_cast<std::uint32_t>(j);
        from = block.ends[j];
      }
    }
  });
  return segment;
}

// Returns the sum of the k largest counts and the node of the largest (the
// lowest id among equals).
std::pair<std::int64_t, std::int32_t> top_sum(const std::vector<std::uint32_t>& count,
                                              std::int64_t k, std::vector<std::uint32_t>& heap) {
  std::int32_t best = 0;
  for (std::size_t u = 1; u < count.size(); ++u)
    if (count[u] > count[best]) best = static_cast<std::int32_t>(u);
  if (k >= static_cast<std::int64_t>(count.size())) {
    std::int64_t all = 0;
    for (std::uint32_t c : count) all += c;
    return {all, best};
  }
  // A min-heap of the k largest counts seen.
  heap.assign(count.begin(), count.begin() + k);
  std::make_heap(heap.begin(), heap.end(), std::greater<>());
  for (std::size_t u = static_cast<std::size_t>(k); u < count.size(); ++u)
    if (count[u] > heap.front()) {
      std::pop_heap(heap.begin(), heap.end(), std::greater<>());
      heap.back() = count[u];
      std::push_heap(heap.begin(), heap.end(), std::greater<>());
    }
  std::int64_t sum = 0;
  for (std::uint32_t c : heap) sum += c;
  return {sum, best};
}

struct GreedyOutcome {
  std::int64_t upper_count = 0;     // L1u
  std::int64_t best_step = 0;       // the i of L1u
  std::int64_t covered = 0;         // L1 of the first k picks
  std::vector<std::int32_t> picks;  // the first k picks
};

// R1 as the coverage bound reads it.
class R1Samples final : public CoverageSamples {
 public:
  R1Samples(const Collection& r1, const std::vector<IndexSegment>& index, std::int32_t n)
      : r1_(r1), index_(index), n_(n) {}
  std::int32_t node_count() const override { return n_; }
  std::int64_t sample_count() const override { return r1_.samples(); }
  std::span<const std::int32_t> sample(std::int64_t r) const override { return r1_.sample(r); }
  int segment_count() const override { return static_cast<int>(index_.size()); }
  std::span<const std::uint32_t> holding(int segment, std::int32_t v) const override {
    return index_[static_cast<std::size_t>(segment)].of(v);
  }

 private:
  const Collection& r1_;
  const std::vector<IndexSegment>& index_;
  std::int32_t n_;
};

// Greedy maximum coverage on r1 with exact marginal coverages. The samples
// that a pick newly meets are split among the workers, each counting in its
// own array by how much every node's coverage falls; the arrays are then
// subtracted, so the counts do not depend on the split.
class Greedy {
 public:
  Greedy(const Collection& r1, const std::vector<IndexSegment>& index, std::int32_t n,
         ThreadPool* pool);
  GreedyOutcome run(std::int64_t k);

 private:
  void take(std::int32_t u);

  const Collection& r1_;
  const std::vector<IndexSegment>& index_;
  ThreadPool* pool_;
  std::vector<std::uint32_t> count_;
  std::vector<std::uint8_t> met_;
  std::vector<std::vector<std::uint32_t>> fall_;    // per worker
  std::vector<std::vector<std::int32_t>> touched_;  // per worker: nodes whose fall is not 0
  std::vector<std::int64_t> newly_met_;             // per worker
  std::int64_t covered_ = 0;
};

Greedy::Greedy(const Collection& r1, const std::vector<IndexSegment>& index, std::int32_t n,
               ThreadPool* pool)
    : r1_(r1),
      index_(index),
      pool_(pool),
      count_(static_cast<std::size_t>(n), 0),
      met_(static_cast<std::size_t>(r1.samples()), 0),
      fall_(pool ? pool->size() : 1, std::vector<std::uint32_t>(static_cast<std::size_t>(n), 0)),
      touched_(fall_.size()),
      newly_met_(fall_.size(), 0) {
  for (const IndexSegment& segment : index)
    for (std::int32_t u = 0; u < n; ++u)
      count_[u] += static_cast<std::uint32_t>(segment.offsets[u + 1] - segment.offsets[u]);
}

void Greedy::take(std::int32_t u) {
  const auto workers = static_cast<unsigned>(fall_.size());
  run_on(pool_, [&](unsigned w) {
    auto& fall = fall_[w];
    for (const IndexSegment& segment : index_) {
      const auto list = segment.of(u);
      const std::size_t first = list.size() * w / workers, last = list.size() * (w + 1) / workers;
      for (std::size_t i = first; i < last; ++i) {
        const std::uint32_t s = list[i];
        if (met_[s]) continue;
        met_[s] = 1;
        ++newly_met_[w];
        for (std::int32_t v : r1_.sample(s))
          if (fall[v]++ == 0) touched_[w].push_back(v);
      }
    }
  });
  for (unsigned w = 0; w < workers; ++w) {
    for (std::int32_t v : touched_[w]) {
      count_[v] -= fall_[w][v];
      fall_[w][v] = 0;
    }
    touched_[w].clear();
    covered_ += newly_met_[w];
    newly_met_[w] = 0;
  }
}

GreedyOutcome Greedy::run(std::int64_t k) {
  const std::int64_t steps = std::min(k, static_cast<std::int64_t>(count_.size()));
  std::vector<std::uint32_t> heap;
  GreedyOutcome out;
  out.upper_count = INT64_MAX;
  for (std::int64_t i = 0;; ++i) {
    auto [sum, best] = top_sum(count_, k, heap);
    if (covered_ + sum < out.upper_count) {
      out.upper_count = covered_ + sum;
      out.best_step = i;
    }
    if (i == steps) break;
    out.picks.push_back(best);
    take(best);
  }
  out.covered = covered_;
  return out;
}

double lower_count(double met, double a) {
  const double root = std::sqrt(met + 2 * a / 9) - std::sqrt(a / 2);
  return root * root - a / 18;
}

double upper_count(double met, double a) {
  const double root = std::sqrt(met + a / 2) + std::sqrt(a / 2);
  return root * root;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The doubling rounds of one certificate.
class Certifier {
 public:
  Certifier(const ReverseSampler& sampler, std::span<const std::int32_t> seeds, int k,
            const CertifyOptions& options);
  Certificate run();

 private:
  bool set_up();
  bool draw(std::int64_t theta);
  bool round(std::int64_t theta);
  void bound(std::int64_t theta, std::int64_t met, std::int64_t upper_count,
             std::int64_t greedy_met);
  int bounds_per_round() const { return 2 + (options_.greedy_bound ? 1 : 0); }
  bool out_of_time(double round_seconds) const;
  void drop_blocks(std::size_t old_blocks);
  unsigned workers() const { return options_.pool ? options_.pool->size() : 1; }
  std::int64_t work_bytes(std::int64_t theta) const;
  std::int64_t predicted_bytes(std::int64_t theta) const;

  const ReverseSampler& sampler_;
  std::span<const std::int32_t> seeds_;
  const CertifyOptions& options_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  Certificate c_;
  std::vector<std::uint8_t> mask_;
  MemoryBudget budget_;
  Collection r1_, r2_;
  std::vector<IndexSegment> index_;  // of R1, one segment per round
  std::size_t round_blocks_ = 0;     // blocks per collection before this round
  std::int64_t first_ = 1;
  double a_ = 0;            // of the confidence asked for
  double reference_a_ = 0;  // of kReferenceConfidence
  double reference_ratio_ = 0;
};

Certifier::Certifier(const ReverseSampler& sampler, std::span<const std::int32_t> seeds, int k,
                     const CertifyOptions& options)
    : sampler_(sampler), seeds_(seeds), options_(options), budget_(options.memory_limit) {
  c_.n = sampler.node_count();
  c_.k = std::max(k, 0);
  c_.confidence = options.confidence;
}

// Checks the inputs, marks the seeds and fixes theta's first value and R.
bool Certifier::set_up() {
  if (!(options_.confidence > 0 && options_.confidence < 1)) {
    c_.stop = CertifyStop::invalid;
    return false;
  }
  mask_.assign(static_cast<std::size_t>(c_.n), 0);
  for (std::int32_t s : seeds_) {
    if (s < 0 || s >= c_.n) {
      c_.stop = CertifyStop::invalid;
      return false;
    }
    c_.seed_count += mask_[s] == 0;
    mask_[s] = 1;
  }
  if (c_.k == 0 || c_.n == 0) {
    c_.stop = CertifyStop::nothing_to_certify;
    return false;
  }
  if (c_.seed_count == c_.n) {
    c_.stop = CertifyStop::all_nodes;
    c_.lower = c_.upper = static_cast<double>(c_.n);
    c_.ratio = 1;
    return false;
  }
  constexpr std::int64_t kMost = std::int64_t{1} << 31;
  int rounds = 1;
  if (options_.samples > 0) {
    first_ = std::min(options_.samples, kMost);
  } else {
    const auto most =
        static_cast<std::uint64_t>(std::clamp<std::int64_t>(options_.max_samples, 1, kMost));
    first_ = static_cast<std::int64_t>(std::bit_ceil(
        static_cast<std::uint64_t>(std::clamp<std::int64_t>(options_.first_samples, 1, kMost))));
    first_ = std::min<std::int64_t>(first_, static_cast<std::int64_t>(std::bit_floor(most)));
    rounds = 1 + std::countr_zero(std::bit_floor(most)) -
             std::countr_zero(static_cast<std::uint64_t>(first_));
    if (options_.max_rounds > 0) rounds = std::min(rounds, options_.max_rounds);
  }
  c_.max_rounds = rounds;
  const double printed = static_cast<double>(bounds_per_round()) * rounds;
  a_ = std::log(printed / (1 - options_.confidence));
  reference_a_ = std::log(printed / (1 - kReferenceConfidence));
  for (Collection* c : {&r1_, &r2_}) {
    c->block_size = std::min<std::int64_t>(
        static_cast<std::int64_t>(std::bit_ceil(static_cast<std::uint64_t>(first_))), kBlock);
    c->block_shift = std::countr_zero(static_cast<std::uint64_t>(c->block_size));
  }
  r1_.seed = mix64(options_.rng_seed + kCollectionGamma);
  r2_.seed = mix64(options_.rng_seed + 2 * kCollectionGamma);
  return true;
}

// Returns the bytes that the greedy of theta samples (the met flags, the
// counts and every worker's fall array and touched list) or the coverage
// bound takes beyond the index, whichever is more.
std::int64_t Certifier::work_bytes(std::int64_t theta) const {
  return std::max(theta + (1 + 2 * static_cast<std::int64_t>(workers())) * c_.n * 4,
                  coverage_bound_bytes(c_.n, theta, workers()));
}

// Returns the bytes that a round of theta samples per collection adds, the
// samples estimated from those drawn so far (8 bytes a sample before any).
std::int64_t Certifier::predicted_bytes(std::int64_t theta) const {
  const std::int64_t drawn = r1_.samples();
  const double per_sample = drawn > 0 ? static_cast<double>(r1_.entries()) / drawn : 1.0;
  const auto entries = static_cast<std::int64_t>(per_sample * static_cast<double>(theta - drawn));
  const std::int64_t samples_now = r1_.bytes() + r2_.bytes();
  const std::int64_t samples_more = drawn > 0 ? samples_now * (theta / drawn - 1) : 2 * theta * 8;
  return samples_more + IndexSegment::bytes_needed(c_.n, entries, workers()) + work_bytes(theta) +
         static_cast<std::int64_t>(workers()) * (sampler_.scratch_bytes() + c_.n * 4);
}

// Removes the blocks drawn from old_blocks on.
void Certifier::drop_blocks(std::size_t old_blocks) {
  for (Collection* c : {&r1_, &r2_}) {
    for (std::size_t b = old_blocks; b < c->blocks.size(); ++b) budget_.release(c->blocks[b].bytes);
    c->blocks.resize(old_blocks);
    c->count = static_cast<std::int64_t>(old_blocks) * c->block_size;
  }
}

// Draws the samples of the round and adds R1's index segment; false when the
// memory limit refused, and then nothing of the round is kept.
bool Certifier::draw(std::int64_t theta) {
  c_.bytes_wanted = budget_.used() + predicted_bytes(theta);
  if (!budget_.fits(predicted_bytes(theta))) return false;
  const std::int64_t scratch = workers() * (sampler_.scratch_bytes() + c_.n * 4);
  if (!budget_.reserve(scratch)) return false;
  const std::size_t old_blocks = round_blocks_ = r1_.blocks.size();
  const bool drawn = extend(sampler_, theta, mask_, options_.pool, budget_, r1_, r2_);
  budget_.release(scratch);
  if (!drawn) return false;
  std::int64_t entries = 0;
  for (std::size_t b = old_blocks; b < r1_.blocks.size(); ++b)
    entries += static_cast<std::int64_t>(r1_.blocks[b].nodes.size());
  const std::int64_t building = IndexSegment::bytes_needed(c_.n, entries, workers());
  if (!budget_.reserve(building)) {
    drop_blocks(old_blocks);
    return false;
  }
  index_.push_back(build_segment(r1_, old_blocks, r1_.blocks.size(),
                                 static_cast<std::int32_t>(c_.n), options_.pool));
  budget_.release(building - index_.back().bytes);
  return true;
}

bool Certifier::round(std::int64_t theta) {
  if (!draw(theta)) return false;
  if (!budget_.reserve(work_bytes(theta))) {
    budget_.release(index_.back().bytes);
    index_.pop_back();
    drop_blocks(round_blocks_);
    return false;
  }
  GreedyOutcome g = Greedy(r1_, index_, static_cast<std::int32_t>(c_.n), options_.pool).run(c_.k);
  if (c_.k < c_.n && options_.bound_iterations > 0) {
    CoverageBoundOptions o;
    o.iterations = options_.bound_iterations;
    o.pool = options_.pool;
    g.upper_count = coverage_bound(R1Samples(r1_, index_, static_cast<std::int32_t>(c_.n)), c_.k,
                                   std::span(g.picks).first(static_cast<std::size_t>(g.best_step)),
                                   g.covered, o)
                        .count;
  }
  budget_.release(work_bytes(theta));
  std::int64_t met = 0;
  for (const SampleBlock& b : r2_.blocks) met += b.met;
  std::int64_t greedy_met = 0;
  if (options_.greedy_bound) {
    std::vector<std::uint8_t> picked(static_cast<std::size_t>(c_.n), 0);
    for (std::int32_t u : g.picks) picked[u] = 1;
    greedy_met = count_met(r2_, picked, options_.pool);
    c_.greedy_seeds = g.picks;
  }
  bound(theta, met, g.upper_count, greedy_met);
  return true;
}

// Sets the bounds of the round just drawn.
void Certifier::bound(std::int64_t theta, std::int64_t met, std::int64_t upper_count_,
                      std::int64_t greedy_met) {
  const double n = static_cast<double>(c_.n);
  const double scale = n / static_cast<double>(theta);
  c_.samples = theta;
  c_.estimate = static_cast<double>(met) * scale;
  c_.lower = std::max(lower_count(static_cast<double>(met), a_) * scale,
                      static_cast<double>(c_.seed_count));
  c_.upper =
      c_.k >= c_.n ? n : std::min(upper_count(static_cast<double>(upper_count_), a_) * scale, n);
  c_.ratio = std::min(1.0, c_.lower / c_.upper);
  const double reference_lower = std::max(lower_count(static_cast<double>(met), reference_a_) * scale,
                                          static_cast<double>(c_.seed_count));
  const double reference_upper =
      c_.k >= c_.n ? n
                   : std::min(upper_count(static_cast<double>(upper_count_), reference_a_) * scale, n);
  reference_ratio_ = std::min(1.0, reference_lower / reference_upper);
  c_.has_greedy = options_.greedy_bound;
  if (c_.has_greedy)
    c_.greedy_lower = std::max(lower_count(static_cast<double>(greedy_met), a_) * scale,
                               static_cast<double>(c_.greedy_seeds.size()));
  c_.sample_size = static_cast<double>(r1_.entries() + r2_.entries()) / (2.0 * theta);
}

// Returns true when the next round, about twice as long as the last one of
// round_seconds, would end past the time budget.
bool Certifier::out_of_time(double round_seconds) const {
  return options_.seconds > 0 && seconds_since(start_) + 2 * round_seconds > options_.seconds;
}

// Whether to double depends on the ratio at kReferenceConfidence, not at the
// confidence asked for, so that every confidence draws the same rounds and a
// stricter one never prints a higher ratio.
Certificate Certifier::run() {
  if (!set_up()) return c_;
  double last_ratio = 0;
  for (std::int64_t theta = first_;; theta *= 2) {
    const Certificate before = c_;
    const double round_start = seconds_since(start_);
    if (!round(theta)) {
      const std::int64_t wanted = c_.bytes_wanted;
      c_ = before;
      c_.bytes_wanted = wanted;
      c_.stop = c_.rounds == 0 ? CertifyStop::no_memory : CertifyStop::memory_limit;
      break;
    }
    ++c_.rounds;
    c_.bytes = budget_.peak();
    if (options_.on_round)
      options_.on_round({c_.rounds, c_.max_rounds, theta, c_.lower, c_.upper, c_.ratio,
                         c_.greedy_lower, seconds_since(start_)});
    if (reference_ratio_ >= 1 ||
        (c_.rounds > 1 && reference_ratio_ - last_ratio < options_.min_gain)) {
      c_.stop = CertifyStop::converged;
      break;
    }
    if (c_.rounds == c_.max_rounds) {
      c_.stop = options_.samples > 0 ? CertifyStop::fixed_samples : CertifyStop::sample_budget;
      break;
    }
    if (out_of_time(seconds_since(start_) - round_start)) {
      c_.stop = CertifyStop::time_limit;
      break;
    }
    last_ratio = reference_ratio_;
  }
  c_.bytes = budget_.peak();
  return c_;
}

}  // namespace

Certificate certify(const Network& network, std::span<const std::int32_t> seeds, int k,
                    const CertifyOptions& options) {
  const ReverseSampler sampler(network);
  return Certifier(sampler, seeds, k, options).run();
}

Certificate certify(const tICModel& model, std::span<const std::int32_t> seeds, int k,
                    const CertifyOptions& options) {
  const ReverseSampler sampler(model);
  return Certifier(sampler, seeds, k, options).run();
}

Certificate certify(const LTNetwork& network, std::span<const std::int32_t> seeds, int k,
                    const CertifyOptions& options) {
  const ReverseSampler sampler(network);
  return Certifier(sampler, seeds, k, options).run();
}

bool certificate_offered(int diffusion_model) {
  return diffusion_model == DiffusionModel::IC || diffusion_model == DiffusionModel::tIC ||
         diffusion_model == DiffusionModel::LT;
}

}  // namespace corvane
