/*
 * Builds, from path records, a view of which seeds' paths reach a node and which paths run through
 * another seed. A seed's path tree is numbered depth first, so a path's subtree is the interval
 * from its number to its after value, and the subtrees at other seeds form a merged interval set.
 * Adding a seed makes the lists of its targets on one thread, then enters its groups by disjoint
 * node ranges, and last settles the changed sets. The numbered form can also be packed into bytes,
 * unpacked and turned back into a record.
 */
#include "influence/distribution.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace corvane {

void distribute_node_paths(NodeRecord& rec) {
  if (!rec.out) return;
  // Groups are laid out ascending by target, so they already list the
  // reached records in order; only spare capacity is returned.
  rec.out->paths.shrink_to_fit();
  rec.out->groups.shrink_to_fit();
}

void distribute_paths(Records& records, const CandidateSet& candidates) {
  for (std::int32_t v : candidates.nodes()) distribute_node_paths(records[v]);
}

namespace {

// Numbers the subtree of path top depth first from 0, marking its paths as
// owned by owner; returns its size.
std::uint32_t number_subtree(std::uint32_t top, std::uint32_t owner,
                             const std::vector<std::uint32_t>& start,
                             const std::vector<std::uint32_t>& children,
                             SeedPaths::Numbered& tree, std::vector<std::uint32_t>& owners) {
  // Numbers are given on entry and after is set on exit, so after - dfs is the subtree's size. If
  // path 0 has children 1 and 2, and 1 has child 3, the order is 0, 1, 3, 2 and the after values
  // of paths 0 to 3 are 4, 3, 4, 3.
  std::uint32_t counter = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;  // (path, next child)
  stack.push_back({top, start[top]});
  tree.arrivals[top].dfs = counter++;
  owners[top] = owner;
  while (!stack.empty()) {
    // path and next refer into the stack, so next is advanced before the push, which may move the
    // stack's storage, and neither is used after it.
    auto& [path, next] = stack.back();
    if (next < start[path + 1]) {
      std::uint32_t child = children[next++];
      tree.arrivals[child].dfs = counter++;
      owners[child] = owner;
      stack.push_back({child, start[child]});
    } else {
      tree.after[path] = counter;
      stack.pop_back();
    }
  }
  return counter;
}

// The fewest paths that are numbered on several workers, and the paths of
// one piece of the work on them.
constexpr std::size_t least_parallel_paths = 32768;
constexpr std::int64_t piece_paths = 8192;
// The fewest groups of a seed that are entered on several workers.
constexpr std::size_t least_parallel_groups = 4096;

// Calls fn(first, last) for the pieces of [0, n) on the pool's workers.
template <typename Fn>
void in_pieces(ThreadPool& pool, std::size_t n, const Fn& fn) {
  const auto count = static_cast<std::int64_t>(n);
  // The piece count is rounded up and the last piece cut at n: 20000 paths make the pieces [0,
  // 8192), [8192, 16384) and [16384, 20000).
  pool.parallel_for(0, (count + piece_paths - 1) / piece_paths, 1, [&](std::int64_t p) {
    fn(static_cast<std::size_t>(p * piece_paths),
       static_cast<std::size_t>(std::min(count, (p + 1) * piece_paths)));
  });
}

// The children of every path: those of path j are children[start[j] ..
// start[j + 1]), ascending; root is the start path.
struct ChildLists {
  std::vector<std::uint32_t> start;
  std::vector<std::uint32_t> children;
  std::uint32_t root = 0;
};

// Returns the child lists of paths, a counting sort on the parent.
ChildLists child_lists(const std::vector<InfluencePath>& paths) {
  // Needs at least one path, and exactly one without a parent, since room is made for n - 1
  // children; depth_first returns before this on an empty record.
  const std::size_t n = paths.size();
  ChildLists lists;
  lists.start.assign(n + 1, 0);
  lists.children.resize(n - 1);
  std::vector<std::uint32_t>& start = lists.start;
  for (std::size_t i = 0; i < n; ++i) {
    if (paths[i].parent < 0)
      lists.root = static_cast<std::uint32_t>(i);
    else
      ++start[static_cast<std::size_t>(paths[i].parent) + 1];
  }
  // The counts were stored one place up, so the running sum turns them into start positions.
  // Parents -1, 0, 0, 1 give start = 0, 2, 3, 3, 3 and children = 1, 2, 3.
  for (std::size_t i = 0; i < n; ++i) start[i + 1] += start[i];
  // The fill positions advance in a copy, because start must keep the list boundaries.
  std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
  for (std::size_t i = 0; i < n; ++i)
    if (paths[i].parent >= 0)
      lists.children[fill[paths[i].parent]++] = static_cast<std::uint32_t>(i);
  return lists;
}

// Numbers the paths of a record depth first from its start path into tree,
// whose arrivals hold the paths' probabilities. Any pre-order serves, so on
// a pool the subtrees of the start path's children are numbered apart, at
// once, and then shifted into place.
void depth_first(const std::vector<InfluencePath>& paths, ThreadPool* pool,
                 SeedPaths::Numbered& tree) {
  const std::size_t n = paths.size();
  if (n == 0) return;
  if (pool && (pool->size() == 1 || n < least_parallel_paths)) pool = nullptr;
  const ChildLists lists = child_lists(paths);
  const std::vector<std::uint32_t>& start = lists.start;
  const std::uint32_t root = lists.root;
  std::vector<std::uint32_t> owners(n, 0);
  // With a single child nearly all paths lie in one subtree, so there is nothing to split and the
  // serial numbering is used.
  const std::uint32_t kids = start[root + 1] - start[root];
  if (!pool || kids < 2) {
    number_subtree(root, 0, start, lists.children, tree, owners);
    return;
  }
  std::vector<std::uint32_t> offset(kids + 1, 0);
  // Each job writes only the entries of its own subtree's paths, and leaves the subtree's size one
  // place up in offset for the running sum below.
  pool->parallel_for(0, kids, 1, [&](std::int64_t k) {
    offset[k + 1] = number_subtree(lists.children[start[root] + k], static_cast<std::uint32_t>(k),
                                   start, lists.children, tree, owners);
  });
  // Number 0 belongs to the start path, so the first subtree begins at 1. Subtrees of sizes 3 and
  // 2 give offsets 1, 4 and 6.
  offset[0] = 1;
  for (std::uint32_t k = 0; k < kids; ++k) offset[k + 1] += offset[k];
  in_pieces(*pool, n, [&](std::size_t first, std::size_t last) {
    for (std::size_t j = first; j < last; ++j) {
      tree.arrivals[j].dfs += offset[owners[j]];
      tree.after[j] += offset[owners[j]];
    }
  });
  // The start path belongs to no subtree, but its owner entry of 0 made the pass above shift it
  // too, so its numbers are set only now.
  tree.arrivals[root].dfs = 0;
  tree.after[root] = static_cast<std::uint32_t>(n);
}

// Returns the first group of groups whose target is at least t.
std::vector<PathGroup>::const_iterator group_from(const std::vector<PathGroup>& groups,
                                                  std::int32_t t) {
  // A binary search, so groups must ascend by target; callers still have to compare the target
  // found with t.
  return std::lower_bound(groups.begin(), groups.end(), t,
                          [](const PathGroup& x, std::int32_t y) { return x.target < y; });
}

}  // namespace

