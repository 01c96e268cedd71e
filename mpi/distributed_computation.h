// The phases of one run spread over the processes of an MPI job, every
// process calling them in the same order from the same driver.
//
// Mount: every process reads the header, then its own share of the file's
// bytes, cut just before a token (network/edge_list.h): the counts of tokens
// and line breaks of the shares before it place its first token, and the
// first share in file order with a fault reports it for all, so a faulty
// file gets corvane-cli's report. The per-node counts of arcs and in-degrees
// are summed over all processes (MPI_Allreduce); the nodes are cut into
// contiguous ranges of about equal work (1 plus a node's arcs and its
// in-degree), one per process; every entry goes to the owner of its source
// and, undirected, reversed to the owner of its target (MPI_Alltoallv);
// each process merges the rows of its own range with the whole network's
// in-degrees. The highest probability of every node's edges is gathered to
// every process. An LT
// run's rows carry the LT weights, whose sums into each node are checked on
// the whole network's in-degrees, or for given weights on sums that the
// processes exchange (mpi/in_weight_exchange.h), so every process refuses
// the same node.
//
// Expansion: each process expands its own range through the single-process
// expansion (expand_all_paths on its part of the network), in windows of
// nodes. A path that reaches a node of another process reads that node's row
// from the cache: before a window's pass, rounds in which every process sends
// the rows asked of it (MPI_Alltoallv, RowFetch) fetch the rows that a bound
// on the window's paths says they may read (IC, LT), the cache keeping of
// the rows before only those that the window reads; a node whose expansion
// still missed a row is expanded again after a round that fetches it.
// Each process keeps the best floor(multiplier * k) records of its range, as
// the CandidateSet keeps them, and logs their entries. Then, in node order,
// process after process, the chain replays those logs into the global set
// with the paths budget of the whole run: the global set, and the memory
// stop, are those of a single process (mpi/candidate_chain.h).
//
// Selection: every process holds the global set (values only) and replays the
// same lazy decisions; a gain is computed by the process that holds the
// record's paths and gathered to all (each gather carrying gains for every
// process that has likely ones). A batch holds only a few records, and
// those at the head of the set may well lie in one or two ranges (on many
// networks the nodes that reach most have close ids), so the gains of the
// first candidates are shared: before the first gain each owner sends every
// other process a stretch of such a record's groups with the paths they
// read, each process computes its stretch's gains per reached node, and all
// sum them in node order. A chosen seed's owner numbers its paths
// depth first and broadcasts that numbering packed (SeedPaths::Numbered,
// pack_numbered), so every process holds every seed's numbers and
// probabilities and none the seed's paths. The result is built by process 0
// alone, from the seeds' paths rebuilt from their packed numberings.
//
// Spread estimate: each process runs a contiguous range of the runs on its
// part of the network through the single-process loop (cascade_sums), in
// rounds alike; a cascade that missed a row runs again from its own stream
// once the row is cached, and the integer sums of the counts are summed over
// the processes, so the estimate is the single-process one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mpi/candidate_chain.h"
#include "mpi/transport.h"
#include "network/partitioned_network.h"
#include "runs/computation.h"

namespace corvane {

// What a run moved between the processes, for stderr and the benchmark.
struct DistributedVolume {
  std::int64_t rounds = 0;        // row-fetch rounds of the expansion
  std::int64_t rows_fetched = 0;  // rows this process received
  std::int64_t row_bytes = 0;     // bytes of those rows
  std::int64_t cache_cap = 0;     // bytes the cache of rows fetched ahead may take
  std::int64_t gain_batches = 0;  // gathers of gains in the selection
  std::int64_t own_nodes = 0, own_arcs = 0;
  double expansion_wait = 0;  // seconds of the expansion spent waiting for others
  double fetching = 0;        // seconds of asking for rows, serving and caching them
  // Wall seconds of this process's phases.
  double mount = 0, expansion = 0, distribution = 0, selection = 0, result = 0;
};

class DistributedComputation : public Computation, public SelectionShare {
 public:
  // Returns the computation of the processes that transport joins.
  explicit DistributedComputation(Transport& transport) : t_(transport) {}

  std::int64_t run_memory_limit(std::int64_t limit) override;
  Loaded<RunNetwork> mount(const RunParameters& settings, std::int64_t memory_limit,
                           ThreadPool* pool) override;
  // Returns the records of this process's own nodes: settle adds those of
  // the run's candidates.
  Records make_records(std::int32_t n) override;
  ExpansionStats expand(RunNetwork& network, const RunParameters& settings, Records& records,
                        CandidateSet& candidates, const ExpansionOptions& options) override;
  void distribute(Records& records, const CandidateSet& candidates) override;
  int select(Records& records, CandidateSet& candidates, int k, ChosenSeeds chosen,
             const SelectionOptions& options) override;
  InfluenceNetwork build_result(const Records& records, const SeedSet& seeds, PathRule rule,
                                ThreadPool* pool) override;
  Evaluation evaluate(RunNetwork& network, const RunParameters& settings,
                      std::span<const std::int32_t> seeds,
                      const EvaluationOptions& options) override;

