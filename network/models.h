// The two choices of a run that the networks depend on, stored as plain ints.
#pragma once

namespace corvane {

// How edge probabilities are derived when a network is loaded: IC gives every
// entry the chance pp, WC 1 / in-degree of its target, and given reads each
// entry's chance from the file, which then lists triples "u v p".
struct WeightingModel {
  enum : int { IC = 1, WC = 2, given = 3 };
};

// Which diffusion model a run uses: IC and IC-N run on a Network, t-IC and
// t-IC-N on a tICModel, LT (Linear Threshold) on an LTNetwork.
struct DiffusionModel {
  enum : int { IC = 1, tIC = 2, ICN = 3, tICN = 4, LT = 5 };
};

}  // namespace corvane