IntervalSet::IntervalSet(std::vector<Interval> intervals) {
  if (intervals.empty()) return;
  std::sort(intervals.begin(), intervals.end());
  // Intervals are half open. Empty ones are dropped and touching ones joined: [5, 8), [1, 3), [3,
  // 4) become [1, 4), [5, 8).
  for (const Interval& iv : intervals) {
    if (iv.first >= iv.second) continue;
    if (!intervals_.empty() && iv.first <= intervals_.back().second)
      intervals_.back().second = std::max(intervals_.back().second, iv.second);
    else
      intervals_.push_back(iv);
  }
  if (intervals_.empty()) return;
  lo_ = intervals_.front().first;
  span_ = intervals_.back().second - lo_;
  // The buckets are widened by powers of two until there are at most twice as many as intervals.
  // For [1, 4), [5, 8) the span is 7 and the limit 4, so counting from shift 0 the shift becomes
  // 1, with 4 buckets starting at 1, 3, 5 and 7.
  const std::uint64_t wanted = 2 * intervals_.size();
  while ((std::uint64_t{span_} >> shift_) >= wanted) ++shift_;
  const std::size_t buckets = (std::size_t{span_ - 1} >> shift_) + 1;
  bucket_.resize(buckets + 1);
  // A bucket holds the index of the first interval that ends after the bucket's start; in the
  // example above these are 0, 0, 1, 1. The last bucket starts before the last interval's end, so
  // the scan cannot run past the intervals.
  std::uint32_t i = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    const std::uint32_t start = lo_ + static_cast<std::uint32_t>(b << shift_);
    while (intervals_[i].second <= start) ++i;
    bucket_[b] = i;
  }
  bucket_[buckets] = static_cast<std::uint32_t>(intervals_.size());
  // The closing entry comes after the bucket table is filled, so it is not counted there. An empty
  // set has none, which is why united tests for emptiness before leaving out the last entry.
  intervals_.push_back({~std::uint32_t{0}, ~std::uint32_t{0}});
}

