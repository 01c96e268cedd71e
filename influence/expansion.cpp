#include "influence/expansion.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>

#include "influence/ordered_commit.h"
#include "network/partitioned_network.h"

namespace corvane {

namespace {

// One worker's scratch space, reused for every node it expands.
struct Scratch {
  explicit Scratch(std::int32_t n)
      : group_of(static_cast<std::size_t>(n), -1), mark(static_cast<std::size_t>(n), 0),
        present((static_cast<std::size_t>(n) + 63) / 64, 0) {
    while (node_bits < 31 && (std::int64_t{1} << node_bits) < n) ++node_bits;
  }

  std::vector<std::int32_t> group_of;  // node -> group in first-reach order, -1 if unreached
  std::vector<std::uint32_t> mark;     // stamps for the simple-path test
  std::uint32_t stamp = 0;
  std::vector<InfluencePath> arena;    // paths in breadth-first order
  std::vector<std::int32_t> arena_group;
  std::vector<float> none;             // per group: probability that no path reaches it
  std::vector<std::int32_t> group_target;
  std::vector<std::uint32_t> group_size;
  std::vector<std::int32_t> order;     // groups ascending by target
  std::vector<std::uint32_t> slot;     // group -> next free index in the grouped array
  std::vector<std::int32_t> new_index;
  std::vector<float> profiles;         // t-IC: T entries per path of the arena but the start path
  std::vector<float> profile;          // t-IC: the profile being built
  std::vector<std::uint32_t> accepted; // IC: edges that pass the threshold
  std::vector<std::uint64_t> keys;     // (target, group) of every group, for sorting
  std::vector<std::int32_t> spare;     // the radix sort's second buffer
  std::vector<std::uint64_t> present;  // one bit per node, for ordering many groups
  unsigned node_bits = 1;              // bits of the largest node number

  // Fills order with the groups ascending by target (the targets are
  // distinct): a sort for few groups, a scan of a bitmap of the nodes when
  // they are many for the network's size, else a radix sort on the digits.
  void order_by_target() {
    const std::size_t groups = group_target.size();
    order.resize(groups);
    if (groups >= 256 && groups * 8 >= present.size()) {
      for (std::int32_t u : group_target)
        present[static_cast<std::uint32_t>(u) >> 6] |= std::uint64_t{1} << (u & 63);
      std::size_t i = 0;
      for (std::size_t word = 0; word < present.size(); ++word) {
        for (std::uint64_t bits = present[word]; bits != 0; bits &= bits - 1)
          order[i++] = group_of[word * 64 + static_cast<std::size_t>(std::countr_zero(bits))];
        present[word] = 0;
      }
      return;
    }
    if (groups < 1024) {
      keys.resize(groups);
      for (std::size_t g = 0; g < groups; ++g)
        keys[g] = static_cast<std::uint64_t>(group_target[g]) << 32 | g;
      std::sort(keys.begin(), keys.end());
      for (std::size_t g = 0; g < groups; ++g)
        order[g] = static_cast<std::int32_t>(keys[g] & 0xffffffffu);
      return;
    }
    constexpr unsigned digit = 11;
    std::vector<std::int32_t>& from = order;
    std::vector<std::int32_t>& to = spare;
    for (std::size_t g = 0; g < groups; ++g) from[g] = static_cast<std::int32_t>(g);
    to.resize(groups);
    for (unsigned shift = 0; shift < node_bits; shift += digit) {
      std::uint32_t count[(1u << digit) + 1] = {};
      auto digit_of = [&](std::int32_t g) {
        return (static_cast<std::uint32_t>(group_target[g]) >> shift) & ((1u << digit) - 1);
      };
      for (std::int32_t g : from) ++count[digit_of(g) + 1];
      for (unsigned d = 0; d < (1u << digit); ++d) count[d + 1] += count[d];
      for (std::int32_t g : from) to[count[digit_of(g)]++] = g;
      from.swap(to);
    }
  }

  // Frees the arrays that grew past room for paths paths, so that a node
  // expanded with more than a worker's share leaves no more than a share held.
  void release_beyond(std::int64_t paths) {
    if (static_cast<std::int64_t>(arena.capacity()) <= paths) return;
    for (auto* v : {&arena_group, &group_target, &order, &new_index, &spare})
      std::vector<std::int32_t>().swap(*v);
    std::vector<InfluencePath>().swap(arena);
    std::vector<float>().swap(none);
    std::vector<float>().swap(profiles);
    std::vector<std::uint32_t>().swap(group_size);
    std::vector<std::uint32_t>().swap(slot);
    std::vector<std::uint32_t>().swap(accepted);
    std::vector<std::uint64_t>().swap(keys);
  }

