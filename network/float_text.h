// Single-precision numbers read from text as the window's toolkit reads a
// field (QString::toFloat): the decimal text to the nearest double, that
// double rounded to float, refused when it lies beyond float's range or is
// not zero but rounds to zero. The pp field and the probabilities of a
// network file are read so, which makes a probability p in a file and pp
// typed as the same text the same float.
#pragma once

#include <optional>
#include <string_view>

namespace corvane {

// Returns the float of text as QString::toFloat reads it (blanks around the
// number allowed), or nothing when it does not parse or is not finite.
std::optional<float> float_of_text(std::string_view text);

// Returns value rounded to float as QString::toFloat rounds the double it
// read, or nothing when value is not finite, lies beyond float's range or is
// not zero but rounds to zero.
std::optional<float> float_of_double(double value);

// Returns true when token reads as float_of_text reads it to a probability
// in [0, 1] (-0 included, NaN not), and stores it in out. Decimal digits
// with at most one inner point are read on the spot, to the same float.
bool parse_probability_token(std::string_view token, float& out);

}  // namespace corvane
