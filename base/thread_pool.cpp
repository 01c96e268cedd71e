#include "base/thread_pool.h"

#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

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
  // Under a limit of the address space, every thread's malloc arena reserves
  // 64 MiB of it before it holds anything: one arena for all, grown in
  // small steps, leaves the limit to what the run really holds.
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    mallopt(M_ARENA_MAX, 1);
    return;
  }
  // Workers allocate many small path arrays at once; letting every malloc
  // arena grow in large steps keeps them from queueing on the kernel's
  // address-space lock for each new page.
  mallopt(M_TOP_PAD, 64 << 20);
}

ThreadPool::ThreadPool(unsigned size) : size_(1) {
  const unsigned wanted = size == 0 ? 1 : size;
  threads_.reserve(wanted - 1);
  // A thread that cannot be started (no memory for its stack, a process
  // limit) leaves the pool with the workers started so far.
  for (unsigned w = 1; w < wanted; ++w) {
    try {
      threads_.emplace_back([this, w] { worker_loop(w); });
    } catch (const std::system_error&) {
      break;
    }
    size_ = w + 1;
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_.store(true);
  }
  start_.notify_all();
  for (auto& t : threads_) t.join();
}

namespace {

// Returns true as soon as ready() does, false when it has not within about
// 50 microseconds.
template <typename Ready>
bool spin_until(Ready&& ready) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
  for (unsigned i = 1;; ++i) {
    if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    if (i % 64 == 0 && std::chrono::steady_clock::now() > until) return ready();
  }
}

}  // namespace

void ThreadPool::worker_loop(unsigned w) {
  std::uint64_t seen = 0;
  for (;;) {
    auto called = [&] { return stopping_.load() || generation_.load() != seen; };
    if (!spin_until(called)) {
      std::unique_lock lock(mutex_);
      start_.wait(lock, called);
    }
    if (stopping_.load()) return;
    seen = generation_.load();
    try {
      (*job_.load())(w);
    } catch (...) {
      keep_failure();
    }
    if (running_.fetch_sub(1) == 1) {
      std::lock_guard lock(mutex_);
      done_.notify_all();
    }
  }
}

void ThreadPool::keep_failure() {
  std::lock_guard lock(mutex_);
  if (!failure_) failure_ = std::current_exception();
}

void ThreadPool::run(const std::function<void(unsigned)>& fn) {
  if (size_ == 1) {
    fn(0);
    return;
  }
  job_.store(&fn);
  running_.store(size_ - 1);
  {
    std::lock_guard lock(mutex_);
    generation_.fetch_add(1);
  }
  start_.notify_all();
  try {
    fn(0);
  } catch (...) {
    keep_failure();
  }
  auto finished = [&] { return running_.load() == 0; };
  if (!spin_until(finished)) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, finished);
  }
  job_.store(nullptr);
  std::exception_ptr failure;
  {
    std::lock_guard lock(mutex_);
    failure = std::exchange(failure_, nullptr);
  }
  if (failure) std::rethrow_exception(failure);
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
      std::int64_t first = next.fetch_add(grain);
      if (first >= end) return;
      std::int64_t last = std::min(end, first + grain);
      for (std::int64_t i = first; i < last; ++i) fn(i);
    }
  });
}

}  // namespace corvane
