#include "mpi/distributed_computation.h"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "mpi/in_weight_exchange.h"
#include "network/share_read.h"

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

// Adds the seconds since start to total when it goes out of scope.
class PhaseTimer {
 public:
  explicit PhaseTimer(double& total) : total_(total) {}
  ~PhaseTimer() { total_ += std::chrono::duration<double>(Clock::now() - start_).count(); }

 private:
  double& total_;
  Clock::time_point start_ = Clock::now();
};

// Returns the first node of each of parts contiguous ranges of about equal
// work, and n at the end: a node costs 1 plus its arcs plus its in-degree,
// by which the paths that the ranges' records hold come out more even than
// by the arcs alone (the nodes that many arcs reach lie on many paths).
std::vector<std::int32_t> balanced_ranges(const std::vector<std::uint32_t>& arcs,
                                          const FlatVector<std::uint32_t>& in_degree, int parts) {
  const auto n = static_cast<std::int32_t>(arcs.size());
  auto work = [&](std::int32_t u) {
    return 1 + static_cast<std::int64_t>(arcs[u]) + static_cast<std::int64_t>(in_degree[u]);
  };
  std::int64_t total = 0;
  for (std::int32_t u = 0; u < n; ++u) total += work(u);
  std::vector<std::int32_t> first(static_cast<std::size_t>(parts) + 1, n);
  first[0] = 0;
  std::int64_t done = 0;
  int part = 1;
  for (std::int32_t u = 0; u < n && part < parts; ++u) {
    done += work(u);
    while (part < parts && done * parts >= total * part) first[part++] = u + 1;
  }
  return first;
}

// The candidates per seed to choose, from the head of the set, whose gains
// all processes share: the records evaluated are nearly all among the first
// 2k (the last one evaluated lies between 1.0k and 2.4k on ca-grqc, NetHEPT,
// wiki-Vote, email-Enron and Slashdot under IC, LT and t-IC).
constexpr int shared_per_seed = 2;
// The least work (paths plus groups) of a record whose gains are shared.
constexpr std::int64_t least_shared_work = 4096;
// The most bytes of the shared records' paths and groups: each process's
// stretches of them, and what one process sends another, stay within this.
constexpr std::int64_t shared_bytes_cap = std::int64_t{512} << 20;

// Returns the bytes that pack_paths packs paths into.
std::size_t packed_paths_bytes(const RecordPaths& paths) {
  static_assert(sizeof(InfluencePath) == sizeof(PathGroup));
  return 3 * sizeof(std::int64_t) + (paths.paths.size() + paths.groups.size()) * sizeof(PathGroup);
}

// Writes node and paths at out: the node, the counts of paths and groups,
// then both arrays as they lie in memory.
void pack_paths(std::int32_t node, const RecordPaths& paths, char* out) {
  const std::int64_t head[3] = {node, static_cast<std::int64_t>(paths.paths.size()),
                                static_cast<std::int64_t>(paths.groups.size())};
  std::memcpy(out, head, sizeof head);
  out += sizeof head;
  std::memcpy(out, paths.paths.data(), paths.paths.size() * sizeof(InfluencePath));
  out += paths.paths.size() * sizeof(InfluencePath);
  std::memcpy(out, paths.groups.data(), paths.groups.size() * sizeof(PathGroup));
}

// Returns the bytes of what pack_paths packed at bytes.
std::size_t packed_size_at(const char* bytes) {
  std::int64_t head[3];
  std::memcpy(head, bytes, sizeof head);
  return sizeof head + static_cast<std::size_t>(head[1] + head[2]) * sizeof(PathGroup);
}

// Returns the record that pack_paths packed at bytes.
NodeRecord unpack_paths(const char* bytes) {
  std::int64_t head[3];
  std::memcpy(head, bytes, sizeof head);
  bytes += sizeof head;
  NodeRecord rec(static_cast<std::int32_t>(head[0]));
  rec.out = std::make_unique<RecordPaths>();
  RecordPaths& paths = *rec.out;
  paths.paths.resize(static_cast<std::size_t>(head[1]));
  paths.groups.resize(static_cast<std::size_t>(head[2]));
  std::memcpy(paths.paths.data(), bytes, paths.paths.size() * sizeof(InfluencePath));
  bytes += paths.paths.size() * sizeof(InfluencePath);
  std::memcpy(paths.groups.data(), bytes, paths.groups.size() * sizeof(PathGroup));
  return rec;
}

// Returns the R + 1 cuts of paths' groups into R stretches whose work
// (paths plus groups) is in proportion to workers.
std::vector<std::uint32_t> stretch_cuts(const RecordPaths& paths,
                                        const std::vector<unsigned>& workers) {
  std::int64_t total = 0, all_workers = 0;
  for (const PathGroup& g : paths.groups) total += 1 + (g.end - g.begin);
  for (unsigned w : workers) all_workers += w;
  const auto count = static_cast<std::uint32_t>(paths.groups.size());
  std::vector<std::uint32_t> cuts(workers.size() + 1, count);
  cuts[0] = 0;
  std::int64_t done = 0, share = 0;
  std::size_t r = 1;
  for (std::uint32_t g = 0; g < count && r < workers.size(); ++g) {
    done += 1 + (paths.groups[g].end - paths.groups[g].begin);
    while (r < workers.size() && done * all_workers >= total * (share + workers[r - 1])) {
      share += workers[r - 1];
      cuts[r++] = g + 1;
    }
  }
  return cuts;
}

// The stretches of a process's shared records for the other processes:
// per record its node and its cuts, and the stretches packed (pack_paths)
// into one buffer grouped by process, counts[r] bytes for process r.
struct PackedStretches {
  std::vector<std::uint32_t> cuts;
  std::unique_ptr<char[]> bytes;
  std::vector<int> counts;
};

