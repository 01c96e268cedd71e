#include "influence/selection.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace corvane {

namespace {

bool holds_seed(const std::vector<InfluencePath>& paths, std::int32_t i, const SeedSet& S) {
  for (; i >= 0; i = paths[i].parent)
    if (S.contains(paths[i].last)) return true;
  return false;
}

// What the gains of one candidate v need to know beyond v's own paths, found
// once per marginal gain: whether any path of v ends at a seed (else none of
// v's paths holds one), and for each seed the depth-first intervals of its
// paths that end at v (a seed path passes v exactly when it lies in one of
// them).
struct CandidateView {
  bool reaches_seed = false;
  std::vector<IntervalSet> through;  // by seed ordinal
};

CandidateView view_of(const NodeRecord& rec, const SeedSet& S, const SeedPaths& seed_paths) {
  CandidateView view;
  const std::vector<PathGroup>& groups = rec.out->groups;
  for (std::int32_t s : S.ascending()) {
    auto g = std::lower_bound(groups.begin(), groups.end(), s,
                              [](const PathGroup& x, std::int32_t t) { return x.target < t; });
    if (g != groups.end() && g->target == s) {
      view.reaches_seed = true;
      break;
    }
  }
  view.through.resize(seed_paths.seed_count());
  for (const SeedPaths::Entry& e : seed_paths.in_groups(rec.node)) {
    std::vector<IntervalSet::Interval> intervals;
    intervals.reserve(e.count);
    for (std::uint32_t r = e.begin; r < e.begin + e.count; ++r)
      intervals.push_back(seed_paths.subtree(e.ordinal, r));
    view.through[e.ordinal] = IntervalSet(std::move(intervals));
  }
  return view;
}

// The gain of one node as IC and t-IC count it: B and A are the chances that
// it stays unreached with v among the seeds and without.
struct ChanceGain {
  float A = 1.0f;
  float B = 1.0f;
  void own_path(float p) { B = B * (1.0f - p); }
  void seed_path(float q, bool passes_v) {
    float f = 1.0f - q;
    A = A * f;
    if (!passes_v) B = B * f;
  }
  float gain() const {
    float reached_with_v = 1.0f - B;
    float reached = 1.0f - A;
    return reached_with_v - reached;
  }
};

// The gain of one node as LT counts it: v's own paths that hold no seed, less
// the seed paths that pass v.
struct SumGain {
  float own = 0.0f;
  float through = 0.0f;
  void own_path(float p) { own = own + p; }
  void seed_path(float q, bool passes_v) {
    if (passes_v) through = through + q;
  }
  float gain() const { return own - through; }
};

template <typename Gain>
float gain_with(const NodeRecord& rec, const PathGroup& g, const SeedSet& S,
                const SeedPaths& seed_paths, bool skip_others, const CandidateView& view) {
  Gain gain;
  const std::vector<InfluencePath>& own = rec.out->paths;
  for (std::uint32_t i = g.begin; i < g.end; ++i)
    if (!view.reaches_seed || !holds_seed(own, static_cast<std::int32_t>(i), S))
      gain.own_path(own[i].probability);
  for (const SeedPaths::Entry& e : seed_paths.in_groups(g.target)) {
    const IntervalSet& others = seed_paths.through_other_seed(e.ordinal);
    const bool check_others = skip_others && !others.empty();
    const IntervalSet& passes_v = view.through[e.ordinal];
    const SeedPaths::Arrival* arrivals = seed_paths.arrivals(e);
    for (std::uint32_t j = 0; j < e.count; ++j) {
      const std::uint32_t x = arrivals[j].dfs;
      if (check_others && others.contains(x)) continue;
      gain.seed_path(arrivals[j].probability, passes_v.contains(x));
    }
  }
  return gain.gain();
}

float gain_for(const NodeRecord& rec, const PathGroup& g, const SeedSet& S,
               const SeedPaths& seed_paths, PathRule rule, const CandidateView& view) {
  if (rule == PathRule::LT) return gain_with<SumGain>(rec, g, S, seed_paths, true, view);
  return gain_with<ChanceGain>(rec, g, S, seed_paths, rule == PathRule::tIC, view);
}

// A stretch of one candidate's groups, evaluated as one piece of work.
struct Piece {
  std::size_t candidate;
  std::uint32_t begin;
  std::uint32_t end;
};

// Cuts the groups of the batch's records into pieces of piece_groups
// groups each (the last of a record may be smaller).
std::vector<Piece> cut_pieces(const std::vector<const NodeRecord*>& batch,
                              std::uint32_t piece_groups) {
  std::vector<Piece> pieces;
  for (std::size_t c = 0; c < batch.size(); ++c) {
    const auto groups = static_cast<std::uint32_t>(batch[c]->out->groups.size());
    for (std::uint32_t begin = 0; begin < groups; begin += piece_groups)
      pieces.push_back({c, begin, std::min(groups, begin + piece_groups)});
  }
  return pieces;
}

// The fewest groups that make a piece of their own on another worker.
constexpr std::int64_t least_piece_groups = 16;

// The size of a record's paths, as a measure of the work of its gain.
std::int64_t size_of(const NodeRecord& rec) {
  return static_cast<std::int64_t>(rec.out->paths.size() + rec.out->groups.size());
}

// How much of that work each worker takes on when records are evaluated
// ahead, and the least that is spread over the workers at all.
constexpr std::int64_t ahead_work_per_worker = 4096;
constexpr std::int64_t least_parallel_size = 8192;

}  // namespace