  // Marks the nodes of the path ending at arena index i with a fresh stamp.
  std::uint32_t mark_path(std::int32_t i) {
    if (++stamp == 0) {
      std::fill(mark.begin(), mark.end(), 0);
      stamp = 1;
    }
    for (; i >= 0; i = arena[i].parent) mark[arena[i].last] = stamp;
    return stamp;
  }
};

// The bytes that one path takes while its node is expanded: the breadth-first
// arena with its group index, the grouped copy and the renumbering, and, as
// a path may reach a group of its own, one group's arrays (the probability of
// none, target, size, order, slot, sort key and buffer, the grouped copy).
constexpr std::int64_t path_work_bytes =
    2 * sizeof(InfluencePath) + sizeof(std::int32_t) + sizeof(std::int32_t) +
    sizeof(float) + 5 * sizeof(std::int32_t) + sizeof(std::uint64_t) + sizeof(PathGroup);

struct Expanded {
  float value = 0.0f;
  std::int64_t paths = 0;
  bool over_budget = false;  // gave up at its path limit
  std::unique_ptr<RecordPaths> out;
};

// What the pipeline needs to know of a node's breadth-first expansion beyond
// the shared bookkeeping: how the start path begins and how a path extends.
template <typename Net>
struct ICRule {
  const Net& network;
  float threshold;
  float quality_factor;

  float start_probability() const { return quality_factor; }
  std::int64_t bytes_per_path() const { return path_work_bytes; }
  void start(Scratch&) const {}
  // Extensions are found by scanning u's edges by falling probability: the
  // extension probability (p * p(u, w)) * quality factor, the product exact in
  // double and the rounding monotone, falls with p(u, w), so the scan stops at
  // the first edge that fails the threshold. The accepted edges are then
  // appended in ascending neighbour order.
  template <typename Push>
  void extend(Scratch& s, std::int32_t head, const InfluencePath& p, Push&& push) const {
    const double t = threshold;
    const double pp = p.probability;
    const double qf = quality_factor;
    if (!(t < pp * static_cast<double>(network.max_probability(p.last)) * qf)) return;
    auto order = network.by_probability(p.last);
    if (order.empty()) return;
    auto nbrs = network.neighbours(p.last);
    auto probs = network.probabilities(p.last);
    std::uint32_t stamp = s.mark_path(head);
    s.accepted.clear();
    std::size_t passing = 0;
    for (std::uint32_t j : order) {
      double q = pp * static_cast<double>(probs[j]) * qf;
      if (!(t < q)) break;
      ++passing;
      if (s.mark[nbrs[j]] != stamp) s.accepted.push_back(j);
    }
    if (passing > 16 && passing * 4 >= order.size()) {
      // Most edges pass: testing every edge in neighbour order is cheaper
      // than sorting the passing ones.
      s.accepted.clear();
      for (std::uint32_t j = 0; j < nbrs.size(); ++j)
        if (t < pp * static_cast<double>(probs[j]) * qf && s.mark[nbrs[j]] != stamp)
          s.accepted.push_back(j);
    } else if (s.accepted.size() > 1) {
      std::sort(s.accepted.begin(), s.accepted.end());
    }
    for (std::uint32_t j : s.accepted) {
      double q = pp * static_cast<double>(probs[j]) * qf;
      push(InfluencePath{head, nbrs[j], static_cast<float>(q)});
    }
  }
};

template <typename Net>
ICRule(const Net&, float, float) -> ICRule<Net>;

template <typename Model>
struct tICRule {
  const Model& model;
  float threshold;
  int T;

