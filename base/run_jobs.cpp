/*
 * Runs indexed jobs inline or through a given runner.
 */
#include "base/run_jobs.h"

namespace corvane {

void run_jobs(const RunJobs& jobs, std::size_t count, const std::function<void(std::size_t)>& job) {
  // One job gains nothing from a runner, so it stays on this thread.
  if (!jobs || count <= 1) {
    for (std::size_t i = 0; i < count; ++i) job(i);
    return;
  }
  jobs(count, job);
}

}  // namespace corvane
