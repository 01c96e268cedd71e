#include "influence/certificate.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include "influence/coverage_bound.h"
#include "influence/random_stream.h"
#include "influence/refine.h"
#include "influence/reverse_samples.h"
#include "network/models.h"

namespace corvane {

namespace {

constexpr std::int64_t kBlock = 2048;  // samples per block at most, a power of two
constexpr std::uint64_t kCollectionGamma = 0xd1b54a32d192ed03ULL;
constexpr double kReferenceConfidence = 0.99;  // of the ratio that decides the doubling
constexpr int kMostSets = 3;                   // the sets bounded on R2 in a round

// Bytes counted against a limit; reserve() refuses what would pass it, and
// every reserve after a refusal, so that workers still drawing when one is
// refused do not take what the others free meanwhile (their malloc arenas
// would hold both).
class MemoryBudget {
 public:
  explicit MemoryBudget(std::int64_t limit) : limit_(limit) {}
  bool reserve(std::int64_t bytes) {
    std::int64_t now = used_.load();
    do {
      if (refused_.load() || now + bytes > limit_) {
        refused_ = true;
        return false;
      }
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
  std::atomic<bool> refused_{false};
};

// Whether certify is to stop: options.cancelled, called on the thread that
// called certify only (a front end's hook may need that thread), and read by
// the workers as a flag.
class StopFlag {
 public:
  explicit StopFlag(const std::function<bool()>& cancelled)
      : cancelled_(cancelled), owner_(std::this_thread::get_id()) {}
  bool operator()() {
    if (stopped_.load(std::memory_order_relaxed)) return true;
    if (cancelled_ && std::this_thread::get_id() == owner_ && cancelled_())
      stopped_.store(true, std::memory_order_relaxed);
    return stopped_.load(std::memory_order_relaxed);
  }
  bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

 private:
  const std::function<bool()>& cancelled_;
  std::thread::id owner_;
  std::atomic<bool> stopped_{false};
};

// Block b of R1 holds its samples b * block_size + j, flat: sample j holds
// nodes[end(j - 1) .. end(j)) (from 0 for j = 0). The ends take two bytes
// each when the block holds fewer than 2^16 nodes, else four.
struct SampleBlock {
  std::vector<std::int32_t> nodes;
  std::vector<std::uint16_t> short_ends;  // when the nodes are fewer than 2^16
  std::vector<std::uint32_t> ends;        // otherwise
  std::int64_t bytes = 0;

  // Returns the bytes of a block of size samples holding entries nodes.
  static std::int64_t bytes_of(std::int64_t size, std::int64_t entries) {
    return entries * 4 + size * (entries < 65536 ? 2 : 4);
  }
  std::int64_t samples() const {
    return static_cast<std::int64_t>(short_ends.empty() ? ends.size() : short_ends.size());
  }
  std::uint32_t end(std::int64_t j) const {
    return short_ends.empty() ? ends[static_cast<std::size_t>(j)]
                              : short_ends[static_cast<std::size_t>(j)];
  }
  std::span<const std::int32_t> sample(std::int64_t j) const {
    const std::uint32_t begin = j == 0 ? 0 : end(j - 1);
    return {nodes.data() + begin, nodes.data() + end(j)};
  }
};

// R1: reverse samples in blocks of block_size samples.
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

constexpr std::int64_t kChunk = std::int64_t{1} << 15;  // nodes per chunk of a worker's buffer

// kChunk nodes mapped from the system and unmapped when the chunk goes, not
// from a malloc arena, which would keep the pages of a worker's chunks
// after its phase.
class Chunk {
 public:
  Chunk() {
    void* p = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<std::int32_t*>(p);
  }
  ~Chunk() {
    if (data_) munmap(data_, kBytes);
  }
  Chunk(Chunk&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}
  Chunk& operator=(Chunk&&) = delete;
  std::int32_t* get() const { return data_; }

 private:
  static constexpr std::size_t kBytes = static_cast<std::size_t>(kChunk) * 4;
  std::int32_t* data_ = nullptr;
};

// Per-worker state of the sample generation: the sampler's scratch, the
// sample drawn and the block being drawn, its nodes in chunks of kChunk that
// the worker keeps from block to block, so that no buffer is grown by copies.
struct Worker {
  Worker(const ReverseSampler& sampler, MemoryBudget& budget)
      : scratch(sampler.node_count(), sampler.T()), budget(budget) {}
  ~Worker() { budget.release(bytes); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Appends w.sample to the buffer; false when the budget refused a chunk.
  bool append() {
    for (std::size_t from = 0; from < sample.size();) {
      const auto chunk = static_cast<std::size_t>(filled / kChunk);
      if (chunk == chunks.size()) {
        if (!budget.reserve(kChunk * 4)) return false;
        bytes += kChunk * 4;
        chunks.emplace_back();
      }
      const std::size_t at = static_cast<std::size_t>(filled % kChunk);
      const std::size_t take =
          std::min(sample.size() - from, static_cast<std::size_t>(kChunk) - at);
      std::copy_n(sample.begin() + static_cast<std::ptrdiff_t>(from), take,
                  chunks[chunk].get() + at);
      from += take;
      filled += static_cast<std::int64_t>(take);
    }
    return true;
  }
  // Copies the buffer's nodes to out.
  void copy_to(std::int32_t* out) const {
    for (std::int64_t at = 0; at < filled; at += kChunk)
      std::copy_n(chunks[static_cast<std::size_t>(at / kChunk)].get(),
                  std::min(kChunk, filled - at), out + at);
  }

  SamplerScratch scratch;
  std::vector<std::int32_t> sample;
  std::vector<Chunk> chunks;
  std::int64_t filled = 0;  // nodes in the buffer
  std::vector<std::uint32_t> ends;
  MemoryBudget& budget;
  std::int64_t bytes = 0;  // of the chunks and ends, counted
};

// Returns the bytes of a worker's sampling beyond its block buffers.
std::int64_t worker_bytes(const ReverseSampler& sampler) {
  return sampler.scratch_bytes() + std::int64_t{sampler.node_count()} * 4;
}

// Draws sample index of collection seed into w.sample.
void draw_sample(const ReverseSampler& sampler, std::uint64_t seed, std::int64_t index, Worker& w) {
  Stream rng = Stream::of_run(seed, static_cast<std::uint64_t>(index));
  w.sample.clear();
  sampler.draw(
      static_cast<std::int32_t>(rng.below(static_cast<std::uint64_t>(sampler.node_count()))), rng,
      w.scratch, w.sample);
}

// Draws the samples of block b of c, those of b * block_size .. theta - 1 at
// most, into w's buffer, then into block at its exact size, counting in
// drawn the samples drawn whole; false when the budget refused its memory
// (the block is then empty).
bool fill_block(const ReverseSampler& sampler, const Collection& c, std::int64_t b,
                std::int64_t theta, MemoryBudget& budget, Worker& w, SampleBlock& block,
                std::int64_t& drawn) {
  const std::int64_t size = std::min(c.block_size, theta - b * c.block_size);
  w.filled = 0;
  if (w.ends.capacity() < static_cast<std::size_t>(c.block_size)) {
    if (!budget.reserve(c.block_size * 4)) return false;
    w.bytes += c.block_size * 4;
    w.ends.reserve(static_cast<std::size_t>(c.block_size));
  }
  w.ends.clear();
  for (std::int64_t j = 0; j < size; ++j) {
    draw_sample(sampler, c.seed, b * c.block_size + j, w);
    if (w.filled + static_cast<std::int64_t>(w.sample.size()) > UINT32_MAX || !w.append())
      return false;
    ++drawn;
    w.ends.push_back(static_cast<std::uint32_t>(w.filled));
  }
  const std::int64_t bytes = SampleBlock::bytes_of(size, w.filled);
  if (!budget.reserve(bytes)) return false;
  block.bytes = bytes;
  block.nodes.resize(static_cast<std::size_t>(w.filled));
  w.copy_to(block.nodes.data());
  if (w.filled < 65536)
    block.short_ends.assign(w.ends.begin(), w.ends.end());
  else
    block.ends.assign(w.ends.begin(), w.ends.end());
  return true;
}

// Gives the memory freed back to the system, so that what a phase frees in
// a worker's malloc arena is not held while the next one allocates.
void give_back() { malloc_trim(0); }

void run_on(ThreadPool* pool, const std::function<void(unsigned)>& fn) {
  if (pool && pool->size() > 1)
    pool->run(fn);
  else
    fn(0);
}

// Calls fn(w, unit) for every unit of 0 .. units - 1 on the pool's workers,
// each with its own Worker, until fn returns false or stop says so; false then.
bool for_units(const ReverseSampler& sampler, std::int64_t units, ThreadPool* pool,
               MemoryBudget& budget, StopFlag& stop,
               const std::function<bool(Worker&, std::int64_t)>& fn) {
  std::atomic<std::int64_t> next{0};
  std::atomic<bool> ended{false};
  run_on(pool, [&](unsigned worker) {
    std::optional<Worker> w;  // made with the worker's first unit
    for (;;) {
      if (ended.load() || (worker == 0 && stop()) || stop.stopped()) return;
      const std::int64_t unit = next.fetch_add(1);
      if (unit >= units) return;
      try {
        if (!w) w.emplace(sampler, budget);
        if (!fn(*w, unit)) ended = true;
      } catch (...) {
        ended = true;  // the others stop; the pool throws it again
        throw;
      }
    }
  });
  return !ended.load() && !stop.stopped();
}

// Extends r1 to theta samples on the pool (those drawn fill whole blocks);
// false when the budget refused or stop said so, and then r1 keeps its
// samples from before.
bool extend(const ReverseSampler& sampler, std::int64_t theta, ThreadPool* pool,
            MemoryBudget& budget, StopFlag& stop, std::atomic<std::int64_t>& samples,
            std::atomic<std::int64_t>& nodes, Collection& r1) {
  const std::int64_t old_blocks = static_cast<std::int64_t>(r1.blocks.size());
  const std::int64_t new_blocks = (theta + r1.block_size - 1) / r1.block_size - old_blocks;
  r1.blocks.resize(static_cast<std::size_t>(old_blocks + new_blocks));
  const bool drawn =
      for_units(sampler, new_blocks, pool, budget, stop, [&](Worker& w, std::int64_t unit) {
        std::int64_t drawn = 0;
        const bool filled =
            fill_block(sampler, r1, old_blocks + unit, theta, budget, w,
                       r1.blocks[static_cast<std::size_t>(old_blocks + unit)], drawn);
        samples += drawn;
        nodes += w.filled;
        return filled;
      });
  if (drawn) {
    r1.count = theta;
    return true;
  }
  for (std::size_t b = static_cast<std::size_t>(old_blocks); b < r1.blocks.size(); ++b)
    budget.release(r1.blocks[b].bytes);
  r1.blocks.resize(static_cast<std::size_t>(old_blocks));
  return false;
}

// Returns the nodes of every block of samples first .. theta - 1 of the
// collection of seed that block_size cuts, counted by drawing them again
// and keeping nothing; empty when stop said so.
std::vector<std::int64_t> block_entries(const ReverseSampler& sampler, std::uint64_t seed,
                                        std::int64_t block_size, std::int64_t first,
                                        std::int64_t theta, ThreadPool* pool, MemoryBudget& budget,
                                        StopFlag& stop) {
  const std::int64_t first_block = first / block_size;
  const std::int64_t units = (theta + block_size - 1) / block_size - first_block;
  std::vector<std::int64_t> entries(static_cast<std::size_t>(units), 0);
  const bool done =
      for_units(sampler, units, pool, budget, stop, [&](Worker& w, std::int64_t unit) {
        const std::int64_t begin = (first_block + unit) * block_size;
        const std::int64_t end = std::min(begin + block_size, theta);
        std::int64_t count = 0;
        for (std::int64_t i = begin; i < end; ++i) {
          draw_sample(sampler, seed, i, w);
          count += static_cast<std::int64_t>(w.sample.size());
        }
        entries[static_cast<std::size_t>(unit)] = count;
        return true;
      });
  if (!done) entries.clear();
  return entries;
}

// What the sets bounded on R2 meet there.
struct R2Counts {
  std::array<std::int64_t, kMostSets> met{};  // samples that set s meets
  std::int64_t entries = 0;                   // nodes of all samples
};

// Draws samples 0 .. theta - 1 of the collection of seed and counts, for
// every bit s of sets (bit s of sets[u] when node u is in set s), the
// samples that set s meets; nothing is kept of a sample. False when stop
// said so.
bool count_r2(const ReverseSampler& sampler, std::uint64_t seed, std::int64_t theta,
              const std::vector<std::uint8_t>& sets, ThreadPool* pool, MemoryBudget& budget,
              StopFlag& stop, R2Counts& out) {
  const std::int64_t units = (theta + kBlock - 1) / kBlock;
  std::vector<R2Counts> parts(static_cast<std::size_t>(units));
  const bool done =
      for_units(sampler, units, pool, budget, stop, [&](Worker& w, std::int64_t unit) {
        R2Counts& part = parts[static_cast<std::size_t>(unit)];
        const std::int64_t end = std::min((unit + 1) * kBlock, theta);
        for (std::int64_t i = unit * kBlock; i < end; ++i) {
          draw_sample(sampler, seed, i, w);
          std::uint8_t met = 0;
          for (std::int32_t u : w.sample) met |= sets[static_cast<std::size_t>(u)];
          for (int s = 0; s < kMostSets; ++s) part.met[static_cast<std::size_t>(s)] += met >> s & 1;
          part.entries += static_cast<std::int64_t>(w.sample.size());
        }
        return true;
      });
  if (!done) return false;
  for (const R2Counts& part : parts) {
    for (int s = 0; s < kMostSets; ++s)
      out.met[static_cast<std::size_t>(s)] += part.met[static_cast<std::size_t>(s)];
    out.entries += part.entries;
  }
  return true;
}

// For every node, the ids of the samples of blocks first .. last - 1 of R1
// that hold it, ascending. A round adds the segment of its blocks.
struct IndexSegment {
  // The list of node u is samples[offsets[u] .. offsets[u + 1]), and the last offset is the total
  // number of entries.
  std::vector<std::uint64_t> offsets;  // n + 1
  std::vector<std::uint32_t> samples;
  std::int64_t bytes = 0;

  // Returns the bytes of a segment of entries entries, with the workers'
  // slot arrays that building it takes.
  static std::int64_t bytes_needed(std::int64_t n, std::int64_t entries, unsigned workers) {
    // For n = 1000, 5000 entries and 4 workers this is 8008 + 20000 + 32000 = 60008 bytes. With 0
    // workers it is the 28008 bytes that remain once the segment is built.
    return (n + 1) * 8 + entries * 4 + static_cast<std::int64_t>(workers) * n * 8;
  }
  std::span<const std::uint32_t> of(std::int32_t u) const {
    return {samples.data() + offsets[u], samples.data() + offsets[u + 1]};
  }
};

// Builds the segment of blocks first .. last - 1 of c: worker w counts and
// fills a contiguous range of them, its slots for node u following those of
// the workers before it. Stop ends it early, the segment then incomplete.
IndexSegment build_segment(const Collection& c, std::size_t first, std::size_t last, std::int32_t n,
                           ThreadPool* pool, StopFlag& stop) {
  const unsigned workers = pool ? pool->size() : 1;
  const auto un = static_cast<std::size_t>(n);
  std::vector<std::vector<std::uint64_t>> slot(workers, std::vector<std::uint64_t>(un, 0));
  auto range = [&](unsigned w) {
    return std::pair{first + (last - first) * w / workers,
                     first + (last - first) * (w + 1) / workers};
  };
  auto stopping = [&](unsigned w) { return w == 0 ? stop() : stop.stopped(); };
  run_on(pool, [&](unsigned w) {
    auto [begin, end] = range(w);
    for (std::size_t b = begin; b < end && !stopping(w); ++b)
      for (std::int32_t u : c.blocks[b].nodes) ++slot[w][u];
  });
  IndexSegment segment;
  if (stop.stopped()) return segment;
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
    for (std::size_t b = begin; b < end && !stopping(w); ++b) {
      const SampleBlock& block = c.blocks[b];
      const auto base = static_cast<std::uint32_t>(static_cast<std::int64_t>(b) * c.block_size);
      std::uint32_t from = 0;
      for (std::int64_t j = 0; j < block.samples(); ++j) {
        const std::uint32_t to = block.end(j);
        for (std::uint32_t i = from; i < to; ++i)
          segment.samples[slot[w][block.nodes[i]]++] = base + static_cast<std::uint32_t>(j);
        from = to;
      }
    }
  });
  return segment;
}

// Returns the sum of the k largest counts and the node of the largest (the
// lowest id among equals).
std::pair<std::int64_t, std::int32_t> top_sum(const std::vector<std::uint32_t>& count,
                                              std::int64_t k, std::vector<std::uint32_t>& heap) {
  // The strict comparison keeps the lowest id among equal counts, which makes the greedy's picks
  // repeatable.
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
  GreedyOutcome run(std::int64_t k, StopFlag& stop);

 private:
  void take(std::int32_t u);

  // Collection and index are borrowed, so both must stay unchanged while the greedy runs.
  const Collection& r1_;
  const std::vector<IndexSegment>& index_;
  ThreadPool* pool_;
  // For every node, the samples holding it that no pick has met so far, which is its marginal
  // coverage.
  std::vector<std::uint32_t> count_;
  // One whole byte per sample, so that workers can mark different samples at the same time; packed
  // bits would share memory between them.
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
  // Before any pick a node's marginal coverage is the number of samples that hold it, summed over
  // the segments of all rounds.
  for (const IndexSegment& segment : index)
    for (std::int32_t u = 0; u < n; ++u)
      count_[u] += static_cast<std::uint32_t>(segment.offsets[u + 1] - segment.offsets[u]);
}

void Greedy::take(std::int32_t u) {
  const auto workers = static_cast<unsigned>(fall_.size());
  run_on(pool_, [&](unsigned w) {
    auto& fall = fall_[w];
    // Each worker handles its own stretch of the node's list in every segment. This relies on an
    // id standing once in a node's list; segments cover different blocks, so they share no ids.
    for (const IndexSegment& segment : index_) {
      const auto list = segment.of(u);
      const std::size_t first = list.size() * w / workers, last = list.size() * (w + 1) / workers;
      for (std::size_t i = first; i < last; ++i) {
        const std::uint32_t s = list[i];
        if (met_[s]) continue;
        met_[s] = 1;
        ++newly_met_[w];
        // The picked node is in all these samples too, so its own count falls to 0.
        for (std::int32_t v : r1_.sample(s))
          if (fall[v]++ == 0) touched_[w].push_back(v);
      }
    }
  });
  // Runs after all workers have finished, because they share count_. Clearing just the touched
  // entries keeps a pick's cost in line with the samples it newly meets rather than with n.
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

// Stops early, the outcome then incomplete, when stop says so.
GreedyOutcome Greedy::run(std::int64_t k, StopFlag& stop) {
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
    if (i == steps || stop()) break;
    out.picks.push_back(best);
    take(best);
  }
  out.covered = covered_;
  return out;
}

// Lower confidence limit for the expected count, given met samples and a failure chance of e^-a.
// For met = 100 and a = 8 it is about 65.0. It is 0 for met = 0 and can be negative for a few met
// samples, which bound() lifts to the number of seeds.
double lower_count(double met, double a) {
  const double root = std::sqrt(met + 2 * a / 9) - std::sqrt(a / 2);
  return root * root - a / 18;
}

// The matching upper limit: about 148.8 for a count of 100 and a = 8, and 2a for a count of 0, so
// it stays above 0.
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
  // How a round ended.
  enum class Outcome { done, no_memory, cancelled };

