#include <gtest/gtest.h>

#include <cmath>

#include "runs/report_text.h"

namespace corvane {
namespace {

struct ConfidenceCase {
  double confidence;
  const char* text;
};

// Ten significant digits, and as many more as keep a confidence below 1
// from reading 100 %.
TEST(ConfidenceText, TenDigitsAndNeverAHundredBelowOne) {
  const ConfidenceCase cases[] = {
      {0.99, "99"},
      {0.5, "50"},
      {0.9999999999, "99.99999999"},
      {0.99999999999, "99.999999999"},
      {0.999999999999999, "99.9999999999999"},
      {std::nextafter(1.0, 0.0), "99.99999999999999"},
  };
  for (const ConfidenceCase& c : cases)
    EXPECT_EQ(confidence_text(c.confidence), c.text) << c.confidence;
}

}  // namespace
}  // namespace corvane
