// Quality certificate of a seed set: a lower bound on the spread of the given
// seeds S and an upper bound on the spread of the best k seeds, both holding
// together with probability at least the confidence 1 - delta.
//
// The bounds are those of OPIM (J. Tang, X. Tang, X. Xiao, J. Yuan, "Online
// Processing Algorithms for Influence Maximization", SIGMOD 2018): the lower
// one from the coverage of the seeds on R2, the upper one from the greedy's
// bound on the best coverage of R1. The texts of a certificate are
// runs/report_text.h.
//
// The spread of a set is n times the probability that it meets the reverse
// sample of a node drawn uniformly (reverse_samples.h). A round takes two
// independent collections R1 and R2 of theta reverse samples each: R1 is
// kept, with its index by node, and grows from round to round; R2 is drawn
// again in every round once the sets it bounds are fixed, each sample
// counted for every set it meets (a bit per set on every node) and then
// forgotten. A round computes, in this order:
//   greedy  maximum coverage on R1, k picks, each the node of most newly met
//           samples (lowest id among equals); S_i is the first i picks (S_0
//           empty) and L1(S_i) the samples of R1 it meets;
//   L1u     the least, over i = 0 .. k, of L1(S_i) plus the sum of the k
//           largest marginal coverages with respect to S_i;
//   U1      the bound of coverage_bound.h on the best k-coverage of R1,
//           searched from the mu of L1u's S_i towards L1(S_k), at most L1u
//           (L1u itself when bound_iterations is 0);
//   refined refine_coverage (refine.h) on R1 from S and the greedy picks,
//           when refine is set;
//   L2      the samples of R2 that S, the greedy picks and the refined
//           seeds meet, each;
//   a       ln(c R / delta), R the number of rounds fixed before sampling,
//           c the bounds printed in a round: the seeds' lower one, the upper
//           one and, when they are computed, the greedy seeds' and the
//           refined seeds' lower ones;
//   lower   ((sqrt(L2(S) + 2a/9) - sqrt(a/2))^2 - a/18) * n / theta, at least |S|;
//   upper   (sqrt(U1 + a/2) + sqrt(a/2))^2 * n / theta, at most n (n itself
//           when k >= n);
//   ratio   lower / upper, at most 1;
//   greedy_lower, refined_lower  the lower bounds of the greedy picks and
//           of the refined seeds, as lower is of S;
//   refined_ratio  refined_lower / upper, at most 1.
// For every i the coverage of any k-set is at most L1(S_i) plus the k largest
// marginals, so L1u bounds the best coverage of R1, and so does U1; the best
// k-set is fixed before R1 is drawn, and S, the greedy picks and the refined
// seeds before R2 is, which is what the concentration bounds need. The union
// bound over the c bounds of all R rounds gives the confidence, so the
// certificate holds whichever round stops the doubling.
//
// Rounds: theta starts at first_samples and doubles, keeping the samples
// drawn and adding as many again, until the ratio gains less than min_gain,
// or the next round would pass max_samples, max_rounds, memory_limit or the
// time budget of seconds (taking about twice the last round); samples fixes
// theta to one round instead. The ratio that decides the doubling is the one
// at confidence 0.99 whatever the confidence asked for, so the rounds drawn
// do not depend on it and a stricter confidence never prints a higher ratio.
// Sample i of collection c is drawn from its own stream, derived from
// (rng_seed, c, i), on whichever worker, and every count is an integer sum
// (the greedy's and U1's too, however their work is split), so the certificate
// does not depend on the thread count.
//
// Memory: the sampler's arrays, R1's blocks (each at its exact size, ends of
// two bytes in a block of fewer than 2^16 nodes), its index (one segment per
// round), the arrays of the greedy, of U1's search or of the refinement,
// whichever is largest, and the workers' scratch and block buffers are
// counted against memory_limit before they are allocated. A worker draws a
// block into chunks mapped from the system, then copies it at its size; the
// memory freed by a phase is given back to the system before the next, and
// the first refusal refuses every later reserve, so that what the process
// holds stays near what is counted, on every thread count. After the first
// round, a round whose estimate (from the nodes per sample of R1) does not
// fit is refused before it is drawn. A refused round is dropped whole;
// bytes_wanted is then what is held before it and what it takes,
// exactly when its samples were all drawn, else estimated from those drawn
// (those of a first block, drawn again to be counted, when none were). A
// failed allocation anywhere (on a worker too) ends the rounds as a refusal
// does: memory_limit with the last complete round's bounds, or no_memory
// before any. options.cancelled is polled on the calling thread between
// blocks of samples, between blocks of the index's building, between
// greedy picks and bound iterations, and by the refinement; once it is
// true certify returns within about a block's work, stop cancelled and no
// bounds.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/memory_bounds.h"
#include "base/thread_pool.h"
#include "influence/evaluate.h"
#include "network/edge_list.h"
#include "network/lt_network.h"
#include "network/network.h"
#include "network/tic_model.h"

