// FlatVector: a std::vector whose resize leaves new elements of a trivial
// type uninitialised, for the large arrays of a network that the workers
// fill. The thread that fills a part of such an array also faults in its
// pages, so no single thread zeroes hundreds of megabytes first; elements
// that must start at a value are set by fill_in_parallel or by their job.
// An array of 8 MiB or more is aligned to 2 MiB and asks for transparent
// huge pages: the merge reaches its counters and buckets at random, and with
// 4 KiB pages nearly every step missed the TLB.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "network/edge_list.h"

namespace corvane {

template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  static constexpr std::size_t kLarge = std::size_t{8} << 20;
  static constexpr std::size_t kHuge = std::size_t{2} << 20;

  UninitialisedAllocator() noexcept = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n * sizeof(T) < kLarge) return std::allocator<T>::allocate(n);
    void* p = std::aligned_alloc(kHuge, (n * sizeof(T) + kHuge - 1) / kHuge * kHuge);
    if (!p) throw std::bad_alloc();
    madvise(p, n * sizeof(T), MADV_HUGEPAGE);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) < kLarge)
      std::allocator<T>::deallocate(p, n);
    else
      std::free(p);
  }

  // Default-initialises (for a trivial type: leaves as it is) instead of
  // value-initialising.
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <typename T>
using FlatVector = std::vector<T, UninitialisedAllocator<T>>;

// Returns the bytes that values holds allocated.
template <typename T>
std::int64_t held_bytes(const FlatVector<T>& values) {
  return static_cast<std::int64_t>(values.capacity() * sizeof(T));
}

// Returns after every element of values is value, set in slices of 1 Mi
// elements through jobs.
template <typename T>
void fill_in_parallel(const RunJobs& jobs, FlatVector<T>& values, const T& value) {
  constexpr std::size_t kSlice = std::size_t{1} << 20;
  const std::size_t slices = (values.size() + kSlice - 1) / kSlice;
  run_jobs(jobs, slices, [&](std::size_t k) {
    const std::size_t end = std::min(values.size(), (k + 1) * kSlice);
    for (std::size_t i = k * kSlice; i < end; ++i) values[i] = value;
  });
}

}  // namespace corvane
