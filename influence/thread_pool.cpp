/*
 * Runs a job on a fixed set of threads, the calling thread acting as worker 0. run publishes a
 * pointer to the job and a new generation under the mutex, then waits until the last woken worker
 * has counted itself out. parallel_for builds on run by dealing out index ranges, one job at a
 * time per pool.
 */
#include "influence/thread_pool.h"

#include <malloc.h>

#include <atomic>

namespace corvane {

unsigned ThreadPool::hardware_threads() {
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

RunJobs jobs_on(ThreadPool* pool) {
  if (!pool) return {};
  return [pool](std::size_t count, const std::function<void(std::size_t)>& job) {
    pool->parallel_for(0, static_cast<std::int64_t>(count), 1,
                       [&](std::int64_t i) { job(static_cast<std::size_t>(i)); });
  };
}

void prepare_allocator_for_workers() {
  // Workers allocate many small path arrays at once; letting every malloc
  // arena grow in large steps keeps them from queueing on the kernel's
  // address-space lock for each new page.
  mallopt(M_TOP_PAD, 64 << 20);
}

ThreadPool::ThreadPool(unsigned size) : size_(size == 0 ? 1 : size) {
  // Size 4 starts three threads, size 1 none.
  for (unsigned w = 1; w < size_; ++w) threads_.emplace_back([this, w] { worker_loop(w); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (auto& t : threads_) t.join();
}

void ThreadPool::worker_loop(unsigned w) {
  // The last generation this worker took; comparing it with generation_ keeps it from running one
  // job twice.
  std::uint64_t seen = 0;
  for (;;) {
    const std::function<void(unsigned)>* job;
    {
      std::unique_lock lock(mutex_);
      start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      job = job_;
    }
    (*job)(w);
    {
      std::lock_guard lock(mutex_);
      if (--running_ == 0) done_.notify_all();
    }
  }
}

void ThreadPool::run(const std::function<void(unsigned)>& fn) {
  if (size_ == 1) {
    fn(0);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    job_ = &fn;
    running_ = size_ - 1;
    ++generation_;
  }
  start_.notify_all();
  fn(0);
  std::unique_lock lock(mutex_);
  // job_ only points at the caller's fn, so returning earlier could leave workers calling a
  // destroyed function.
  done_.wait(lock, [&] { return running_ == 0; });
  job_ = nullptr;
}

void ThreadPool::parallel_for(std::int64_t begin, std::int64_t end, std::int64_t grain,
                              const std::function<void(std::int64_t)>& fn) {
  if (end <= begin) return;
  if (grain < 1) grain = 1;
  if (size_ == 1 || end - begin <= grain) {
    for (std::int64_t i = begin; i < end; ++i) fn(i);
    return;
  }
  std::atomic<std::int64_t> next{begin};
  run([&](unsigned) {
    for (;;) {
      // From 0 to 10 with grain 4, claims start at 0, 4 and 8; the last is cut to 8 and 9, and a
      // claim at 12 ends its worker.
      std::int64_t first = next.fetch_add(grain);
      if (first >= end) return;
      std::int64_t last = std::min(end, first + grain);
      for (std::int64_t i = first; i < last; ++i) fn(i);
    }
  });
}

}  // namespace corvane