  float start_probability() const { return model.quality_factor(); }
  std::int64_t bytes_per_path() const { return path_work_bytes + 4 * std::int64_t{T}; }
  void start(Scratch& s) const {
    s.profiles.clear();  // the start path's profile is the identity and is not stored
    s.profile.resize(static_cast<std::size_t>(T));
  }
  template <typename Push>
  void extend(Scratch& s, std::int32_t head, const InfluencePath& p, Push&& push) const {
    std::uint32_t stamp = s.mark_path(head);
    const std::uint64_t first = model.first_edge(p.last);
    auto nbrs = model.neighbours(p.last);
    const double t = threshold;
    const double qf = model.quality_factor();
    float* d = s.profile.data();
    for (std::size_t j = 0; j < nbrs.size(); ++j) {
      std::int32_t w = nbrs[j];
      if (s.mark[w] == stamp) continue;
      const float* b = model.delay(first + j);
      if (head == 0) {
        for (int i = 0; i < T; ++i) d[i] = b[i];
      } else {
        const float* a = s.profiles.data() + static_cast<std::size_t>(head - 1) * T;
        for (int i = 0; i < T; ++i) {
          float sum = 0.0f;
          for (int k = 0; k < i; ++k) sum = sum + a[k] * b[i - 1 - k];
          d[i] = sum;
        }
      }
      float total = 0.0f;
      for (int i = 0; i < T; ++i) total = total + d[i];
      double q = static_cast<double>(total) * qf;
      if (t < q) {
        push(InfluencePath{head, w, static_cast<float>(q)});
        s.profiles.insert(s.profiles.end(), d, d + T);
      }
    }
  }
};

template <typename Model>
tICRule(const Model&, float, int) -> tICRule<Model>;

// Expands node v breadth-first. Paths are kept only when keep(value) says so
// after the value is known; the expansion gives up past max_paths paths.
template <typename Rule, typename Keep>
Expanded expand_one(const Rule& rule, Scratch& s, std::int32_t v, std::int64_t max_paths,
                    Keep&& keep) {
  Expanded result;
  s.arena.clear();
  s.arena_group.clear();
  s.none.clear();
  s.group_target.clear();
  s.group_size.clear();
  rule.start(s);
  s.arena.push_back(InfluencePath{-1, v, rule.start_probability()});
  auto push = [&](const InfluencePath& path) { s.arena.push_back(path); };
  for (std::size_t head = 0; head < s.arena.size(); ++head) {
    const InfluencePath p = s.arena[head];
    rule.extend(s, static_cast<std::int32_t>(head), p, push);
    // Record p at its last node.
    std::int32_t u = p.last;
    std::int32_t g = s.group_of[u];
    if (g < 0) {
      g = static_cast<std::int32_t>(s.group_target.size());
      s.group_of[u] = g;
      s.group_target.push_back(u);
      s.none.push_back(1.0f - p.probability);
      s.group_size.push_back(1);
    } else {
      s.none[g] = s.none[g] * (1.0f - p.probability);
      ++s.group_size[g];
    }
    s.arena_group.push_back(g);
    if (static_cast<std::int64_t>(s.arena.size()) > max_paths) {
      result.over_budget = true;
      break;
    }
  }
  result.paths = static_cast<std::int64_t>(s.arena.size());
  if (!result.over_budget) s.order_by_target();
  for (std::int32_t u : s.group_target) s.group_of[u] = -1;
  if (result.over_budget) return result;

  const std::size_t groups = s.group_target.size();
  float value = 0.0f;
  for (std::int32_t g : s.order) value = value + (1.0f - s.none[g]);
  result.value = value;
  if (!keep(value)) return result;

  // Lay the paths out group by group, ascending by target, breadth-first
  // within each group.
  auto out = std::make_unique<RecordPaths>();
  out->groups.resize(groups);
  s.slot.resize(groups);
  std::uint32_t offset = 0;
  for (std::size_t i = 0; i < groups; ++i) {
    std::int32_t g = s.order[i];
    out->groups[i] = PathGroup{s.group_target[g], offset, offset + s.group_size[g]};
    s.slot[g] = offset;
    offset += s.group_size[g];
  }
  const std::size_t n_paths = s.arena.size();
  s.new_index.resize(n_paths);
  for (std::size_t i = 0; i < n_paths; ++i)
    s.new_index[i] = static_cast<std::int32_t>(s.slot[s.arena_group[i]]++);
  out->paths.resize(n_paths);
  for (std::size_t i = 0; i < n_paths; ++i) {
    const InfluencePath& p = s.arena[i];
    out->paths[s.new_index[i]] =
        InfluencePath{p.parent < 0 ? -1 : s.new_index[p.parent], p.last, p.probability};
  }
  result.out = std::move(out);
  return result;
}

// Nodes per worker that may wait, expanded, for their turn to enter the
// CandidateSet when a multiplier is set.
constexpr std::int64_t expansion_batch = 64;

// The CandidateSet filled in node order: with a multiplier it keeps at most
// multiplier * k records, and the paths that the records keep are counted
// against the budget.
class CandidateFill {
 public:
  CandidateFill(Records& records, CandidateSet& candidates, int k, float multiplier,
                PathBudget& budget, ExpansionStats& stats)
      : records_(records), candidates_(candidates), limited_(multiplier != 0.0f),
        limit_(static_cast<double>(multiplier) * static_cast<double>(k)), budget_(budget),
        stats_(stats),
        drop_at_(limited_ && !(limit_ >= 1.0) ? std::numeric_limits<float>::infinity()
                                                : -std::numeric_limits<float>::infinity()) {}

