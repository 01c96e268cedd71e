/*
 * Loads an edge list into one of two in-memory models, one with a single probability per neighbour
 * and one with a profile over time per edge. Both constructors work in two passes: the first
 * counts degrees and repeated pairs, the second turns the counts into chances. The passes cannot
 * be merged, because a chance may depend on the target's final in-degree. Node numbers index the
 * node vectors directly, so they must run from 0 to the node count minus 1.
 */
#include "tests/reference/reference_network.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <utility>

namespace corvane::reference {

std::int32_t token_to_int(const std::string& token) {
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    negative = token[i] == '-';
    ++i;
  }
  if (i == token.size()) return 0;
  long long value = 0;
  for (; i < token.size(); ++i) {
    const char ch = token[i];
    if (ch < '0' || ch > '9') return 0;
    value = value * 10 + (ch - '0');
    // Stopping here keeps long digit strings from overflowing value. The bound is one above the
    // positive maximum so that -2147483648 still passes; the unsigned form 2147483648 is turned
    // into 0 after the loop.
    if (value > 2147483648LL) return 0;
  }
  if (negative) value = -value;
  if (value > 2147483647LL || value < -2147483648LL) return 0;
  return static_cast<std::int32_t>(value);
}

float power_by_squaring(float base, int c) {
  float result = 1.0f;
  unsigned bits = static_cast<unsigned>(c);
  while (bits != 0) {
    if (bits & 1u) result = result * base;
    base = base * base;
    bits >>= 1;
  }
  return result;
}

Network::Network(const std::string& network_path, int weighting_model, bool undirected, float pp) {
  std::ifstream in(network_path);
  std::string token;
  // Clearing first makes a failed read count as 0, so a file that cannot be opened gives an empty
  // network.
  token.clear();
  in >> token;
  node_count_ = token_to_int(token);
  token.clear();
  in >> token;
  edge_count_ = token_to_int(token);

  nodes_.resize(static_cast<std::size_t>(node_count_));
  for (int i = 0; i < node_count_; ++i) nodes_[i] = std::make_unique<NetworkNode>();

  for (int e = 0; e < edge_count_; ++e) {
    token.clear();
    in >> token;
    const int u = token_to_int(token);
    token.clear();
    in >> token;
    const int v = token_to_int(token);
    nodes_[v]->in_degree += 1;
    (*nodes_[u]->pair_counts)[v] += 1;
    if (undirected) {
      nodes_[u]->in_degree += 1;
      (*nodes_[v]->pair_counts)[u] += 1;
    }
  }

  for (int i = 0; i < node_count_; ++i) {
    NetworkNode& node = *nodes_[i];
    node.neighbour_count = static_cast<int>(node.pair_counts->size());
    node.neighbour_ids.assign(static_cast<std::size_t>(node.neighbour_count), 0);
    node.probabilities.assign(static_cast<std::size_t>(node.neighbour_count), 0.0f);
    int j = 0;
    for (const auto& [x, c] : *node.pair_counts) {
      node.neighbour_ids[j] = x;
      float base;
      if (weighting_model == 1) {
        base = 1.0f - pp;
      } else {
        const double w = 1.0 / static_cast<double>(nodes_[x]->in_degree);
        base = static_cast<float>(1.0 - w);
      }
      // The c parallel edges must all fail for x to be missed. With an in-degree of 4 and c = 2,
      // the base is 0.75, the power 0.5625 and the probability 0.4375.
      const float power = power_by_squaring(base, c);
      node.probabilities[j] = 1.0f - power;
      ++j;
    }
    node.pair_counts.reset();
  }
}

std::vector<float> fading_table(int T, float alpha) {
  std::vector<float> d(static_cast<std::size_t>(T + 1));
  d[0] = 1.0f;
  for (int t = 1; t <= T; ++t) {
    const float product = alpha * static_cast<float>(-t);
    d[t] = static_cast<float>(std::exp(static_cast<double>(product)));
  }
  return d;
}

tICModel::tICModel(const std::string& network_path, bool directed, int T, float alpha,
                   int weighting, float pp, float quality_factor)
    : T_(T), quality_factor_(quality_factor) {
  std::FILE* f = std::fopen(network_path.c_str(), "r");
  int n = 0, m = 0;
  if (f && std::fscanf(f, "%d %d", &n, &m) != 2) n = m = 0;
  node_count_ = n;
  nodes_.resize(static_cast<std::size_t>(n));
  std::vector<std::set<int>> adjacency(static_cast<std::size_t>(n));
  std::map<std::pair<int, int>, int> occurrences;
  edge_count_ = directed ? m : 2LL * m;

  auto record = [&](int u, int v) {
    nodes_[v].in_degree += 1;
    nodes_[u].out_degree += 1;
    // The set keeps one edge per pair in ascending order, while repeats live on in occurrences and
    // in the degrees.
    adjacency[u].insert(v);
    occurrences[{u, v}] += 1;
  };
  for (int e = 0; e < m; ++e) {
    int u = 0, v = 0;
    if (std::fscanf(f, "%d %d", &u, &v) != 2) break;
    record(u, v);
    if (!directed) record(v, u);
  }
  if (f) std::fclose(f);

  const std::vector<float> d = fading_table(T, alpha);

  for (int u = 0; u < n; ++u) {
    tICNode& node = nodes_[u];
    node.edges.resize(adjacency[u].size());
    std::size_t j = 0;
    for (int v : adjacency[u]) {
      tICEdge& edge = node.edges[j];
      edge.target = v;
      edge.activation = std::make_unique<DelayProfile>(T + 1);
      edge.delay = std::make_unique<DelayProfile>(T + 1);
      float w;
      if (weighting == 0) {
        w = pp;
      } else {
        w = static_cast<float>(1.0 / static_cast<double>(nodes_[v].in_degree));
      }
      const int c = occurrences[{u, v}];
      std::vector<float>& act = edge.activation->values;
      // Profiles start at 1, so act first gathers the chance that all c occurrences fail at t; the
      // loop after this one flips it into a success chance.
      for (int occurrence = 0; occurrence < c; ++occurrence) {
        for (int t = 0; t <= T; ++t) {
          const float chance = d[t] * w;
          const float fail = 1.0f - chance;
          act[t] = act[t] * fail;
        }
      }
      for (int t = 0; t <= T; ++t) act[t] = 1.0f - act[t];
      std::vector<float>& del = edge.delay->values;
      // r is the chance that no earlier step succeeded, which makes del the distribution of the
      // first success. Success chances of 0.5 at each step give 0.5, 0.25, 0.125 and so on.
      float r = 1.0f;
      for (int t = 0; t <= T; ++t) {
        del[t] = act[t] * r;
        r = r * (1.0f - act[t]);
      }
      ++j;
    }
    node.alpha = alpha;
  }
}

}  // namespace corvane::reference
