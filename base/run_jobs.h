// Jobs that may run side by side.
#pragma once

#include <cstddef>
#include <functional>

namespace corvane {

// Runs job(0) .. job(count - 1), each exactly once, in any order and on any
// threads, and returns when every job has returned. Jobs share no state but
// what they are given, so the outcome never depends on the order.
using RunJobs =
    std::function<void(std::size_t count, const std::function<void(std::size_t)>& job)>;

// Returns after job(i) has run for every i in [0, count), through jobs, or
// one after another on the calling thread when jobs is empty.
void run_jobs(const RunJobs& jobs, std::size_t count, const std::function<void(std::size_t)>& job);

}  // namespace corvane