  bool set_up();
  Outcome round(std::int64_t theta);
  Outcome draw(std::int64_t theta);
  Outcome refuse(std::int64_t theta, const std::vector<std::int64_t>* entries);
  std::int64_t round_need(std::int64_t theta, const std::vector<std::int64_t>* entries);
  void bound(std::int64_t theta, const R2Counts& r2, std::int64_t upper_count);
  int bounds_per_round() const {
    return 2 + (options_.greedy_bound ? 1 : 0) + (options_.refine ? 1 : 0);
  }
  bool out_of_time(double round_seconds) const;
  void cancel();
  void drop_round();
  unsigned workers() const { return options_.pool ? options_.pool->size() : 1; }
  std::int64_t work_bytes(std::int64_t theta) const;
  std::int64_t sampling_bytes(std::int64_t units, std::int64_t largest_block) const;
  std::int64_t r2_sampling_bytes(std::int64_t theta) const {
    return sampling_bytes((theta + kBlock - 1) / kBlock, 0);
  }
  std::int64_t new_blocks(std::int64_t theta) const {
    return (theta + r1_.block_size - 1) / r1_.block_size - static_cast<std::int64_t>(round_blocks_);
  }
  std::int64_t round_bytes(std::int64_t theta, std::int64_t blocks_bytes, std::int64_t entries,
                           std::int64_t largest_block) const;
  std::int64_t predicted_bytes(std::int64_t theta, double per_sample) const;
  double nodes_per_sample(std::int64_t theta);

