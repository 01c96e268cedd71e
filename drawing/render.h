// Drawing the influence network: the colour of a node and the size at which
// a rendered picture is shown.
#pragma once

#include <string>

namespace corvane {

// Returns the colour text of a node of the given influence: "#%2x%2x%2x" of
// red = influence * 223.0 + 32.0 (in double, truncated), green 0 and blue 0.
std::string influence_colour(float influence);

struct ShownSize {
  int width;
  int height;
};

// Returns the size at which a picture of w x h pixels is shown: shrunk so that
// its longer side is about 800 pixels, never enlarged. r is the larger of
// w / 800 and h / 800, each rounded to float; the shrunk sides are w / r and
// h / r in double, truncated.
ShownSize shown_size(int w, int h);

}  // namespace corvane
