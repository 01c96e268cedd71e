#include "network/network.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <type_traits>

namespace corvane {

namespace {

// The entries of an EdgeList in parts of consecutive entries.
struct ListEntries {
  static constexpr std::size_t kPart = std::size_t{1} << 16;
  const EdgeList& list;

  std::size_t parts() const { return (list.sources.size() + kPart - 1) / kPart; }
  template <typename F>
  void each(std::size_t part, F&& f) const {
    const std::size_t end = std::min(list.sources.size(), (part + 1) * kPart);
    for (std::size_t e = part * kPart; e < end; ++e) f(list.sources[e], list.targets[e]);
  }
  // Calls f(u, v, p, place) for the entries of part, place being 2 e.
  template <typename F>
  void each_given(std::size_t part, F&& f) const {
    const std::size_t end = std::min(list.sources.size(), (part + 1) * kPart);
    for (std::size_t e = part * kPart; e < end; ++e)
      f(list.sources[e], list.targets[e], list.probabilities[e], static_cast<std::uint32_t>(2 * e));
  }
};

// The entries of a file read in blocks of ids, in parts of at most kPart
// consecutive entries, each within one block: a part holds entries whose
// first word is in its block (their other words may begin the next blocks).
struct BlockEntries {
  static constexpr std::size_t kPart = std::size_t{1} << 16;
  struct Part {
    std::size_t block, from, to;  // the entries whose first word is at [from, to) of block
  };
  const EntryBlocks& read;
  std::vector<std::size_t> first;  // the index of each block's first id
  std::vector<Part> part_list;

  explicit BlockEntries(const EntryBlocks& r) : read(r), first(r.blocks.size() + 1, 0) {
    const auto words = static_cast<std::size_t>(r.entry_words);
    for (std::size_t b = 0; b < r.blocks.size(); ++b) {
      first[b + 1] = first[b] + r.blocks[b].size;
      const std::size_t size = r.blocks[b].size;
      for (std::size_t i = (words - first[b] % words) % words; i < size; i += kPart * words)
        part_list.push_back({b, i, std::min(size, i + kPart * words)});
    }
  }
  std::size_t parts() const { return part_list.size(); }
  template <typename F>
  void each(std::size_t part, F&& f) const {
    const auto [b, from, to] = part_list[part];
    const std::int32_t* ids = read.blocks[b].ids.get();
    std::size_t i = from;
    for (; i + 1 < to; i += 2) f(ids[i], ids[i + 1]);
    if (i < to) f(ids[i], i + 1 < read.blocks[b].size ? ids[i + 1] : read.blocks[b + 1].ids[0]);
  }
  // Calls f(u, v, p, place) for the triples or placed arcs of part, whose
  // words may run on into the blocks after its block; the place of a triple
  // is 2 e for entry e.
  template <typename F>
  void each_given(std::size_t part, F&& f) const {
    const auto words = static_cast<std::size_t>(read.entry_words);
    const auto [b, from, to] = part_list[part];
    const std::int32_t* ids = read.blocks[b].ids.get();
    const std::size_t size = read.blocks[b].size;
    std::int32_t w[kPlacedArcWords];
    for (std::size_t i = from; i < to; i += words) {
      if (i + words <= size) {
        std::memcpy(w, ids + i, words * sizeof(std::int32_t));
      } else {
        std::size_t block = b, at = i;
        for (std::size_t k = 0; k < words; ++k, ++at) {
          while (at >= read.blocks[block].size) at -= read.blocks[block++].size;
          w[k] = read.blocks[block].ids[at];
        }
      }
      const std::uint32_t place = words == kTripleWords
                                      ? static_cast<std::uint32_t>(2 * ((first[b] + i) / words))
                                      : static_cast<std::uint32_t>(w[3]);
      f(w[0], w[1], std::bit_cast<float>(w[2]), place);
    }
  }
};

template <typename T>
T bump(T& counter) {
  return std::atomic_ref<T>(counter).fetch_add(1, std::memory_order_relaxed);
}

// Collects arcs and hands them to apply(sources, targets, size) in batches.
// Each atomic step waits for the stores before it, so the steps of a batch
// fetch the lines they touch first: their cache misses overlap instead of
// following one another.
template <typename Apply>
class ArcBatch {
 public:
  static constexpr int kSize = 64;

  explicit ArcBatch(Apply apply) : apply_(apply) {}
  ~ArcBatch() {
    if (size_ > 0) apply_(source_, target_, size_);
  }
  void add(std::int32_t source, std::int32_t target) {
    source_[size_] = source;
    target_[size_] = target;
    if (++size_ == kSize) {
      apply_(source_, target_, size_);
      size_ = 0;
    }
  }