  const ReverseSampler& sampler_;
  std::span<const std::int32_t> seeds_;
  const CertifyOptions& options_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  StopFlag stop_;
  Certificate c_;
  std::vector<std::uint8_t> sets_;  // bit 0: the seeds; 1: the greedy picks; 2: the refined seeds
  MemoryBudget budget_;
  Collection r1_;
  std::uint64_t r2_seed_ = 0;
  std::vector<IndexSegment> index_;                              // of R1, one segment per round
  std::size_t round_blocks_ = 0;                                 // blocks of R1 before this round
  std::atomic<std::int64_t> drawn_samples_{0}, drawn_nodes_{0};  // of this round's draw
  std::int64_t first_ = 1;
  std::int64_t theta_ = 0;  // of the round drawn
  double a_ = 0;            // of the confidence asked for
  double reference_a_ = 0;  // of kReferenceConfidence
  double reference_ratio_ = 0;
};

Certifier::Certifier(const ReverseSampler& sampler, std::span<const std::int32_t> seeds, int k,
                     const CertifyOptions& options)
    : sampler_(sampler),
      seeds_(seeds),
      options_(options),
      stop_(options.cancelled),
      budget_(options.memory_limit) {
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
  sets_.assign(static_cast<std::size_t>(c_.n), 0);
  for (std::int32_t s : seeds_) {
    if (s < 0 || s >= c_.n) {
      c_.stop = CertifyStop::invalid;
      return false;
    }
    c_.seed_count += sets_[s] == 0;
    sets_[s] = 1;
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
  r1_.block_size = std::min<std::int64_t>(
      static_cast<std::int64_t>(std::bit_ceil(static_cast<std::uint64_t>(first_))), kBlock);
  r1_.block_shift = std::countr_zero(static_cast<std::uint64_t>(r1_.block_size));
  r1_.seed = mix64(options_.rng_seed + kCollectionGamma);
  r2_seed_ = mix64(options_.rng_seed + 2 * kCollectionGamma);
  return true;
}

// Returns the bytes that the greedy of theta samples (the met flags, the
// counts and every worker's fall array and touched list), the coverage
// bound or the refinement takes beyond the index, whichever is most.
std::int64_t Certifier::work_bytes(std::int64_t theta) const {
  const std::int64_t most =
      std::max(theta + (1 + 2 * static_cast<std::int64_t>(workers())) * c_.n * 4,
               coverage_bound_bytes(c_.n, theta, workers()));
  return options_.refine ? std::max(most, refine_bytes(c_.n, theta, workers())) : most;
}

// Returns the bytes of the workers' sampling of units blocks (a worker for
// each, at most), with block buffers for largest_block nodes (twice that, as
// they grow), or none for R2's counting.
std::int64_t Certifier::sampling_bytes(std::int64_t units, std::int64_t largest_block) const {
  const std::int64_t buffers =
      largest_block > 0 ? (largest_block + kChunk - 1) / kChunk * kChunk * 4 + r1_.block_size * 4
                        : 0;
  return std::min<std::int64_t>(workers(), units) * (worker_bytes(sampler_) + buffers);
}

// Returns the most bytes that a round of theta samples takes at once beyond
// those held before it, for new blocks of R1 of blocks_bytes bytes holding
// entries nodes, largest_block in the largest block: the blocks, and the
// sampling, the index's building, or the index with the greedy, the bound,
// the refinement or R2's counting.
std::int64_t Certifier::round_bytes(std::int64_t theta, std::int64_t blocks_bytes,
                                    std::int64_t entries, std::int64_t largest_block) const {
  const std::int64_t segment = IndexSegment::bytes_needed(c_.n, entries, 0);
  return blocks_bytes + std::max({sampling_bytes(new_blocks(theta), largest_block),
                                  IndexSegment::bytes_needed(c_.n, entries, workers()),
                                  segment + std::max(work_bytes(theta), r2_sampling_bytes(theta))});
}

// Returns the bytes of a round of theta samples, its samples of R1 taking
// per_sample nodes each.
std::int64_t Certifier::predicted_bytes(std::int64_t theta, double per_sample) const {
  const std::int64_t drawn = static_cast<std::int64_t>(round_blocks_) * r1_.block_size;
  const auto entries = static_cast<std::int64_t>(per_sample * static_cast<double>(theta - drawn));
  const auto per_block =
      static_cast<std::int64_t>(per_sample * static_cast<double>(r1_.block_size));
  const std::int64_t blocks = (theta - drawn + r1_.block_size - 1) / r1_.block_size;
  return round_bytes(theta, blocks * SampleBlock::bytes_of(r1_.block_size, per_block), entries,
                     per_block);
}

// Returns the mean nodes of R1's samples drawn so far, this round's refused
// ones included; when they are fewer than a block (or theta), those of the
// first block are drawn again to be counted (-1 when stopped meanwhile).
double Certifier::nodes_per_sample(std::int64_t theta) {
  std::int64_t samples = r1_.samples() + drawn_samples_.load();
  std::int64_t nodes = r1_.entries() + drawn_nodes_.load();
  const std::int64_t enough = std::min(r1_.block_size, theta);
  if (samples < enough) {
    const std::vector<std::int64_t> first =
        block_entries(sampler_, r1_.seed, r1_.block_size, 0, enough, options_.pool, budget_, stop_);
    if (stop_.stopped()) return -1;
    samples = enough;
    nodes = first[0];
  }
  return static_cast<double>(nodes) / static_cast<double>(samples);
}

// Removes the round's blocks and index segment.
void Certifier::drop_round() {
  if (index_.size() > static_cast<std::size_t>(c_.rounds)) {
    budget_.release(index_.back().bytes);
    index_.pop_back();
  }
  for (std::size_t b = round_blocks_; b < r1_.blocks.size(); ++b)
    budget_.release(r1_.blocks[b].bytes);
  r1_.blocks.resize(round_blocks_);
  r1_.count = static_cast<std::int64_t>(round_blocks_) * r1_.block_size;
  give_back();
}

// Returns the bytes that the round of theta samples takes beyond those held
// before it, the nodes of its new blocks from entries or, when null,
// estimated from the samples drawn (-1 when stopped meanwhile).
std::int64_t Certifier::round_need(std::int64_t theta, const std::vector<std::int64_t>* entries) {
  if (!entries) {
    const double per_sample = nodes_per_sample(theta);
    return per_sample < 0 ? -1 : predicted_bytes(theta, per_sample);
  }
  const std::int64_t drawn = static_cast<std::int64_t>(round_blocks_) * r1_.block_size;
  std::int64_t blocks_bytes = 0, total = 0, largest = 0;
  for (std::size_t b = 0; b < entries->size(); ++b) {
    const std::int64_t size =
        std::min(r1_.block_size, theta - drawn - static_cast<std::int64_t>(b) * r1_.block_size);
    blocks_bytes += SampleBlock::bytes_of(size, (*entries)[b]);
    total += (*entries)[b];
    largest = std::max(largest, (*entries)[b]);
  }
  return round_bytes(theta, blocks_bytes, total, largest);
}

// Drops the round and sets bytes_wanted to what it takes; returns no_memory,
// or cancelled when stopped meanwhile.
Certifier::Outcome Certifier::refuse(std::int64_t theta, const std::vector<std::int64_t>* entries) {
  drop_round();
  const std::int64_t need = round_need(theta, entries);
  if (need < 0) return Outcome::cancelled;
  c_.bytes_wanted = budget_.used() + need;
  return Outcome::no_memory;
}

// Draws R1's samples of the round and adds its index segment. After the
// first round, a round whose estimate from the samples drawn does not fit is
// refused before it is drawn.
Certifier::Outcome Certifier::draw(std::int64_t theta) {
  round_blocks_ = r1_.blocks.size();
  drawn_samples_ = drawn_nodes_ = 0;
  if (r1_.samples() > 0) {
    const std::int64_t need = predicted_bytes(
        theta, static_cast<double>(r1_.entries()) / static_cast<double>(r1_.samples()));
    if (!budget_.fits(need)) {
      c_.bytes_wanted = budget_.used() + need;
      return Outcome::no_memory;
    }
  }
  const std::int64_t scratch = sampling_bytes(new_blocks(theta), 0);
  if (!budget_.reserve(scratch)) return refuse(theta, nullptr);
  const bool drawn =
      extend(sampler_, theta, options_.pool, budget_, stop_, drawn_samples_, drawn_nodes_, r1_);
  budget_.release(scratch);
  give_back();
  if (stop_.stopped()) return Outcome::cancelled;
  if (!drawn) return refuse(theta, nullptr);
  std::vector<std::int64_t> entries;
  std::int64_t total = 0;
  for (std::size_t b = round_blocks_; b < r1_.blocks.size(); ++b) {
    entries.push_back(static_cast<std::int64_t>(r1_.blocks[b].nodes.size()));
    total += entries.back();
  }
  const std::int64_t building = IndexSegment::bytes_needed(c_.n, total, workers());
  if (!budget_.reserve(building)) return refuse(theta, &entries);
  index_.push_back(build_segment(r1_, round_blocks_, r1_.blocks.size(),
                                 static_cast<std::int32_t>(c_.n), options_.pool, stop_));
  budget_.release(building - index_.back().bytes);
  if (stop_.stopped()) return Outcome::cancelled;
  const std::int64_t work = std::max(work_bytes(theta), r2_sampling_bytes(theta));
  if (!budget_.fits(work)) return refuse(theta, &entries);
  return Outcome::done;
}

Certifier::Outcome Certifier::round(std::int64_t theta) {
  if (const Outcome drawn = draw(theta); drawn != Outcome::done) return drawn;
  const std::int64_t work = work_bytes(theta);
  budget_.reserve(work);  // draw saw that it fits
  const auto n = static_cast<std::int32_t>(c_.n);
  GreedyOutcome g = Greedy(r1_, index_, n, options_.pool).run(c_.k, stop_);
  int iterations = 0;
  if (!stop_.stopped() && c_.k < c_.n && options_.bound_iterations > 0) {
    CoverageBoundOptions o;
    o.iterations = options_.bound_iterations;
    o.pool = options_.pool;
    o.cancelled = [this] { return stop_(); };
    const CoverageBound searched =
        coverage_bound(R1Samples(r1_, index_, n), c_.k,
                       std::span(g.picks).first(static_cast<std::size_t>(g.best_step)), g.covered, o);
    g.upper_count = searched.count;
    iterations = searched.iterations;
  }
  std::vector<std::int32_t> refined;
  if (!stop_.stopped() && options_.refine) {
    RefineOptions o;
    o.pool = options_.pool;
    o.cancelled = [this] { return stop_(); };
    refined = refine_coverage(R1Samples(r1_, index_, n), seeds_, g.picks, c_.k, o).seeds;
  }
  budget_.release(work);
  give_back();
  if (stop_.stopped()) return Outcome::cancelled;
  // R2 is drawn once the sets it bounds are fixed.
  for (std::uint8_t& bits : sets_) bits &= 1;
  if (options_.greedy_bound)
    for (std::int32_t u : g.picks) sets_[static_cast<std::size_t>(u)] |= 2;
  for (std::int32_t u : refined) sets_[static_cast<std::size_t>(u)] |= 4;
  const std::int64_t scratch = r2_sampling_bytes(theta);
  budget_.reserve(scratch);  // draw saw that it fits
  R2Counts r2;
  const bool counted =
      count_r2(sampler_, r2_seed_, theta, sets_, options_.pool, budget_, stop_, r2);
  budget_.release(scratch);
  give_back();
  if (!counted) return Outcome::cancelled;
  if (options_.greedy_bound) c_.greedy_seeds = std::move(g.picks);
  if (options_.refine) c_.refined_seeds = std::move(refined);
  c_.bound_iterations = iterations;
  bound(theta, r2, g.upper_count);
  return Outcome::done;
}

// Sets the bounds of the round just drawn.
void Certifier::bound(std::int64_t theta, const R2Counts& r2, std::int64_t upper_count_) {
  const double n = static_cast<double>(c_.n);
  const double scale = n / static_cast<double>(theta);
  const auto met = static_cast<double>(r2.met[0]);
  c_.samples = theta;
  c_.estimate = met * scale;
  c_.lower = std::max(lower_count(met, a_) * scale, static_cast<double>(c_.seed_count));
  c_.upper =
      c_.k >= c_.n ? n : std::min(upper_count(static_cast<double>(upper_count_), a_) * scale, n);
  c_.ratio = std::min(1.0, c_.lower / c_.upper);
  const double reference_lower =
      std::max(lower_count(met, reference_a_) * scale, static_cast<double>(c_.seed_count));
  const double reference_upper =
      c_.k >= c_.n
          ? n
          : std::min(upper_count(static_cast<double>(upper_count_), reference_a_) * scale, n);
  reference_ratio_ = std::min(1.0, reference_lower / reference_upper);
  c_.has_greedy = options_.greedy_bound;
  if (c_.has_greedy)
    c_.greedy_lower = std::max(lower_count(static_cast<double>(r2.met[1]), a_) * scale,
                               static_cast<double>(c_.greedy_seeds.size()));
  c_.has_refined = options_.refine;
  if (c_.has_refined) {
    c_.refined_lower = std::max(lower_count(static_cast<double>(r2.met[2]), a_) * scale,
                                static_cast<double>(c_.refined_seeds.size()));
    c_.refined_ratio = std::min(1.0, c_.refined_lower / c_.upper);
  }
  c_.sample_size = static_cast<double>(r1_.entries() + r2.entries) / (2.0 * theta);
}

// Ends the certificate without bounds: options.cancelled said so.
void Certifier::cancel() {
  Certificate none;
  none.n = c_.n;
  none.k = c_.k;
  none.seed_count = c_.seed_count;
  none.confidence = c_.confidence;
  none.max_rounds = c_.max_rounds;
  none.stop = CertifyStop::cancelled;
  c_ = std::move(none);
}

// Returns true when the next round, about twice as long as the last one of
// round_seconds, would end past the time budget.
bool Certifier::out_of_time(double round_seconds) const {
  return options_.seconds > 0 && seconds_since(start_) + 2 * round_seconds > options_.seconds;
}

// Whether to double depends on the ratio at kReferenceConfidence, not at the
// confidence asked for, so that every confidence draws the same rounds and a
// stricter one never prints a higher ratio. A failed allocation ends the
// rounds as the memory limit does.
Certificate Certifier::run() {
  if (!set_up()) return c_;
  if (!budget_.reserve(sampler_.bytes())) {
    const std::int64_t need = round_need(first_, nullptr);
    c_.bytes_wanted = sampler_.bytes() + std::max<std::int64_t>(need, 0);
    c_.stop = CertifyStop::no_memory;
    if (need < 0) cancel();
    return c_;
  }
  double last_ratio = 0;
  Certificate before = c_;
  try {
    for (std::int64_t theta = first_;; theta *= 2) {
      before = c_;
      theta_ = theta;
      const double round_start = seconds_since(start_);
      const Outcome outcome = round(theta);
      if (outcome != Outcome::done) {
        const std::int64_t wanted = c_.bytes_wanted;
        c_ = std::move(before);
        if (outcome == Outcome::cancelled) {
          cancel();
        } else {
          c_.bytes_wanted = wanted;
          c_.stop = c_.rounds == 0 ? CertifyStop::no_memory : CertifyStop::memory_limit;
        }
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
  } catch (const std::bad_alloc&) {
    // The round's arrays are freed as they unwind, its blocks and segment
    // here; what it wants is estimated from the samples it drew, when that
    // itself finds the memory.
    drop_round();
    std::int64_t need = 0;
    try {
      need = std::max<std::int64_t>(round_need(theta_, nullptr), 0);
    } catch (const std::bad_alloc&) {
    }
    c_ = std::move(before);
    c_.bytes_wanted = budget_.used() + need;
    c_.stop = c_.rounds == 0 ? CertifyStop::no_memory : CertifyStop::memory_limit;
  }
  keep_best_refined(c_, seeds_);
  c_.bytes = budget_.peak();
  return c_;
}

// Returns the certificate of the sampler that make() returns; a failed
// allocation before the rounds is a stop for want of memory.
template <typename Make>
Certificate certify_on(Make&& make, std::int64_t n, std::span<const std::int32_t> seeds, int k,
                       const CertifyOptions& options) {
  try {
    const ReverseSampler sampler = make();
    return Certifier(sampler, seeds, k, options).run();
  } catch (const std::bad_alloc&) {
    Certificate c;
    c.n = n;
    c.k = std::max(k, 0);
    c.confidence = options.confidence;
    c.stop = CertifyStop::no_memory;
    return c;
  }
}

}  // namespace

Certificate certify(const Network& network, std::span<const std::int32_t> seeds, int k,
                    const CertifyOptions& options) {
  return certify_on([&] { return ReverseSampler(network); }, network.node_count(), seeds, k,
                    options);
}

Certificate certify(const tICModel& model, std::span<const std::int32_t> seeds, int k,
                    const CertifyOptions& options) {
  return certify_on([&] { return ReverseSampler(model); }, model.node_count(), seeds, k, options);
}

Certificate certify(const LTNetwork& network, std::span<const std::int32_t> seeds, int k,
                    const CertifyOptions& options) {
  return certify_on([&] { return ReverseSampler(network); }, network.node_count(), seeds, k,
                    options);
}

bool certificate_offered(int diffusion_model) {
  return diffusion_model == DiffusionModel::IC || diffusion_model == DiffusionModel::tIC ||
         diffusion_model == DiffusionModel::LT;
}

}  // namespace corvane
