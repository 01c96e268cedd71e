// A fixed set of worker threads for fork-join work inside one phase.
//
// run(fn) calls fn(worker) once on each of the pool's workers, the calling
// thread being worker 0, and returns when every call has returned; no worker
// outlives the call, so a phase that uses the pool has joined all its work
// when it returns. Between calls a worker waits for the next one spinning
// for a few tens of microseconds before it sleeps, so that a phase made of
// many short calls does not wait for sleeping threads to wake.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/run_jobs.h"

namespace corvane {

// Sets the process's allocator up for many workers that allocate at once: a
// setting of the whole process, so the programs call it where they start.
void prepare_allocator_for_workers();

class ThreadPool {
 public:
  // Returns a pool of size workers in all (at least 1), the caller included;
  // of fewer when threads cannot be started (size() tells).
  explicit ThreadPool(unsigned size);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  unsigned size() const { return size_; }

  // Calls fn(w) for w = 0 .. size() - 1, fn(0) on the calling thread; an
  // exception thrown by any call is thrown again once every call returned.
  void run(const std::function<void(unsigned)>& fn);

  // Calls fn(i) for every i in [begin, end), in chunks of grain, on all workers.
  void parallel_for(std::int64_t begin, std::int64_t end, std::int64_t grain,
                    const std::function<void(std::int64_t)>& fn);

  // Returns the number of hardware threads, at least 1.
  static unsigned hardware_threads();

 private:
  void worker_loop(unsigned w);
  void keep_failure();

  unsigned size_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  std::atomic<const std::function<void(unsigned)>*> job_{nullptr};
  std::atomic<std::uint64_t> generation_{0};  // changed under mutex_
  std::atomic<unsigned> running_{0};
  std::atomic<bool> stopping_{false};
  std::exception_ptr failure_;  // the first exception of the current run, under mutex_
};

// Returns the jobs runner of pool for the network loaders: the jobs spread
// over its workers; none for no pool.
RunJobs jobs_on(ThreadPool* pool);

}  // namespace corvane
