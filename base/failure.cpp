/*
 * Builds failure values, words them for a report and turns them into bytes and back. The factories
 * for a run and for a line start from of_file and set only what differs. failure_report puts a
 * heading above failure_line for the kinds that have one. failure_bytes and failure_from_bytes
 * must treat the same fields in the same order, since the bytes carry no field names.
 */
#include "base/failure.h"

#include <cstring>
#include <utility>

namespace corvane {

Failure Failure::of_file(FailureKind kind, std::string file, std::string what) {
  Failure failure;
  failure.kind = kind;
  failure.file = std::move(file);
  failure.what = std::move(what);
  return failure;
}

Failure Failure::of_run(FailureKind kind, std::string what) {
  Failure failure = of_file(kind, {}, std::move(what));
  failure.about_run = true;
  return failure;
}

Failure Failure::at_line(FailureKind kind, std::string file, long line, std::string what,
                         std::string token) {
  Failure failure = of_file(kind, std::move(file), std::move(what));
  failure.line = line;
  failure.token = std::move(token);
  return failure;
}

std::string failure_line(const Failure& failure) {
  // Tested before the kind, because a run failure has no file and the forms below would begin with
  // a blank or a colon.
  if (failure.about_run) return failure.what + "\n";
  // An output is the subject of its sentence: "r.txt cannot be written."
  if (failure.kind == FailureKind::output) return failure.file + " " + failure.what + "\n";
  std::string text = failure.file;
  if (failure.line > 0) text += " line " + std::to_string(failure.line);
  return text + ": " + failure.what + "\n";
}

std::string failure_report(const Failure& failure) {
  switch (failure.kind) {
    case FailureKind::network_fault:
      return "Network Error!\n" + failure_line(failure);
    case FailureKind::memory_limit:
      return "Memory Error!\n" + failure_line(failure);
    case FailureKind::list_fault:
    case FailureKind::output:
    case FailureKind::usage:
      break;
  }
  return failure_line(failure);
}

namespace {

// Copies the object's raw bytes, so T must be trivially copyable and the reader must share its
// size and byte order, as two processes of the same build do.
template <typename T>
void put(std::vector<char>& bytes, const T& value) {
  const char* p = reinterpret_cast<const char*>(&value);
  bytes.insert(bytes.end(), p, p + sizeof value);
}

// The length goes first as eight bytes, so "abc" takes 11 and a text may contain zero bytes.
void put_text(std::vector<char>& bytes, const std::string& text) {
  put(bytes, static_cast<std::uint64_t>(text.size()));
  bytes.insert(bytes.end(), text.begin(), text.end());
}

// Reads the fields of a failure in the order failure_bytes put them; a field
// cut short reads as zero or as the empty text.
class Taker {
 public:
  explicit Taker(std::span<const char> bytes) : bytes_(bytes) {}
  template <typename T>
  T take() {
    T value{};
    if (at_ + sizeof value <= bytes_.size()) std::memcpy(&value, bytes_.data() + at_, sizeof value);
    // Advances even when the value did not fit, so the fields after a cut read as zero too.
    at_ += sizeof value;
    return value;
  }
  std::string take_text() {
    const auto size = take<std::uint64_t>();
    // at_ may already lie past the end; testing that first keeps the subtraction from wrapping
    // around to a huge size.
    if (at_ > bytes_.size() || size > bytes_.size() - at_) return {};
    std::string text(bytes_.data() + at_, static_cast<std::size_t>(size));
    at_ += static_cast<std::size_t>(size);
    return text;
  }

 private:
  std::span<const char> bytes_;
  std::size_t at_ = 0;
};

}  // namespace

std::vector<char> failure_bytes(const Failure& failure) {
  std::vector<char> bytes;
  put(bytes, failure.kind);
  put(bytes, failure.line);
  put(bytes, failure.limit);
  put(bytes, failure.about_run);
  put_text(bytes, failure.file);
  put_text(bytes, failure.token);
  put_text(bytes, failure.what);
  return bytes;
}

Failure failure_from_bytes(std::span<const char> bytes) {
  Taker taker(bytes);
  Failure failure;
  failure.kind = taker.take<FailureKind>();
  failure.line = taker.take<long>();
  failure.limit = taker.take<std::int64_t>();
  failure.about_run = taker.take<bool>();
  failure.file = taker.take_text();
  failure.token = taker.take_text();
  failure.what = taker.take_text();
  return failure;
}

std::ostream& operator<<(std::ostream& out, const Failure& failure) {
  return out << failure_line(failure);
}

}  // namespace corvane
