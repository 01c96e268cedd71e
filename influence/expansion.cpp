#include "influence/expansion.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <span>
#include <type_traits>
#include <unordered_map>

#include "influence/ordered_commit.h"

namespace corvane {

namespace {

// The groups of the nodes that one expansion reaches: open addressing on the
// node, emptied after every expansion through the slots it filled.
class SparseGroups {
 public:
  std::int32_t get(std::int32_t u) const {
    if (slots_.empty()) return -1;
    for (std::size_t i = home(u);; i = (i + 1) & mask_) {
      if (slots_[i].node == u) return slots_[i].group;
      if (slots_[i].node < 0) return -1;
    }
  }
  // Returns u's group, entering u with group -1 when it has none.
  std::int32_t& entry(std::int32_t u) {
    if (2 * (used_.size() + 1) > slots_.size()) grow();
    std::size_t i = home(u);
    for (; slots_[i].node >= 0; i = (i + 1) & mask_)
      if (slots_[i].node == u) return slots_[i].group;
    slots_[i] = Slot{u, -1};
    used_.push_back(static_cast<std::uint32_t>(i));
    return slots_[i].group;
  }
  void clear() {
    for (std::uint32_t i : used_) slots_[i].node = -1;
    used_.clear();
  }
  // Frees the table when it has room for more than nodes nodes.
  void release_beyond(std::int64_t nodes) {
    if (static_cast<std::int64_t>(slots_.size()) <= 2 * nodes) return;
    std::vector<Slot>().swap(slots_);
    std::vector<std::uint32_t>().swap(used_);
    bits_ = 0;
  }

 private:
  struct Slot {
    std::int32_t node;
    std::int32_t group;
  };
  std::size_t home(std::int32_t u) const {
    return static_cast<std::size_t>(
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(u)) * 0x9E3779B97F4A7C15ull) >>
        (64 - bits_));
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    bits_ = std::max(bits_ + 1, 10u);
    slots_.assign(std::size_t{1} << bits_, Slot{-1, -1});
    mask_ = slots_.size() - 1;
    used_.clear();
    for (const Slot& slot : old)
      if (slot.node >= 0) entry(slot.node) = slot.group;
  }

  std::vector<Slot> slots_;
  std::vector<std::uint32_t> used_;  // the slots filled, in order
  unsigned bits_ = 0;
  std::size_t mask_ = 0;
};

// One worker's scratch space, reused for every node it expands: the group
// of every node reached and the marks of the simple-path test. Dense, these
// are arrays over every node. Sparse, for the part of a large network that
// one process of several holds, the groups lie in a table of the nodes
// reached, and the marked path's nodes in a list behind a filter of 64 Ki
// bits (one per hashed node), which tells almost every node off the path
// without a look at the list.
template <bool Sparse>
struct Scratch {
  explicit Scratch(std::int32_t n)
      : group_of(Sparse ? 0 : static_cast<std::size_t>(n), -1),
        mark(Sparse ? 0 : static_cast<std::size_t>(n), 0),
        present((static_cast<std::size_t>(n) + 63) / 64, 0),
        filter(Sparse ? kFilterWords : 0, 0) {
    while (node_bits < 31 && (std::int64_t{1} << node_bits) < n) ++node_bits;
  }

  static constexpr std::size_t kFilterWords = 1024;
  std::vector<std::int32_t> group_of;  // dense: node -> group in first-reach order, or -1
  std::vector<std::uint32_t> mark;     // dense: stamps for the simple-path test
  std::uint32_t stamp = 0;
  std::vector<InfluencePath> arena;    // paths in breadth-first order
  std::vector<std::int32_t> arena_group;
  std::vector<float> figure;           // per group: its paths added up (Rule::Reach)
  std::vector<std::int32_t> group_target;
  std::vector<std::uint32_t> group_size;
  std::vector<std::int32_t> order;     // groups ascending by target
  std::vector<std::uint32_t> slot;     // group -> next free index in the grouped array
  std::vector<std::int32_t> new_index;
  std::vector<float> profiles;         // t-IC: T entries per path of the arena but the start path
  std::vector<float> profile;          // t-IC: the profile being built
  FlatVector<std::uint32_t> accepted;  // IC: edges that pass the threshold
  std::vector<std::uint64_t> keys;     // (target, group) of every group, for sorting
  std::vector<std::int32_t> spare;     // the radix sort's second buffer
  std::vector<std::uint64_t> present;  // one bit per node, for ordering many groups
  unsigned node_bits = 1;              // bits of the largest node number
  std::vector<std::uint64_t> filter;   // sparse: the bits of the marked path's nodes
  std::vector<std::int32_t> path;      // sparse: the marked path's nodes
  SparseGroups groups;                 // sparse: node -> group