// Returns the stretches of the records nodes, whose paths records hold, cut
// for processes with workers workers each, rank being this process's; the
// stretches are found and packed on pool's workers.
PackedStretches pack_stretches(const Records& records, const std::vector<std::int32_t>& nodes,
                               const std::vector<unsigned>& workers, int rank, ThreadPool* pool) {
  const std::size_t processes = workers.size(), per_record = processes + 2;
  PackedStretches packed;
  packed.cuts.resize(nodes.size() * per_record);
  const RunJobs jobs = jobs_on(pool);
  run_jobs(jobs, nodes.size(), [&](std::size_t i) {
    std::uint32_t* c = packed.cuts.data() + i * per_record;
    c[0] = static_cast<std::uint32_t>(nodes[i]);
    const std::vector<std::uint32_t> cut = stretch_cuts(*records[nodes[i]].out, workers);
    std::copy(cut.begin(), cut.end(), c + 1);
  });
  // Stretch j is record j / processes's for process j % processes.
  std::vector<RecordPaths> parts(nodes.size() * processes);
  auto others = [&](std::size_t j) { return static_cast<int>(j % processes) != rank; };
  run_jobs(jobs, parts.size(), [&](std::size_t j) {
    const std::uint32_t* c = packed.cuts.data() + j / processes * per_record + 1;
    const std::size_t r = j % processes;
    if (others(j)) parts[j] = stretch_paths(*records[nodes[j / processes]].out, c[r], c[r + 1]);
  });
  packed.counts.assign(processes, 0);
  std::vector<std::size_t> at(parts.size());
  std::size_t size = 0;
  for (std::size_t r = 0; r < processes; ++r)
    for (std::size_t j = r; j < parts.size(); j += processes) {
      at[j] = size;
      if (!others(j)) continue;
      const std::size_t bytes = packed_paths_bytes(parts[j]);
      size += bytes;
      packed.counts[r] += static_cast<int>(bytes);
    }
  packed.bytes = std::make_unique_for_overwrite<char[]>(size);
  run_jobs(jobs, parts.size(), [&](std::size_t j) {
    if (!others(j)) return;
    pack_paths(nodes[j / processes], parts[j], packed.bytes.get() + at[j]);
    parts[j] = RecordPaths();
  });
  return packed;
}

// The bytes of fetched rows a process keeps before it starts its cache anew
// at the next batch of runs of the spread estimate.
constexpr std::int64_t cache_bytes_cap = std::int64_t{256} << 20;
// The most bytes of rows, by their lengths, that a process asks for in one
// round: a round's buffers stay within a few times this.
constexpr std::int64_t round_row_bytes = std::int64_t{32} << 20;
// The most nodes of a window of the expansion that fetches its rows ahead,
// and of one that does not (t-IC): a pass that misses a row keeps the
// results behind it, at most this many, which fetching ahead makes rare.
constexpr std::int32_t window_nodes = std::int32_t{1} << 18;
constexpr std::int32_t unplanned_window_nodes = std::int32_t{1} << 13;
// The most asked nodes whose rows one worker packs at a time.
constexpr std::size_t pack_nodes = 2048;
// The nodes that join a window's reach at a time.
constexpr std::int32_t ahead_step = 1024;
// The most ids a process sends, and receives, in one round of the mount's
// exchange, whose offsets are ints of bytes.
constexpr std::size_t exchange_ids = std::size_t{1} << 28;

// Returns the process whose range, of those that first cuts, holds u.
int owner_in(const std::vector<std::int32_t>& first, std::int32_t u) {
  return static_cast<int>(std::upper_bound(first.begin(), first.end(), u) - first.begin()) - 1;
}

// How an expansion's paths read rows (RowReach): the start path's
// probability and the factor of every extension.
struct AheadRule {
  float threshold = 0, start = 1, factor = 1;
};

// The rounds of one phase on network, whose nodes the processes own in the
// ranges that first cuts: a process that waits for no row may start its
// cache anew; when some process waits, every process sends the rows asked of
// it and caches those it asked for.
//
// An expansion on a network's rows (IC, LT) fetches ahead (fetch_ahead);
// one that does not (t-IC) expands windows of unplanned_window_nodes nodes,
// the cache starting anew as in the spread estimate. When a window begins, a
// RowReach follows the paths of its nodes through the own and the cached
// rows, adding nodes (at most window_nodes) while the rows that they read,
// by their lengths (PartitionedNetwork::row_length), fit the cache; the
// cached rows that the window does not read are dropped, and the rounds before the window's
// first pass fetch the missing ones, at most round_row_bytes a round, the
// reach going on through every row that arrives, until no process asks for
// more. So a pass rarely misses a row, and one that does waits for it as any
// other phase's does; the cache holds what the window needs, and a row that
// the next window reads again is fetched once.
template <typename Net>
class RowFetch final : public RowRounds {
 public:
  // The rows asked of this process are packed on pool's workers (the
  // calling thread alone when pool is null).
  RowFetch(Transport& t, Net& network, const std::vector<std::int32_t>& first,
           DistributedVolume& volume, ThreadPool* pool)
      : t_(t), network_(network), first_(first), volume_(volume), pool_(pool) {}

  // Makes the expansion's windows fetch ahead (a network's rows only) into
  // a cache of at most about cache_bytes.
  void fetch_ahead(const AheadRule& rule, std::int64_t cache_bytes) {
    rule_ = rule;
    ahead_of_rows_ = true;
    cache_bytes_ = cache_bytes;
    others_bytes_ = 0;
    for (std::int32_t u = 0; u < network_.node_count(); ++u)
      if (!network_.owns(u)) others_bytes_ += row_bytes_of(u);
    // A factor above 1 leaves the reach no bound to follow.
    if (rule.factor <= 1.0f) plan_.emplace(network_, rule.threshold, rule.factor, true);
  }

  std::int32_t next_window(std::int32_t from, std::int32_t after) override {
    if (!plan_) return from + std::min(after - from, unplanned_window_nodes);
    const std::int32_t most = from + std::min(after - from, window_nodes);
    plan_->clear();
    noted_ = 0;
    std::size_t kept = 0;
    std::int64_t bytes = 0;
    std::int32_t end = from;
    // The nodes join in steps of ahead_step, whose paths the reach follows
    // together; the rows they read, cached or not, fill the cache's room.
    // When the rows of all other nodes fit, the window takes its most nodes,
    // followed in one step. The reach settles on the workers where the rows
    // it follows (own and cached) are half of the network or more; where
    // they are fewer it mostly notes rows to fetch, and the workers would
    // only contend for the same bounds.
    const std::int32_t step = others_bytes_ < cache_bytes_ ? most - from : ahead_step;
    const auto held = static_cast<std::int64_t>(network_.after() - network_.first()) +
                      static_cast<std::int64_t>(network_.cached_rows());
    const std::size_t parts = pool_ && 2 * held >= network_.node_count() ? pool_->size() : 1;
    while (end < most && bytes < cache_bytes_) {
      const std::int32_t step_end = std::min(most, end + step);
      for (; end < step_end; ++end) plan_->queue(end, rule_.start);
      plan_->settle(jobs_on(pool_), parts);
      for (; noted_ < plan_->others().size(); ++noted_)
        bytes += row_bytes_of(plan_->others()[noted_]);
      for (; kept < plan_->cached().size(); ++kept) bytes += row_bytes_of(plan_->cached()[kept]);
    }
    noted_ = 0;
    // The rows of the windows before that this one reads stay; the others go.
    network_.keep_cached(plan_->cached());
    take_planned();
    // The room for the rows found is made at once, exactly.
    std::size_t edges = 0;
    for (std::int32_t u : ahead_) edges += network_.row_length(u);
    network_.reserve_rows(ahead_.size(), edges);
    return end;
  }