namespace corvane {

// What one round found, as the on_round callback sees it.
struct CertifyRound {
  int round = 0;             // 1-based
  int max_rounds = 0;        // R
  std::int64_t samples = 0;  // theta per collection
  double lower = 0, upper = 0, ratio = 0;
  double greedy_lower = 0;  // 0 unless the greedy seeds' bound is computed
  double seconds = 0;       // since certify started
};

// Why the doubling stopped.
enum class CertifyStop {
  converged,           // the last round gained less than min_gain, or the ratio is 1
  sample_budget,       // the next round would pass max_samples or max_rounds
  memory_limit,        // the next round would pass memory_limit; the last round's bounds hold
  no_memory,           // not even the first round fits memory_limit; no bounds
  nothing_to_certify,  // k = 0 or no nodes
  all_nodes,           // the seeds are every node: spread and best are n
  invalid,             // confidence outside (0, 1) or a seed outside 0..n-1
  time_limit,          // the next round would likely end past seconds; the last round's bounds hold
  fixed_samples,       // samples fixed theta: the one round is done
  cancelled,           // options.cancelled said so; no bounds
};

struct CertifyOptions {
  double confidence = 0.99;
  std::uint64_t rng_seed = 1;
  ThreadPool* pool = nullptr;                          // nullptr: the calling thread alone
  // Bytes of the sampler, the samples, the index and the scratch.
  std::int64_t memory_limit = default_memory_limit();
  std::int64_t first_samples = std::int64_t{1} << 16;  // theta of the first round
  std::int64_t max_samples = std::int64_t{1} << 23;    // theta of the last round at most
  int max_rounds = 0;        // 0: as many as doubling first_samples within max_samples allows
  std::int64_t samples = 0;  // theta of a single round (R = 1); 0: the doubling above
  double seconds = 0;        // time budget of the doubling; 0: none
  double min_gain = 0.002;   // ratio gain below which the doubling stops
  bool greedy_bound = true;  // also bound the greedy seeds found on R1
  int bound_iterations = 200;  // of the search for U1; 0: U1 is L1u
  // Also refine the seeds by swaps on R1 (influence/refine.h) and bound them on R2.
  bool refine = false;
  // Polled on the calling thread; true ends certify with CertifyStop::cancelled.
  std::function<bool()> cancelled;
  std::function<void(const CertifyRound&)> on_round;  // after every round
};

struct Certificate {
  std::int64_t n = 0;           // nodes
  std::int64_t k = 0;           // size of the best sets compared with
  std::int64_t seed_count = 0;  // distinct seeds
  double confidence = 0;
  double lower = 0;     // the seeds spread at least this
  double upper = 0;     // the best k seeds spread at most this
  double ratio = 0;     // lower / upper
  double estimate = 0;  // n L2(S) / theta: the samples' estimate of the seeds' spread
  bool has_greedy = false;
  double greedy_lower = 0;  // the greedy seeds spread at least this
  std::vector<std::int32_t> greedy_seeds;
  bool has_refined = false;
  std::vector<std::int32_t> refined_seeds;  // as keep_best_refined (influence/refine.h) leaves them
  double refined_lower = 0;                 // the refined seeds spread at least this
  double refined_ratio = 0;                 // refined_lower / upper, at most 1
  int bound_iterations = 0;  // made by the last round's search for U1
  std::int64_t samples = 0;  // theta per collection
  int rounds = 0;
  int max_rounds = 0;
  double sample_size = 0;         // mean nodes per sample over both collections
  std::int64_t bytes = 0;         // most bytes counted at once
  std::int64_t bytes_wanted = 0;  // memory stops: bytes held before the refused round and its need
  CertifyStop stop = CertifyStop::nothing_to_certify;

  bool has_bounds() const { return rounds > 0 || stop == CertifyStop::all_nodes; }
};

// Returns the certificate of seeds under the IC model on network against the
// best k seeds. Seeds are nodes 0..n-1; a repeat counts once.
Certificate certify(const Network& network, std::span<const std::int32_t> seeds, int k,
                    const CertifyOptions& options);

// Returns the certificate of seeds under the t-IC model on model (time limit
// model.T(); the quality factor is not used) against the best k seeds.
Certificate certify(const tICModel& model, std::span<const std::int32_t> seeds, int k,
                    const CertifyOptions& options);

// Returns the certificate of seeds under the LT model on network against the
// best k seeds.
Certificate certify(const LTNetwork& network, std::span<const std::int32_t> seeds, int k,
                    const CertifyOptions& options);

// Returns true for the diffusion models that certify covers (IC, t-IC and LT).
bool certificate_offered(int diffusion_model);


}  // namespace corvane
