// Slow, literal readers of a network file, kept as an independent oracle for
// the fast readers in network/.
//
// Network follows the IC reader step by step: tokens by stream extraction,
// ordered pair-count maps, probability 1 - (1 - w)^c by squaring in float.
// tICModel follows the time-constrained reader: "%d %d" reads, adjacency
// sets, an occurrence map per pair, the fading table and one multiplication
// per occurrence. Both assume a well-formed file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane::reference {

// Converts a token like QString::toInt in base 10: an optional sign and
// decimal digits within the 32-bit signed range, anything else gives 0.
std::int32_t token_to_int(const std::string& token);

// Returns base^c by squaring in float: start from 1, for each bit of c from
// the lowest multiply the result by the base when the bit is set, then square
// the base; every product rounded to float.
float power_by_squaring(float base, int c);

struct NetworkNode {
  int neighbour_count = 0;
  std::vector<int> neighbour_ids;
  std::vector<float> probabilities;
  int in_degree = 0;
  std::unique_ptr<std::map<int, int>> pair_counts = std::make_unique<std::map<int, int>>();
};

class Network {
 public:
  Network(const std::string& network_path, int weighting_model, bool undirected, float pp);

  int node_count() const { return node_count_; }
  int edge_count() const { return edge_count_; }
  const NetworkNode& node(int u) const { return *nodes_[u]; }
  const std::vector<int>& neighbours(int u) const { return nodes_[u]->neighbour_ids; }
  const std::vector<float>& probabilities(int u) const { return nodes_[u]->probabilities; }
  int in_degree(int u) const { return nodes_[u]->in_degree; }

 private:
  std::vector<std::unique_ptr<NetworkNode>> nodes_;
  int node_count_ = 0;
  int edge_count_ = 0;
};

struct DelayProfile {
  explicit DelayProfile(int n) : length(n), values(static_cast<std::size_t>(n < 0 ? 0 : n), 1.0f) {}
  int length;
  std::vector<float> values;
  bool identity = false;
};

struct tICEdge {
  int target = 0;
  std::unique_ptr<DelayProfile> activation;
  std::unique_ptr<DelayProfile> delay;
};

struct tICNode {
  int in_degree = 0;
  int out_degree = 0;
  float alpha = 0.0f;
  std::vector<tICEdge> edges;
};

// Returns the fading table: d[0] = 1, d[t] = exp(alpha * (-t)) with the
// product rounded to float before the exponential, the result stored as float.
std::vector<float> fading_table(int T, float alpha);

class tICModel {
 public:
  // weighting 0: every entry has the chance pp; 1: 1 / in-degree of its target.
  tICModel(const std::string& network_path, bool directed, int T, float alpha, int weighting,
           float pp, float quality_factor);
  virtual ~tICModel() = default;

  int node_count() const { return node_count_; }
  long long edge_count() const { return edge_count_; }
  int T() const { return T_; }
  float quality_factor() const { return quality_factor_; }
  const tICNode& node(int u) const { return nodes_[u]; }

 private:
  int node_count_ = 0;
  long long edge_count_ = 0;
  int T_ = 0;
  float quality_factor_ = 1.0f;
  std::vector<tICNode> nodes_;
};

}  // namespace corvane::reference