  bool between_rounds(MissLog& misses, bool working) override {
    if (!plan_ && misses.empty() && network_.cache_bytes() > cache_bytes_cap)
      network_.clear_cache();
    // 2 when some process waits for rows, 1 while some still works, 0 when
    // all are done.
    const std::int64_t state = !misses.empty() || !ahead_.empty() ? 2 : working ? 1 : 0;
    const std::int64_t all = t_.max(state);
    if (all == 0) return false;
    ++volume_.rounds;
    if (all == 2) fetch(misses);
    misses.clear();
    // Every process fetches ahead, or none does.
    while (plan_ && t_.max(ahead_.empty() ? 0 : 1) == 1) {
      ++volume_.rounds;
      fetch(misses);
    }
    return true;
  }

 private:
  // Returns the bytes that u's row takes in the cache.
  std::int64_t row_bytes_of(std::int32_t u) const {
    return 12 + 12 * static_cast<std::int64_t>(network_.row_length(u));
  }

  // Moves the nodes that the plan has found since the last call to the asks
  // of the next round.
  void take_planned() {
    const std::vector<std::int32_t>& found = plan_->others();
    ahead_.insert(ahead_.end(), found.begin() + static_cast<std::ptrdiff_t>(noted_), found.end());
    noted_ = found.size();
  }

  void fetch(const MissLog& misses) {
    PhaseTimer timer(volume_.fetching);
    std::vector<std::int32_t> needs = std::move(ahead_);
    ahead_.clear();
    // The nodes left from the round before lead, sorted already.
    const auto left = static_cast<std::ptrdiff_t>(std::min(left_, needs.size()));
    needs.insert(needs.end(), misses.begin(), misses.end());
    std::sort(needs.begin() + left, needs.end());
    std::inplace_merge(needs.begin(), needs.begin() + left, needs.end());
    needs.erase(std::unique(needs.begin(), needs.end()), needs.end());
    const auto processes = static_cast<std::size_t>(t_.size());
    std::vector<std::vector<std::int32_t>> asks(processes);
    // Each owner is asked for its even share of a round's rows, so that
    // every process packs about as much in every round.
    const std::int64_t share =
        round_row_bytes / std::max<std::int64_t>(1, static_cast<std::int64_t>(processes) - 1);
    std::vector<std::int64_t> asked_bytes(processes, 0);
    std::size_t owner = 0;
    for (std::int32_t u : needs) {
      while (u >= first_[owner + 1]) ++owner;
      if (network_.cached(u)) continue;
      if (asked_bytes[owner] >= share) {
        ahead_.push_back(u);
        continue;
      }
      asks[owner].push_back(u);
      if (ahead_of_rows_) asked_bytes[owner] += row_bytes_of(u);
    }
    left_ = ahead_.size();
    std::vector<int> counts;
    const std::vector<std::int32_t> asked = t_.all_to_all(asks, &counts);
    asks.clear();
    std::vector<int> row_counts;
    std::vector<std::int32_t> rows = pack_asked(asked, counts, row_counts);
    std::size_t received = 0;
    const std::unique_ptr<std::int32_t[]> words = t_.all_to_all(rows.data(), row_counts, received);
    std::vector<std::int32_t>().swap(rows);
    volume_.row_bytes += static_cast<std::int64_t>(received) * 4;
    take_rows({words.get(), received});
    // The round's buffers, freed in the workers' malloc arenas too, go back
    // to the system before the cache grows by the next round's rows.
    malloc_trim(0);
  }

  // Returns the rows of the counts[r] nodes that each process r asked for
  // (in asked, in rank order), each after its node, grouped by process in
  // rank order; row_counts receives each process's words.
  std::vector<std::int32_t> pack_asked(const std::vector<std::int32_t>& asked,
                                       const std::vector<int>& counts,
                                       std::vector<int>& row_counts) const {
    // Pieces of at most pack_nodes nodes of one process each, packed side by
    // side and joined in order.
    struct Piece {
      std::size_t process, begin, end;
      std::vector<std::int32_t> words;
    };
    std::vector<Piece> pieces;
    std::size_t at = 0;
    for (std::size_t r = 0; r < counts.size(); ++r)
      for (const std::size_t end = at + static_cast<std::size_t>(counts[r]); at < end;) {
        const std::size_t piece_end = std::min(end, at + pack_nodes);
        pieces.push_back(Piece{r, at, piece_end, {}});
        at = piece_end;
      }
    auto pack = [&](std::int64_t i) {
      Piece& piece = pieces[static_cast<std::size_t>(i)];
      for (std::size_t j = piece.begin; j < piece.end; ++j) {
        piece.words.push_back(asked[j]);
        network_.pack_row(asked[j], piece.words);
      }
    };
    const auto count = static_cast<std::int64_t>(pieces.size());
    if (pool_ && count > 1)
      pool_->parallel_for(0, count, 1, pack);
    else
      for (std::int64_t i = 0; i < count; ++i) pack(i);
    row_counts.assign(counts.size(), 0);
    std::size_t words = 0;
    for (const Piece& piece : pieces) {
      row_counts[piece.process] += static_cast<int>(piece.words.size());
      words += piece.words.size();
    }
    std::vector<std::int32_t> rows;
    rows.reserve(words);
    for (Piece& piece : pieces) {
      rows.insert(rows.end(), piece.words.begin(), piece.words.end());
      std::vector<std::int32_t>().swap(piece.words);
    }
    return rows;
  }

  // Caches the rows that every process sent, each after its node, and
  // continues the plan through those it asked ahead.
  void take_rows(std::span<const std::int32_t> words) {
    const std::vector<std::int32_t> added = network_.add_packed_rows(words, jobs_on(pool_));
    volume_.rows_fetched += static_cast<std::int64_t>(added.size());
    if (!plan_) return;
    // The rows that arrive lead into parts of the network apart from each
    // other, which the workers follow side by side.
    plan_->resume(added, jobs_on(pool_), pool_ ? pool_->size() : 1);
    take_planned();
  }

  Transport& t_;
  Net& network_;
  const std::vector<std::int32_t>& first_;
  DistributedVolume& volume_;
  ThreadPool* pool_;
  AheadRule rule_;
  bool ahead_of_rows_ = false;  // fetch_ahead was called
  std::int64_t cache_bytes_ = 0;
  std::int64_t others_bytes_ = 0;  // the bytes of every row that other processes own
  std::optional<RowReach> plan_;  // the paths of this window's nodes
  std::size_t noted_ = 0;         // plan_'s other nodes taken into ahead_
  std::vector<std::int32_t> ahead_;  // the rows that the next round asks for ahead
  std::size_t left_ = 0;             // ahead_'s first nodes, sorted: those a round left
};

}  // namespace