IntervalSet IntervalSet::united(std::vector<Interval> more) const {
  if (more.empty()) return *this;
  std::sort(more.begin(), more.end());
  std::vector<Interval> all;
  all.reserve(more.size() + (intervals_.empty() ? 0 : intervals_.size() - 1));
  // Both inputs are sorted here, but intervals may still overlap between them; the constructor
  // joins those and appends a new closing entry.
  std::merge(intervals_.begin(), intervals_.empty() ? intervals_.end() : intervals_.end() - 1,
             more.begin(), more.end(), std::back_inserter(all));
  return IntervalSet(std::move(all));
}


namespace {

// Returns the paths of a record numbered depth first, without its groups.
SeedPaths::Numbered numbered_paths(std::int32_t node, const RecordPaths& record,
                                   ThreadPool* pool) {
  SeedPaths::Numbered out;
  out.node = node;
  const std::vector<InfluencePath>& paths = record.paths;
  // Both arrays get their full size first, because the copy and the numbering write by index,
  // possibly from several workers.
  out.arrivals.resize(paths.size());
  out.after.resize(paths.size());
  auto copy = [&](std::size_t first, std::size_t last) {
    for (std::size_t j = first; j < last; ++j) out.arrivals[j].probability = paths[j].probability;
  };
  if (pool && pool->size() > 1 && paths.size() >= least_parallel_paths)
    in_pieces(*pool, paths.size(), copy);
  else
    copy(0, paths.size());
  depth_first(paths, pool, out);
  return out;
}

}  // namespace

// Lists are found through two tables: page_ maps a block of nodes to a page of slot_, and slot_
// maps a node to its list. Pages are made on demand, so stretches of nodes that no path reaches
// cost one page_ entry.
SeedPaths::SeedPaths(std::int32_t n)
    : n_(n), page_((static_cast<std::size_t>(std::max(n, 0)) >> page_bits) + 1, 0) {}

// Requires seed.out to be set. The groups are copied so that the result can later go through
// add_numbered without the record.
SeedPaths::Numbered SeedPaths::number(const NodeRecord& seed, ThreadPool* pool) {
  Numbered out = numbered_paths(seed.node, *seed.out, pool);
  out.groups = seed.out->groups;
  return out;
}

