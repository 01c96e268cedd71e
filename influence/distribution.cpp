#include "influence/distribution.h"

#include <algorithm>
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

// Numbers the paths of a record depth-first from its start path.
// Numbers the subtree of path top depth first from 0, marking its paths as
// owned by owner; returns its size.
std::uint32_t number_subtree(std::uint32_t top, std::uint32_t owner,
                             const std::vector<std::uint32_t>& start,
                             const std::vector<std::uint32_t>& children, SeedPaths::Tree& tree,
                             std::vector<std::uint32_t>& owners) {
  std::uint32_t counter = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;  // (path, next child)
  stack.push_back({top, start[top]});
  tree.first[top] = counter++;
  owners[top] = owner;
  while (!stack.empty()) {
    auto& [path, next] = stack.back();
    if (next < start[path + 1]) {
      std::uint32_t child = children[next++];
      tree.first[child] = counter++;
      owners[child] = owner;
      stack.push_back({child, start[child]});
    } else {
      tree.after[path] = counter;
      stack.pop_back();
    }
  }
  return counter;
}

// Numbers the paths of a record depth first from its start path. Any
// pre-order serves, so on a pool the subtrees of the start path's children
// are numbered apart, at once, and then shifted into place.
SeedPaths::Tree depth_first(const std::vector<InfluencePath>& paths, ThreadPool* pool) {
  const std::size_t n = paths.size();
  SeedPaths::Tree tree;
  tree.first.assign(n, 0);
  tree.after.assign(n, 0);
  if (n == 0) return tree;
  // Children lists by counting sort on the parent.
  std::vector<std::uint32_t> start(n + 1, 0);
  std::uint32_t root = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (paths[i].parent < 0)
      root = static_cast<std::uint32_t>(i);
    else
      ++start[static_cast<std::size_t>(paths[i].parent) + 1];
  }
  for (std::size_t i = 0; i < n; ++i) start[i + 1] += start[i];
  std::vector<std::uint32_t> children(n - 1);
  {
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < n; ++i)
      if (paths[i].parent >= 0) children[fill[paths[i].parent]++] = static_cast<std::uint32_t>(i);
  }
  std::vector<std::uint32_t> owners(n, 0);
  const std::uint32_t kids = start[root + 1] - start[root];
  if (!pool || pool->size() == 1 || n < 32768 || kids < 2) {
    number_subtree(root, 0, start, children, tree, owners);
    return tree;
  }
  std::vector<std::uint32_t> offset(kids + 1, 0);
  pool->parallel_for(0, kids, 1, [&](std::int64_t k) {
    offset[k + 1] = number_subtree(children[start[root] + k], static_cast<std::uint32_t>(k), start,
                                   children, tree, owners);
  });
  offset[0] = 1;
  for (std::uint32_t k = 0; k < kids; ++k) offset[k + 1] += offset[k];
  pool->parallel_for(0, static_cast<std::int64_t>(n), 8192, [&](std::int64_t j) {
    if (static_cast<std::uint32_t>(j) == root) return;
    tree.first[j] += offset[owners[j]];
    tree.after[j] += offset[owners[j]];
  });
  tree.first[root] = 0;
  tree.after[root] = static_cast<std::uint32_t>(n);
  return tree;
}

}  // namespace

IntervalSet::IntervalSet(std::vector<Interval> intervals) {
  if (intervals.empty()) return;
  std::sort(intervals.begin(), intervals.end());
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
  const std::uint64_t wanted = 2 * intervals_.size();
  while ((std::uint64_t{span_} >> shift_) >= wanted) ++shift_;
  const std::size_t buckets = (std::size_t{span_ - 1} >> shift_) + 1;
  bucket_.resize(buckets + 1);
  std::uint32_t i = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    const std::uint32_t start = lo_ + static_cast<std::uint32_t>(b << shift_);
    while (intervals_[i].second <= start) ++i;
    bucket_[b] = i;
  }
  bucket_[buckets] = static_cast<std::uint32_t>(intervals_.size());
  intervals_.push_back({~std::uint32_t{0}, ~std::uint32_t{0}});
}