int DistributedComputation::owner_of(std::int32_t u) const { return owner_in(first_, u); }

std::int64_t DistributedComputation::run_memory_limit(std::int64_t limit) {
  const std::int64_t most = std::numeric_limits<std::int64_t>::max() / t_.size();
  return t_.sum(std::min(limit, most));
}

Loaded<EntryBlocks> DistributedComputation::read_own_share(const RunParameters& settings,
                                                           std::int64_t memory_limit,
                                                           const RunJobs& jobs) {
  const std::string& path = settings.network.path;
  ReadOptions read;
  read.jobs = jobs;
  read.check = [&](std::int32_t n, std::int32_t m) {
    return header_check(settings, memory_limit, n, m);
  };
  Loaded<EntryBlocks> header = read_network_header(path, read);
  if (!header) return header;
  const std::int32_t m = header.value->edge_count;
  read.check = nullptr;
  read.probabilities = settings.weighting_model == WeightingModel::given;
  struct stat st {};
  const std::uint64_t size =
      stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  const auto r = static_cast<std::uint64_t>(t_.rank()),
             parts = static_cast<std::uint64_t>(t_.size());
  FileShare mine;
  mine.begin = r == 0 ? 0 : share_cut(path, size / parts * r + size % parts * r / parts);
  mine.end = r + 1 == parts
                 ? size
                 : share_cut(path, size / parts * (r + 1) + size % parts * (r + 1) / parts);
  mine.end = std::max(mine.begin, mine.end);
  // The tokens and line breaks of the shares before this one place its first
  // token; no share follows the last one, which need not count its own.
  Loaded<ShareCount> counted;
  if (r + 1 < parts)
    counted = count_share(path, mine, read);
  else
    counted.value.emplace();
  const std::vector<ShareCount> counts =
      t_.all_gather(std::vector<ShareCount>{counted ? *counted.value : ShareCount{}});
  for (int q = 0; q < t_.rank(); ++q) {
    mine.first_token += counts[q].tokens;
    mine.first_line += static_cast<long>(counts[q].lines);
  }
  Loaded<EntryBlocks> share = counted ? read_share(path, mine, *header.value, read)
                                      : Loaded<EntryBlocks>::failure_of(counted);
  // The first share in file order that has a fault reports it for all.
  const auto faulty = static_cast<int>(t_.min(share ? t_.size() : t_.rank()));
  if (faulty < t_.size()) {
    std::vector<char> bytes = share ? std::vector<char>{} : failure_bytes(share.failure);
    t_.broadcast(bytes, faulty);
    return Loaded<EntryBlocks>::failed(failure_from_bytes(bytes));
  }
  std::int64_t ids = 0;
  for (const IdBlock& block : share.value->blocks) ids += static_cast<std::int64_t>(block.size);
  const auto tokens = static_cast<std::uint64_t>(2 + t_.sum(ids));
  if (std::optional<Failure> missing = missing_pairs_fault(path, m, tokens, read.probabilities))
    return Loaded<EntryBlocks>::failed(std::move(*missing));
  share_first_id_ = mine.first_token < 2 ? 0 : mine.first_token - 2;
  return share;
}

std::vector<std::int32_t> DistributedComputation::own_pairs(EntryBlocks&& share) {
  // An entry cut between shares belongs to the share of its last word, which
  // takes the words before from the last words of the nearest shares before it.
  const auto words = static_cast<std::uint64_t>(share.entry_words);
  std::uint64_t count = 0;
  std::int32_t last[2] = {-1, -1};  // the share's last two words, the last at 1
  for (const IdBlock& block : share.blocks) {
    count += block.size;
    last[0] = block.size > 1 ? block.ids[block.size - 2] : last[1];
    last[1] = block.ids[block.size - 1];
  }
  struct Ends {
    std::uint64_t count;
    std::int32_t last[2];
  };
  const std::vector<Ends> ends = t_.all_gather(std::vector<Ends>{{count, {last[0], last[1]}}});
  std::vector<std::int32_t> pairs;
  pairs.reserve(static_cast<std::size_t>(count + words - 1));
  std::uint64_t missing = share_first_id_ % words;  // words of its first entry before it
  if (count > 0)
    for (int q = t_.rank() - 1; q >= 0 && missing > 0; --q)
      for (std::uint64_t i = 0; i < ends[q].count && i < 2 && missing > 0; ++i, --missing)
        pairs.insert(pairs.begin(), ends[q].last[1 - i]);
  share_first_entry_ = share_first_id_ / words;
  for (IdBlock& block : share.blocks) {
    pairs.insert(pairs.end(), block.ids.get(), block.ids.get() + block.size);
    block.ids.reset();
  }
  // The last entry, when cut, ends in a share after this one.
  pairs.resize(static_cast<std::size_t>(pairs.size() / words * words));
  return pairs;
}

FlatVector<std::uint32_t> DistributedComputation::place_nodes(
    const std::vector<std::int32_t>& pairs, std::int32_t n, bool undirected, int entry_words) {
  // Per node its arcs, then, directed, its in-degree: undirected, the two are
  // the same count.
  const std::size_t per_node = undirected ? 1 : 2;
  std::vector<std::uint32_t> counts(per_node * static_cast<std::size_t>(n), 0);
  for (std::size_t e = 0; e < pairs.size(); e += static_cast<std::size_t>(entry_words)) {
    const auto u = static_cast<std::size_t>(pairs[e]), v = static_cast<std::size_t>(pairs[e + 1]);
    if (undirected) {
      ++counts[u];
      ++counts[v];
    } else {
      ++counts[2 * u];
      ++counts[2 * v + 1];
    }
  }
  t_.sum_each(counts);
  std::vector<std::uint32_t> arcs(static_cast<std::size_t>(n));
  FlatVector<std::uint32_t> in_degree;
  in_degree.resize(static_cast<std::size_t>(n));
  for (std::size_t u = 0; u < arcs.size(); ++u) {
    arcs[u] = counts[per_node * u];
    in_degree[u] = counts[per_node * u + per_node - 1];
  }
  first_ = balanced_ranges(arcs, in_degree, t_.size());
  row_lengths_ = std::move(arcs);
  return in_degree;
}

