// A watchdog for tests whose workers could wait for each other forever.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace corvane::test {

// Runs body; when it has not returned after 240 seconds (thousands of times
// its usual duration) the workers are taken to be stuck waiting for each
// other, and the test program ends with a failure instead of hanging.
inline void finishes_or_fails(const char* what, const std::function<void()>& body) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, std::chrono::seconds(240), [&] { return done; })) {
      std::fprintf(stderr, "FAILED: %s never finished: its workers wait for each other\n", what);
      std::fflush(stderr);
      std::_Exit(1);
    }
  });
  body();
  {
    std::lock_guard lock(m);
    done = true;
  }
  cv.notify_all();
  watchdog.join();
}

}  // namespace corvane::test
