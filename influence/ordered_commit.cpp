#include "influence/ordered_commit.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace corvane {

namespace {

// The shared state of one run.
class Run {
 public:
  Run(const OrderedCommit::Plan& plan, const OrderedCommit::Produce& produce,
      const OrderedCommit::Enter& enter, const OrderedCommit::Tick& tick)
      : plan_(plan), produce_(produce), enter_(enter), tick_(tick),
        ring_(std::max<std::int64_t>(1, std::min(plan.ring, plan.items))),
        ready_(static_cast<std::size_t>(ring_)), heavy_(static_cast<std::size_t>(ring_), 0) {}

  void work(unsigned w);
  void finish() {
    if (tick_ && !stop_.load() && ticked_ < plan_.items) tick_(plan_.items);
  }
  std::int64_t entered() const { return entered_.load(); }
  // Throws again the first exception a step threw, if any.
  void rethrow() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  std::size_t slot(std::int64_t item) const { return static_cast<std::size_t>(item % ring_); }
  bool may_go(std::int64_t item) const {
    const std::int64_t c = entered_.load();
    const bool room = plan_.heavy_bound < 0 || heavy_waiting_.load() < plan_.heavy_bound;
    return stop_.load() || item <= c || (item < c + ring_ && room);
  }
  void commit(unsigned w);
  void run_steps(unsigned w);
  // Keeps the first exception of a step and stops the run.
  void fail() {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::current_exception();
    stop_.store(true);
    moved_.notify_all();
  }

  const OrderedCommit::Plan& plan_;
  const OrderedCommit::Produce& produce_;
  const OrderedCommit::Enter& enter_;
  const OrderedCommit::Tick& tick_;
  const std::int64_t ring_;
  std::vector<std::atomic<bool>> ready_;
  std::vector<std::int64_t> heavy_;  // weights, written before ready, read by the committer
  std::atomic<std::int64_t> next_claim_{0};
  std::atomic<std::int64_t> entered_{0};
  std::atomic<std::int64_t> heavy_waiting_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> committing_{false};  // held by the one worker that enters results
  std::mutex mutex_;
  std::condition_variable moved_;
  int sleepers_ = 0;         // guarded by mutex_
  std::int64_t ticked_ = 0;  // the last count handed to tick, by worker 0
  std::exception_ptr failure_;  // guarded by mutex_
};

// Enters every published result that is next in line. Whoever finds the
// committing flag free does the entering; after letting it go, it looks once
// more, so a result published meanwhile is not left behind.
void Run::commit(unsigned w) {
  for (;;) {
    if (committing_.exchange(true)) return;
    std::int64_t c = entered_.load();
    const std::int64_t before = c;
    while (c < plan_.items && !stop_.load()) {
      const std::size_t s = slot(c);
      if (!ready_[s].load()) break;
      heavy_waiting_.fetch_sub(heavy_[s]);
      bool go_on;
      try {
        go_on = enter_(w, c, s);
      } catch (...) {
        committing_.store(false);
        throw;
      }
      if (!go_on) stop_.store(true);
      ready_[s].store(false);
      ++c;
    }
    entered_.store(c);
    committing_.store(false);
    if (c != before) {
      std::lock_guard lock(mutex_);
      if (sleepers_ > 0) moved_.notify_all();
    }
    if (stop_.load() || c >= plan_.items || !ready_[slot(c)].load()) return;
  }
}

void Run::work(unsigned w) {
  try {
    run_steps(w);
  } catch (...) {
    fail();
  }
}

void Run::run_steps(unsigned w) {
  for (;;) {
    const std::int64_t item = next_claim_.fetch_add(1);
    if (item >= plan_.items || stop_.load()) break;
    if (!may_go(item)) {
      // The item in line is still being produced: wait for it to be entered.
      std::unique_lock lock(mutex_);
      ++sleepers_;
      moved_.wait(lock, [&] { return may_go(item); });
      --sleepers_;
    }
    if (stop_.load()) break;
    const std::size_t s = slot(item);
    const std::int64_t weight = produce_(w, item, s);
    heavy_[s] = weight;
    heavy_waiting_.fetch_add(weight);
    ready_[s].store(true);
    commit(w);
    if (w == 0 && tick_) {
      const std::int64_t done = entered_.load();
      if (done > ticked_) tick_(ticked_ = done);
    }
  }
  // Results published after this worker's last commit are entered by
  // whoever publishes last; make sure nothing is left behind.
  commit(w);
}

}  // namespace

unsigned OrderedCommit::workers_for(const ThreadPool* pool, std::int64_t items,
                                    unsigned most_workers) {
  const unsigned workers = std::max(1u, std::min(pool ? pool->size() : 1u, most_workers));
  return static_cast<std::int64_t>(workers) > items
             ? static_cast<unsigned>(std::max<std::int64_t>(items, 1))
             : workers;
}

std::int64_t OrderedCommit::run(const Plan& plan, ThreadPool* pool, const Produce& produce,
                                const Enter& enter, const Tick& tick, unsigned most_workers) {
  if (plan.items <= 0) return 0;
  const unsigned workers = workers_for(pool, plan.items, most_workers);
  auto run = std::make_unique<Run>(plan, produce, enter, tick);
  if (pool && workers > 1) {
    pool->run([&](unsigned w) {
      if (w < workers) run->work(w);
    });
  } else {
    run->work(0);
  }
  run->rethrow();
  run->finish();
  return run->entered();
}

PathBudget::PathBudget(std::int64_t budget_bytes, std::int64_t bytes_per_path, unsigned workers)
    : budget_(budget_bytes), per_path_(bytes_per_path),
      share_paths_(budget_bytes / static_cast<std::int64_t>(std::max(workers, 1u)) /
                   bytes_per_path) {}

std::int64_t PathBudget::remaining_paths() const {
  return std::max<std::int64_t>(budget_ - held_, 0) / per_path_;
}

void PathBudget::hold(std::int64_t bytes) {
  held_ += bytes;
  peak_ = std::max(peak_, held_);
}

}  // namespace corvane