namespace {

// The arcs of a share grouped by the owners of their sources.
struct GroupedArcs {
  std::unique_ptr<std::int32_t[]> words;
  std::vector<int> counts;  // words for each process, in process order
};

// Returns the arcs of the entries pairs (of in_words words each, the first
// being the file's entry first_entry), and undirected their reverses, as
// consecutive words of out_words each grouped by owner (the ranges of
// first), in entry order within each owner. Placed arcs (out_words
// kPlacedArcWords) add the probability's bits and the place to a pair. The
// parts of the entries are grouped on the workers.
GroupedArcs group_by_owner(const std::vector<std::int32_t>& pairs, std::size_t in_words,
                           std::size_t out_words, bool undirected, std::uint64_t first_entry,
                           const std::vector<std::int32_t>& first, const RunJobs& jobs) {
  const std::size_t processes = first.size() - 1;
  const std::size_t entries = pairs.size() / in_words;
  const std::size_t parts = std::clamp<std::size_t>(entries >> 16, 1, 256);
  auto part_begin = [&](std::size_t p) { return entries * p / parts; };
  // at[p * processes + r]: the words of part p for process r, then where they begin.
  std::vector<std::size_t> at(parts * processes, 0);
  run_jobs(jobs, parts, [&](std::size_t p) {
    std::size_t* words = at.data() + p * processes;
    for (std::size_t e = part_begin(p); e < part_begin(p + 1); ++e) {
      words[owner_in(first, pairs[e * in_words])] += out_words;
      if (undirected) words[owner_in(first, pairs[e * in_words + 1])] += out_words;
    }
  });
  GroupedArcs grouped;
  grouped.counts.assign(processes, 0);
  std::size_t total = 0;
  for (std::size_t r = 0; r < processes; ++r)
    for (std::size_t p = 0; p < parts; ++p) {
      const std::size_t words = at[p * processes + r];
      at[p * processes + r] = total;
      total += words;
      grouped.counts[r] += static_cast<int>(words);
    }
  grouped.words = std::make_unique_for_overwrite<std::int32_t[]>(total);
  std::int32_t* out = grouped.words.get();
  run_jobs(jobs, parts, [&](std::size_t p) {
    std::size_t* cursor = at.data() + p * processes;
    for (std::size_t e = part_begin(p); e < part_begin(p + 1); ++e) {
      const std::int32_t* w = pairs.data() + e * in_words;
      const auto place = static_cast<std::uint32_t>(2 * (first_entry + e));
      auto put = [&](std::int32_t source, std::int32_t target, std::uint32_t arc_place) {
        std::size_t& a = cursor[owner_in(first, source)];
        out[a] = source;
        out[a + 1] = target;
        if (out_words == kPlacedArcWords) {
          out[a + 2] = w[2];
          out[a + 3] = static_cast<std::int32_t>(arc_place);
        }
        a += out_words;
      };
      put(w[0], w[1], place);
      if (undirected) put(w[1], w[0], place + 1);
    }
  });
  return grouped;
}

}  // namespace

EntryBlocks DistributedComputation::own_entries(std::vector<std::int32_t>&& pairs, std::int32_t n,
                                                std::int32_t m, bool undirected, int entry_words,
                                                const RunJobs& jobs) {
  // Triples go out as placed arcs: the place fixes the order in which the
  // probabilities of a pair merge, whatever process sent them in what round.
  const int out_words = entry_words == kTripleWords ? kPlacedArcWords : kPairWords;
  const auto processes = static_cast<std::size_t>(t_.size());
  const GroupedArcs grouped =
      group_by_owner(pairs, static_cast<std::size_t>(entry_words),
                     static_cast<std::size_t>(out_words), undirected, share_first_entry_, first_,
                     jobs);
  std::vector<std::int32_t>().swap(pairs);
  // In rounds of at most exchange_ids ids sent and received by any process,
  // each round's ids a block of their own: a round moves at most processes
  // times most ids, most being the largest count any process sends one.
  std::size_t most = 0;
  for (int c : grouped.counts) most = std::max(most, static_cast<std::size_t>(c));
  const auto rounds = static_cast<std::size_t>(t_.max(
      static_cast<std::int64_t>((most * processes + exchange_ids - 1) / exchange_ids)));
  EntryBlocks own;
  own.node_count = n;
  own.edge_count = m;
  own.entry_words = out_words;
  const auto arc_words = static_cast<std::size_t>(out_words);
  std::vector<std::int32_t> slice;
  std::vector<int> slice_counts(processes);
  for (std::size_t k = 0; k < rounds; ++k) {
    IdBlock block;
    if (rounds == 1) {
      block.ids = t_.all_to_all(grouped.words.get(), grouped.counts, block.size);
    } else {
      slice.clear();
      std::size_t base = 0;
      for (std::size_t r = 0; r < processes; ++r) {
        // Arcs stay whole: the cuts fall between them.
        const std::size_t arcs_to = static_cast<std::size_t>(grouped.counts[r]) / arc_words;
        const std::size_t from = arcs_to * k / rounds * arc_words,
                          to = arcs_to * (k + 1) / rounds * arc_words;
        slice.insert(slice.end(), grouped.words.get() + base + from,
                     grouped.words.get() + base + to);
        slice_counts[r] = static_cast<int>(to - from);
        base += static_cast<std::size_t>(grouped.counts[r]);
      }
      block.ids = t_.all_to_all(slice.data(), slice_counts, block.size);
    }
    if (block.size > 0) own.blocks.push_back(std::move(block));
  }
  return own;
}

Loaded<RunNetwork> DistributedComputation::mount(const RunParameters& settings,
                                                 std::int64_t memory_limit, ThreadPool* pool) {
  PhaseTimer timer(volume_.mount);
  const RunJobs jobs = jobs_on(pool);
  Loaded<EntryBlocks> share = read_own_share(settings, memory_limit, jobs);
  if (!share) return Loaded<RunNetwork>::failure_of(share);
  const std::int32_t n = share.value->node_count;
  const std::int32_t m = share.value->edge_count;
  const int entry_words = share.value->entry_words;
  std::vector<std::int32_t> pairs = own_pairs(std::move(*share.value));
  share.value.reset();
  FlatVector<std::uint32_t> in_degree = place_nodes(pairs, n, settings.undirected, entry_words);
  MergedEntries merged = merge_entries(
      own_entries(std::move(pairs), n, m, settings.undirected, entry_words, jobs), false, jobs);
  merged.in_degree = std::move(in_degree);
  workers_ = t_.all_gather(std::vector<unsigned>{pool ? pool->size() : 1u});

  const std::int32_t lo = first_[t_.rank()], hi = first_[t_.rank() + 1];
  volume_.own_nodes = hi - lo;
  // Returns own's part of the network, with every node's highest probability.
  auto part_of = [&](Network own) {
    std::vector<float> mine(static_cast<std::size_t>(hi - lo));
    for (std::int32_t u = lo; u < hi; ++u) mine[u - lo] = own.max_probability(u);
    std::vector<float> all = t_.all_gather(mine);
    volume_.own_arcs = own.arc_count();
    return PartitionedNetwork(std::move(own), lo, hi, std::move(all), t_.sum(volume_.own_arcs),
                              row_lengths_, settings.weighting_model == WeightingModel::WC);
  };
  Loaded<RunNetwork> result;
  if (settings.time_constrained()) {
    tICModel own(m, std::move(merged), settings.weighting_model, settings.pp, settings.T,
                 settings.alpha, settings.run_quality_factor(), jobs);
    volume_.own_arcs = own.arc_count();
    result.value.emplace(PartitionedtICModel(std::move(own), lo, hi, t_.sum(volume_.own_arcs)));
  } else if (settings.linear_threshold()) {
    // The in-weights are checked on the whole network's in-degrees, given
    // weights on sums that the processes exchange: every process finds the
    // same node.
    const int weighting = settings.weighting_model;
    const std::optional<InWeightExcess> excess =
        weighting == WeightingModel::given
            ? exchanged_given_in_weight_excess(t_, merged)
            : in_weight_excess(merged.in_degree, weighting, settings.pp);
    Loaded<LTNetwork> own = LTNetwork::of_checked(m, std::move(merged), excess, weighting,
                                                  settings.pp, settings.network.path, jobs);
    if (!own) return Loaded<RunNetwork>::failure_of(own);
    result.value.emplace(PartitionedLTNetwork(part_of(std::move(*own.value).release_weights())));
  } else {
    result.value.emplace(
        part_of(Network(m, std::move(merged), settings.weighting_model, settings.pp, jobs)));
  }
  std::vector<std::uint32_t>().swap(row_lengths_);
  return result;
}

