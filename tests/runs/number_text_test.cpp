// Number texts of the log and the echo.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "runs/number_text.h"

namespace corvane {
namespace {

// Tables of numbers and their expected texts drive float_text and int_text, one parameterised test
// for each, so a new case is just a new table row.
struct FloatText {
  float value;
  const char* text;
};

// GoogleTest finds this overload through the argument's namespace and shows the text instead of
// raw bytes when a case fails.
void PrintTo(const FloatText& c, std::ostream* os) { *os << c.text; }

class FloatNumberText : public ::testing::TestWithParam<FloatText> {};

TEST_P(FloatNumberText, HasAtMostSixSignificantDigitsWithoutTrailingZeros) {
  EXPECT_EQ(float_text(GetParam().value), GetParam().text);
}

// The exponent form starts below 0.0001 and at 1000000. Rounding to six digits comes first, so
// 999999.9 turns into 1e+06. The float nearest 1e-40 is subnormal and has few bits left, hence
// 9.99995e-41.
INSTANTIATE_TEST_SUITE_P(
    Floats, FloatNumberText,
    ::testing::Values(FloatText{0.01f, "0.01"}, FloatText{0.005f, "0.005"},
                      FloatText{0.00001f, "1e-05"}, FloatText{5.0f, "5"},
                      FloatText{1000000.0f, "1e+06"}, FloatText{0.9f, "0.9"},
                      FloatText{0.1f, "0.1"}, FloatText{1.0f, "1"}, FloatText{0.0f, "0"},
                      FloatText{-1.0f, "-1"}, FloatText{-2.5f, "-2.5"},
                      FloatText{0.0001f, "0.0001"}, FloatText{0.00012345f, "0.00012345"},
                      FloatText{3.14159265f, "3.14159"}, FloatText{100000.0f, "100000"},
                      FloatText{123456.0f, "123456"}, FloatText{1234567.0f, "1.23457e+06"},
                      FloatText{999999.9f, "1e+06"}, FloatText{0.15234375f, "0.152344"},
                      FloatText{1e-40f, "9.99995e-41"}, FloatText{2.5e20f, "2.5e+20"}));

struct IntText {
  std::int64_t value;
  const char* text;
};

void PrintTo(const IntText& c, std::ostream* os) { *os << c.text; }

class IntNumberText : public ::testing::TestWithParam<IntText> {};

TEST_P(IntNumberText, IsPlainDecimalWithALeadingMinus) {
  EXPECT_EQ(int_text(GetParam().value), GetParam().text);
}

// The smallest 64-bit value has no positive counterpart, so it guards against printing by negating
// first.
INSTANTIATE_TEST_SUITE_P(
    Integers, IntNumberText,
    ::testing::Values(IntText{0, "0"}, IntText{50, "50"}, IntText{-5, "-5"},
                      IntText{1000000, "1000000"},
                      IntText{std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
                      IntText{std::numeric_limits<std::int64_t>::min(),
                              "-9223372036854775808"}));

}  // namespace
}  // namespace corvane
