// Slow, literal influence computation, kept as an independent oracle for the
// fast code in influence/: node records with their path groups, breadth-first
// path expansion, path distribution, lazy greedy seed selection and the
// influence network of the chosen seeds.
//
// Every path owns its own ordered node -> position map; a record's groups are
// handed to the records they reach; the candidate set is an ordered multimap
// by value, highest first, equal values in insertion order. Two choices are
// fixed here: a record's reached set and the set of influenced records are
// ordered by node number, and selection stops early when the candidate set
// runs empty.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "tests/reference/reference_network.h"

namespace corvane::reference {

struct InfluencePath {
  InfluencePath(int node, float p) : last(node), probability(p) { nodes[node] = 0; }
  InfluencePath() = default;
  std::map<int, int> nodes;               // node -> position along the path
  int last = 0;                           // the node with the highest position
  std::unique_ptr<DelayProfile> delay;    // time-constrained paths only
  float probability = 0.0f;
};

struct PathGroup {
  explicit PathGroup(int s) : source(s) {}
  int source;
  std::list<std::unique_ptr<InfluencePath>> paths;
};

struct NodeRecord {
  explicit NodeRecord(int n);
  // Frees target_index, out_targets, out_groups (with their groups) and reached.
  void release_paths();

  int node;
  float value = 0.0f;
  std::unique_ptr<std::vector<std::unique_ptr<PathGroup>>> out_groups;
  std::unique_ptr<std::vector<int>> out_targets;
  std::unique_ptr<std::map<int, int>> target_index;
  std::unique_ptr<std::set<int>> reached;  // node numbers of the reached records
  std::unique_ptr<std::map<int, std::unique_ptr<PathGroup>>> in_groups;
};

using Records = std::vector<std::unique_ptr<NodeRecord>>;
Records make_records(int n);

// Records by value, highest first; an insertion goes behind equal values.
class CandidateSet {
 public:
  void insert(NodeRecord* rec) { set_.insert({rec->value, rec}); }
  NodeRecord* take_first();
  NodeRecord* take_last();
  std::size_t size() const { return set_.size(); }
  bool empty() const { return set_.empty(); }
  std::vector<int> nodes() const;
  std::vector<NodeRecord*> records() const;

 private:
  std::multimap<float, NodeRecord*, std::greater<float>> set_;
};

using SeedSet = std::set<int>;

// Returns the profile of length T of a followed by b.
DelayProfile shift_convolve(const DelayProfile& a, const DelayProfile& b, int T);
// Returns the sum of d's entries, first to last, in float from 0.
float profile_sum(const DelayProfile& d);

// Expansion; every function adds the paths it creates to *paths_created when given.
NodeRecord& expand_node_paths(const Network& network, Records& records, int v, float threshold,
                              float quality_factor, long long* paths_created = nullptr);
NodeRecord& expand_node_paths(const tICModel& model, Records& records, int v, float threshold,
                              int T, long long* paths_created = nullptr);
void expand_all_paths(const Network& network, Records& records, float threshold,
                      CandidateSet& candidates, int k, float multiplier, float quality_factor,
                      long long* paths_created = nullptr);
void expand_all_paths(const tICModel& model, Records& records, float threshold,
                      CandidateSet& candidates, int k, int T, float multiplier,
                      long long* paths_created = nullptr);

void distribute_node_paths(Records& records, NodeRecord& rec);
void distribute_paths(Records& records, int n, CandidateSet& candidates);

float target_gain(const NodeRecord& rec, const NodeRecord& target, const std::vector<int>& seeds,
                  bool time_constrained);
float marginal_gain(const Records& records, const NodeRecord& rec, const SeedSet& S,
                    bool time_constrained);

struct ChosenSeed {
  int node;
  float gain;
};
// Chooses up to k seeds lazily; stops early when the candidate set runs empty.
std::vector<ChosenSeed> select_seeds(Records& records, CandidateSet& candidates, int k,
                                     SeedSet& S, bool time_constrained);

struct InfluenceNetwork {
  std::set<std::pair<int, float>> node_influence;
  std::set<std::pair<int, int>> next_node;
};
InfluenceNetwork build_influence_network(const Records& records, const SeedSet& S);

}  // namespace corvane::reference