float target_gain(const NodeRecord& rec, const PathGroup& g, const SeedSet& S,
                  const SeedPaths& seed_paths, PathRule rule) {
  return gain_for(rec, g, S, seed_paths, rule, view_of(rec, S, seed_paths));
}

std::vector<float> marginal_gains(const std::vector<const NodeRecord*>& batch, const SeedSet& S,
                                  const SeedPaths& seed_paths, PathRule rule, ThreadPool* pool) {
  std::vector<float> totals(batch.size(), 0.0f);
  std::int64_t size = 0;
  for (const NodeRecord* rec : batch) size += size_of(*rec);
  if (!pool || pool->size() == 1 || size < least_parallel_size) {
    for (std::size_t c = 0; c < batch.size(); ++c) {
      const CandidateView view = view_of(*batch[c], S, seed_paths);
      float total = 0.0f;
      for (const PathGroup& g : batch[c]->out->groups)
        total = total + gain_for(*batch[c], g, S, seed_paths, rule, view);
      totals[c] = total;
    }
    return totals;
  }
  std::vector<CandidateView> views(batch.size());
  auto view = [&](std::int64_t c) { views[c] = view_of(*batch[c], S, seed_paths); };
  // A view is quick to find: a few are found here rather than on the workers.
  if (batch.size() < 4)
    for (std::size_t c = 0; c < batch.size(); ++c) view(static_cast<std::int64_t>(c));
  else
    pool->parallel_for(0, static_cast<std::int64_t>(batch.size()), 1, view);
  // About sixteen pieces per worker, taken one at a time, even out the work
  // of nodes that many seed paths reach.
  std::int64_t all = 0;
  for (const NodeRecord* rec : batch) all += static_cast<std::int64_t>(rec->out->groups.size());
  const auto piece_groups = static_cast<std::uint32_t>(
      std::max(least_piece_groups, all / (static_cast<std::int64_t>(pool->size()) * 16)));
  const std::vector<Piece> pieces = cut_pieces(batch, piece_groups);
  std::vector<std::vector<float>> gains(batch.size());
  for (std::size_t c = 0; c < batch.size(); ++c) gains[c].resize(batch[c]->out->groups.size());
  pool->parallel_for(0, static_cast<std::int64_t>(pieces.size()), 1, [&](std::int64_t p) {
    const Piece& piece = pieces[p];
    const NodeRecord& rec = *batch[piece.candidate];
    for (std::uint32_t i = piece.begin; i < piece.end; ++i)
      gains[piece.candidate][i] =
          gain_for(rec, rec.out->groups[i], S, seed_paths, rule, views[piece.candidate]);
  });
  for (std::size_t c = 0; c < batch.size(); ++c) {
    float total = 0.0f;
    for (float gain : gains[c]) total = total + gain;
    totals[c] = total;
  }
  return totals;
}

