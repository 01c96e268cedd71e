// Reverse samples: the set of nodes that reach a node v in one random outcome
// of the arcs, drawn by a search from v backwards over the arcs into each node.
//
//   IC:   every arc u -> w is live with its merged probability p. The arcs
//         into w are sorted by p descending and cut into runs of equal p; in
//         a long run of a small p the live arcs are found by geometric jumps
//         (the arcs skipped before the next live one number
//         floor(ln U / ln(1 - p)) for U uniform in (0, 1]), elsewhere every arc
//         draws (next() >> 11) < ceil(p * 2^53), which is the evaluator's
//         chance(p) exactly. The sample is every node with a live path to v.
//   t-IC: every arc draws the attempt of its first success, t in 0..T, or
//         none: one 53-bit uniform below the cumulative thresholds
//         ceil((1 - prod_{s<=t} (1 - activation[s])) * 2^53), the product in
//         double. A path u -> ... -> v takes sum (t + 1) steps over its arcs,
//         and the sample is every node with a path of at most T steps: the
//         cascade step rule (a seed's success at attempt t arrives at step t,
//         every later one t + 1 steps after its sender's step, a node counts
//         at a step of at most T - 1) read backwards.
//   LT:   the live-edge form: every node keeps at most one in-arc, arc
//         u -> w with its weight w(u, w). A backward walk from v: the node
//         reached last draws one 53-bit uniform below the cumulative
//         thresholds ceil((sum of the weights of its in-arcs up to this one,
//         tails ascending, in double) * 2^53), which picks its kept arc, or
//         none; the walk stops at none or at a node already in the sample.
//         The sample is every node of the walk: the nodes whose chain of
//         kept arcs reaches v.
// A search visits each arc at most once, when its head is settled (IC: taken
// from the queue; t-IC: taken from its step bucket, by steps ascending), and
// draws it only when its tail is not settled yet and could still improve;
// the arcs are drawn independently, so the sample has the law of the model.
// Node v comes first in a sample; every node appears once.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "influence/random_stream.h"
#include "network/lt_network.h"
#include "network/network.h"
#include "network/tic_model.h"

namespace corvane {

// Per-worker memory of the searches; a node belongs to the current search
// when its stamp equals the search's epoch.
struct SamplerScratch {
  SamplerScratch(std::int32_t node_count, int T);
  std::vector<std::uint32_t> stamp;
  std::vector<std::int32_t> step;                  // t-IC only
  std::vector<std::vector<std::int32_t>> buckets;  // t-IC only: T + 1 step buckets
  std::uint32_t epoch = 0;
  std::uint32_t begin_search();
};

class ReverseSampler {
 public:
  // Returns the sampler of the IC model on network.
  explicit ReverseSampler(const Network& network);
  // Returns the sampler of the t-IC model on model (its quality factor is not used).
  explicit ReverseSampler(const tICModel& model);
  // Returns the sampler of the LT model on network.
  explicit ReverseSampler(const LTNetwork& network);

  std::int32_t node_count() const { return node_count_; }
  // The time limit, or -1 for IC.
  int T() const { return T_; }

  // Appends to out the reverse sample of v drawn from rng, v first.
  void draw(std::int32_t v, Stream& rng, SamplerScratch& scratch,
            std::vector<std::int32_t>& out) const;

  // Returns the bytes the sampler holds.
  std::int64_t bytes() const;
  // Returns an upper estimate of the bytes of one worker's SamplerScratch.
  std::int64_t scratch_bytes() const;

 private:
  void build_in_arcs(std::span<const std::uint64_t> offsets,
                     std::span<const std::int32_t> targets, std::vector<std::uint64_t>& arc_of);
  void build_runs();
  void draw_IC(std::int32_t v, Stream& rng, SamplerScratch& s,
               std::vector<std::int32_t>& out) const;
  void draw_tIC(std::int32_t v, Stream& rng, SamplerScratch& s,
                std::vector<std::int32_t>& out) const;
  void draw_LT(std::int32_t v, Stream& rng, SamplerScratch& s,
               std::vector<std::int32_t>& out) const;

  std::int32_t node_count_ = 0;
  int T_ = -1;
  bool linear_threshold_ = false;
  std::vector<std::uint64_t> in_offsets_;  // node_count + 1
  std::vector<std::int32_t> sources_;      // tail of each in-arc
  // IC: one threshold per in-arc; t-IC: T + 1 cumulative thresholds per
  // in-arc; LT: one cumulative threshold per in-arc.
  std::vector<std::uint64_t> thresholds_;
  // IC: the runs of equal probability, node w's from run_offsets_[w]; a run
  // ends before in-arc run_ends_[r], and run_logs_[r] is ln(1 - p) when the
  // run is jumped, 0 when every arc draws.
  std::vector<std::uint64_t> run_offsets_;
  std::vector<std::uint64_t> run_ends_;
  std::vector<double> run_logs_;
};

}  // namespace corvane
