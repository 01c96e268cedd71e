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

// ends, when given, lists ascending the nodes at which rec's paths end.
CandidateView view_of(const NodeRecord& rec, const SeedSet& S, const SeedPaths& seed_paths,
                      const std::vector<std::int32_t>* ends = nullptr) {
  CandidateView view;
  const std::vector<PathGroup>& groups = rec.out->groups;
  for (std::int32_t s : S.ascending()) {
    if (ends) {
      view.reaches_seed = std::binary_search(ends->begin(), ends->end(), s);
    } else {
      auto g = std::lower_bound(groups.begin(), groups.end(), s,
                                [](const PathGroup& x, std::int32_t t) { return x.target < t; });
      view.reaches_seed = g != groups.end() && g->target == s;
    }
    if (view.reaches_seed) break;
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

// The fewest groups that make a piece of their own on another worker.
constexpr std::int64_t least_piece_groups = 16;

// The size of a record's paths, as a measure of the work of its gain.
std::int64_t size_of(const NodeRecord& rec) {
  return static_cast<std::int64_t>(rec.out->paths.size() + rec.out->groups.size());
}

// How much of that work each worker takes on when records are evaluated
// ahead (more when each batch costs a round between processes), and the
// least that is spread over the workers at all.
constexpr std::int64_t ahead_work_per_worker = 4096;
constexpr std::int64_t shared_ahead_work_per_worker = 16384;
constexpr std::int64_t least_parallel_size = 8192;
// The least chance that a record evaluated ahead is evaluated in its
// iteration, and the latest evaluations that the chance is judged by.
constexpr double least_chance = 0.5;
constexpr std::size_t ratio_history = 32;

// The ratios of fresh gain to stored value of the latest evaluations.
class FreshRatios {
 public:
  void add(float stored, float fresh) {
    if (!(stored > 0.0f)) return;
    const double ratio = static_cast<double>(fresh) / static_cast<double>(stored);
    if (latest_.size() < ratio_history) {
      latest_.push_back(ratio);
    } else {
      sorted_.erase(std::lower_bound(sorted_.begin(), sorted_.end(), latest_[next_]));
      latest_[next_] = ratio;
    }
    sorted_.insert(std::upper_bound(sorted_.begin(), sorted_.end(), ratio), ratio);
    next_ = (next_ + 1) % ratio_history;
  }
  // Returns the chance that a stale record stored at ahead, evaluated, gets
  // a fresh gain of at most behind: the share of the latest ratios at most
  // behind / ahead (with none yet, a gain equal to the stored value).
  double at_most(float ahead, float behind) const {
    if (behind >= ahead) return 1.0;
    if (!(ahead > 0.0f) || sorted_.empty()) return 0.0;
    const double ratio = static_cast<double>(behind) / static_cast<double>(ahead);
    const auto below = std::upper_bound(sorted_.begin(), sorted_.end(), ratio) - sorted_.begin();
    return static_cast<double>(below) / static_cast<double>(sorted_.size());
  }

 private:
  std::vector<double> latest_;  // in the order of a ring from next_
  std::vector<double> sorted_;  // the same, ascending
  std::size_t next_ = 0;
};

// What the selection knows of a candidate: the iteration in which it was
// last evaluated, and the gain computed ahead in iteration known_in.
struct Stamp {
  int evaluated_in = -1;
  int known_in = -1;
  float known = 0.0f;
};

// The stamps of the candidates only, found by node (by binary search unless
// every node is a candidate).
class CandidateStamps {
 public:
  CandidateStamps(const CandidateSet& candidates, std::size_t node_count) {
    if (candidates.size() < node_count) {
      nodes_ = candidates.nodes();
      std::sort(nodes_.begin(), nodes_.end());
    }
    stamps_.resize(nodes_.empty() ? node_count : nodes_.size());
  }
  Stamp& operator[](std::int32_t node) {
    if (nodes_.empty()) return stamps_[static_cast<std::size_t>(node)];
    return stamps_[static_cast<std::size_t>(
        std::lower_bound(nodes_.begin(), nodes_.end(), node) - nodes_.begin())];
  }

 private:
  std::vector<std::int32_t> nodes_;  // ascending; empty when every node is a candidate
  std::vector<Stamp> stamps_;
};

// The batches of gains computed ahead: which stale records join the one that
// the loop has reached.
class AheadBatches {
 public:
  AheadBatches(const Records& records, const CandidateSet& candidates,
               const SelectionOptions& options)
      : records_(records), candidates_(candidates), share_(options.share),
        stamps_(candidates, records.size()),
        holders_(share_ ? static_cast<std::size_t>(share_->holders()) : 1),
        single_workers_(options.pool ? options.pool->size() : 1) {
    std::int64_t workers = 0;
    for (std::size_t h = 0; h < holders_; ++h) workers += workers_of(h);
    most_ahead_ = static_cast<std::size_t>(4 * workers);
  }

  Stamp& stamp(std::int32_t node) { return stamps_[node]; }
  // Notes the evaluation of a record stored at stored whose fresh gain is fresh.
  void evaluated(float stored, float fresh) { ratios_.add(stored, fresh); }
  // Returns the records whose gains iteration i computes with v's, v first;
  // best is the best gain of the iteration so far.
  const std::vector<const NodeRecord*>& plan(int i, std::int32_t v, float best);

 private:
  std::int64_t work_of(const NodeRecord& rec) const {
    return share_ ? share_->work_of(rec) : size_of(rec);
  }
  // Returns rec's holder, or holders_ when every holder computes a part.
  std::size_t holder_of(const NodeRecord& rec) const {
    if (!share_) return 0;
    const int h = share_->holder_of(rec);
    return h < 0 ? holders_ : static_cast<std::size_t>(h);
  }
  std::int64_t ahead_work() const {
    return share_ ? shared_ahead_work_per_worker : ahead_work_per_worker;
  }
  std::int64_t workers_of(std::size_t h) const {
    return share_ ? share_->workers_of(static_cast<int>(h)) : single_workers_;
  }
  // Adds rec to the batch when its holder has room; returns whether any
  // holder still has room.
  bool take(const NodeRecord& rec);
  // Adds a record whose work every holder shares, when each has room for its
  // part; returns whether any holder still has room.
  bool take_shared(const NodeRecord& rec);
  bool room(std::size_t h) const {
    const std::int64_t workers = workers_of(h);
    return count_[h] < workers && work_[h] < workers * ahead_work();
  }

  const Records& records_;
  const CandidateSet& candidates_;
  SelectionShare* share_;
  CandidateStamps stamps_;
  FreshRatios ratios_;
  std::size_t holders_;
  std::int64_t single_workers_;
  std::vector<const NodeRecord*> batch_;
  std::vector<std::int64_t> count_, work_;  // by holder, in the batch
  std::vector<float> ahead_;                // stored values of the stale records before
  std::size_t full_ = 0;                    // holders without room
  std::size_t most_ahead_ = 0;              // the most stale records a batch looks at
};

bool AheadBatches::take(const NodeRecord& rec) {
  const std::size_t h = holder_of(rec);
  if (h == holders_) return take_shared(rec);
  if (room(h)) {
    batch_.push_back(&rec);
    ++count_[h];
    work_[h] += work_of(rec);
    if (!room(h)) ++full_;
  }
  return full_ < holders_;
}

bool AheadBatches::take_shared(const NodeRecord& rec) {
  for (std::size_t h = 0; h < holders_; ++h)
    if (!room(h)) return full_ < holders_;
  batch_.push_back(&rec);
  std::int64_t workers = 0;
  for (std::size_t h = 0; h < holders_; ++h) workers += workers_of(h);
  for (std::size_t h = 0; h < holders_; ++h) {
    work_[h] += work_of(rec) * workers_of(h) / workers;
    if (!room(h)) ++full_;
  }
  return full_ < holders_;
}

const std::vector<const NodeRecord*>& AheadBatches::plan(int i, std::int32_t v, float best) {
  batch_.clear();
  count_.assign(holders_, 0);
  work_.assign(holders_, 0);
  full_ = 0;
  take(records_[v]);
  ahead_.assign(1, records_[v].value);
  float bar = best;
  candidates_.visit_in_order([&](std::int32_t u) {
    const NodeRecord& rec = records_[u];
    if (full_ == holders_ || rec.value < bar || ahead_.size() >= most_ahead_) return false;
    const Stamp& s = stamps_[u];
    if (s.evaluated_in == i) return true;
    if (s.known_in == i) {
      bar = std::max(bar, s.known);
      return true;
    }
    // u is evaluated only when no stale record before it gets more.
    double chance = 1.0;
    for (float stored : ahead_) chance *= ratios_.at_most(stored, rec.value);
    if (chance < least_chance) return false;
    ahead_.push_back(rec.value);
    return take(rec);
  });
  return batch_;
}

}  // namespace

float target_gain(const NodeRecord& rec, const PathGroup& g, const SeedSet& S,
                  const SeedPaths& seed_paths, PathRule rule) {
  return gain_for(rec, g, S, seed_paths, rule, view_of(rec, S, seed_paths));
}

std::vector<float> marginal_gains(const std::vector<const NodeRecord*>& batch, const SeedSet& S,
                                  const SeedPaths& seed_paths, PathRule rule, ThreadPool* pool) {
  std::vector<GroupStretch> whole;
  whole.reserve(batch.size());
  for (const NodeRecord* rec : batch)
    whole.push_back({rec, 0, static_cast<std::uint32_t>(rec->out->groups.size())});
  const std::vector<float> gains = stretch_gains(whole, S, seed_paths, rule, pool);
  std::vector<float> totals(batch.size(), 0.0f);
  std::size_t at = 0;
  for (std::size_t c = 0; c < batch.size(); ++c) {
    float total = 0.0f;
    for (std::uint32_t g = 0; g < whole[c].end; ++g) total = total + gains[at++];
    totals[c] = total;
  }
  return totals;
}

std::vector<float> stretch_gains(const std::vector<GroupStretch>& stretches, const SeedSet& S,
                                 const SeedPaths& seed_paths, PathRule rule, ThreadPool* pool) {
  std::vector<std::size_t> at(stretches.size() + 1, 0);  // where each stretch's gains begin
  // The work: the groups, and the paths from the first group's to the last
  // one's (with the prefixes that lie between, in a stretch of its own).
  std::int64_t size = 0;
  for (std::size_t c = 0; c < stretches.size(); ++c) {
    const GroupStretch& st = stretches[c];
    at[c + 1] = at[c] + (st.end - st.begin);
    if (st.end == st.begin) continue;
    const std::vector<PathGroup>& groups = st.rec->out->groups;
    size += static_cast<std::int64_t>(st.end - st.begin) + groups[st.end - 1].end -
            groups[st.begin].begin;
  }
  std::vector<float> gains(at.back());
  std::vector<CandidateView> views(stretches.size());
  const bool parallel = pool && pool->size() > 1 && size >= least_parallel_size;
  // A view is quick to find: a few are found here rather than on the workers.
  run_jobs(jobs_on(parallel && stretches.size() >= 4 ? pool : nullptr), stretches.size(),
           [&](std::size_t c) {
             views[c] = view_of(*stretches[c].rec, S, seed_paths, stretches[c].ends);
           });
  // About sixteen pieces per worker, taken one at a time, even out the work
  // of nodes that many seed paths reach.
  const std::int64_t workers = parallel ? pool->size() : 1;
  const auto piece_groups = static_cast<std::uint32_t>(std::max(
      least_piece_groups, static_cast<std::int64_t>(at.back()) / (workers * 16)));
  std::vector<Piece> pieces;
  for (std::size_t c = 0; c < stretches.size(); ++c)
    for (std::uint32_t b = stretches[c].begin; b < stretches[c].end; b += piece_groups)
      pieces.push_back({c, b, std::min(stretches[c].end, b + piece_groups)});
  run_jobs(jobs_on(parallel ? pool : nullptr), pieces.size(), [&](std::size_t p) {
    const Piece& piece = pieces[p];
    const GroupStretch& st = stretches[piece.candidate];
    float* out = gains.data() + at[piece.candidate] - st.begin;
    for (std::uint32_t i = piece.begin; i < piece.end; ++i)
      out[i] = gain_for(*st.rec, st.rec->out->groups[i], S, seed_paths, rule,
                        views[piece.candidate]);
  });
  return gains;
}

RecordPaths stretch_paths(const RecordPaths& paths, std::uint32_t begin, std::uint32_t end) {
  // kept[i]: 1 + path i's place in the stretch's paths, or 0.
  std::vector<std::int32_t> kept(paths.paths.size(), 0);
  for (std::uint32_t g = begin; g < end; ++g)
    for (std::uint32_t i = paths.groups[g].begin; i < paths.groups[g].end; ++i)
      for (std::int32_t j = static_cast<std::int32_t>(i); j >= 0 && kept[j] == 0;
           j = paths.paths[j].parent)
        kept[j] = 1;
  std::int32_t count = 0;
  for (std::int32_t& k : kept)
    if (k != 0) k = ++count;
  RecordPaths out;
  out.paths.reserve(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i] == 0) continue;
    InfluencePath p = paths.paths[i];
    if (p.parent >= 0) p.parent = kept[p.parent] - 1;
    out.paths.push_back(p);
  }
  // A group's paths are consecutive, and no prefix of them ends at its target.
  for (std::uint32_t g = begin; g < end; ++g) {
    const PathGroup& group = paths.groups[g];
    out.groups.push_back({group.target, static_cast<std::uint32_t>(kept[group.begin] - 1),
                          static_cast<std::uint32_t>(kept[group.end - 1])});
  }
  return out;
}

