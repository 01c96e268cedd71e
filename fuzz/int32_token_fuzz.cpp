// parse_int32_token on arbitrary bytes, compared with a plain digit-by-digit
// reading: an optional sign, at least one decimal digit and nothing else, and
// a value within the 32-bit signed range.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/check.h"
#include "network/edge_list.h"

namespace {

bool expected_value(std::string_view token, std::int32_t& out) {
  bool negative = false;
  if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
    negative = token[0] == '-';
    token.remove_prefix(1);
  }
  if (token.empty()) return false;
  for (char c : token)
    if (c < '0' || c > '9') return false;
  while (token.size() > 1 && token[0] == '0') token.remove_prefix(1);
  if (token.size() > 10) return false;
  std::int64_t value = 0;
  for (char c : token) value = value * 10 + (c - '0');
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return false;
  out = static_cast<std::int32_t>(value);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view token(reinterpret_cast<const char*>(data), size);
  std::int32_t expected = 0;
  bool expected_ok = expected_value(token, expected);
  std::int32_t got = 0;
  bool ok = corvane::parse_int32_token(token, got);
  FUZZ_CHECK(ok == expected_ok, "token of %zu bytes: parsed %d, expected %d", size, ok,
             expected_ok);
  if (ok) FUZZ_CHECK(got == expected, "value %d, expected %d", got, expected);
  return 0;
}