float marginal_gain(const NodeRecord& rec, const SeedSet& S, const SeedPaths& seed_paths,
                    PathRule rule, ThreadPool* pool) {
  return marginal_gains({&rec}, S, seed_paths, rule, pool).front();
}

int select_seeds(Records& records, CandidateSet& candidates, int k, SeedSet& S,
                 SeedPaths& seed_paths, const SelectionOptions& options) {
  const std::size_t n = records.size();
  std::vector<int> evaluated_in(n, -1);  // the set F, one stamp per iteration
  std::vector<int> known_in(n, -1);      // gains computed ahead with the current seeds
  std::vector<float> known(n, 0.0f);
  SelectionShare* share = options.share;
  const std::size_t workers = share ? share->workers() : options.pool ? options.pool->size() : 1;
  auto work_of = [&](const NodeRecord& rec) { return share ? share->work_of(rec) : size_of(rec); };
  const std::int64_t most_work = static_cast<std::int64_t>(workers) * ahead_work_per_worker;
  std::size_t last_evaluations = 1;
  std::vector<const NodeRecord*> batch;
  for (int i = 0; i < k; ++i) {
    std::int32_t v;
    std::size_t evaluations = 0;
    // The best gain of the records evaluated in this iteration: a stale
    // record stored below it can no longer come first in this iteration.
    float best = -std::numeric_limits<float>::infinity();
    for (;;) {
      if (candidates.empty()) return i;
      v = candidates.take_first();
      if (evaluated_in[v] == i) break;
      if (options.cancel && options.cancel->load()) return i;
      if (known_in[v] != i) {
        // The records evaluated in one iteration are the stale records in set
        // order up to the first fresh one. Those that may still come first
        // (stored at or above the best gain known) are evaluated ahead,
        // together, as a gain depends only on the seeds: at first as many as
        // the last iteration evaluated, then one per worker, and no more than
        // the workers can share out in pieces.
        const std::size_t most = workers == 1       ? 1
                                 : evaluations == 0 ? std::max<std::size_t>(1, last_evaluations)
                                                    : workers;
        batch.assign(1, &records[v]);
        std::int64_t work = work_of(records[v]);
        float bar = best;
        candidates.visit_in_order([&](std::int32_t u) {
          if (batch.size() >= most || work >= most_work || records[u].value < bar) return false;
          if (evaluated_in[u] == i) return true;
          if (known_in[u] == i) {
            bar = std::max(bar, known[u]);
          } else {
            batch.push_back(&records[u]);
            work += work_of(records[u]);
          }
          return true;
        });
        std::vector<float> gains =
            share ? share->gains(batch, S, seed_paths, options.rule, options.pool)
                  : marginal_gains(batch, S, seed_paths, options.rule, options.pool);
        for (std::size_t b = 0; b < batch.size(); ++b) {
          known_in[batch[b]->node] = i;
          known[batch[b]->node] = gains[b];
        }
      }
      NodeRecord& rec = records[v];
      rec.value = known[v];
      best = std::max(best, rec.value);
      candidates.insert(rec);
      evaluated_in[v] = i;
      ++evaluations;
    }
    last_evaluations = evaluations;
    S.insert(v);
    if (share)
      share->seed_chosen(records[v], seed_paths, options.pool, options.rule != PathRule::IC);
    else
      seed_paths.add_seed(records[v], options.pool, options.rule != PathRule::IC);
    if (options.on_seed) options.on_seed(i, v);
  }
  return k;
}

}  // namespace corvane