  bool limited() const { return limited_; }
  // Returns false for a value that cannot survive its insertion: the set is
  // full and its lowest value, which only rises, is not below it.
  bool keeps(float value) const { return !(value <= drop_at_.load(std::memory_order_relaxed)); }

  // Returns false when the budget stops the expansion at node v; else enters
  // v's record with the result e.
  bool enter(std::int32_t v, Expanded& e) {
    stats_.paths_created += e.paths;
    if (e.over_budget || !budget_.fits(e.paths)) {
      stats_.over_budget = true;
      stats_.stopped_at = v;
      return false;
    }
    NodeRecord& rec = records_[v];
    rec.value = e.value;
    std::int64_t kept = 0;
    if (e.out) {
      kept = path_bytes(*e.out);
      rec.out = std::move(e.out);
    }
    budget_.hold(kept);
    candidates_.insert(rec);
    if (limited_ && static_cast<double>(candidates_.size()) > limit_) {
      NodeRecord& dropped = records_[candidates_.take_last()];
      if (dropped.out) budget_.release(path_bytes(*dropped.out));
      dropped.release_paths();
    }
    if (limited_ && !candidates_.empty() && static_cast<double>(candidates_.size() + 1) > limit_)
      drop_at_.store(candidates_.last_value(), std::memory_order_relaxed);
    return true;
  }

