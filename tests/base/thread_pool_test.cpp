// The worker pool: every call reaches every worker once, also when calls
// follow each other closely, parallel_for covers its range once, an exception
// of a worker reaches the caller, and a pool that cannot start every thread
// works with fewer.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/thread_pool.h"
#include "tests/support/watchdog.h"

namespace corvane {
namespace {

using test::finishes_or_fails;

TEST(ThreadPool, EveryCallReachesEveryWorkerOnce) {
  finishes_or_fails("many short calls", [] {
    for (unsigned size : {1u, 2u, 7u, 16u}) {
      ThreadPool pool(size);
      for (int call = 0; call < 300; ++call) {
        std::vector<std::atomic<int>> seen(size);
        pool.run([&](unsigned w) { seen[w].fetch_add(1); });
        for (unsigned w = 0; w < size; ++w) ASSERT_EQ(seen[w].load(), 1) << size << " " << w;
        if (call % 100 == 99) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
  });
}

TEST(ThreadPool, ParallelForCoversItsRangeOnce) {
  ThreadPool pool(5);
  for (std::int64_t grain : {1, 3, 64, 1000}) {
    std::vector<std::atomic<int>> hits(997);
    pool.parallel_for(3, 997, grain, [&](std::int64_t i) { hits[i].fetch_add(1); });
    for (std::int64_t i = 0; i < 997; ++i) ASSERT_EQ(hits[i].load(), i >= 3 ? 1 : 0) << i;
  }
  int calls = 0;
  pool.parallel_for(5, 5, 1, [&](std::int64_t) { ++calls; });
  EXPECT_EQ(calls, 0);
}

TEST(ThreadPool, EndsRightAfterACallAndLongAfterOne) {
  finishes_or_fails("ending the pool", [] {
    for (int round = 0; round < 20; ++round) {
      auto pool = std::make_unique<ThreadPool>(8);
      std::atomic<int> count{0};
      pool->run([&](unsigned) { count.fetch_add(1); });
      if (round % 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      pool.reset();  // workers may still be spinning for the next call
      EXPECT_EQ(count.load(), 8);
    }
  });
}

TEST(ThreadPool, AnExceptionOfAnyWorkerReachesTheCallerAndThePoolGoesOn) {
  ThreadPool pool(4);
  for (unsigned thrower : {0u, 3u}) {
    std::atomic<int> returned{0};
    EXPECT_THROW(pool.run([&](unsigned w) {
      if (w == thrower) throw std::bad_alloc();
      returned.fetch_add(1);
    }),
                 std::bad_alloc)
        << thrower;
    EXPECT_EQ(returned.load(), 3) << "every other worker still ran";
  }
  EXPECT_THROW(pool.parallel_for(0, 1000, 1,
                                 [](std::int64_t i) {
                                   if (i == 500) throw std::runtime_error("piece");
                                 }),
               std::runtime_error);
  std::atomic<int> count{0};
  pool.run([&](unsigned) { count.fetch_add(1); });
  EXPECT_EQ(count.load(), 4);
}

#if !defined(__SANITIZE_ADDRESS__)
// A limit of the address space leaves no room for many thread stacks: the
// pool starts the workers it can, and works with them.
TEST(ThreadPool, StartsFewerWorkersWhenThreadsCannotBeStarted) {
  const pid_t child = fork();
  if (child == 0) {
    struct rlimit limit {};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = 256ul << 20;  // room for few 8 MiB stacks
    setrlimit(RLIMIT_AS, &limit);
    ThreadPool pool(200);
    std::atomic<unsigned> count{0};
    pool.run([&](unsigned) { count.fetch_add(1); });
    const bool ok = pool.size() >= 1 && pool.size() < 200 && count.load() == pool.size();
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
#endif

}  // namespace
}  // namespace corvane
