// The outcome of loading something: the value, or the failure.
#pragma once

#include <optional>
#include <string>

namespace corvane {

// Outcome of reading a file: the value, or the error line.
template <typename T>
struct Loaded {
  std::optional<T> value;
  std::string error;           // one line ending in "\n" when value is empty
  bool over_memory = false;    // the error is a memory limit, not a fault of the file
  explicit operator bool() const { return value.has_value(); }

  // Returns the outcome of a fault reported by line (without its "\n").
  static Loaded failure(const std::string& line) {
    Loaded result;
    result.error = line + "\n";
    return result;
  }
  // Returns the outcome of a memory limit reported by line (without its "\n").
  static Loaded memory_failure(const std::string& line) {
    Loaded result = failure(line);
    result.over_memory = true;
    return result;
  }
  // Returns the failed outcome other, for a value of this type.
  template <typename U>
  static Loaded failure_of(const Loaded<U>& other) {
    Loaded result;
    result.error = other.error;
    result.over_memory = other.over_memory;
    return result;
  }
};

}  // namespace corvane