Records DistributedComputation::make_records(std::int32_t n) {
  return Records(n, first_[t_.rank()], first_[t_.rank() + 1]);
}

// Each process fills the set of its own range, logging its entries; then the
// chain replays them range after range into the global set with the whole
// run's budget (CandidateChain, mpi/candidate_chain.h).
ExpansionStats DistributedComputation::expand(RunNetwork& network, const RunParameters& settings,
                                              Records& records, CandidateSet& candidates,
                                              const ExpansionOptions& options) {
  PhaseTimer timer(volume_.expansion);
  const double waited_before = t_.seconds_waited();
  const float multiplier = settings.candidate_multiplier();
  CandidateSet own;
  FillLog log;
  ExpansionOptions ranged = options;
  ranged.log = &log;
  ExpansionStats stats;
  RunNetworkForm& form = network.form();
  // The cache of rows fetched ahead stays within a quarter of this process's
  // share of what the run's paths may take.
  const std::int64_t row_bytes = std::max<std::int64_t>(
      std::int64_t{1} << 20, options.path_budget_bytes / 4 / t_.size());
  volume_.cache_cap = row_bytes;
  if (auto* model = std::get_if<PartitionedtICModel>(&form)) {
    RowFetch<PartitionedtICModel> rounds(t_, *model, first_, volume_, options.pool);
    ranged.rounds = &rounds;
    stats = expand_all_paths(*model, records, settings.threshold, own, settings.k, multiplier,
                             ranged);
    model->clear_cache();
  } else if (auto* lt = std::get_if<PartitionedLTNetwork>(&form)) {
    RowFetch<PartitionedNetwork> rounds(t_, lt->part(), first_, volume_, options.pool);
    if (t_.size() > 1)
      rounds.fetch_ahead(AheadRule{settings.threshold, 1.0f, 1.0f}, row_bytes);
    ranged.rounds = &rounds;
    stats = expand_all_paths(*lt, records, settings.threshold, own, settings.k, multiplier, ranged);
    lt->part().clear_cache();
  } else {
    auto& part = std::get<PartitionedNetwork>(form);
    RowFetch<PartitionedNetwork> rounds(t_, part, first_, volume_, options.pool);
    const float quality = settings.run_quality_factor();
    if (t_.size() > 1)
      rounds.fetch_ahead(AheadRule{settings.threshold, quality, quality}, row_bytes);
    ranged.rounds = &rounds;
    stats = expand_all_paths(part, records, settings.threshold, own, settings.k, multiplier,
                             settings.run_quality_factor(), ranged);
    part.clear_cache();
  }
  volume_.expansion_wait += t_.seconds_waited() - waited_before;
  // No worker's scratch fits: the same on every process, before any round.
  if (stats.over_budget && stats.stopped_at < 0) return stats;
  return settle(CandidateChain(settings.k, multiplier, options.path_budget_bytes, log.per_path),
                log.figures, multiplier != 0.0f, records, candidates);
}

ExpansionStats DistributedComputation::settle(CandidateChain chain,
                                              const std::vector<NodeFigure>& figures, bool limited,
                                              Records& records, CandidateSet& candidates) {
  const std::int32_t lo = first_[t_.rank()];
  const int rank = t_.rank(), last = t_.size() - 1;
  if (rank > 0) chain.read(t_.receive(rank - 1));
  chain.take(lo, figures);
  std::vector<char> final_bytes = chain.bytes();
  if (rank < last) t_.send(final_bytes, rank + 1);
  t_.broadcast(final_bytes, last);
  if (rank != last) chain.read(final_bytes);

  ExpansionStats stats;
  stats.paths_created = chain.paths_created();
  stats.peak_held_bytes = chain.peak_bytes();
  const auto n = static_cast<std::int32_t>(records.size());
  std::vector<std::int64_t>().swap(work_);
  std::vector<std::int32_t>().swap(work_nodes_);
  if (chain.stopped_at() >= 0) {
    stats.over_budget = true;
    stats.stopped_at = static_cast<std::int32_t>(chain.stopped_at());
    for (NodeRecord& rec : records) rec.release_paths();
    return stats;
  }
  if (limited) {
    std::vector<ChainMember> members = chain.members();
    std::sort(members.begin(), members.end(),
              [](const ChainMember& a, const ChainMember& b) { return a.node < b.node; });
    std::vector<std::int32_t> nodes(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) nodes[i] = members[i].node;
    records.hold(nodes);
    work_.reserve(members.size());
    work_nodes_.reserve(members.size());
    std::size_t next = 0;  // the first member not below the record's node
    for (NodeRecord& rec : records) {
      while (next < members.size() && members[next].node < rec.node) ++next;
      if (next == members.size() || members[next].node != rec.node) rec.release_paths();
    }
    for (const ChainMember& m : members) {
      records[m.node].value = m.value;
      work_.push_back(m.paths + m.groups);
      work_nodes_.push_back(m.node);
      stats.paths_held += m.paths;
      candidates.insert(records[m.node]);
    }
  } else {
    std::vector<float> values(figures.size());
    std::vector<std::int64_t> works(figures.size());
    std::int64_t held_paths = 0;
    for (std::size_t i = 0; i < figures.size(); ++i) {
      values[i] = figures[i].value;
      works[i] = figures[i].kept_paths + figures[i].kept_groups;
      held_paths += figures[i].kept_paths;
    }
    const std::vector<float> all_values = t_.all_gather(values);
    const std::vector<std::int64_t> all_works = t_.all_gather(works);
    stats.paths_held = t_.sum(held_paths);
    std::vector<std::int32_t> every(static_cast<std::size_t>(n));
    for (std::int32_t v = 0; v < n; ++v) every[v] = v;
    records.hold(every);
    work_.assign(static_cast<std::size_t>(n), 0);
    for (std::int32_t v = 0; v < n; ++v) {
      records[v].value = all_values[v];
      work_[v] = all_works[v];
      candidates.insert(records[v]);
    }
  }
  return stats;
}