 private:
  Apply apply_;
  std::int32_t source_[kSize];
  std::int32_t target_[kSize];
  int size_ = 0;
};

// Adds 1 to out[s + 1] and in[t] for each of the size arcs s t.
void count_arcs(std::uint64_t* out, std::uint32_t* in, const std::int32_t* sources,
                const std::int32_t* targets, int size) {
  for (int i = 0; i < size; ++i) {
    __builtin_prefetch(out + sources[i] + 1, 1);
    __builtin_prefetch(in + targets[i], 1);
  }
  for (int i = 0; i < size; ++i) {
    bump(out[sources[i] + 1]);
    bump(in[targets[i]]);
  }
}

// Puts each of the size arcs s t into the bucket at s's cursor.
void fill_arcs(std::uint64_t* cursor, std::int32_t* bucket, const std::int32_t* sources,
               const std::int32_t* targets, int size) {
  std::uint64_t at[ArcBatch<int>::kSize];
  for (int i = 0; i < size; ++i) __builtin_prefetch(cursor + sources[i], 1);
  for (int i = 0; i < size; ++i) at[i] = bump(cursor[sources[i]]);
  for (int i = 0; i < size; ++i) __builtin_prefetch(bucket + at[i], 1);
  for (int i = 0; i < size; ++i) bucket[at[i]] = targets[i];
}

// An arc with its probability and its place among the arcs of the file.
struct PlacedArc {
  std::int32_t target;
  std::uint32_t place;
  float probability;
};

// What a bucket holds of an arc: its target alone, or, for entries with
// probabilities, the PlacedArc.
std::int32_t target_of(std::int32_t target) { return target; }
std::int32_t target_of(const PlacedArc& arc) { return arc.target; }

// The order of a bucket: by target, and the placed arcs of a pair by place.
struct BucketOrder {
  bool operator()(std::int32_t x, std::int32_t y) const { return x < y; }
  bool operator()(const PlacedArc& x, const PlacedArc& y) const { return key(x) < key(y); }
  static std::uint64_t key(const PlacedArc& a) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(a.target)) << 32 | a.place;
  }
};

// Calls add(source, item) for every arc of the entries of part, both ways
// when undirected: the item is the target, or for entries with probabilities
// (kGiven) and Item PlacedArc the placed arc, the reverse of entry e placed
// at 2 e + 1.
template <typename Item, bool kGiven, typename Entries, typename Add>
void each_arc(const Entries& entries, std::size_t part, bool undirected, Add&& add) {
  if constexpr (kGiven) {
    entries.each_given(part, [&](std::int32_t u, std::int32_t v, float p, std::uint32_t place) {
      if constexpr (std::is_same_v<Item, PlacedArc>) {
        add(u, PlacedArc{v, place, p});
        if (undirected) add(v, PlacedArc{u, place + 1, p});
      } else {
        add(u, v);
        if (undirected) add(v, u);
      }
    });
  } else {
    entries.each(part, [&](std::int32_t u, std::int32_t v) {
      add(u, v);
      if (undirected) add(v, u);
    });
  }
}

// Hands the arcs of entries to apply(sources, targets, size) in batches, the
// parts of the entries on the workers.
template <bool kGiven, typename Entries, typename Apply>
void batch_arcs(const Entries& entries, bool undirected, const RunJobs& jobs, Apply apply) {
  run_jobs(jobs, entries.parts(), [&](std::size_t part) {
    ArcBatch batch(apply);
    each_arc<std::int32_t, kGiven>(entries, part, undirected,
                                   [&](std::int32_t u, std::int32_t v) { batch.add(u, v); });
  });
}

// Every arc's item in its source's bucket: the items of u are
// items[start[u] .. start[u + 1]), in an order that depends on the workers.
template <typename Item>
struct Buckets {
  FlatVector<std::uint64_t> start;
  FlatVector<Item> items;
};