  std::int64_t work_of(const NodeRecord& rec) const override;
  std::vector<float> gains(const std::vector<const NodeRecord*>& batch, const SeedSet& S,
                           const SeedPaths& seed_paths, PathRule rule,
                           ThreadPool* pool) override;
  void seed_chosen(NodeRecord& seed, SeedPaths& seed_paths, ThreadPool* pool,
                   bool through_others) override;
  int holders() const override { return t_.size(); }
  int holder_of(const NodeRecord& rec) const override;
  unsigned workers_of(int holder) const override { return workers_[holder]; }

  // Returns the process that owns node u.
  int owner_of(std::int32_t u) const;
  const DistributedVolume& volume() const { return volume_; }

 private:
  // Returns the ids of this process's share of the network file, or the
  // report of the file's first fault, the same on every process.
  Loaded<EntryBlocks> read_own_share(const RunParameters& settings, std::int64_t memory_limit,
                                     const RunJobs& jobs);
  // Returns the entries (source, target, and for triples the bits of the
  // probability) whose last word the share holds, releasing the share's
  // blocks as they are taken.
  std::vector<std::int32_t> own_pairs(EntryBlocks&& share);
  // Returns the whole network's in-degrees of the n nodes, summed from every
  // process's entries of entry_words words, and cuts the nodes into ranges
  // of equal work.
  FlatVector<std::uint32_t> place_nodes(const std::vector<std::int32_t>& pairs, std::int32_t n,
                                        bool undirected, int entry_words);
  // Returns the entries of this process's own sources as consecutive ids
  // (source, target), received from every process's pairs (and, undirected,
  // the reversed pairs); triples arrive as placed arcs (network/edge_list.h).
  // The pairs are grouped by owner on jobs.
  EntryBlocks own_entries(std::vector<std::int32_t>&& pairs, std::int32_t n, std::int32_t m,
                          bool undirected, int entry_words, const RunJobs& jobs);
  // Returns the statistics of the expansion once chain has replayed every
  // range's figures (this process's: figures), with candidates the global set.
  ExpansionStats settle(CandidateChain chain, const std::vector<NodeFigure>& figures, bool limited,
                        Records& records, CandidateSet& candidates);
  // Shares the gains of the first candidates in set order, those that a
  // selection of k seeds likely evaluates, among all processes: each owner
  // cuts such a record's groups into one stretch per process and sends the
  // others theirs with the paths they read.
  void share_candidates(const Records& records, const CandidateSet& candidates, int k,
                        ThreadPool* pool);
  // Returns where the gains that each process computes of batch begin in
  // the batch's gather, process after process, and where they end.
  std::vector<std::size_t> gain_places(const std::vector<const NodeRecord*>& batch) const;
  // Returns the place of u among the shared records, or -1.
  std::int64_t shared_place(std::int32_t u) const;

  Transport& t_;
  std::vector<std::int32_t> first_;   // process r owns [first_[r], first_[r + 1])
  std::uint64_t share_first_id_ = 0;  // the file's id that this process's share begins at
  std::uint64_t share_first_entry_ = 0;  // the file's entry of the first that own_pairs keeps
  // Paths plus groups of every candidate: per node of work_nodes_ (ascending),
  // or per node of the network when work_nodes_ is empty.
  std::vector<std::int64_t> work_;
  std::vector<std::int32_t> work_nodes_;
  // The records whose gains every process computes a stretch of, ascending;
  // per record the R + 1 cuts of its groups (process r's stretch is
  // [cuts[r], cuts[r + 1])); per record this process's stretch of the paths,
  // unless it owns the record, and the nodes at which those paths end.
  std::vector<std::int32_t> shared_nodes_;
  std::vector<std::uint32_t> shared_cuts_;
  std::vector<NodeRecord> shared_parts_;
  std::vector<std::vector<std::int32_t>> shared_ends_;
  std::vector<std::uint32_t> row_lengths_;  // per node: its arcs, until the mount ends
  std::vector<std::vector<char>> packed_seeds_;  // process 0: the chosen seeds' packed numberings
  std::vector<unsigned> workers_;  // by process: the workers of its pool
  DistributedVolume volume_;
};

}  // namespace corvane