std::int64_t DistributedComputation::work_of(const NodeRecord& rec) const {
  if (work_nodes_.empty())
    return static_cast<std::size_t>(rec.node) < work_.size() ? work_[rec.node] : 0;
  const auto it = std::lower_bound(work_nodes_.begin(), work_nodes_.end(), rec.node);
  if (it == work_nodes_.end() || *it != rec.node) return 0;
  return work_[static_cast<std::size_t>(it - work_nodes_.begin())];
}

void DistributedComputation::distribute(Records& records, const CandidateSet& candidates) {
  PhaseTimer timer(volume_.distribution);
  Computation::distribute(records, candidates);
}

void DistributedComputation::share_candidates(const Records& records,
                                              const CandidateSet& candidates, int k,
                                              ThreadPool* pool) {
  shared_nodes_.clear();
  shared_cuts_.clear();
  shared_parts_.clear();
  shared_ends_.clear();
  if (t_.size() == 1) return;
  const auto most = static_cast<std::size_t>(std::max(k, 0)) * shared_per_seed;
  std::vector<std::int32_t> mine;  // the shared records that this process owns
  std::size_t seen = 0;
  std::int64_t bytes = 0;
  candidates.visit_in_order([&](std::int32_t u) {
    const std::int64_t work = work_of(records[u]);
    bytes += work * static_cast<std::int64_t>(sizeof(PathGroup));
    if (++seen > most || bytes > shared_bytes_cap) return false;
    if (work >= least_shared_work && owner_of(u) == t_.rank()) mine.push_back(u);
    return true;
  });
  std::sort(mine.begin(), mine.end());
  PackedStretches packed = pack_stretches(records, mine, workers_, t_.rank(), pool);
  std::size_t size = 0;
  const std::unique_ptr<char[]> received = t_.all_to_all(packed.bytes.get(), packed.counts, size);
  packed.bytes.reset();
  const std::vector<std::uint32_t> all = t_.all_gather(packed.cuts);
  // The ranges' records come in rank order, each range's ascending.
  const std::size_t per_record = workers_.size() + 2;
  for (std::size_t at = 0; at < all.size(); at += per_record) {
    shared_nodes_.push_back(static_cast<std::int32_t>(all[at]));
    shared_cuts_.insert(shared_cuts_.end(), all.begin() + static_cast<std::ptrdiff_t>(at + 1),
                        all.begin() + static_cast<std::ptrdiff_t>(at + per_record));
  }
  const std::size_t count = shared_nodes_.size();
  shared_parts_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) shared_parts_.emplace_back(shared_nodes_[i]);
  shared_ends_.resize(count);
  std::vector<std::size_t> starts;
  for (std::size_t next = 0; next < size; next += packed_size_at(received.get() + next))
    starts.push_back(next);
  run_jobs(jobs_on(pool), starts.size(), [&](std::size_t j) {
    NodeRecord part = unpack_paths(received.get() + starts[j]);
    const auto i = static_cast<std::size_t>(shared_place(part.node));
    shared_ends_[i] = path_ends(*part.out);
    shared_parts_[i] = std::move(part);
  });
}

std::int64_t DistributedComputation::shared_place(std::int32_t u) const {
  const auto it = std::lower_bound(shared_nodes_.begin(), shared_nodes_.end(), u);
  if (it == shared_nodes_.end() || *it != u) return -1;
  return it - shared_nodes_.begin();
}

int DistributedComputation::holder_of(const NodeRecord& rec) const {
  return shared_place(rec.node) >= 0 ? -1 : owner_of(rec.node);
}

int DistributedComputation::select(Records& records, CandidateSet& candidates, int k,
                                   ChosenSeeds chosen, const SelectionOptions& options) {
  PhaseTimer timer(volume_.selection);
  share_candidates(records, candidates, k, options.pool);
  SelectionOptions shared = options;
  shared.share = this;
  const int count = select_seeds(records, candidates, k, chosen.seeds, chosen.paths, shared);
  // The stretches of the shared records serve the selection alone.
  std::vector<NodeRecord>().swap(shared_parts_);
  std::vector<std::vector<std::int32_t>>().swap(shared_ends_);
  std::vector<std::int32_t>().swap(shared_nodes_);
  std::vector<std::uint32_t>().swap(shared_cuts_);
  return count;
}

std::vector<std::size_t> DistributedComputation::gain_places(
    const std::vector<const NodeRecord*>& batch) const {
  const auto processes = static_cast<std::size_t>(t_.size());
  std::vector<std::size_t> at(processes + 1, 0);
  for (const NodeRecord* rec : batch) {
    const std::int64_t place = shared_place(rec->node);
    if (place < 0) {
      ++at[static_cast<std::size_t>(owner_of(rec->node)) + 1];
      continue;
    }
    const std::uint32_t* cuts = shared_cuts_.data() + place * (processes + 1);
    for (std::size_t r = 0; r < processes; ++r) at[r + 1] += cuts[r + 1] - cuts[r];
  }
  for (std::size_t r = 0; r < processes; ++r) at[r + 1] += at[r];
  return at;
}

