// SPDX-License-Identifier: MIT
#include "base/math.h"

#include <gtest/gtest.h>

namespace orielux {
namespace {

TEST(Math, SmoothstepClampsThenEases) {
    struct Case {
        double v, expected;
    };
    constexpr Case kCases[] = {{-1, 0}, {0, 0}, {0.25, 0.15625}, {0.5, 0.5}, {0.75, 0.84375}, {1, 1}, {7, 1}};
    for (const Case& c : kCases) EXPECT_DOUBLE_EQ(smoothstep(c.v), c.expected) << c.v;
}

TEST(Math, NearestRoundsHalvesAwayFromZero) {
    EXPECT_EQ(nearest(0.5), 1);
    EXPECT_EQ(nearest(-0.5), -1);
    EXPECT_EQ(nearest(2.5), 3);
    EXPECT_EQ(nearest(2.4999), 2);
}

}  // namespace
}  // namespace orielux
