// The outcome of loading something: the value, or the failure.
#pragma once

#include <optional>
#include <utility>

#include "base/failure.h"

namespace corvane {

template <typename T>
struct Loaded {
  std::optional<T> value;
  Failure failure;  // what went wrong, when value is empty
  explicit operator bool() const { return value.has_value(); }

  // Returns the outcome of failure.
  static Loaded failed(Failure failure) {
    Loaded result;
    result.failure = std::move(failure);
    return result;
  }
  // Returns the failed outcome other, for a value of this type.
  template <typename U>
  static Loaded failure_of(const Loaded<U>& other) {
    return failed(other.failure);
  }
};

}  // namespace corvane