IntervalSet IntervalSet::united(std::vector<Interval> more) const {
  if (more.empty()) return *this;
  std::sort(more.begin(), more.end());
  std::vector<Interval> all;
  all.reserve(more.size() + (intervals_.empty() ? 0 : intervals_.size() - 1));
  std::merge(intervals_.begin(), intervals_.empty() ? intervals_.end() : intervals_.end() - 1,
             more.begin(), more.end(), std::back_inserter(all));
  return IntervalSet(std::move(all));
}

void SeedPaths::add_through(std::size_t ordinal, const PathGroup& g) {
  const Tree& t = trees_[ordinal];
  for (std::uint32_t r = g.begin; r < g.end; ++r)
    through_[ordinal].emplace_back(t.first[r], t.after[r]);
}

void SeedPaths::add_seed(const NodeRecord& seed, ThreadPool* pool, bool through_others) {
  if (!seed.out) return;
  enter_seed(seed, depth_first(seed.out->paths, pool), pool, through_others);
  settle(pool);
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
  const std::size_t base = trees_.size();
  const std::size_t total = base + added.size();
  trees_.resize(total);
  arrivals_.resize(total);
  through_.resize(total);
  others_.resize(total);
  dirty_.resize(total, 0);
  seeds_.insert(seeds_.end(), added.begin(), added.end());
  // Per seed: its numbering, its packed paths and its paths through the others.
  each(static_cast<std::int64_t>(added.size()), 1, [&](std::int64_t i) {
    const std::size_t o = base + static_cast<std::size_t>(i);
    const RecordPaths& paths = *records[added[i]].out;
    trees_[o] = depth_first(paths.paths, nullptr);
    arrivals_[o].resize(paths.paths.size());
    for (std::size_t j = 0; j < paths.paths.size(); ++j)
      arrivals_[o][j] = Arrival{trees_[o].first[j], paths.paths[j].probability};
    for (std::size_t y = 0; y < total; ++y) {
      if (y == o) continue;
      auto g = std::lower_bound(paths.groups.begin(), paths.groups.end(), seeds_[y],
                                [](const PathGroup& x, std::int32_t t) { return x.target < t; });
      if (g != paths.groups.end() && g->target == seeds_[y]) add_through(o, *g);
    }
    others_[o] = IntervalSet(std::move(through_[o]));
    through_[o].clear();
  });
  // The earlier seeds' paths through the new ones.
  for (std::size_t y = base; y < total; ++y)
    for (const Entry& e : in_[seeds_[y]]) {
      add_through(static_cast<std::size_t>(e.ordinal), *e.group);
      dirty_[e.ordinal] = 1;
    }
  // The arriving view, by ranges of target nodes: each range's lists are
  // written by one worker.
  const std::int64_t n = static_cast<std::int64_t>(in_.size());
  const std::int64_t ranges = pool ? std::min<std::int64_t>(n, 64 * pool->size()) : 1;
  each(ranges, 1, [&](std::int64_t r) {
    const std::int32_t lo = static_cast<std::int32_t>(n * r / ranges);
    const std::int32_t hi = static_cast<std::int32_t>(n * (r + 1) / ranges);
    for (std::size_t i = 0; i < added.size(); ++i) {
      const RecordPaths& paths = *records[added[i]].out;
      auto less = [](const PathGroup& x, std::int32_t t) { return x.target < t; };
      auto g = std::lower_bound(paths.groups.begin(), paths.groups.end(), lo, less);
      for (; g != paths.groups.end() && g->target < hi; ++g) {
        std::vector<Entry>& list = in_[g->target];
        auto at = std::upper_bound(list.begin(), list.end(), added[i],
                                   [](std::int32_t s, const Entry& e) { return s < e.seed; });
        const auto o = static_cast<std::int32_t>(base + i);
        list.insert(at, Entry{added[i], o, &paths, &*g, arrivals_[o].data() + g->begin,
                              g->end - g->begin});
        arriving_[g->target] += g->end - g->begin;
      }
    }
  });
  settle(pool);
}