std::vector<SeedPaths::Entry>& SeedPaths::list_of(std::int32_t u) {
  // Page and slot numbers are stored plus one, so that 0 means none yet: the first page made is
  // stored as 1 and starts at slot 0. The shared tables may grow here, so this must run on one
  // thread.
  const auto x = static_cast<std::uint32_t>(u);
  std::uint32_t& page = page_[x >> page_bits];
  if (page == 0) {
    page = static_cast<std::uint32_t>(slot_.size() >> page_bits) + 1;
    slot_.resize(slot_.size() + page_mask + 1, 0);
  }
  std::uint32_t& slot = slot_[((page - 1) << page_bits) | (x & page_mask)];
  if (slot == 0) {
    lists_.emplace_back();
    slot = static_cast<std::uint32_t>(lists_.size());
  }
  return lists_[slot - 1];
}

// Must run before enter_range, which looks lists up but never makes them; this is what lets
// several workers enter groups at once.
void SeedPaths::make_lists(const std::vector<PathGroup>& groups) {
  for (const PathGroup& g : groups) list_of(g.target);
}

std::int64_t SeedPaths::arriving(std::int32_t u) const {
  std::int64_t count = 0;
  for (const Entry& e : in_groups(u)) count += e.count;
  return count;
}

// Adds, for consecutive paths of a seed, the interval of the path and all paths that extend it.
// The intervals only wait in through_ until settle or add_seeds merges them, and a caller relying
// on settle must see that the seed is marked dirty.
void SeedPaths::add_through(std::size_t ordinal, std::uint32_t begin, std::uint32_t end) {
  for (std::uint32_t r = begin; r < end; ++r)
    through_[ordinal].emplace_back(arrivals_[ordinal][r].dfs, after_[ordinal][r]);
}

void SeedPaths::enter_range(std::size_t ordinal, const std::vector<PathGroup>& groups,
                            std::int32_t lo, std::int32_t hi) {
  const std::int32_t seed = seeds_[ordinal];
  for (auto g = group_from(groups, lo); g != groups.end() && g->target < hi; ++g) {
    std::vector<Entry>& list = lists_[slot_of(g->target) - 1];
    // Lists are ordered by the seed's node id and not by its ordinal: if node 7 was added first
    // and node 3 second, the entry of ordinal 1 goes before that of ordinal 0.
    auto at = std::upper_bound(list.begin(), list.end(), seed, [&](std::int32_t s, const Entry& e) {
      return s < seeds_[e.ordinal];
    });
    list.insert(at, Entry{static_cast<std::int32_t>(ordinal), g->begin, g->end - g->begin});
  }
}

std::size_t SeedPaths::open_seed(std::int32_t node, const std::vector<PathGroup>& groups,
                                 bool through_others) {
  // The new seed takes the next ordinal, and all per-seed arrays grow together so that it indexes
  // each of them. It starts dirty, so settle picks up what close_seed adds.
  const std::size_t ordinal = seeds_.size();
  seeds_.push_back(node);
  arrivals_.emplace_back();
  after_.emplace_back();
  through_.emplace_back();
  others_.emplace_back();
  dirty_.push_back(1);
  // The earlier seeds' paths through the new one.
  if (through_others)
    for (const Entry& e : in_groups(node)) {
      // The new seed's own groups are not entered yet, so the entries read here belong to earlier
      // seeds only, whose numbers are already stored.
      add_through(static_cast<std::size_t>(e.ordinal), e.begin, e.begin + e.count);
      dirty_[e.ordinal] = 1;
    }
  make_lists(groups);
  return ordinal;
}

void SeedPaths::enter_part(std::size_t ordinal, const std::vector<PathGroup>& groups,
                           std::int64_t part, std::int64_t parts) {
  // The nodes are cut into 16 times as many ranges as parts and dealt out in turn, which evens out
  // the work when targets lie close together. With 4 parts, part 1 takes ranges 1, 5, 9 and so on
  // up to 61 of the 64.
  const std::int64_t ranges = parts * 16;
  for (std::int64_t r = part; r < ranges; r += parts)
    enter_range(ordinal, groups, static_cast<std::int32_t>(n_ * r / ranges),
                static_cast<std::int32_t>(n_ * (r + 1) / ranges));
}