 private:
  Records& records_;
  CandidateSet& candidates_;
  const bool limited_;
  const double limit_;
  PathBudget& budget_;
  ExpansionStats& stats_;
  std::atomic<float> drop_at_;
};

// Expands every node and fills the CandidateSet in node order.
template <typename Rule>
ExpansionStats expand_all(const Rule& rule, std::int32_t n, Records& records,
                          CandidateSet& candidates, int k, float multiplier,
                          const ExpansionOptions& options) {
  ExpansionStats stats;
  if (n == 0) return stats;
  const std::int64_t fitting = options.scratch_budget_bytes / scratch_bytes(n);
  if (fitting < 1) {
    stats.over_budget = true;
    return stats;
  }
  const unsigned workers = OrderedCommit::workers_for(
      options.pool, n, static_cast<unsigned>(std::min<std::int64_t>(fitting, ~0u)));
  stats.workers = workers;
  PathBudget budget(options.path_budget_bytes, rule.bytes_per_path(), workers);
  CandidateFill fill(records, candidates, k, multiplier, budget, stats);
  auto keep = [&](float value) { return fill.keeps(value); };

  // With a multiplier, at most one batch of expanded records per worker may
  // wait with their paths, so that at most floor(multiplier * k) + 1 records
  // plus those batches hold paths; results that keep no paths wait at little
  // cost. Without a multiplier every record keeps its paths anyway.
  OrderedCommit::Plan plan;
  plan.items = n;
  plan.ring = fill.limited() ? std::min<std::int64_t>(n, 1 << 20) : n;
  // A waiting record weighs the bytes of its paths, at least the part of the
  // waiting budget that keeps a batch per worker within it.
  const std::int64_t batch_records = static_cast<std::int64_t>(workers) * expansion_batch;
  const std::int64_t least_weight =
      fill.limited() ? std::max<std::int64_t>(1, options.waiting_budget_bytes / batch_records)
                     : 0;
  plan.heavy_bound = fill.limited() ? options.waiting_budget_bytes : -1;
  std::vector<Expanded> slots(static_cast<std::size_t>(plan.ring));
  std::vector<std::unique_ptr<Scratch>> scratch(workers);
  auto scratch_of = [&](unsigned w) -> Scratch& {
    if (!scratch[w]) scratch[w] = std::make_unique<Scratch>(n);
    return *scratch[w];
  };
  auto produce = [&](unsigned w, std::int64_t v, std::size_t slot) {
    slots[slot] =
        expand_one(rule, scratch_of(w), static_cast<std::int32_t>(v), budget.share_paths(), keep);
    const Expanded& e = slots[slot];
    return e.out ? std::max(path_bytes(*e.out), least_weight) : std::int64_t{0};
  };
  // A node that its worker gave up on is expanded again with the remainder.
  auto enter = [&](unsigned w, std::int64_t item, std::size_t slot) {
    if (options.cancel && options.cancel->load()) return false;
    const auto v = static_cast<std::int32_t>(item);
    Expanded e = std::move(slots[slot]);
    slots[slot] = Expanded();
    if (e.over_budget) {
      e = expand_one(rule, scratch_of(w), v, budget.remaining_paths(), keep);
      scratch_of(w).release_beyond(budget.share_paths());
    }
    return fill.enter(v, e);
  };
  OrderedCommit::Tick tick;
  if (options.tick) tick = [&](std::int64_t done) { options.tick(done, n); };
  OrderedCommit::run(plan, options.pool, produce, enter, tick, workers);
  stats.peak_held_bytes = budget.peak();

  if (stats.over_budget) {
    // Free everything the expansion built; the run stops here.
    for (NodeRecord& rec : records) rec.release_paths();
    while (!candidates.empty()) candidates.take_first();
    return stats;
  }
  for (const NodeRecord& rec : records)
    if (rec.out) stats.paths_held += static_cast<std::int64_t>(rec.out->paths.size());
  return stats;
}

template <typename Rule>
NodeRecord& expand_single(const Rule& rule, std::int32_t n, Records& records, std::int32_t v) {
  Scratch scratch(n);
  Expanded e = expand_one(rule, scratch, v, std::numeric_limits<std::int64_t>::max(),
                          [](float) { return true; });
  NodeRecord& rec = records[v];
  rec.value = e.value;
  rec.out = std::move(e.out);
  return rec;
}

}  // namespace

std::int64_t scratch_bytes(std::int32_t n) {
  // group_of and mark: 4 bytes each per node; present: one bit per node.
  return 8 * std::int64_t{n} + (std::int64_t{n} + 63) / 64 * 8 + 4096;
}

std::int64_t path_bytes(const RecordPaths& paths) {
  return static_cast<std::int64_t>(paths.paths.size() * sizeof(InfluencePath) +
                                   paths.groups.size() * sizeof(PathGroup) + sizeof(RecordPaths));
}

ExpansionStats expand_all_paths(const Network& network, Records& records, float threshold,
                                CandidateSet& candidates, int k, float multiplier,
                                float quality_factor, const ExpansionOptions& options) {
  return expand_all(ICRule{network, threshold, quality_factor}, network.node_count(), records,
                    candidates, k, multiplier, options);
}

ExpansionStats expand_all_paths(const tICModel& model, Records& records, float threshold,
                                CandidateSet& candidates, int k, float multiplier,
                                const ExpansionOptions& options) {
  return expand_all(tICRule{model, threshold, model.T()}, model.node_count(), records, candidates,
                    k, multiplier, options);
}

NodeRecord& expand_node_paths(const Network& network, Records& records, std::int32_t v,
                              float threshold, float quality_factor) {
  return expand_single(ICRule{network, threshold, quality_factor}, network.node_count(), records,
                       v);
}

NodeRecord& expand_node_paths(const tICModel& model, Records& records, std::int32_t v,
                              float threshold) {
  return expand_single(tICRule{model, threshold, model.T()}, model.node_count(), records, v);
}

template <typename Net>
struct NodeExpander<Net>::State {
  static constexpr bool time_constrained = requires(const Net& net) { net.delay(0); };
  using Rule = std::conditional_t<time_constrained, tICRule<Net>, ICRule<Net>>;

  static Rule rule_of(const Net& network, float threshold, float quality_factor) {
    if constexpr (time_constrained)
      return Rule{network, threshold, network.T()};
    else
      return Rule{network, threshold, quality_factor};
  }
  State(const Net& network, float threshold, float quality_factor)
      : rule(rule_of(network, threshold, quality_factor)), scratch(network.node_count()) {}

  Rule rule;
  Scratch scratch;
};

template <typename Net>
NodeExpander<Net>::NodeExpander(const Net& network, float threshold, float quality_factor)
    : state_(std::make_unique<State>(network, threshold, quality_factor)) {}

template <typename Net>
NodeExpander<Net>::~NodeExpander() = default;

template <typename Net>
ExpandedNode NodeExpander<Net>::expand(std::int32_t v, std::int64_t max_paths,
                                       const std::function<bool(float)>& keep) {
  Expanded e = expand_one(state_->rule, state_->scratch, v, max_paths, keep);
  return ExpandedNode{e.value, e.paths, e.over_budget, std::move(e.out)};
}

template <typename Net>
std::int64_t NodeExpander<Net>::bytes_per_path() const {
  return state_->rule.bytes_per_path();
}

template class NodeExpander<Network>;
template class NodeExpander<tICModel>;
template class NodeExpander<PartitionedNetwork::View>;
template class NodeExpander<PartitionedtICModel::View>;

}  // namespace corvane