void SeedPaths::enter_seed(const NodeRecord& seed, Tree&& tree, ThreadPool* pool,
                           bool through_others) {
  const std::size_t ordinal = trees_.size();
  const std::vector<PathGroup>& groups = seed.out->groups;
  trees_.push_back(std::move(tree));
  seeds_.push_back(seed.node);
  const Tree& t = trees_.back();
  std::vector<Arrival>& arrivals = arrivals_.emplace_back(seed.out->paths.size());
  for (std::size_t j = 0; j < arrivals.size(); ++j)
    arrivals[j] = Arrival{t.first[j], seed.out->paths[j].probability};
  through_.emplace_back();
  others_.emplace_back();
  dirty_.push_back(1);
  // The new seed's paths through the earlier seeds, and theirs through it.
  if (through_others) {
    for (std::size_t o = 0; o < ordinal; ++o) {
      auto g = std::lower_bound(groups.begin(), groups.end(), seeds_[o],
                                [](const PathGroup& x, std::int32_t t) { return x.target < t; });
      if (g != groups.end() && g->target == seeds_[o]) add_through(ordinal, *g);
    }
    for (const Entry& e : in_[seed.node]) {
      add_through(static_cast<std::size_t>(e.ordinal), *e.group);
      dirty_[e.ordinal] = 1;
    }
  }
  auto enter = [&](std::int64_t i) {
    const PathGroup& g = groups[i];
    std::vector<Entry>& list = in_[g.target];
    auto at = std::upper_bound(list.begin(), list.end(), seed.node,
                               [](std::int32_t s, const Entry& e) { return s < e.seed; });
    list.insert(at, Entry{seed.node, static_cast<std::int32_t>(ordinal), seed.out.get(), &g,
                          arrivals.data() + g.begin, g.end - g.begin});
    arriving_[g.target] += g.end - g.begin;
  };
  const auto count = static_cast<std::int64_t>(groups.size());
  if (pool && pool->size() > 1 && count >= 4096) {
    // Each node's list always grows on the same worker, so that its storage
    // is allocated and freed in one thread's memory arena.
    const std::int64_t n = static_cast<std::int64_t>(in_.size());
    const std::int64_t workers = pool->size();
    const std::int64_t ranges = workers * 16;
    pool->run([&](unsigned w) {
      for (std::int64_t r = w; r < ranges; r += workers) {
        const auto lo = static_cast<std::int32_t>(n * r / ranges);
        const auto hi = static_cast<std::int32_t>(n * (r + 1) / ranges);
        auto g = std::lower_bound(groups.begin(), groups.end(), lo,
                                  [](const PathGroup& x, std::int32_t t) { return x.target < t; });
        for (; g != groups.end() && g->target < hi; ++g) enter(g - groups.begin());
      }
    });
  } else
    for (std::int64_t i = 0; i < count; ++i) enter(i);
}

void SeedPaths::settle(ThreadPool* pool) {
  std::vector<std::size_t> changed;
  std::size_t pending = 0;
  for (std::size_t o = 0; o < dirty_.size(); ++o)
    if (dirty_[o]) {
      changed.push_back(o);
      pending += through_[o].size();
    }
  if (pending < 16384) pool = nullptr;
  auto rebuild = [&](std::int64_t i) {
    const std::size_t o = changed[i];
    others_[o] = others_[o].united(std::move(through_[o]));
    through_[o].clear();
    dirty_[o] = 0;
  };
  if (pool)
    pool->parallel_for(0, static_cast<std::int64_t>(changed.size()), 1, rebuild);
  else
    for (std::size_t i = 0; i < changed.size(); ++i) rebuild(static_cast<std::int64_t>(i));
}

}  // namespace corvane
