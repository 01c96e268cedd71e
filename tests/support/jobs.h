// Job runners for the readers and builders of network/ in tests and fuzz
// targets: on fresh threads, or one after another in reverse order, so that a
// result that depended on the order of the jobs would show.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

#include "network/edge_list.h"

namespace corvane::testing {

// Returns a runner that takes the jobs from a shared counter on threads
// threads, the calling one included.
inline RunJobs thread_jobs(unsigned threads) {
  return [threads](std::size_t count, const std::function<void(std::size_t)>& job) {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      for (std::size_t i; (i = next.fetch_add(1)) < count;) job(i);
    };
    std::vector<std::thread> others;
    for (unsigned t = 1; t < threads; ++t) others.emplace_back(work);
    work();
    for (std::thread& t : others) t.join();
  };
}

// Returns a runner that runs the jobs on the calling thread, last first.
inline RunJobs reversed_jobs() {
  return [](std::size_t count, const std::function<void(std::size_t)>& job) {
    for (std::size_t i = count; i > 0; --i) job(i - 1);
  };
}

}  // namespace corvane::testing