  // Returns the group of u in this expansion, -1 if it has none.
  std::int32_t group(std::int32_t u) const {
    if constexpr (Sparse) return groups.get(u);
    return group_of[u];
  }
  // Gives u, which has no group in this expansion, the group g.
  void set_group(std::int32_t u, std::int32_t g) {
    if constexpr (Sparse)
      groups.entry(u) = g;
    else
      group_of[u] = g;
  }
  // Forgets the groups of this expansion.
  void clear_groups() {
    if constexpr (Sparse) {
      groups.clear();
    } else {
      for (std::int32_t u : group_target) group_of[u] = -1;
    }
  }
  // Whether u is a node of the path that mark_path marked with stamp.
  bool on_path(std::int32_t u, std::uint32_t path_stamp) const {
    if constexpr (Sparse) {
      const std::uint32_t bit = filter_bit(u);
      if (!(filter[bit >> 6] >> (bit & 63) & 1)) return false;
      return std::find(path.begin(), path.end(), u) != path.end();
    }
    return mark[u] == path_stamp;
  }
  static std::uint32_t filter_bit(std::int32_t u) {
    return (static_cast<std::uint32_t>(u) * 0x9E3779B1u) >> 16;
  }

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
          order[i++] = group(static_cast<std::int32_t>(word * 64 + std::countr_zero(bits)));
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
    std::vector<float>().swap(figure);
    std::vector<float>().swap(profiles);
    std::vector<std::uint32_t>().swap(group_size);
    std::vector<std::uint32_t>().swap(slot);
    FlatVector<std::uint32_t>().swap(accepted);
    std::vector<std::uint64_t>().swap(keys);
    if constexpr (Sparse) groups.release_beyond(paths);
  }

  // Marks the nodes of the path ending at arena index i with a fresh stamp.
  std::uint32_t mark_path(std::int32_t i) {
    if constexpr (Sparse) {
      for (std::int32_t u : path) filter[filter_bit(u) >> 6] = 0;
      path.clear();
      for (; i >= 0; i = arena[i].parent) {
        const std::int32_t u = arena[i].last;
        const std::uint32_t bit = filter_bit(u);
        filter[bit >> 6] |= std::uint64_t{1} << (bit & 63);
        path.push_back(u);
      }
      return 0;
    }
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
// a path may reach a group of its own, one group's arrays (its figure,
// target, size, order, slot, sort key and buffer, the grouped copy).
constexpr std::int64_t path_work_bytes =
    2 * sizeof(InfluencePath) + sizeof(std::int32_t) + sizeof(std::int32_t) +
    sizeof(float) + 5 * sizeof(std::int32_t) + sizeof(std::uint64_t) + sizeof(PathGroup);

struct Expanded {
  float value = 0.0f;
  std::int64_t paths = 0;
  bool over_budget = false;  // gave up at its path limit
  bool missed = false;       // read a row that its process does not hold yet
  std::unique_ptr<RecordPaths> out;
};

// How the paths from the expanded node to one node add up, in float, in the
// order in which they are recorded: as independent chances (IC, t-IC), the
// group's figure being the probability that none of them reaches the node,
// or as a sum of their weights (LT).
struct IndependentChances {
  static float first(float p) { return 1.0f - p; }
  static float add(float figure, float p) { return figure * (1.0f - p); }
  static float reached(float figure) { return 1.0f - figure; }
};
struct PathSum {
  static float first(float p) { return p; }
  static float add(float figure, float p) { return figure + p; }
  static float reached(float figure) { return figure; }
};

// Whether a rule reads the part of a network that one process of several
// holds, whose workers may expand with sparse scratch.
template <typename Net>
constexpr bool reads_part = std::is_same_v<Net, PartitionedNetwork::View> ||
                            std::is_same_v<Net, PartitionedtICModel::View>;

// What the pipeline needs to know of a node's breadth-first expansion beyond
// the shared bookkeeping: how the start path begins, how a path extends and
// how the paths to one node add up (Reach).
template <typename Net, typename R = IndependentChances>
struct ICRule {
  using Reach = R;
  static constexpr bool part = reads_part<Net>;
  const Net& network;
  float threshold;
  float quality_factor;

  float start_probability() const { return quality_factor; }
  std::int64_t bytes_per_path() const { return path_work_bytes; }
  template <typename Work>
  void start(Work&) const {}
  // Extensions are found by scanning u's edges by falling probability: the
  // extension probability (p * p(u, w)) * quality factor, the product exact in
  // double and the rounding monotone, falls with p(u, w), so the scan stops at
  // the first edge that fails the threshold. The accepted edges are then
  // appended in ascending neighbour order.
  template <typename Work, typename Push>
  void extend(Work& s, std::int32_t head, const InfluencePath& p, Push&& push) const {
    const double t = threshold;
    const double pp = p.probability;
    const double qf = quality_factor;
    if (!(t < pp * static_cast<double>(network.max_probability(p.last)) * qf)) return;
    auto order = network.by_probability(p.last);
    if (order.empty()) return;
    auto nbrs = network.neighbours(p.last);
    auto probs = network.probabilities(p.last);
    std::uint32_t stamp = s.mark_path(head);
    // Room for every edge, its elements left as they are.
    s.accepted.resize(order.size());
    std::uint32_t* accepted = s.accepted.data();
    std::size_t passing = 0, kept = 0;
    for (std::uint32_t j : order) {
      double q = pp * static_cast<double>(probs[j]) * qf;
      if (!(t < q)) break;
      ++passing;
      if (!s.on_path(nbrs[j], stamp)) accepted[kept++] = j;
    }
    if (passing > 16 && passing * 4 >= order.size()) {
      // Most edges pass: testing every edge in neighbour order is cheaper
      // than sorting the passing ones.
      kept = 0;
      for (std::uint32_t j = 0; j < nbrs.size(); ++j)
        if (t < pp * static_cast<double>(probs[j]) * qf && !s.on_path(nbrs[j], stamp))
          accepted[kept++] = j;
    } else if (kept > 1) {
      std::sort(accepted, accepted + kept);
    }
    for (std::size_t i = 0; i < kept; ++i) {
      const std::uint32_t j = accepted[i];
      double q = pp * static_cast<double>(probs[j]) * qf;
      push(InfluencePath{head, nbrs[j], static_cast<float>(q)});
    }
  }
};

template <typename Net>
ICRule(const Net&, float, float) -> ICRule<Net>;

// LT extends a path as IC does, by the weight of the arc (with a quality
// factor of 1), and adds up the paths to a node.
template <typename Net>
ICRule<Net, PathSum> LT_rule(const Net& weights, float threshold) {
  return {weights, threshold, 1.0f};
}

template <typename Model>
struct tICRule {
  using Reach = IndependentChances;
  static constexpr bool part = reads_part<Model>;
  const Model& model;
  float threshold;
  int T;

  float start_probability() const { return model.quality_factor(); }
  std::int64_t bytes_per_path() const { return path_work_bytes + 4 * std::int64_t{T}; }
  template <typename Work>
  void start(Work& s) const {
    s.profiles.clear();  // the start path's profile is the identity and is not stored
    s.profile.resize(static_cast<std::size_t>(T));
  }
  template <typename Work, typename Push>
  void extend(Work& s, std::int32_t head, const InfluencePath& p, Push&& push) const {
    std::uint32_t stamp = s.mark_path(head);
    const std::uint64_t first = model.first_edge(p.last);
    auto nbrs = model.neighbours(p.last);
    const double t = threshold;
    const double qf = model.quality_factor();
    float* d = s.profile.data();
    for (std::size_t j = 0; j < nbrs.size(); ++j) {
      std::int32_t w = nbrs[j];
      if (s.on_path(w, stamp)) continue;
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
template <typename Rule, typename Work, typename Keep>
Expanded expand_one(const Rule& rule, Work& s, std::int32_t v, std::int64_t max_paths,
                    Keep&& keep) {
  using Reach = typename Rule::Reach;
  Expanded result;
  s.arena.clear();
  s.arena_group.clear();
  s.figure.clear();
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
    std::int32_t g = s.group(u);
    if (g < 0) {
      g = static_cast<std::int32_t>(s.group_target.size());
      s.set_group(u, g);
      s.group_target.push_back(u);
      s.figure.push_back(Reach::first(p.probability));
      s.group_size.push_back(1);
    } else {
      s.figure[g] = Reach::add(s.figure[g], p.probability);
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
  s.clear_groups();
  if (result.over_budget) return result;

  const std::size_t groups = s.group_target.size();
  float value = 0.0f;
  for (std::int32_t g : s.order) value = value + Reach::reached(s.figure[g]);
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

// The most bytes of a worker's dense scratch on the part of a network
// that one process of several holds: beyond them its scratch is sparse.
constexpr std::int64_t dense_scratch_bytes = std::int64_t{4} << 20;

// Nodes per worker that may wait, expanded, for their turn to enter the
// CandidateSet when a multiplier is set.
constexpr std::int64_t expansion_batch = 64;

// The CandidateSet filled in node order: with a multiplier it keeps at most
// multiplier * k records, and the paths that the records keep are counted
// against the budget. With a log, every entry leaves its figure there.
class CandidateFill {
 public:
  CandidateFill(Records& records, CandidateSet& candidates, int k, float multiplier,
                PathBudget& budget, ExpansionStats& stats, FillLog* log)
      : records_(records), candidates_(candidates), limited_(multiplier != 0.0f),
        limit_(static_cast<double>(multiplier) * static_cast<double>(k)), budget_(budget),
        stats_(stats), log_(log),
        // A limit below one record keeps none: every value drops at once.
        drop_at_(limited_ && !(limit_ >= 1.0) ? std::numeric_limits<float>::infinity()
                                                : -std::numeric_limits<float>::infinity()) {}

  bool limited() const { return limited_; }
  // Returns false for a value that cannot survive its insertion: the set is
  // full and its lowest value, which only rises, is not below it.
  bool keeps(float value) const { return !(value <= drop_at_.load(std::memory_order_relaxed)); }
  // Returns the most paths that the node next in line may create: what the
  // held paths leave of the budget, or the whole budget when only the replay
  // of the log knows what the run's set holds.
  std::int64_t remaining_paths() const {
    return log_ && limited_ ? budget_.most_paths() : budget_.remaining_paths();
  }

  // Returns false when the budget stops the expansion at node v; else enters
  // v's record with the result e.
  bool enter(std::int32_t v, Expanded& e) {
    NodeFigure* figure = log_ ? &log_->figures.emplace_back() : nullptr;
    if (figure) {
      figure->paths = e.paths;
      figure->over_budget = e.over_budget;
    }
    stats_.paths_created += e.paths;
    if (e.over_budget || ((!log_ || !limited_) && !budget_.fits(e.paths))) {
      stats_.over_budget = true;
      stats_.stopped_at = v;
      return false;
    }
    NodeRecord& rec = records_[v];
    rec.value = e.value;
    std::int64_t kept = 0;
    if (e.out) {
      kept = path_bytes(*e.out);
      if (figure) {
        figure->bytes = kept;
        figure->kept_paths = static_cast<std::int64_t>(e.out->paths.size());
        figure->kept_groups = static_cast<std::int64_t>(e.out->groups.size());
      }
      rec.out = std::move(e.out);
    }
    if (figure) figure->value = e.value;
    budget_.hold(kept);
    candidates_.insert(rec);
    if (limited_ && static_cast<double>(candidates_.size()) > limit_) {
      const std::int32_t last = candidates_.take_last();
      if (figure && last == v) figure->bytes = -1;
      NodeRecord& dropped = records_[last];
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
  FillLog* log_;
  std::atomic<float> drop_at_;
};

// The windows of an expansion: each window of nodes is expanded on the
// workers and entered in node order into the candidate fill. A node whose
// expansion read a row its process does not hold (noted in logs[w]) and the
// nodes after it wait, those expanded keeping their results, until the rows
// are fetched; its window then starts again at that node.
template <typename RuleOf>
class ExpansionWindows {
  using Rule = std::remove_cvref_t<std::invoke_result_t<const RuleOf&, unsigned>>;

 public:
  ExpansionWindows(const RuleOf& rule_of, std::int32_t n, std::int32_t first,
                   std::int32_t after, std::span<MissLog> logs, CandidateFill& fill,
                   PathBudget& budget, unsigned workers, const ExpansionOptions& options)
      : rule_of_(rule_of), n_(n), first_(first), after_(after), logs_(logs), fill_(fill),
        budget_(budget), workers_(workers), options_(options), scratch_(workers),
        sparse_scratch_(workers), entered_(first) {
    // With a multiplier, at most one batch of expanded records per worker may
    // wait with their paths, so that at most floor(multiplier * k) + 1
    // records plus those batches hold paths; results that keep no paths wait
    // at little cost. Without a multiplier every record keeps its paths
    // anyway. A waiting record weighs the bytes of its paths, at least the
    // part of the waiting budget that keeps a batch per worker within it.
    const std::int64_t batch_records = static_cast<std::int64_t>(workers) * expansion_batch;
    least_weight_ = fill.limited() ? std::max<std::int64_t>(
                                         1, options.waiting_budget_bytes / batch_records)
                                   : 0;
  }

  // The first node not entered yet.
  std::int32_t entered() const { return entered_.load(); }
  // Whether the budget or a cancel stopped the expansion.
  bool stopped() const { return stopped_; }

  // Expands the nodes [from, end) of the nodes [first, after) and enters them
  // in node order, up to the first that missed a row or is stopped at.
  void expand(std::int32_t from, std::int32_t end, std::int32_t after) {
    OrderedCommit::Plan plan;
    plan.items = end - from;
    // The ring of results that wait to be entered; 1 << 20 slots bound its
    // memory when a multiplier keeps few of the records anyway.
    plan.ring = fill_.limited() ? std::min<std::int64_t>(plan.items, 1 << 20) : plan.items;
    plan.heavy_bound = fill_.limited() ? options_.waiting_budget_bytes : -1;
    std::vector<Expanded> slots(static_cast<std::size_t>(plan.ring));
    auto produce = [&](unsigned w, std::int64_t item, std::size_t slot) {
      const auto v = static_cast<std::int32_t>(from + item);
      if (auto it = waiting_.find(v); it != waiting_.end())
        slots[slot] = std::move(it->second);
      else
        slots[slot] = expand_node(w, v, budget_.share_paths());
      const Expanded& e = slots[slot];
      return e.out ? std::max(path_bytes(*e.out), least_weight_) : std::int64_t{0};
    };
    bool behind_miss = false;
    auto enter = [&](unsigned w, std::int64_t item, std::size_t slot) {
      if (options_.cancel && options_.cancel->load()) return false;
      const auto v = static_cast<std::int32_t>(from + item);
      Expanded e = std::move(slots[slot]);
      slots[slot] = Expanded();
      // A node that its worker gave up on is expanded again with the remainder.
      if (!behind_miss && !e.missed && e.over_budget) {
        e = expand_node(w, v, fill_.remaining_paths());
        if (sparse())
          made(sparse_scratch_, w).release_beyond(budget_.share_paths());
        else
          made(scratch_, w).release_beyond(budget_.share_paths());
      }
      if (behind_miss || e.missed) {
        behind_miss = true;
        if (!e.missed) waiting_next_.emplace(v, std::move(e));
        return true;
      }
      if (!fill_.enter(v, e)) {
        stopped_ = true;
        return false;
      }
      entered_.store(v + 1);
      return true;
    };
    OrderedCommit::Tick tick;
    if (options_.tick)
      tick = [&](std::int64_t) { options_.tick(entered_.load() - first_, after - first_); };
    OrderedCommit::run(plan, options_.pool, produce, enter, tick, workers_);
    waiting_ = std::move(waiting_next_);
    waiting_next_.clear();
    if (options_.cancel && options_.cancel->load()) stopped_ = true;
  }

  // Returns the rows that every worker's reads missed, emptying their logs.
  MissLog take_misses() {
    MissLog misses;
    for (MissLog& log : logs_) {
      misses.insert(misses.end(), log.begin(), log.end());
      log.clear();
    }
    return misses;
  }

 private:
  std::size_t log_size(unsigned w) const { return logs_.empty() ? 0 : logs_[w].size(); }

  // Whether the workers' scratch is sparse: on the part of a large network
  // that one process of several holds. Else it is dense (on a small network
  // the dense arrays take little and stay in the caches).
  bool sparse() const {
    return Rule::part && !(first_ == 0 && after_ == n_) && scratch_bytes(n_) > dense_scratch_bytes;
  }
  template <bool Sparse>
  Scratch<Sparse>& made(std::vector<std::unique_ptr<Scratch<Sparse>>>& scratch, unsigned w) {
    if (!scratch[w]) scratch[w] = std::make_unique<Scratch<Sparse>>(n_);
    return *scratch[w];
  }

  // Returns v's expansion by worker w with at most max_paths paths, marked
  // missed when it read a row the process does not hold: such an expansion
  // is done again later, so its paths are not laid out.
  Expanded expand_node(unsigned w, std::int32_t v, std::int64_t max_paths) {
    const std::size_t before = log_size(w);
    auto missed = [&] { return log_size(w) != before; };
    auto keep = [&](float value) { return !missed() && fill_.keeps(value); };
    Expanded e = sparse() ? expand_one(rule_of_(w), made(sparse_scratch_, w), v, max_paths, keep)
                          : expand_one(rule_of_(w), made(scratch_, w), v, max_paths, keep);
    e.missed = missed();
    return e;
  }

  const RuleOf& rule_of_;
  const std::int32_t n_, first_, after_;
  std::span<MissLog> logs_;
  CandidateFill& fill_;
  PathBudget& budget_;
  const unsigned workers_;
  const ExpansionOptions& options_;
  std::int64_t least_weight_ = 0;
  std::vector<std::unique_ptr<Scratch<false>>> scratch_;
  std::vector<std::unique_ptr<Scratch<true>>> sparse_scratch_;
  std::atomic<std::int32_t> entered_;
  bool stopped_ = false;
  // Nodes expanded behind one that missed a row, waiting for their turn.
  std::unordered_map<std::int32_t, Expanded> waiting_, waiting_next_;
};

// Returns stats with the paths the candidates hold; when the budget stopped
// the expansion, frees everything it built instead.
ExpansionStats settled(ExpansionStats stats, Records& records, CandidateSet& candidates) {
  if (stats.over_budget) {
    for (NodeRecord& rec : records) rec.release_paths();
    while (!candidates.empty()) candidates.take_first();
    return stats;
  }
  for (const NodeRecord& rec : records)
    if (rec.out) stats.paths_held += static_cast<std::int64_t>(rec.out->paths.size());
  return stats;
}

// Expands the nodes [first, after) of a network of n nodes and fills the
// CandidateSet in node order; worker w expands with rule_of(w). With
// options.rounds, the nodes are expanded a window at a time (the rounds cut
// the windows), and the rows that a pass missed are fetched before the next;
// a single process expands [0, n) in one window.
template <typename RuleOf>
ExpansionStats expand_all(const RuleOf& rule_of, std::int32_t n, std::int32_t first,
                          std::int32_t after, std::span<MissLog> logs, Records& records,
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
  const std::int64_t per_path = rule_of(0).bytes_per_path();
  PathBudget budget(options.path_budget_bytes, per_path, workers);
  if (options.log) options.log->per_path = per_path;
  CandidateFill fill(records, candidates, k, multiplier, budget, stats, options.log);
  ExpansionWindows<RuleOf> windows(rule_of, n, first, after, logs, fill, budget, workers, options);
  if (!options.rounds) windows.expand(first, after, after);
  // Each round fetches the rows that the last pass missed and, when a window
  // begins, those that the rounds expect it to read; then the window's pass
  // (again from its first node not entered) follows.
  std::int32_t window_end = first;
  while (options.rounds) {
    const std::int32_t from = windows.entered();
    const bool working = !windows.stopped() && from < after;
    if (working && from == window_end) window_end = options.rounds->next_window(from, after);
    MissLog misses = windows.take_misses();
    if (!options.rounds->between_rounds(misses, working)) break;
    if (working) windows.expand(from, window_end, after);
  }
  stats.peak_held_bytes = budget.peak();
  return settled(stats, records, candidates);
}

// Expands the nodes that part owns, each worker reading through a view of
// its own whose misses go to the worker's log.
template <typename Part, typename MakeRule>
ExpansionStats expand_part(const Part& part, const MakeRule& make_rule, Records& records,
                           CandidateSet& candidates, int k, float multiplier,
                           const ExpansionOptions& options) {
  const unsigned workers = options.pool ? options.pool->size() : 1;
  std::vector<MissLog> logs(workers);
  std::vector<typename Part::View> views;
  views.reserve(workers);
  for (MissLog& log : logs) views.emplace_back(part, log);
  using Rule = decltype(make_rule(views[0]));
  std::vector<Rule> rules;
  rules.reserve(workers);
  for (const auto& view : views) rules.push_back(make_rule(view));
  auto rule_of = [&](unsigned w) -> const Rule& { return rules[w]; };
  return expand_all(rule_of, part.node_count(), part.first(), part.after(), logs, records,
                    candidates, k, multiplier, options);
}

template <typename Rule>
NodeRecord& expand_single(const Rule& rule, std::int32_t n, Records& records, std::int32_t v) {
  Scratch<false> scratch(n);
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
  const ICRule rule{network, threshold, quality_factor};
  auto rule_of = [&](unsigned) -> const auto& { return rule; };
  return expand_all(rule_of, network.node_count(), 0, network.node_count(), {}, records,
                    candidates, k, multiplier, options);
}

ExpansionStats expand_all_paths(const tICModel& model, Records& records, float threshold,
                                CandidateSet& candidates, int k, float multiplier,
                                const ExpansionOptions& options) {
  const tICRule rule{model, threshold, model.T()};
  auto rule_of = [&](unsigned) -> const auto& { return rule; };
  return expand_all(rule_of, model.node_count(), 0, model.node_count(), {}, records, candidates,
                    k, multiplier, options);
}

ExpansionStats expand_all_paths(const PartitionedNetwork& network, Records& records,
                                float threshold, CandidateSet& candidates, int k, float multiplier,
                                float quality_factor, const ExpansionOptions& options) {
  auto make_rule = [&](const PartitionedNetwork::View& view) {
    return ICRule{view, threshold, quality_factor};
  };
  return expand_part(network, make_rule, records, candidates, k, multiplier, options);
}

ExpansionStats expand_all_paths(const PartitionedtICModel& model, Records& records,
                                float threshold, CandidateSet& candidates, int k, float multiplier,
                                const ExpansionOptions& options) {
  auto make_rule = [&](const PartitionedtICModel::View& view) {
    return tICRule{view, threshold, view.T()};
  };
  return expand_part(model, make_rule, records, candidates, k, multiplier, options);
}

ExpansionStats expand_all_paths(const LTNetwork& network, Records& records, float threshold,
                                CandidateSet& candidates, int k, float multiplier,
                                const ExpansionOptions& options) {
  const auto rule = LT_rule(network.weights(), threshold);
  auto rule_of = [&](unsigned) -> const auto& { return rule; };
  return expand_all(rule_of, network.node_count(), 0, network.node_count(), {}, records,
                    candidates, k, multiplier, options);
}

ExpansionStats expand_all_paths(const PartitionedLTNetwork& network, Records& records,
                                float threshold, CandidateSet& candidates, int k, float multiplier,
                                const ExpansionOptions& options) {
  auto make_rule = [&](const PartitionedNetwork::View& view) { return LT_rule(view, threshold); };
  return expand_part(network.part(), make_rule, records, candidates, k, multiplier, options);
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

NodeRecord& expand_node_paths(const LTNetwork& network, Records& records, std::int32_t v,
                              float threshold) {
  return expand_single(LT_rule(network.weights(), threshold), network.node_count(), records, v);
}

}  // namespace corvane