std::vector<std::int32_t> path_ends(const RecordPaths& paths) {
  std::vector<std::int32_t> ends;
  ends.reserve(paths.paths.size());
  for (const InfluencePath& p : paths.paths) ends.push_back(p.last);
  std::sort(ends.begin(), ends.end());
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  return ends;
}

float marginal_gain(const NodeRecord& rec, const SeedSet& S, const SeedPaths& seed_paths,
                    PathRule rule, ThreadPool* pool) {
  return marginal_gains({&rec}, S, seed_paths, rule, pool).front();
}

int select_seeds(Records& records, CandidateSet& candidates, int k, SeedSet& S,
                 SeedPaths& seed_paths, const SelectionOptions& options) {
  SelectionShare* share = options.share;
  AheadBatches ahead(records, candidates, options);
  for (int i = 0; i < k; ++i) {
    std::int32_t v;
    // The best gain of the records evaluated in this iteration: a stale
    // record stored below it can no longer come first in this iteration.
    float best = -std::numeric_limits<float>::infinity();
    for (;;) {
      if (candidates.empty()) return i;
      v = candidates.take_first();
      Stamp& stamp = ahead.stamp(v);
      if (stamp.evaluated_in == i) break;
      if (options.cancel && options.cancel->load()) return i;
      if (stamp.known_in != i) {
        const std::vector<const NodeRecord*>& batch = ahead.plan(i, v, best);
        std::vector<float> gains =
            share ? share->gains(batch, S, seed_paths, options.rule, options.pool)
                  : marginal_gains(batch, S, seed_paths, options.rule, options.pool);
        for (std::size_t b = 0; b < batch.size(); ++b) {
          Stamp& known = ahead.stamp(batch[b]->node);
          known.known_in = i;
          known.known = gains[b];
        }
      }
      NodeRecord& rec = records[v];
      ahead.evaluated(rec.value, stamp.known);
      rec.value = stamp.known;
      best = std::max(best, rec.value);
      candidates.insert(rec);
      stamp.evaluated_in = i;
    }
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
