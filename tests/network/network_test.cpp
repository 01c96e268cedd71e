#include <gtest/gtest.h>
#include "network/network.h"
TEST(Placeholder, Builds) { SUCCEED(); }