// Returns the buckets of the arcs of entries (both directions of each when
// undirected), targets or, for entries with probabilities, PlacedArc items,
// after counting them into in_degree; release() is called once the entries
// are no longer needed.
template <typename Item, typename Entries>
Buckets<Item> bucket_entries(const Entries& entries, std::size_t nodes, bool undirected,
                             const RunJobs& jobs, const std::function<void()>& release,
                             FlatVector<std::uint32_t>& in_degree) {
  constexpr bool kGiven = std::is_same_v<Item, PlacedArc>;
  Buckets<Item> b;
  b.start.resize(nodes + 1);  // first the out-counts, at u + 1
  fill_in_parallel(jobs, b.start, std::uint64_t{0});
  in_degree.resize(nodes);
  fill_in_parallel(jobs, in_degree, std::uint32_t{0});
  batch_arcs<kGiven>(entries, undirected, jobs,
                     [&](const std::int32_t* s, const std::int32_t* t, int size) {
                       count_arcs(b.start.data(), in_degree.data(), s, t, size);
                     });
  for (std::size_t u = 0; u < nodes; ++u) b.start[u + 1] += b.start[u];
  b.items.resize(b.start[nodes]);
  // start[u] is u's fill cursor; it ends where u + 1 starts. A placed arc,
  // three times a target's size, goes in at once: through a batch its copies
  // cost more than the batch's overlapped misses save.
  if constexpr (kGiven) {
    run_jobs(jobs, entries.parts(), [&](std::size_t part) {
      each_arc<Item, kGiven>(entries, part, undirected, [&](std::int32_t u, const Item& arc) {
        b.items[bump(b.start[u])] = arc;
      });
    });
  } else {
    batch_arcs<kGiven>(entries, undirected, jobs,
                       [&](const std::int32_t* s, const std::int32_t* t, int size) {
                         fill_arcs(b.start.data(), b.items.data(), s, t, size);
                       });
  }
  release();
  for (std::size_t u = nodes; u > 0; --u) b.start[u] = b.start[u - 1];
  b.start[0] = 0;
  return b;
}

// Sorts every bucket (BucketOrder) and merges its runs into merged's
// offsets, targets and occurrences; of PlacedArc items also the
// probabilities of every arc in that order.
template <typename Item>
void merge_buckets(Buckets<Item>& b, const RunJobs& jobs, MergedEntries& merged) {
  constexpr bool kGiven = std::is_same_v<Item, PlacedArc>;
  const std::size_t nodes = b.start.size() - 1;
  const std::vector<std::int32_t> ranges = node_ranges(b.start);
  FlatVector<std::uint64_t>& offsets = merged.offsets;
  offsets.resize(nodes + 1);
  offsets[0] = 0;
  run_jobs(jobs, ranges.size() - 1, [&](std::size_t r) {
    for (std::int32_t u = ranges[r]; u < ranges[r + 1]; ++u) {
      Item* first = b.items.data() + b.start[u];
      Item* last = b.items.data() + b.start[u + 1];
      offsets[u + 1] = 0;
      if (first == last) continue;
      std::sort(first, last, BucketOrder{});
      std::uint64_t distinct = 1;
      for (const Item* x = first + 1; x < last; ++x)
        distinct += target_of(x[0]) != target_of(x[-1]);
      offsets[u + 1] = distinct;
    }
  });
  for (std::size_t u = 0; u < nodes; ++u) offsets[u + 1] += offsets[u];
  merged.targets.resize(offsets[nodes]);
  merged.occurrences.resize(offsets[nodes]);
  if constexpr (kGiven) merged.arc_probabilities.resize(b.items.size());
  run_jobs(jobs, ranges.size() - 1, [&](std::size_t r) {
    for (std::int32_t u = ranges[r]; u < ranges[r + 1]; ++u) {
      if constexpr (kGiven)
        for (std::uint64_t a = b.start[u]; a < b.start[u + 1]; ++a)
          merged.arc_probabilities[a] = b.items[a].probability;
      const Item* x = b.items.data() + b.start[u];
      const Item* last = b.items.data() + b.start[u + 1];
      for (std::uint64_t out = offsets[u]; x < last; ++out) {
        const std::int32_t v = target_of(*x);
        const Item* run_end =
            std::find_if(x, last, [v](const Item& y) { return target_of(y) != v; });
        merged.targets[out] = v;
        merged.occurrences[out] = static_cast<std::uint32_t>(run_end - x);
        x = run_end;
      }
    }
  });
  if constexpr (kGiven) {
    FlatVector<PlacedArc>().swap(b.items);
    merged.arc_offsets = std::move(b.start);
  }
}

// Returns the entries merged: counted, bucketed at their sources, then each
// bucket sorted and its runs merged; with their probabilities when given.
template <typename Item, typename Entries>
MergedEntries merge_as(const Entries& entries, std::int32_t n, bool undirected,
                       const RunJobs& jobs, const std::function<void()>& release) {
  MergedEntries merged;
  merged.node_count = n;
  Buckets<Item> buckets = bucket_entries<Item>(entries, static_cast<std::size_t>(n), undirected,
                                               jobs, release, merged.in_degree);
  merge_buckets(buckets, jobs, merged);
  return merged;
}

