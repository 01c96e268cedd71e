// One complete run of the literal reference, from the network file to the
// influence network, with the intermediate results that the fast code is
// compared against.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "runs/run_parameters.h"

namespace corvane::reference {

struct Outcome {
  std::vector<float> values;                         // every record's value right after expansion, by node
  std::vector<int> candidates;                       // the CandidateSet right after expansion, in set order
  std::vector<int> seeds;                            // in the order chosen
  std::vector<float> seed_gains;                     // value of each seed's record when chosen
  std::vector<std::pair<int, float>> node_influence; // in set order
  std::vector<std::pair<int, int>> next_node;        // in set order
  long long paths = 0;                               // paths created by expansion, start paths included
};

// weighting_model: 1 IC (uniform pp), 2 WC (1 / in-degree).
Outcome run_IC(const std::string& path, int weighting_model, bool undirected, float pp, int k,
               float threshold, float multiplier, float quality_factor);
Outcome run_tIC(const std::string& path, int weighting_model, bool undirected, float pp, int k,
                float threshold, float multiplier, int T, float alpha, float quality_factor);

// Returns the outcome of the run settings describe (its network read from
// settings.network.path), called the way the window calls its drivers: run_IC for
// IC and IC-N, run_tIC for t-IC and t-IC-N, the quality factor 1 for IC and
// t-IC, the multiplier 0 for none.
Outcome run(const RunParameters& settings);

}  // namespace corvane::reference
