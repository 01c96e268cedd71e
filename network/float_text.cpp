#include "network/float_text.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <QString>

namespace corvane {

namespace {

// The longest token read on the spot: 32 digits and a point stay within
// float's normal range, so that rounding the double to float is all there is
// to QString::toFloat's checks.
constexpr std::size_t kPlainDecimal = 33;

// Returns true when token is decimal digits, optionally with one point
// between two of them.
bool plain_decimal(std::string_view token) {
  if (token.empty() || token.size() > kPlainDecimal) return false;
  bool point = false;
  for (std::size_t i = 0; i < token.size(); ++i) {
    const char c = token[i];
    if (c == '.' && !point && i > 0 && i + 1 < token.size()) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<float> float_of_text(std::string_view text) {
  const QString field = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  bool ok = false;
  const float value = field.toFloat(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<float> float_of_double(double value) {
  if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max())
    return std::nullopt;
  const float rounded = static_cast<float>(value);
  if (value != 0 && rounded == 0) return std::nullopt;
  return rounded;
}

bool parse_probability_token(std::string_view token, float& out) {
  float value;
  if (plain_decimal(token)) {
    double read = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), read);
    if (ec != std::errc() || end != token.data() + token.size()) return false;
    value = static_cast<float>(read);
  } else {
    const std::optional<float> read = float_of_text(token);
    if (!read) return false;
    value = *read;
  }
  if (!(value >= 0.0f && value <= 1.0f)) return false;
  out = value;
  return true;
}

}  // namespace corvane