// Returns the entries merged as targets, or as placed arcs when given.
template <typename Entries>
MergedEntries merge(const Entries& entries, std::int32_t n, bool undirected, bool given,
                    const RunJobs& jobs, const std::function<void()>& release) {
  return given ? merge_as<PlacedArc>(entries, n, undirected, jobs, release)
               : merge_as<std::int32_t>(entries, n, undirected, jobs, release);
}

// Returns true when edge a comes before edge b: by probability descending,
// ascending index among equals. Probabilities lie in [0, 1], where the order
// of the bit patterns is that of the values; on the bits the order stays
// total for any float.
bool before_by_probability(const float* p, std::uint32_t a, std::uint32_t b) {
  const std::uint32_t ka = std::bit_cast<std::uint32_t>(p[a]);
  const std::uint32_t kb = std::bit_cast<std::uint32_t>(p[b]);
  return ka > kb || (ka == kb && a < b);
}

}  // namespace

float power_by_squaring(float base, std::int64_t c) {
  float result = 1.0f;
  while (c > 0) {
    if (c & 1) result = result * base;
    base = base * base;
    c >>= 1;
  }
  return result;
}

std::vector<std::int32_t> node_ranges(std::span<const std::uint64_t> offsets) {
  const std::int32_t n = static_cast<std::int32_t>(offsets.size() - 1);
  const std::uint64_t work = static_cast<std::uint64_t>(n) + offsets.back();
  const std::uint64_t parts = std::clamp<std::uint64_t>(work >> 16, 1, 1024);
  std::vector<std::int32_t> first{0};
  for (std::uint64_t i = 1; i < parts; ++i) {
    const std::uint64_t goal = work * i / parts;
    // The first node whose work before it (u + offsets[u]) reaches goal.
    std::int32_t lo = first.back(), hi = n;
    while (lo < hi) {
      const std::int32_t mid = lo + (hi - lo) / 2;
      if (static_cast<std::uint64_t>(mid) + offsets[mid] < goal)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo > first.back()) first.push_back(lo);
  }
  if (n > first.back() || first.size() == 1) first.push_back(n);
  return first;
}

float missed_by_all(const float* p, std::uint32_t c) {
  bool equal = true;
  for (std::uint32_t i = 1; i < c && equal; ++i) equal = p[i] == p[0];
  if (equal) return power_by_squaring(1.0f - p[0], c);
  float product = 1.0f;
  for (std::uint32_t i = 0; i < c; ++i) product = product * (1.0f - p[i]);
  return product;
}

MergedEntries merge_entries(const EdgeList& entries, bool undirected, const RunJobs& jobs) {
  return merge(ListEntries{entries}, entries.node_count, undirected,
               !entries.probabilities.empty(), jobs, [] {});
}

MergedEntries merge_entries(EntryBlocks&& entries, bool undirected, const RunJobs& jobs) {
  return merge(BlockEntries(entries), entries.node_count, undirected,
               entries.entry_words != kPairWords, jobs,
               [&entries] { std::vector<IdBlock>().swap(entries.blocks); });
}

Network::Network(const EdgeList& entries, int weighting_model, bool undirected, float pp,
                 const RunJobs& jobs)
    : Network(entries.edge_count, merge_entries(entries, undirected, jobs), weighting_model, pp,
              jobs) {}

Network::Network(std::int32_t edge_count, MergedEntries&& merged, int weighting_model, float pp,
                 const RunJobs& jobs)
    : node_count_(merged.node_count),
      edge_count_(edge_count),
      offsets_(std::move(merged.offsets)),
      targets_(std::move(merged.targets)),
      in_degree_(std::move(merged.in_degree)) {
  FlatVector<std::uint32_t> occurrences = std::move(merged.occurrences);
  const std::vector<std::int32_t> ranges = node_ranges(offsets_);
  probabilities_.resize(targets_.size());
  if (weighting_model == WeightingModel::given) {
    const FlatVector<float> arc_probabilities = std::move(merged.arc_probabilities);
    const FlatVector<std::uint64_t> arc_offsets = std::move(merged.arc_offsets);
    run_jobs(jobs, ranges.size() - 1, [&](std::size_t r) {
      for (std::int32_t u = ranges[r]; u < ranges[r + 1]; ++u) {
        const float* p = arc_probabilities.data() + arc_offsets[u];
        for (std::uint64_t j = offsets_[u]; j < offsets_[u + 1]; ++j) {
          probabilities_[j] = 1.0f - missed_by_all(p, occurrences[j]);
          p += occurrences[j];
        }
      }
    });
  } else {
    run_jobs(jobs, ranges.size() - 1, [&](std::size_t r) {
      for (std::uint64_t j = offsets_[ranges[r]]; j < offsets_[ranges[r + 1]]; ++j) {
        float base;
        if (weighting_model == WeightingModel::IC) {
          base = 1.0f - pp;
        } else {
          // w = 1 / in-degree stays in double; only the base is rounded.
          double w = 1.0 / static_cast<double>(in_degree_[targets_[j]]);
          base = static_cast<float>(1.0 - w);
        }
        probabilities_[j] = 1.0f - power_by_squaring(base, occurrences[j]);
      }
    });
  }
  FlatVector<std::uint32_t>().swap(occurrences);
  order_by_probability(ranges, jobs);
}

