// The ordered commit of work done on many workers, and the path budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "helpers.h"
#include "influence/expansion.h"
#include "influence/ordered_commit.h"
#include "base/thread_pool.h"
#include "network/network.h"

namespace corvane {
namespace {

using test::tangled;

using test::entries;
using test::finishes_or_fails;

// Busy work of a length that varies from item to item, so that workers
// finish out of order.
std::uint64_t churn(std::int64_t item) {
  // The arithmetic is unsigned, so it wraps without undefined behaviour. The rounds come from the
  // bits above the lowest 40 and run from 0 to 1999. Item 0 gives x = 1 and no rounds at all, so
  // it returns at once.
  std::uint64_t x = static_cast<std::uint64_t>(item) * 0x9e3779b97f4a7c15ull + 1;
  const int rounds = static_cast<int>((x >> 40) % 2000);
  for (int i = 0; i < rounds; ++i) x = x * 6364136223846793005ull + 1442695040888963407ull;
  return x;
}

// What one run left behind. The vectors are filled inside the callbacks without a lock, so the
// test relies on calls of enter, and calls of tick, never overlapping.
struct Trace {
  std::vector<std::int64_t> entered;  // items in the order entered
  std::vector<std::int64_t> ticks;
  std::int64_t returned = 0;
  std::int64_t most_heavy_waiting = 0;
  bool ring_overrun = false;
};

struct CommitCase {
  unsigned workers;
  std::int64_t items;
  // The number of slots, and so how far production may run ahead of the items entered.
  std::int64_t ring;
  // The bound on heavy results that wait to be entered; -1 for none, and the test then skips its
  // check.
  std::int64_t heavy_bound;
  std::int64_t stop_at;  // the item whose entering stops the run, -1 for none
};

// GoogleTest finds this overload by argument-dependent lookup and describes a failing parameter
// with it instead of dumping its bytes.
void PrintTo(const CommitCase& c, std::ostream* os) {
  *os << c.items << " items on " << c.workers << " workers, ring " << c.ring << ", bound "
      << c.heavy_bound << ", stop at " << c.stop_at;
}

// Runs the case with every result heavy; slots hold the item they were given.
Trace run_case(const CommitCase& c, ThreadPool* pool) {
  Trace t;
  // At least one slot exists even for a ring below 1. No item is -1, so a slot that was never
  // filled fails the comparison in enter.
  std::vector<std::int64_t> slots(static_cast<std::size_t>(std::max<std::int64_t>(c.ring, 1)), -1);
  std::atomic<std::int64_t> entered{0};
  std::atomic<std::int64_t> heavy_waiting{0};
  std::atomic<std::int64_t> most{0};
  std::atomic<bool> overrun{false};
  OrderedCommit::Plan plan{c.items, c.ring, c.heavy_bound};
  auto produce = [&](unsigned, std::int64_t item, std::size_t slot) {
    // With 5 items entered and a ring of 3, items 5, 6 and 7 may be in work; item 8 would share a
    // slot with item 5, which is not entered yet.
    if (item >= entered.load() + c.ring) overrun = true;
    const std::int64_t waiting = heavy_waiting.fetch_add(1) + 1;
    std::int64_t seen = most.load();
    // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends once
    // this count is stored or another worker has stored one at least as high.
    while (waiting > seen && !most.compare_exchange_weak(seen, waiting)) {
    }
    // The slot depends on the outcome of churn, so the busy work cannot be dropped as unused. A -2
    // would fail the comparison in enter.
    slots[slot] = churn(item) == 42 ? -2 : item;
    return true;
  };
  auto enter = [&](unsigned, std::int64_t item, std::size_t slot) {
    heavy_waiting.fetch_sub(1);
    EXPECT_EQ(slots[slot], item) << "the slot holds the result of another item";
    t.entered.push_back(item);
    // Counted only after the slot was read, since produce takes a higher count as leave to reuse
    // that slot.
    entered.fetch_add(1);
    // False ends the run, but the item itself has been entered and counted by then.
    return item != c.stop_at;
  };
  auto tick = [&](std::int64_t done) { t.ticks.push_back(done); };
  t.returned = OrderedCommit::run(plan, pool, produce, enter, tick);
  // The atomics are read only after run has returned, when they hold the final values.
  t.most_heavy_waiting = most.load();
  t.ring_overrun = overrun.load();
  return t;
}

class OrderedCommitRun : public ::testing::TestWithParam<CommitCase> {};

TEST_P(OrderedCommitRun, EntersEveryItemOnceInItemOrderWithinItsBounds) {
  const CommitCase& c = GetParam();
  ThreadPool pool(c.workers);
  Trace t;
  finishes_or_fails("the ordered commit", [&] { t = run_case(c, &pool); });
  // The last item that must be entered: 1234 when the run stops there, which makes 1235 items, or
  // 2999 for a full run of 3000.
  const std::int64_t last = c.stop_at >= 0 ? c.stop_at : c.items - 1;
  // Asserted first, because the loop below indexes up to last.
  ASSERT_EQ(t.entered.size(), static_cast<std::size_t>(last + 1));
  for (std::int64_t i = 0; i <= last; ++i) ASSERT_EQ(t.entered[i], i);
  EXPECT_EQ(t.returned, last + 1);
  EXPECT_FALSE(t.ring_overrun);
  // The item in line always goes, and each worker may have passed the bound
  // check with one item at once.
  if (c.heavy_bound >= 0) {
    // For a bound of 1 on 16 workers, up to 17 heavy results may wait.
    EXPECT_LE(t.most_heavy_waiting, c.heavy_bound + static_cast<std::int64_t>(c.workers));
  }
  EXPECT_TRUE(std::is_sorted(t.ticks.begin(), t.ticks.end()));
  // Sorted and without equal neighbours means that the ticks strictly increase.
  EXPECT_EQ(std::adjacent_find(t.ticks.begin(), t.ticks.end()), t.ticks.end());
  if (c.stop_at < 0) {
    ASSERT_FALSE(t.ticks.empty());
    EXPECT_EQ(t.ticks.back(), c.items);
  } else {
    // A stopped run may have no ticks at all, but none may count past the stopping item.
    for (std::int64_t done : t.ticks) EXPECT_LE(done, c.stop_at + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OrderedCommitRun,
    ::testing::Values(CommitCase{1, 500, 500, -1, -1}, CommitCase{4, 3000, 3000, -1, -1},
                      CommitCase{7, 3000, 3, -1, -1},   // a ring smaller than the workers
                      CommitCase{16, 3000, 64, 1, -1},  // at most one heavy result waits
                      CommitCase{2, 3000, 1, 0, -1},    // one slot, nothing may wait
                      CommitCase{7, 3000, 16, 4, 1234}, CommitCase{1, 100, 100, -1, 0},
                      CommitCase{16, 5, 1 << 20, 2, -1}));  // more workers than items

TEST(OrderedCommit, NoItemsCallsNothing) {
  ThreadPool pool(3);
  int calls = 0;
  // Serves as both produce and enter, which take the same arguments.
  auto count = [&](unsigned, std::int64_t, std::size_t) { return ++calls > 0; };
  EXPECT_EQ(OrderedCommit::run({0, 4, -1}, &pool, count, count,
                               [&](std::int64_t) { ++calls; }),
            0);
  EXPECT_EQ(calls, 0);
}

TEST(OrderedCommit, WorkersNeverExceedTheItems) {
  ThreadPool pool(8);
  EXPECT_EQ(OrderedCommit::workers_for(&pool, 3), 3u);
  EXPECT_EQ(OrderedCommit::workers_for(&pool, 100), 8u);
  EXPECT_EQ(OrderedCommit::workers_for(nullptr, 100), 1u);
}

// --- the path budget ---------------------------------------------------------------

TEST(PathBudget, SplitsEvenlyOverTheWorkersAndCountsWhatIsHeld) {
  // 1000 bytes at 10 a path make 100 paths, or 25 for each of 4 workers.
  PathBudget budget(1000, 10, 4);
  EXPECT_EQ(budget.share_paths(), 25);
  EXPECT_EQ(budget.remaining_paths(), 100);
  EXPECT_TRUE(budget.fits(100));
  EXPECT_FALSE(budget.fits(101));
  budget.hold(500);
  EXPECT_EQ(budget.remaining_paths(), 50);
  EXPECT_TRUE(budget.fits(50));
  EXPECT_FALSE(budget.fits(51));
  // 300 bytes stay held, so 700 / 10 = 70 paths remain, while the peak keeps its 500.
  budget.release(200);
  EXPECT_EQ(budget.held(), 300);
  EXPECT_EQ(budget.remaining_paths(), 70);
  EXPECT_EQ(budget.peak(), 500);
  // 1200 bytes are now held against 1000; the remainder stops at 0 instead of going negative.
  budget.hold(900);  // more than the budget: nothing fits any more
  EXPECT_EQ(budget.remaining_paths(), 0);
  EXPECT_FALSE(budget.fits(1));
}

TEST(PathBudget, WithoutALimitEverythingFits) {
  PathBudget budget(std::numeric_limits<std::int64_t>::max(), 32, 16);
  budget.hold(std::int64_t{1} << 40);
  // These paths take 2^35 bytes on top of the 2^40 held, far below the limit.
  EXPECT_TRUE(budget.fits(std::int64_t{1} << 30));
}

TEST(PathBudget, StopsTheExpansionAtTheSameNodeOnAnyNumberOfWorkers) {
  Network g = tangled(3000);
  std::vector<std::unique_ptr<ThreadPool>> pools;
  for (unsigned size : {1u, 2u, 7u, 16u}) pools.push_back(std::make_unique<ThreadPool>(size));
  finishes_or_fails("expansion under a budget", [&] {
    for (float multiplier : {0.0f, 2.0f}) {
      ExpansionOptions unlimited;
      Records all = make_records(3000);
      CandidateSet none;
      // The peak of an unlimited run is the yardstick from which the budgets below are cut.
      const std::int64_t needed =
          expand_all_paths(g, all, 0.005f, none, 9, multiplier, 1.0f, unlimited).peak_held_bytes;
      for (std::int64_t budget : {needed / 10, needed / 2, needed * 4}) {
        ExpansionStats first;
        for (std::size_t p = 0; p < pools.size(); ++p) {
          SCOPED_TRACE("budget " + std::to_string(budget) + " on " +
                       std::to_string(pools[p]->size()) + ", multiplier " +
                       std::to_string(multiplier));
          Records records = make_records(3000);
          CandidateSet candidates;
          ExpansionOptions options;
          options.pool = pools[p].get();
          options.path_budget_bytes = budget;
          ExpansionStats stats =
              expand_all_paths(g, records, 0.005f, candidates, 9, multiplier, 1.0f, options);
          // The pool of one worker comes first and sets what the larger pools must reproduce.
          if (p == 0) first = stats;
          EXPECT_EQ(stats.over_budget, first.over_budget);
          EXPECT_EQ(stats.stopped_at, first.stopped_at);
          EXPECT_EQ(stats.peak_held_bytes, first.peak_held_bytes);
          if (stats.over_budget) {
            EXPECT_TRUE(candidates.empty());
            // An expansion that stopped must leave no paths in any record. A failure here leaves
            // only the lambda, skipping its remaining cases.
            for (const NodeRecord& rec : records) ASSERT_FALSE(rec.holds_paths()) << rec.node;
          }
        }
        // A tenth and a half of the need must stop the expansion, four times the need must not.
        EXPECT_EQ(first.over_budget, budget < needed) << budget;
      }
    }
  });
}

}  // namespace
}  // namespace corvane
