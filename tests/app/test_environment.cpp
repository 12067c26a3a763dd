// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "app/environment.h"
#include "base/fit.h"

namespace orielux {
namespace {

TEST(Environment, TheTestSeamReplacesTheProcessEnvironment) {
    ::setenv("ORIELUX_TEST_ONLY", "process", 1);
    EXPECT_EQ(environmentValue("ORIELUX_TEST_ONLY"), "process");
    {
        ScopedEnvironment env({{"ORIELUX_PALETTE", "2"}, {"ORIELUX_TIMING", ""}});
        EXPECT_EQ(environmentValue("ORIELUX_PALETTE"), "2");
        EXPECT_EQ(environmentValue("ORIELUX_TIMING"), "");  // set, empty
        EXPECT_FALSE(environmentValue("ORIELUX_TEST_ONLY").has_value());
    }
    EXPECT_EQ(environmentValue("ORIELUX_TEST_ONLY"), "process");
    ::unsetenv("ORIELUX_TEST_ONLY");
    EXPECT_FALSE(environmentValue("ORIELUX_TEST_ONLY").has_value());
}

struct FitCase {
    const char* name;
    Size view;
    double s, ox, oy;
};

TEST(Fit, CoversTheViewCentredAndEnlarged) {
    const FitCase cases[] = {
        {"16:10 exact", {1600, 1000}, 1.06, -48, -30},
        {"laptop", {1440, 900}, 0.954, -43.2, -27},
        {"square: height decides", {1000, 1000}, 1.06, -348, -30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fit fit = Fit::forView(c.view);
        EXPECT_NEAR(fit.s, c.s, 1e-12);
        EXPECT_NEAR(fit.ox, c.ox, 1e-9);
        EXPECT_NEAR(fit.oy, c.oy, 1e-9);
        EXPECT_LE(fit.ox, 0);
        EXPECT_LE(fit.oy, 0);
    }
}

}  // namespace
}  // namespace orielux
