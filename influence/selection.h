// Lazy greedy seed selection (the lazy evaluation of marginal gains of
// Leskovec et al., "Cost-effective Outbreak Detection in Networks", KDD 2007,
// known as CELF): a gain can only fall as seeds are added, so a record whose
// fresh gain is at least every other record's older gain is the best seed,
// and the others need no new gain in that iteration.
//
// Each iteration takes the first record of the CandidateSet; a record not yet
// re-evaluated in this iteration gets its marginal gain with respect to the
// seeds chosen so far and goes back behind the records of equal value; a
// record that comes first again in the same iteration is the next seed.
//
// The gain of candidate v for one node u it reaches, with A and B from 1:
//   B *= 1 - p for every path of v to u that holds no seed;
//   for every seed s ascending and every path q of s to u (the time-constrained
//   pipeline skips q when it holds another seed): A *= 1 - q, and
//   B *= 1 - q when q does not pass v;
//   gain = (1 - B) - (1 - A), each side rounded to float.
// LT: with sigma^W(x) the sum of the weights of the simple paths from x
// inside W, sigma(S) = sum over the seeds s of sigma^{V-S+s}(s), and
// sigma(S + v) = sigma^{V-v}(S) + sigma^{V-S}(v). sigma(S) - sigma^{V-v}(S)
// is the weight of the seed paths that hold no other seed and pass v, so the
// gain of v is sigma^{V-S}(v) less that weight; for the node u, from 0:
//   own += p for every path of v to u that holds no seed;
//   for every seed s ascending and every path q of s to u that holds no
//   other seed: through += q when q passes v;
//   gain = own - through, all in float.
// For u = v this is 1 minus the chance that the seeds activate v.
// marginal_gain sums the gains over the reached nodes ascending, in float.
//
// The decisions are those of that loop, one record at a time; only gains are
// computed ahead. The records evaluated in one iteration are the stale
// records in set order up to the first fresh one, and a gain depends only on
// the record and the seeds chosen so far, so the stale records that may still
// come first (stored at or above the best gain of the iteration so far) are
// evaluated together on all workers, and the loop takes their gains as it
// reaches them. A record joins such a batch only while it is likely to be
// evaluated at all: a stale record stored at x is evaluated only when every
// stale record before it gets a fresh gain of at most x, which the ratios of
// fresh gain to stored value of the latest evaluations estimate. A batch
// gives each process (one, when the selection is not shared) up to a record
// per worker and a bounded work per worker; a record whose gain every
// process computes a part of takes from each its share of the work. The
// gains of one batch are computed in pieces of a record's reached nodes;
// each record's sum stays in ascending node order.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "influence/distribution.h"
#include "influence/records.h"
#include "base/thread_pool.h"

namespace corvane {

// Returns the gain of rec for node u, reached through rec's group g, given the
// seeds S and their paths, under rule.
float target_gain(const NodeRecord& rec, const PathGroup& g, const SeedSet& S,
                  const SeedPaths& seed_paths, PathRule rule);

// Returns the gain of rec with respect to S, summed over its reached nodes in
// ascending order.
float marginal_gain(const NodeRecord& rec, const SeedSet& S, const SeedPaths& seed_paths,
                    PathRule rule, ThreadPool* pool = nullptr);
// Returns the gain of every record of batch with respect to S, each summed as
// marginal_gain sums it; the nodes' gains of all records are computed
// together on the pool's workers, in pieces of about equal work.
std::vector<float> marginal_gains(const std::vector<const NodeRecord*>& batch, const SeedSet& S,
                                  const SeedPaths& seed_paths, PathRule rule,
                                  ThreadPool* pool = nullptr);

// A stretch of one candidate's groups whose gains are computed apart from
// the others: groups [begin, end) of rec, whose paths hold the prefixes of
// every path of those groups. ends, when given, lists ascending the nodes
// at which rec's paths end (else its groups' targets are those nodes, as in
// a record after expansion).
struct GroupStretch {
  const NodeRecord* rec;
  std::uint32_t begin;
  std::uint32_t end;
  const std::vector<std::int32_t>* ends = nullptr;
};
// Returns the gain of every group of every stretch, stretch after stretch
// and in group order, each as marginal_gains computes it, on the pool's
// workers in pieces of about equal work. Summed in order from 0, the gains
// of all of a record's groups make its marginal gain, bit for bit.
std::vector<float> stretch_gains(const std::vector<GroupStretch>& stretches, const SeedSet& S,
                                 const SeedPaths& seed_paths, PathRule rule,
                                 ThreadPool* pool = nullptr);
// Returns groups [begin, end) of paths with the paths that they hold and
// those paths' prefixes, in paths' order, as the paths of a stretch of all
// its groups.
RecordPaths stretch_paths(const RecordPaths& paths, std::uint32_t begin, std::uint32_t end);
// Returns, ascending, the nodes at which the paths of paths end.
std::vector<std::int32_t> path_ends(const RecordPaths& paths);

// What a selection spread over several processes changes: each process holds
// the paths of its own records only, and every process makes the same calls
// in the same order, so that all take the same decisions.
class SelectionShare {
 public:
  virtual ~SelectionShare() = default;
  // Returns the number of rec's paths plus its groups, the measure of its
  // gain's work, the same on every process.
  virtual std::int64_t work_of(const NodeRecord& rec) const = 0;
  // Returns the gains of batch with respect to S, as marginal_gains returns
  // them, whichever process holds each record's paths.
  virtual std::vector<float> gains(const std::vector<const NodeRecord*>& batch, const SeedSet& S,
                                   const SeedPaths& seed_paths, PathRule rule,
                                   ThreadPool* pool) = 0;
  // Adds seed, just chosen, to seed_paths on every process, as
  // SeedPaths::add_seed adds it.
  virtual void seed_chosen(NodeRecord& seed, SeedPaths& seed_paths, ThreadPool* pool,
                           bool through_others) = 0;
  // Returns the number of processes, the same on every process.
  virtual int holders() const = 0;
  // Returns the process, from 0, that holds rec's paths and computes its
  // gains, or -1 when every process computes a part of them, in proportion
  // to its workers.
  virtual int holder_of(const NodeRecord& rec) const = 0;
  // Returns the workers of process holder, the same on every process.
  virtual unsigned workers_of(int holder) const = 0;
};

struct SelectionOptions {
  PathRule rule = PathRule::IC;
  ThreadPool* pool = nullptr;
  // Called once per chosen seed, with its index from 0 and its node; the
  // seed's record then holds as value its marginal gain when it was chosen.
  std::function<void(int index, std::int32_t node)> on_seed;
  // When set, the selection returns before its next gain computation.
  const std::atomic<bool>* cancel = nullptr;
  // nullptr: this process holds every record's paths.
  SelectionShare* share = nullptr;
};

// Chooses up to k seeds into S; returns how many were chosen, fewer than k
// when the CandidateSet runs empty.
int select_seeds(Records& records, CandidateSet& candidates, int k, SeedSet& S,
                 SeedPaths& seed_paths, const SelectionOptions& options);

}  // namespace corvane
