// Number texts of the log: integers in decimal with a leading minus sign when
// negative; floats widened to double with at most six significant digits,
// trailing zeros removed, exponent form below 1e-4 or from 1e6 on.
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

std::string int_text(std::int64_t value);
std::string float_text(float value);

}  // namespace corvane
