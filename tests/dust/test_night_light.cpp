// SPDX-License-Identifier: MIT
// The light that a lamp or a pair of headlights sends through the air, and
// the soft shadows of passers-by.

#include <gtest/gtest.h>

#include <cmath>

#include "dust/night_light.h"

namespace orielux {
namespace {

NightLight lamp(double core, double coreStrength, double halo, double haloStrength, double pair = 0) {
    NightLight light;
    light.spot = {800, 900};
    light.colour = {1, 0.5, 0.25};
    light.core = core;
    light.coreStrength = coreStrength;
    light.halo = halo;
    light.haloStrength = haloStrength;
    light.pair = pair;
    return light;
}

TEST(NightLight, SingleLightIsAGaussianAroundItsSpot) {
    const NightLight light = lamp(30, 1, 200, 0);
    const RGB centre = light.emission(800, 900);
    EXPECT_DOUBLE_EQ(centre.r, 1);
    EXPECT_DOUBLE_EQ(centre.g, 0.5);
    EXPECT_DOUBLE_EQ(centre.b, 0.25);
    const double oneSigma = std::exp(-0.5);
    EXPECT_DOUBLE_EQ(light.emission(830, 900).r, oneSigma);
    EXPECT_DOUBLE_EQ(light.emission(800, 870).r, oneSigma);
    EXPECT_DOUBLE_EQ(light.emission(800 - 18, 900 + 24).r, oneSigma);
}

TEST(NightLight, CoreAndHaloAdd) {
    const NightLight light = lamp(30, 1.5, 230, 0.35);
    struct Case {
        double x, y;
    };
    const Case points[] = {{800, 900}, {850, 900}, {800, 1200}, {400, 700}};
    for (const Case& p : points) {
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
        const double d2 = (p.x - 800) * (p.x - 800) + (p.y - 900) * (p.y - 900);
        const double intensity = 1.5 * std::exp(-d2 / (2 * 30 * 30)) + 0.35 * std::exp(-d2 / (2 * 230 * 230));
        const RGB e = light.emission(p.x, p.y);
        EXPECT_NEAR(e.r, intensity * 1, 1e-15);
        EXPECT_NEAR(e.g, intensity * 0.5, 1e-15);
        EXPECT_NEAR(e.b, intensity * 0.25, 1e-15);
    }
}

TEST(NightLight, PairIsAveragedNotAdded) {
    const NightLight light = lamp(20, 1, 100, 0, 50);
    const double expected = (1 + std::exp(-10000.0 / (2 * 20 * 20))) / 2;
    EXPECT_DOUBLE_EQ(light.emission(750, 900).r, expected);
    EXPECT_DOUBLE_EQ(light.emission(850, 900).r, expected);
    EXPECT_NEAR(expected, 0.5, 1e-4);
    // Midway between the lamps each is 50 away.
    EXPECT_DOUBLE_EQ(light.emission(800, 900).r, std::exp(-2500.0 / (2 * 20 * 20)));
    // A pair of zero or less is one light.
    EXPECT_DOUBLE_EQ(lamp(30, 1, 100, 0, -5).emission(800, 900).r, 1);
}

TEST(NightLight, LightWithoutRadiusStaysFinite) {
    // A record that was never filled in sends no light and no NaN.
    const NightLight off;
    const RGB e = off.emission(0, 0);
    EXPECT_EQ(e, (RGB{0, 0, 0}));
    EXPECT_FALSE(off.isOn());
}

NightLight::Shadow walker(double scale, double strength, double stride = 0) {
    return {.x = 600, .top = 500, .scale = scale, .stride = stride, .strength = strength};
}

// A point in the figure's own units, in reference units.
double factorAt(const NightLight::Shadow& s, double a, double b) {
    return s.factor(s.x + a * s.scale, s.top + b * s.scale);
}

TEST(Shadow, DarkestDeepInsideTheFigure) {
    // Head centre: 21 figure units inside the outline.
    EXPECT_DOUBLE_EQ(factorAt(walker(55.0 / 21, 0.6), 0, 24), 0.4);
    EXPECT_DOUBLE_EQ(factorAt(walker(3, 0.6), 0, 24), 0.4);
    // A smaller figure is not 55 reference units deep anywhere in its head.
    const double small = factorAt(walker(1, 0.6), 0, 24);
    EXPECT_GT(small, 0.4);
    EXPECT_LT(small, 1);
    // Torso and waist.
    EXPECT_DOUBLE_EQ(factorAt(walker(3, 0.6), 0, 150), 0.4);
}

TEST(Shadow, NoShadowAwayFromTheFigure) {
    const NightLight::Shadow s = walker(3, 0.8, 20);
    struct Case {
        const char* name;
        double a, b;
    };
    const Case cases[] = {
        {"above", 0, -91},
        {"far above", 0, -5000},
        {"beside", 181, 150},
        {"beside, left", -181, 150},
        {"55 units beside the head", 21 + 55.0 / 3, 24},
        {"55 units beside the torso", 44 + 55.0 / 3, 70},
        {"between the legs at full stride", 0, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(factorAt(s, c.a, c.b), 1);
    }
    EXPECT_EQ(walker(0, 0.8).factor(600, 524), 1);  // a figure without size
}

TEST(Shadow, EdgeIsSoftAndCentredOnTheOutline) {
    const NightLight::Shadow s = walker(3, 0.5);
    // On the outline of the head: halfway between light and shadow.
    EXPECT_NEAR(factorAt(s, 21, 24), 0.75, 1e-12);
    // Moving out of the figure only ever lightens.
    double previous = 0;
    for (double a = 0; a <= 80; a += 0.5) {
        const double f = factorAt(s, a, 24);
        EXPECT_GE(f, previous) << a;
        previous = f;
    }
}

TEST(Shadow, LegsJoinBelowTheWaistAndRunOn) {
    // Large enough that a leg, 26 figure units wide, holds a full shadow.
    const NightLight::Shadow s = walker(5, 1, 40);
    // Between 285 and 300 both the body and the legs count: the middle is
    // still under the body.
    EXPECT_EQ(factorAt(s, 0, 295), 0);
    // Below 300 only the legs: at b = 440 they are 15 + 40 apart from the
    // middle, and they run on without end.
    for (double b : {440.0, 1000.0, 10000.0}) {
        SCOPED_TRACE(b);
        EXPECT_EQ(factorAt(s, 55, b), 0);
        EXPECT_EQ(factorAt(s, -55, b), 0);
        EXPECT_EQ(factorAt(s, 0, b), 1);
    }
    // Legs start together and part as they go down.
    EXPECT_EQ(factorAt(s, 15, 290), 0);
    EXPECT_EQ(factorAt(s, 55, 290), 1);
    EXPECT_EQ(factorAt(s, 35, 365), 0);
}

TEST(NightLight, ShadowsMultiplyTheLight) {
    NightLight light = lamp(30, 1, 230, 0.35);
    const RGB open = light.emission(800, 760);
    light.shadows.push_back({.x = 800, .top = 700, .scale = 3, .stride = 10, .strength = 0.5});
    light.shadows.push_back({.x = 790, .top = 720, .scale = 3, .stride = 10, .strength = 0.5});
    const double f = light.shadows[0].factor(800, 760) * light.shadows[1].factor(800, 760);
    EXPECT_LT(f, 1);
    const RGB shaded = light.emission(800, 760);
    EXPECT_NEAR(shaded.r, open.r * f, 1e-15);
    EXPECT_NEAR(shaded.b, open.b * f, 1e-15);
}

}  // namespace
}  // namespace orielux