void SeedPaths::close_seed(std::size_t ordinal, Numbered&& numbered,
                           const std::vector<PathGroup>& groups, ThreadPool* pool,
                           bool through_others) {
  // The numbers must be in place before add_through reads them. The groups come as a separate
  // argument because add_numbered has already moved them out of the numbered seed.
  arrivals_[ordinal] = std::move(numbered.arrivals);
  after_[ordinal] = std::move(numbered.after);
  // The new seed's paths through the earlier seeds.
  if (through_others)
    for (std::size_t o = 0; o < ordinal; ++o) {
      auto g = group_from(groups, seeds_[o]);
      if (g != groups.end() && g->target == seeds_[o]) add_through(ordinal, g->begin, g->end);
    }
  settle(pool);
}

void SeedPaths::add_seed(const NodeRecord& seed, ThreadPool* pool, bool through_others) {
  // A seed without a record is passed over and takes no ordinal.
  if (!seed.out) return;
  const std::vector<PathGroup>& groups = seed.out->groups;
  const std::size_t ordinal = open_seed(seed.node, groups, through_others);
  Numbered numbered;
  if (pool && pool->size() > 1 && groups.size() >= least_parallel_groups) {
    // The entries need no numbers: one worker numbers the paths while the
    // others enter the groups.
    const std::int64_t enterers = pool->size() - 1;
    pool->run([&](unsigned w) {
      if (w == 0)
        numbered = numbered_paths(seed.node, *seed.out, nullptr);
      else
        enter_part(ordinal, groups, w - 1, enterers);
    });
  } else {
    numbered = numbered_paths(seed.node, *seed.out, pool);
    enter_part(ordinal, groups, 0, 1);
  }
  close_seed(ordinal, std::move(numbered), groups, pool, through_others);
}

void SeedPaths::add_numbered(Numbered&& seed, ThreadPool* pool, bool through_others) {
  // The groups are taken out first, as they are still needed while close_seed moves the arrays out
  // of seed.
  const std::vector<PathGroup> groups = std::move(seed.groups);
  const std::size_t ordinal = open_seed(seed.node, groups, through_others);
  if (pool && pool->size() > 1 && groups.size() >= least_parallel_groups) {
    // Each node's list always grows on the same worker, so that its storage
    // is allocated and freed in one thread's memory arena.
    pool->run([&](unsigned w) { enter_part(ordinal, groups, w, pool->size()); });
  } else
    enter_part(ordinal, groups, 0, 1);
  close_seed(ordinal, std::move(seed), groups, pool, through_others);
}

void SeedPaths::add_seeds(const Records& records, const std::vector<std::int32_t>& seeds,
                          ThreadPool* pool) {
  auto each = [&](std::int64_t count, std::int64_t grain, const auto& fn) {
    if (pool)
      pool->parallel_for(0, count, grain, fn);
    else
      for (std::int64_t i = 0; i < count; ++i) fn(i);
  };
  std::vector<std::int32_t> added;
  for (std::int32_t s : seeds)
    if (records[s].out) added.push_back(s);
  const std::size_t base = seeds_.size();
  const std::size_t total = base + added.size();
  // All arrays get their final size, and seeds_ its new nodes, before the jobs start: each job
  // writes only at its own ordinal and looks for the nodes of all the other seeds.
  arrivals_.resize(total);
  after_.resize(total);
  through_.resize(total);
  others_.resize(total);
  dirty_.resize(total, 0);
  seeds_.insert(seeds_.end(), added.begin(), added.end());
  // Per seed: its numbering and its paths through the others.
  each(static_cast<std::int64_t>(added.size()), 1, [&](std::int64_t i) {
    const std::size_t o = base + static_cast<std::size_t>(i);
    const RecordPaths& paths = *records[added[i]].out;
    Numbered numbered = numbered_paths(added[i], paths, nullptr);
    arrivals_[o] = std::move(numbered.arrivals);
    after_[o] = std::move(numbered.after);
    for (std::size_t y = 0; y < total; ++y) {
      if (y == o) continue;
      auto g = group_from(paths.groups, seeds_[y]);
      if (g != paths.groups.end() && g->target == seeds_[y]) add_through(o, g->begin, g->end);
    }
    // The job has seen all the other seeds, old and new, so the set is built at once and the new
    // ordinals need not be marked dirty.
    others_[o] = IntervalSet(std::move(through_[o]));
    through_[o].clear();
  });
  // The earlier seeds' paths through the new ones.
  for (std::size_t y = base; y < total; ++y)
    for (const Entry& e : in_groups(seeds_[y])) {
      // The new seeds' groups are entered only further down, so the lists still hold just the
      // earlier seeds; the new ones found their own crossings in the jobs above.
      add_through(static_cast<std::size_t>(e.ordinal), e.begin, e.begin + e.count);
      dirty_[e.ordinal] = 1;
    }
  for (std::int32_t s : added) make_lists(records[s].out->groups);
  // The arriving view, by ranges of target nodes: each range's lists are
  // written by one worker.
  const std::int64_t ranges = pool ? std::min<std::int64_t>(n_, 64 * pool->size()) : 1;
  // Neighbouring ranges share a boundary, so each target falls in exactly one of them and no list
  // is written by two jobs.
  each(ranges, 1, [&](std::int64_t r) {
    const auto lo = static_cast<std::int32_t>(n_ * r / ranges);
    const auto hi = static_cast<std::int32_t>(n_ * (r + 1) / ranges);
    for (std::size_t i = 0; i < added.size(); ++i)
      enter_range(base + i, records[added[i]].out->groups, lo, hi);
  });
  settle(pool);
}