std::vector<float> DistributedComputation::gains(const std::vector<const NodeRecord*>& batch,
                                                 const SeedSet& S, const SeedPaths& seed_paths,
                                                 PathRule rule, ThreadPool* pool) {
  const auto processes = static_cast<std::size_t>(t_.size());
  const auto rank = static_cast<std::size_t>(t_.rank());
  // This process's stretches: its own records' whole, and its stretch of
  // every shared record's.
  std::vector<GroupStretch> mine;
  std::vector<char> whole;
  for (const NodeRecord* rec : batch) {
    const std::int64_t place = shared_place(rec->node);
    if (place < 0) {
      if (owner_of(rec->node) != t_.rank()) continue;
      mine.push_back({rec, 0, static_cast<std::uint32_t>(rec->out->groups.size())});
      whole.push_back(1);
      continue;
    }
    const std::uint32_t* cuts = shared_cuts_.data() + place * (processes + 1);
    const NodeRecord& part = shared_parts_[static_cast<std::size_t>(place)];
    if (part.out)
      mine.push_back({&part, 0, cuts[rank + 1] - cuts[rank],
                      &shared_ends_[static_cast<std::size_t>(place)]});
    else
      mine.push_back({rec, cuts[rank], cuts[rank + 1]});
    whole.push_back(0);
  }
  const std::vector<float> gains = stretch_gains(mine, S, seed_paths, rule, pool);
  // A whole record's gain is its groups' summed; a stretch's go as they are.
  std::vector<float> own;
  std::size_t next = 0;
  for (std::size_t c = 0; c < mine.size(); ++c) {
    const std::size_t size = mine[c].end - mine[c].begin;
    if (whole[c]) {
      float total = 0.0f;
      for (std::size_t i = 0; i < size; ++i) total = total + gains[next + i];
      own.push_back(total);
    } else {
      own.insert(own.end(), gains.begin() + static_cast<std::ptrdiff_t>(next),
                 gains.begin() + static_cast<std::ptrdiff_t>(next + size));
    }
    next += size;
  }
  // Every process knows what each sends, so the gather needs no round of sizes.
  std::vector<std::size_t> at = gain_places(batch);
  std::vector<int> counts(processes);
  for (std::size_t r = 0; r < processes; ++r) counts[r] = static_cast<int>(at[r + 1] - at[r]);
  const std::vector<float> all = t_.all_gather_known(own, counts);
  ++volume_.gain_batches;
  std::vector<float> out(batch.size());
  for (std::size_t b = 0; b < batch.size(); ++b) {
    const std::int64_t place = shared_place(batch[b]->node);
    if (place < 0) {
      out[b] = all[at[owner_of(batch[b]->node)]++];
      continue;
    }
    // The stretches' gains in process order are the groups' in node order.
    const std::uint32_t* cuts = shared_cuts_.data() + place * (processes + 1);
    float total = 0.0f;
    for (std::size_t r = 0; r < processes; ++r)
      for (std::uint32_t g = cuts[r]; g < cuts[r + 1]; ++g) total = total + all[at[r]++];
    out[b] = total;
  }
  return out;
}

// The owner numbers the seed's paths once and broadcasts them packed; every
// process enters them as they come, and none keeps the seed's paths: process
// 0 keeps the packed numbering, from which it rebuilds them for the result.
// A process alone keeps its records' paths, as a single process does.
void DistributedComputation::seed_chosen(NodeRecord& seed, SeedPaths& seed_paths,
                                         ThreadPool* pool, bool through_others) {
  if (t_.size() == 1) {
    seed_paths.add_seed(seed, pool, through_others);
    return;
  }
  const int owner = owner_of(seed.node);
  const bool own = owner == t_.rank();
  if (const std::int64_t place = shared_place(seed.node); place >= 0)
    shared_parts_[static_cast<std::size_t>(place)].release_paths();
  SeedPaths::Numbered numbered;
  std::vector<char> packed;
  if (own) {
    numbered = SeedPaths::number(seed, pool);
    packed = pack_numbered(numbered);
    seed.release_paths();
  }
  t_.broadcast(packed, owner);
  if (!own) numbered = unpack_numbered(packed);
  if (t_.rank() == 0) packed_seeds_.push_back(std::move(packed));
  seed_paths.add_numbered(std::move(numbered), pool, through_others);
}

InfluenceNetwork DistributedComputation::build_result(const Records& records, const SeedSet& seeds,
                                                      PathRule rule, ThreadPool* pool) {
  PhaseTimer timer(volume_.result);
  if (t_.rank() != 0) return {};
  if (t_.size() == 1) return build_influence_network(records, seeds, pool, rule);
  // The records of the seeds, their paths rebuilt from the packed numberings.
  Records seeded(static_cast<std::int32_t>(records.size()), 0, 0);
  seeded.hold(seeds.ascending());
  run_jobs(jobs_on(pool), packed_seeds_.size(), [&](std::size_t i) {
    const SeedPaths::Numbered numbered = unpack_numbered(packed_seeds_[i]);
    packed_seeds_[i] = {};
    seeded[numbered.node].out = std::make_unique<RecordPaths>(record_paths_of(numbered));
  });
  packed_seeds_.clear();
  return build_influence_network(seeded, seeds, pool, rule);
}

// The runs are cut into contiguous ranges, one per process; a cascade that
// missed a row runs again, from its own stream, once the row is cached. The
// counts are summed as integers, so the estimate is the single-process one.
// As on one process, fewer workers run when not all fit in the memory limit,
// and none fitting on some process ends the estimate on all.
Evaluation DistributedComputation::evaluate(RunNetwork& network, const RunParameters& settings,
                                            std::span<const std::int32_t> seeds,
                                            const EvaluationOptions& options) {
  const std::int64_t runs = std::max<std::int64_t>(options.runs, 0);
  const std::int64_t lo = runs * t_.rank() / t_.size(), hi = runs * (t_.rank() + 1) / t_.size();
  if (t_.min(options.memory_limit / evaluation_bytes(network.node_count())) < 1)
    throw std::bad_alloc();
  const bool signs = settings.signed_model();
  CascadeSums sums;
  RunNetworkForm& form = network.form();
  if (auto* model = std::get_if<PartitionedtICModel>(&form)) {
    model->cache_profile(PartitionedtICModel::Profile::activation);
    RowFetch<PartitionedtICModel> rounds(t_, *model, first_, volume_, options.pool);
    sums = cascade_sums(*model, seeds, signs, options, lo, hi, rounds);
    model->cache_profile(PartitionedtICModel::Profile::delay);
  } else if (auto* lt = std::get_if<PartitionedLTNetwork>(&form)) {
    RowFetch<PartitionedNetwork> rounds(t_, lt->part(), first_, volume_, options.pool);
    sums = cascade_sums(*lt, seeds, options, lo, hi, rounds);
    lt->part().clear_cache();
  } else {
    auto& part = std::get<PartitionedNetwork>(form);
    RowFetch<PartitionedNetwork> rounds(t_, part, first_, volume_, options.pool);
    sums = cascade_sums(part, seeds, signs, settings.run_quality_factor(), options, lo, hi,
                        rounds);
    part.clear_cache();
  }
  CascadeSums all;
  all.positive = static_cast<std::uint64_t>(t_.sum(static_cast<std::int64_t>(sums.positive)));
  all.positive_sq = static_cast<std::uint64_t>(t_.sum(static_cast<std::int64_t>(sums.positive_sq)));
  all.active = static_cast<std::uint64_t>(t_.sum(static_cast<std::int64_t>(sums.active)));
  all.active_sq = static_cast<std::uint64_t>(t_.sum(static_cast<std::int64_t>(sums.active_sq)));
  return evaluation_of(all, runs, signs);
}

}  // namespace corvane
