/*
 * Enumerates cycle-free paths from each node above a probability threshold, then uses them to pick
 * seeds greedily and to describe what those seeds reach. Expansion fills a record's outgoing
 * groups and ranks the record in a CandidateSet. Distribution then moves each group into the
 * record of the node it ends at, because gains are computed from the target's side. Selection and
 * the influence network read those incoming groups, so they must run after distribution. The
 * candidate set holds plain pointers, so the Records must outlive it.
 */
#include "tests/reference/reference_influence.h"

#include <deque>
#include <iterator>

namespace corvane::reference {

NodeRecord::NodeRecord(int n)
    : node(n),
      out_groups(std::make_unique<std::vector<std::unique_ptr<PathGroup>>>()),
      out_targets(std::make_unique<std::vector<int>>()),
      target_index(std::make_unique<std::map<int, int>>()),
      reached(std::make_unique<std::set<int>>()),
      in_groups(std::make_unique<std::map<int, std::unique_ptr<PathGroup>>>()) {}

// Leaves in_groups alone, so a released record can still receive paths from others. It must not be
// distributed or evaluated afterwards, as both read the freed members.
void NodeRecord::release_paths() {
  target_index.reset();
  out_targets.reset();
  out_groups.reset();
  reached.reset();
}

Records make_records(int n) {
  Records records;
  for (int i = 0; i < n; ++i) records.push_back(std::make_unique<NodeRecord>(i));
  return records;
}

NodeRecord* CandidateSet::take_first() {
  auto it = set_.begin();
  NodeRecord* rec = it->second;
  set_.erase(it);
  return rec;
}

// Among equal lowest values this removes the one inserted last. The set must not be empty.
NodeRecord* CandidateSet::take_last() {
  auto it = std::prev(set_.end());
  NodeRecord* rec = it->second;
  set_.erase(it);
  return rec;
}

std::vector<int> CandidateSet::nodes() const {
  std::vector<int> out;
  for (const auto& [value, rec] : set_) out.push_back(rec->node);
  return out;
}

std::vector<NodeRecord*> CandidateSet::records() const {
  std::vector<NodeRecord*> out;
  for (const auto& [value, rec] : set_) out.push_back(rec);
  return out;
}

DelayProfile shift_convolve(const DelayProfile& a, const DelayProfile& b, int T) {
  DelayProfile r(T);
  if (a.identity && b.identity) {
    r.identity = true;
    return r;
  }
  if (a.identity) {
    for (int i = 0; i < T; ++i) r.values[i] = b.values[i];
    return r;
  }
  if (b.identity) {
    for (int i = 0; i < T; ++i) r.values[i] = a.values[i];
    return r;
  }
  // Each join after the first edge costs one step: entry i gathers the pairs whose indices add up
  // to i - 1, and entry 0 becomes 0. With a = {0.5, 0.25, ...} and b = {0.5, 0.2, ...}, entry 2 is
  // 0.5 * 0.2 + 0.25 * 0.5 = 0.225.
  for (int i = 0; i < T; ++i) {
    float sum = 0.0f;
    for (int j = 0; j <= i - 1; ++j) {
      const float product = a.values[j] * b.values[i - 1 - j];
      sum = sum + product;
    }
    r.values[i] = sum;
  }
  return r;
}

float profile_sum(const DelayProfile& d) {
  float sum = 0.0f;
  for (int i = 0; i < d.length; ++i) sum = sum + d.values[i];
  return sum;
}

namespace {

// Files path p, which ends at u, in the group of rec for u and updates M[u],
// the probability that none of rec's paths reaches u.
void record_path(NodeRecord& rec, std::unique_ptr<InfluencePath> p, std::map<int, float>& M,
                 int& c) {
  const int u = p->last;
  const float probability = p->probability;
  auto found = rec.target_index->find(u);
  if (found == rec.target_index->end()) {
    auto group = std::make_unique<PathGroup>(rec.node);
    group->paths.push_back(std::move(p));
    rec.out_groups->push_back(std::move(group));
    (*rec.target_index)[u] = c;
    ++c;
    rec.out_targets->push_back(u);
    M[u] = 1.0f - probability;
  } else {
    (*rec.out_groups)[found->second]->paths.push_back(std::move(p));
    // Misses multiply as if paths were independent: paths of 0.5 and 0.2 leave 0.5 * 0.8 = 0.4, so
    // u adds 0.6 to the value.
    M[u] = M[u] * (1.0f - probability);
  }
}

// The start node counts too, through its edgeless path. Freeing target_index here means a record
// can be expanded once, since record_path needs it.
void finish_node(NodeRecord& rec, const std::map<int, float>& M) {
  float value = 0.0f;
  for (const auto& [u, miss] : M) value = value + (1.0f - miss);
  rec.value = value;
  rec.target_index.reset();
}

// The caller must have checked that w is not on p, since emplace would keep the old position. The
// delay stays null for the timed caller to fill.
std::unique_ptr<InfluencePath> extend(const InfluencePath& p, int w, double q) {
  auto next = std::make_unique<InfluencePath>();
  next->nodes = p.nodes;
  next->nodes.emplace(w, static_cast<int>(p.nodes.size()));
  next->last = w;
  next->probability = static_cast<float>(q);
  return next;
}

}  // namespace

NodeRecord& expand_node_paths(const Network& network, Records& records, int v, float threshold,
                              float quality_factor, long long* paths_created) {
  NodeRecord& rec = *records[v];
  std::map<int, float> M;
  int c = 0;
  std::deque<std::unique_ptr<InfluencePath>> queue;
  long long created = 0;

  // The edgeless path starts with one quality factor and each edge multiplies in another. It is
  // filed without a threshold test, so every node reaches itself.
  queue.push_back(std::make_unique<InfluencePath>(v, quality_factor));
  ++created;
  while (!queue.empty()) {
    std::unique_ptr<InfluencePath> p = std::move(queue.front());
    queue.pop_front();
    const int u = p->last;
    const std::vector<int>& heads = network.neighbours(u);
    const std::vector<float>& chances = network.probabilities(u);
    for (std::size_t j = 0; j < heads.size(); ++j) {
      const int w = heads[j];
      // Skipping nodes already on the path rules out cycles, so the search ends even at a
      // threshold of 0.
      if (p->nodes.count(w) != 0) continue;
      const double q = static_cast<double>(p->probability) * static_cast<double>(chances[j]) *
                       static_cast<double>(quality_factor);
      // The test is strict and made in double, before q is rounded to float. With threshold 0.1,
      // quality factor 1 and chances of 0.5, paths of 0.5, 0.25 and 0.125 are kept and 0.0625 is
      // dropped.
      if (static_cast<double>(threshold) < q) {
        queue.push_back(extend(*p, w, q));
        ++created;
      }
    }
    record_path(rec, std::move(p), M, c);
  }
  finish_node(rec, M);
  if (paths_created) *paths_created += created;
  return rec;
}

NodeRecord& expand_node_paths(const tICModel& model, Records& records, int v, float threshold,
                              int T, long long* paths_created) {
  NodeRecord& rec = *records[v];
  std::map<int, float> M;
  int c = 0;
  std::deque<std::unique_ptr<InfluencePath>> queue;
  long long created = 0;

  auto start = std::make_unique<InfluencePath>(v, model.quality_factor());
  start->delay = std::make_unique<DelayProfile>(T);
  start->delay->identity = true;
  queue.push_back(std::move(start));
  ++created;
  while (!queue.empty()) {
    std::unique_ptr<InfluencePath> p = std::move(queue.front());
    queue.pop_front();
    const int u = p->last;
    for (const tICEdge& edge : model.node(u).edges) {
      const int w = edge.target;
      if (p->nodes.count(w) != 0) continue;
      DelayProfile d = shift_convolve(*p->delay, *edge.delay, T);
      const float s = profile_sum(d);
      // The chance is taken anew from the whole profile, so the quality factor enters once,
      // however many edges the path has.
      const double q = static_cast<double>(s) * static_cast<double>(model.quality_factor());
      if (static_cast<double>(threshold) < q) {
        auto next = extend(*p, w, q);
        next->delay = std::make_unique<DelayProfile>(std::move(d));
        queue.push_back(std::move(next));
        ++created;
      }
    }
    record_path(rec, std::move(p), M, c);
  }
  finish_node(rec, M);
  if (paths_created) *paths_created += created;
  return rec;
}

namespace {

void admit(CandidateSet& candidates, NodeRecord& rec, int k, float multiplier) {
  candidates.insert(&rec);
  // A multiplier of 0 means no limit. Otherwise k = 10 with 1.5 allows 15 records, and a 16th
  // pushes out the lowest. That may be rec itself, which also loses a tie for last place.
  if (multiplier != 0.0f &&
      static_cast<double>(candidates.size()) >
          static_cast<double>(multiplier) * static_cast<double>(k)) {
    NodeRecord* dropped = candidates.take_last();
    dropped->release_paths();
  }
}

}  // namespace

void expand_all_paths(const Network& network, Records& records, float threshold,
                      CandidateSet& candidates, int k, float multiplier, float quality_factor,
                      long long* paths_created) {
  const int n = network.node_count();
  for (int v = 0; v < n; ++v) {
    NodeRecord& rec = expand_node_paths(network, records, v, threshold, quality_factor, paths_created);
    admit(candidates, rec, k, multiplier);
  }
}

void expand_all_paths(const tICModel& model, Records& records, float threshold,
                      CandidateSet& candidates, int k, int T, float multiplier,
                      long long* paths_created) {
  const int n = model.node_count();
  for (int v = 0; v < n; ++v) {
    NodeRecord& rec = expand_node_paths(model, records, v, threshold, T, paths_created);
    admit(candidates, rec, k, multiplier);
  }
}

// The two vectors run in parallel. The group of v's edgeless path goes back to v, so a distributed
// record also finds itself in in_groups.
void distribute_node_paths(Records& records, NodeRecord& rec) {
  const int v = rec.node;
  for (std::size_t i = 0; i < rec.out_groups->size(); ++i) {
    const int u = (*rec.out_targets)[i];
    std::unique_ptr<PathGroup> g = std::move((*rec.out_groups)[i]);
    rec.reached->insert(u);
    (*records[u]->in_groups)[v] = std::move(g);
  }
  rec.out_groups.reset();
  rec.out_targets.reset();
}

void distribute_paths(Records& records, int /*n*/, CandidateSet& candidates) {
  for (NodeRecord* rec : candidates.records()) distribute_node_paths(records, *rec);
}

namespace {

bool holds_any(const InfluencePath& p, const std::vector<int>& seeds) {
  for (int s : seeds)
    if (p.nodes.count(s) != 0) return true;
  return false;
}

}  // namespace

// Compares the target's miss probability for the seeds alone, A, with that after adding rec, B.
// The target must come from rec.reached, or at() throws. With a seed path of 0.5 that avoids v and
// a path of 0.4 from v, A is 0.5 and B is 0.3, so the gain is 0.2.
float target_gain(const NodeRecord& rec, const NodeRecord& target, const std::vector<int>& seeds,
                  bool time_constrained) {
  const int v = rec.node;
  const std::size_t m = seeds.size();
  float A = 1.0f;
  float B = 1.0f;
  for (const auto& p : target.in_groups->at(v)->paths) {
    if (!holds_any(*p, seeds)) B = B * (1.0f - p->probability);
  }
  for (std::size_t i = 0; i < m; ++i) {
    auto found = target.in_groups->find(seeds[i]);
    if (found == target.in_groups->end()) continue;
    for (const auto& q : found->second->paths) {
      if (time_constrained) {
        bool other_seed = false;
        for (std::size_t j = 0; j < m; ++j)
          if (j != i && q->nodes.count(seeds[j]) != 0) other_seed = true;
        if (other_seed) continue;
      }
      A = A * (1.0f - q->probability);
      // Once v is a source itself, a seed path running through v no longer counts toward B.
      if (q->nodes.count(v) == 0) B = B * (1.0f - q->probability);
    }
  }
  const float reached_with = 1.0f - B;
  const float reached_without = 1.0f - A;
  return reached_with - reached_without;
}

float marginal_gain(const Records& records, const NodeRecord& rec, const SeedSet& S,
                    bool time_constrained) {
  const std::vector<int> seeds(S.begin(), S.end());
  float total = 0.0f;
  for (int u : *rec.reached)
    total = total + target_gain(rec, *records[u], seeds, time_constrained);
  return total;
}

std::vector<ChosenSeed> select_seeds(Records& records, CandidateSet& candidates, int k,
                                     SeedSet& S, bool time_constrained) {
  std::vector<ChosenSeed> chosen;
  std::set<int> F;
  for (int i = 0; i < k; ++i) {
    F.clear();
    if (candidates.empty()) break;
    NodeRecord* rec = nullptr;
    // A stale value serves as an upper bound. If the top record falls from 4 to 3.5 and the next
    // holds 3, it comes out first again and wins without the other being evaluated. Each pass that
    // does not break adds a node to F, so the loop ends.
    for (;;) {
      rec = candidates.take_first();
      if (F.count(rec->node) != 0) break;
      rec->value = marginal_gain(records, *rec, S, time_constrained);
      candidates.insert(rec);
      F.insert(rec->node);
    }
    S.insert(rec->node);
    chosen.push_back({rec->node, rec->value});
  }
  return chosen;
}

InfluenceNetwork build_influence_network(const Records& records, const SeedSet& S) {
  InfluenceNetwork W;
  std::set<int> U;
  std::list<const InfluencePath*> K;
  std::vector<int> seeds;
  for (int s : S) {
    seeds.push_back(s);
    for (int u : *records[s]->reached) U.insert(u);
  }
  const std::size_t n = seeds.size();
  for (int t : U) {
    const NodeRecord& target = *records[t];
    if (S.count(t) != 0) {
      const PathGroup& g = *target.in_groups->at(t);
      W.node_influence.insert({t, g.paths.front()->probability});
      continue;
    }
    float q = 1.0f;
    for (std::size_t j = 0; j < n; ++j) {
      const int s = seeds[j];
      auto found = target.in_groups->find(s);
      if (found == target.in_groups->end()) continue;
      for (const auto& P : found->second->paths) {
        bool other_seed = false;
        for (int other : seeds)
          if (other != s && P->nodes.count(other) != 0) other_seed = true;
        if (other_seed) continue;
        q = (1.0f - P->probability) * q;
        K.push_back(P.get());
      }
    }
    W.node_influence.insert({t, 1.0f - q});
  }
  std::vector<int> B(1000);
  for (const InfluencePath* P : K) {
    const std::size_t m = P->nodes.size();
    if (m > B.size()) B = std::vector<int>(m);
    // The map is ordered by node number, so positions are inverted first: {2: 1, 5: 0, 9: 2}
    // becomes 5, 2, 9 and yields the pairs (5, 2) and (2, 9).
    for (const auto& [x, i] : P->nodes) B[static_cast<std::size_t>(i)] = x;
    for (std::size_t i = 0; i + 1 < m; ++i) W.next_node.insert({B[i], B[i + 1]});
  }
  return W;
}

}  // namespace corvane::reference