Network::Network(std::int32_t edge_count, MergedEntries&& merged,
                 FlatVector<float>&& probabilities, const RunJobs& jobs)
    : node_count_(merged.node_count),
      edge_count_(edge_count),
      offsets_(std::move(merged.offsets)),
      targets_(std::move(merged.targets)),
      probabilities_(std::move(probabilities)),
      in_degree_(std::move(merged.in_degree)) {
  FlatVector<std::uint32_t>().swap(merged.occurrences);
  order_by_probability(node_ranges(offsets_), jobs);
}

Network::Arrays Network::release() && {
  Arrays arrays{std::move(offsets_),        std::move(targets_),         std::move(probabilities_),
                std::move(by_probability_), std::move(max_probability_), std::move(in_degree_)};
  node_count_ = 0;
  return arrays;
}

void Network::order_by_probability(const std::vector<std::int32_t>& ranges, const RunJobs& jobs) {
  by_probability_.resize(targets_.size());
  max_probability_.resize(static_cast<std::size_t>(node_count_));
  run_jobs(jobs, ranges.size() - 1, [&](std::size_t r) {
    for (std::int32_t u = ranges[r]; u < ranges[r + 1]; ++u) {
      const std::uint64_t first = offsets_[u];
      const std::uint32_t degree = static_cast<std::uint32_t>(offsets_[u + 1] - first);
      std::uint32_t* order = by_probability_.data() + first;
      for (std::uint32_t j = 0; j < degree; ++j) order[j] = j;
      const float* p = probabilities_.data() + first;
      std::sort(order, order + degree, [p](std::uint32_t a, std::uint32_t b) {
        return before_by_probability(p, a, b);
      });
      max_probability_[u] = degree > 0 ? p[order[0]] : 0.0f;
    }
  });
}

std::int64_t Network::bytes_needed(std::int32_t nodes, std::int32_t entries, bool undirected,
                                   int weighting_model) {
  // Per node: offsets, degrees, the highest probability, a record and the
  // expansion's marks. Per entry: its two ids as read. Per arc (an entry, or
  // either direction of it): at most three ints, which the merge holds as the
  // bucket, then target and count, and the network as target, probability
  // and probability order. The ids are released once they are bucketed.
  const std::int64_t arcs = (undirected ? 2 : 1) * std::int64_t{entries};
  if (weighting_model == WeightingModel::given)
    // Per entry also its probability as read; per node the start of its arcs;
    // per arc, at most six ints: the bucket of target, place and probability,
    // then target, count and the arc's probability beside it.
    return 104 * std::int64_t{nodes} + 12 * std::int64_t{entries} + 24 * arcs;
  return 96 * std::int64_t{nodes} + 8 * std::int64_t{entries} + 12 * arcs;
}

std::optional<Failure> Network::header_check(std::int32_t nodes, std::int32_t entries,
                                             bool undirected, std::int64_t memory_limit,
                                             int weighting_model) {
  return header_over_limit(nodes, entries,
                           bytes_needed(nodes, entries, undirected, weighting_model), memory_limit);
}

Loaded<Network> Network::load(const std::string& network_path, int weighting_model,
                              bool undirected, float pp, std::int64_t memory_limit,
                              const RunJobs& jobs) {
  ReadOptions options;
  options.jobs = jobs;
  options.check = [&](std::int32_t n, std::int32_t m) {
    return header_check(n, m, undirected, memory_limit, weighting_model);
  };
  options.probabilities = weighting_model == WeightingModel::given;
  Loaded<EntryBlocks> read = read_entry_blocks(network_path, options);
  if (!read) return Loaded<Network>::failure_of(read);
  const std::int32_t m = read.value->edge_count;
  Loaded<Network> result;
  result.value = Network(m, merge_entries(std::move(*read.value), undirected, jobs),
                         weighting_model, pp, jobs);
  return result;
}

}  // namespace corvane