void SeedPaths::settle(ThreadPool* pool) {
  std::vector<std::size_t> changed;
  std::size_t pending = 0;
  for (std::size_t o = 0; o < dirty_.size(); ++o)
    if (dirty_[o]) {
      changed.push_back(o);
      pending += through_[o].size();
    }
  // With few waiting intervals the merging stays on the calling thread; otherwise it is split by
  // seed, each job touching only its own ordinal.
  if (pending < 16384) pool = nullptr;
  auto rebuild = [&](std::size_t i) {
    const std::size_t o = changed[i];
    others_[o] = others_[o].united(std::move(through_[o]));
    through_[o].clear();
    dirty_[o] = 0;
  };
  run_jobs(jobs_on(pool), changed.size(), rebuild);
}

namespace {

// Writes seven bits a byte, lowest first, with the top bit set on all bytes but the last, so small
// numbers take one byte: 300 becomes 0xAC 0x02.
void put_word(std::vector<char>& out, std::uint64_t x) {
  while (x >= 0x80) {
    out.push_back(static_cast<char>((x & 0x7f) | 0x80));
    x >>= 7;
  }
  out.push_back(static_cast<char>(x));
}

// Reverses put_word and leaves at on the byte after the number, so successive calls read
// successive values.
std::uint64_t take_word(const char*& at) {
  std::uint64_t x = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*at++);
    x |= std::uint64_t{byte & 0x7fu} << shift;
    if (byte < 0x80) return x;
  }
}

}  // namespace

std::vector<char> pack_numbered(const SeedPaths::Numbered& seed) {
  std::vector<char> out;
  const std::size_t paths = seed.arrivals.size();
  out.reserve(16 + 4 * seed.groups.size() + 10 * paths);
  put_word(out, static_cast<std::uint32_t>(seed.node));
  put_word(out, paths);
  put_word(out, seed.groups.size());
  // The groups lie one after another from path 0, ascending by target.
  std::int64_t target = -1;
  // Targets are stored as the gap to the one before, counted from -1: targets 4 and 9 give 5 and
  // 5. Only a group's size is written, since its begin is the sum of the sizes before it.
  for (const PathGroup& g : seed.groups) {
    put_word(out, static_cast<std::uint64_t>(g.target - target));
    put_word(out, g.end - g.begin);
    target = g.target;
  }
  std::int64_t dfs = 0;
  for (std::size_t j = 0; j < paths; ++j) {
    // Paths lie by target and not by number, so the step may be negative. Signed steps are folded
    // into small unsigned ones: 0, -1, 1, -2 become 0, 1, 2, 3.
    const std::int64_t step = std::int64_t{seed.arrivals[j].dfs} - dfs;  // zigzag
    put_word(out, step < 0 ? (static_cast<std::uint64_t>(-step) << 1) - 1
                           : static_cast<std::uint64_t>(step) << 1);
    put_word(out, seed.after[j] - seed.arrivals[j].dfs);
    dfs = seed.arrivals[j].dfs;
    const std::size_t at = out.size();
    out.resize(at + sizeof(float));
    // The probability is copied bit for bit and comes back exactly, provided that both sides use
    // the same byte order.
    std::memcpy(out.data() + at, &seed.arrivals[j].probability, sizeof(float));
  }
  return out;
}

