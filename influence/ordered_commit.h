// Work done out of order on many workers, entered in item order.
//
// OrderedCommit hands the items 0 .. n - 1 to the workers one at a time, in
// increasing order. A worker produces an item's result into the caller's slot
// item mod ring and publishes it; published results are entered strictly in
// item order, each by whichever worker finds the commit free (a result
// published while another worker enters is taken by that worker's final
// look), so what is entered, and in which order, does not depend on the number
// of workers. Waiting is bounded: the item next in line always goes; an item
// behind it waits while it would overrun the ring, or while the results that
// wait to be entered weigh `heavy_bound` or more (the producer gives each
// result its weight, for example the bytes it holds). The worker that claimed
// the item in line never waits, so the run cannot stall. An enter step that
// returns false stops the run: nothing after that item is entered and no
// worker claims another item. An exception thrown by a step stops the run
// too; run() throws it again once every worker has returned.
//
// PathBudget counts the bytes of the paths that expansion keeps, in node
// order: a node fits when the bytes held before it plus its own working bytes
// stay within the budget. A worker gives up on a node past its share (the
// budget split evenly over the workers); such a node is expanded again, when
// its turn comes, with the exact remainder, so the node at which the budget
// stops a run is the same for every number of workers.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>

#include "influence/thread_pool.h"

namespace corvane {

class OrderedCommit {
 public:
  struct Plan {
    std::int64_t items = 0;
    std::int64_t ring = 1;          // result slots, at least 1
    std::int64_t heavy_bound = -1;  // weight of the results waiting; negative: no bound
  };
  // Produces item into slot; returns the result's weight (0 for none).
  using Produce =
      std::function<std::int64_t(unsigned worker, std::int64_t item, std::size_t slot)>;
  // Enters the result of item held in slot; returns false to stop the run.
  using Enter = std::function<bool(unsigned worker, std::int64_t item, std::size_t slot)>;
  // Called on the calling thread with the number of items entered so far.
  using Tick = std::function<void(std::int64_t entered)>;

  // Returns the number of workers that a run over items uses on pool, at
  // most most_workers.
  static unsigned workers_for(const ThreadPool* pool, std::int64_t items,
                              unsigned most_workers = ~0u);

  // Returns the number of items entered by running produce and enter over
  // plan.items items on the pool's workers (the calling thread alone when
  // pool is null); tick, when set, sees an increasing count, and n at the end
  // of a run that was not stopped.
  static std::int64_t run(const Plan& plan, ThreadPool* pool, const Produce& produce,
                          const Enter& enter, const Tick& tick = {},
                          unsigned most_workers = ~0u);
};

class PathBudget {
 public:
  // Returns a budget of budget_bytes for paths of bytes_per_path working
  // bytes each, shared by workers workers.
  PathBudget(std::int64_t budget_bytes, std::int64_t bytes_per_path, unsigned workers);

  // Returns the paths one worker may create for a node before it gives up.
  std::int64_t share_paths() const { return share_paths_; }
  // Returns the paths that fit in what the held paths leave of the budget.
  std::int64_t remaining_paths() const;
  // Returns the paths that fit in the whole budget.
  std::int64_t most_paths() const { return budget_ / per_path_; }
  // Returns whether a node that created paths paths fits.
  bool fits(std::int64_t paths) const { return paths * per_path_ <= budget_ - held_; }
  // Counts bytes of kept paths as held, or as freed.
  void hold(std::int64_t bytes);
  void release(std::int64_t bytes) { held_ -= bytes; }
  std::int64_t held() const { return held_; }
  // Returns the most bytes held at once.
  std::int64_t peak() const { return peak_; }

 private:
  std::int64_t budget_;
  std::int64_t per_path_;
  std::int64_t share_paths_;
  std::int64_t held_ = 0;
  std::int64_t peak_ = 0;
};

}  // namespace corvane