SeedPaths::Numbered unpack_numbered(const std::vector<char>& bytes) {
  SeedPaths::Numbered seed;
  // Values must be read in the very order in which pack_numbered wrote them, as nothing in the
  // bytes marks a field. The input has to be a whole packed seed, because the counts read first
  // set how much follows.
  const char* at = bytes.data();
  seed.node = static_cast<std::int32_t>(take_word(at));
  const auto paths = static_cast<std::size_t>(take_word(at));
  seed.groups.resize(static_cast<std::size_t>(take_word(at)));
  std::int64_t target = -1;
  std::uint32_t begin = 0;
  for (PathGroup& g : seed.groups) {
    target += static_cast<std::int64_t>(take_word(at));
    const auto count = static_cast<std::uint32_t>(take_word(at));
    g = PathGroup{static_cast<std::int32_t>(target), begin, begin + count};
    begin += count;
  }
  seed.arrivals.resize(paths);
  seed.after.resize(paths);
  std::int64_t dfs = 0;
  for (std::size_t j = 0; j < paths; ++j) {
    // An odd value is a negative step: 3 gives -(4 >> 1) = -2, and 4 gives 2.
    const std::uint64_t zigzag = take_word(at);
    dfs += (zigzag & 1) ? -static_cast<std::int64_t>((zigzag + 1) >> 1)
                        : static_cast<std::int64_t>(zigzag >> 1);
    seed.arrivals[j].dfs = static_cast<std::uint32_t>(dfs);
    seed.after[j] = static_cast<std::uint32_t>(dfs + static_cast<std::int64_t>(take_word(at)));
    // The four bytes may start at any address, so they are copied rather than read through a float
    // pointer.
    std::memcpy(&seed.arrivals[j].probability, at, sizeof(float));
    at += sizeof(float);
  }
  return seed;
}

RecordPaths record_paths_of(const SeedPaths::Numbered& seed) {
  RecordPaths out;
  const std::size_t n = seed.arrivals.size();
  out.groups = seed.groups;
  out.paths.resize(n);
  std::vector<std::uint32_t> order(n);  // by depth-first number: the path
  // The groups must cover all paths and the numbers must be 0 to n - 1, each once, so that order
  // names one path for every number.
  for (const PathGroup& g : seed.groups)
    for (std::uint32_t j = g.begin; j < g.end; ++j) {
      out.paths[j].last = g.target;
      out.paths[j].probability = seed.arrivals[j].probability;
      order[seed.arrivals[j].dfs] = j;
    }
  // In depth-first order, the paths whose subtrees are still open are the
  // ancestors of the next path, the nearest last.
  std::vector<std::uint32_t> open;
  for (std::uint32_t d = 0; d < n; ++d) {
    // In the order 0, 1, 3, 2 with after values 4, 3, 4, 3 for paths 0 to 3, reaching path 2 at
    // number 3 closes paths 3 and 1, and path 0 is left as its parent. The first path finds
    // nothing open and gets -1.
    const std::uint32_t j = order[d];
    while (!open.empty() && seed.after[open.back()] <= d) open.pop_back();
    out.paths[j].parent = open.empty() ? -1 : static_cast<std::int32_t>(open.back());
    open.push_back(j);
  }
  return out;
}

}  // namespace corvane
