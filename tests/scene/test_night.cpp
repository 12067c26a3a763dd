// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "scene/night.h"

namespace orielux {
namespace {

// Checks the night's timetable and the lights worked out from it. The first two tests hold what
// forDay draws to its ranges and to repeatability. The rest pass one fixed schedule to
// nightLights, which fills a lamp and a headlight for a cycle time; both are reused from call to
// call, so a check reads the latest result.
TEST(NightSchedule, StaysWithinItsWindowsForManyNights) {
    for (std::uint64_t seed : {0ull, 1ull, 0xDEADBEEFull, ~0ull}) {
        for (std::int64_t day = -3; day < 200; ++day) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " day " << day);
            NightSchedule s = NightSchedule::forDay(seed, day);
            // Asserted, not just expected, because the count bounds the indexing of cars below.
            ASSERT_GE(s.carCount, 1);
            ASSERT_LE(s.carCount, 2);
            EXPECT_GE(s.cars[0].start, 318);
            EXPECT_LT(s.cars[0].start, 350);
            if (s.carCount == 2) {
                EXPECT_GE(s.cars[1].start, s.cars[0].start + 45);  // never overlapping
                EXPECT_LT(s.cars[1].start, 445);
            }
            for (int i = 0; i < s.carCount; ++i) {
                EXPECT_TRUE(s.cars[std::size_t(i)].dir == 1 || s.cars[std::size_t(i)].dir == -1);
                EXPECT_GE(s.cars[std::size_t(i)].y, 770);
                EXPECT_LT(s.cars[std::size_t(i)].y, 850);
            }
            ASSERT_GE(s.walkCount, 1);  // the first walk always starts before 429
            for (int i = 0; i < s.walkCount; ++i) {
                const Walk& w = s.walks[std::size_t(i)];
                EXPECT_GE(w.start, 335);
                EXPECT_LT(w.start, 429);
                EXPECT_GE(w.length, 8);
                EXPECT_LT(w.length, 11);
                if (i > 0) {
                    // Starts 24 apart with lengths under 11 keep walks from overlapping, and at
                    // most four fit the window: 335, 359, 383, 407.
                    EXPECT_GE(w.start, s.walks[std::size_t(i - 1)].start + 24);
                }
            }
            // The lamp's span encloses the rest: on before the earliest car at 318, off after the
            // last walk, over by 429 + 11 = 440.
            EXPECT_GE(s.lampOn, 306);
            EXPECT_LT(s.lampOn, 318);
            EXPECT_GE(s.lampOff, 462);
            EXPECT_LT(s.lampOff, 472);
        }
    }
}

TEST(NightSchedule, DependsOnlyOnSeedAndDay) {
    NightSchedule a = NightSchedule::forDay(77, 5), b = NightSchedule::forDay(77, 5);
    EXPECT_EQ(a.cars[0].start, b.cars[0].start);
    EXPECT_EQ(a.walks[0].start, b.walks[0].start);
    EXPECT_EQ(a.lampOn, b.lampOn);
    // Only the day differs from a, so it alone must change the draw.
    NightSchedule c = NightSchedule::forDay(77, 6);
    EXPECT_NE(a.cars[0].start, c.cars[0].start);
    EXPECT_NE(a.lampOn, c.lampOn);
}

// Both walks last 10 s, which puts their midpoints at 355 and 385; the second one's flag makes it
// a pair.
NightSchedule handMade() {
    NightSchedule s;
    s.cars[0] = {330, 1, 800};
    s.cars[1] = {400, -1, 780};
    s.carCount = 2;
    s.walks[0] = {350, 1, 10, false};
    s.walks[1] = {380, -1, 10, true};
    s.walkCount = 2;
    s.lampOn = 310;
    s.lampOff = 465;
    return s;
}

TEST(NightLights, TheLampWarmsFromOrangeToWarmWhiteAndGoesOut) {
    NightSchedule s = handMade();
    struct Case {
        const char* name;
        double p;
        double level;
        RGB colour;
    };
    // Colour is hue times level: at 310.8, (0.2, 0.072, 0.028) / 0.2 gives the orange (1, 0.36,
    // 0.14). At lampOff itself the level is still 1.
    const Case cases[] = {
        {"before", 309.9, 0, {0, 0, 0}},     {"a fifth after 0.8 s", 310.8, 0.2, {0.2, 0.072, 0.028}},
        {"warm", 338.8, 1, {1, 0.70, 0.42}}, {"until it goes off", 465, 1, {1, 0.70, 0.42}},
        {"out", 466.5, 0, {0, 0, 0}},
    };
    NightLight lamp, head;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(lampLevel(s, c.p).level, c.level, 1e-12);
        nightLights(s, c.p, lamp, head);
        EXPECT_NEAR(lamp.colour.r, c.colour.r, 1e-12);
        EXPECT_NEAR(lamp.colour.g, c.colour.g, 1e-12);
        EXPECT_NEAR(lamp.colour.b, c.colour.b, 1e-12);
    }
    EXPECT_EQ(lamp.spot, (Point{800, 985}));
    EXPECT_EQ(lamp.pair, 0);
}

TEST(NightLights, ACarHalfWayStandsMidWindowAtFullBrightnessEitherWay) {
    NightSchedule s = handMade();
    NightLight lamp, head;
    // Each is 2.5 s after a start, half of a 5 s pass; with opposite directions, only the midpoint
    // puts both cars at 800.
    for (double p : {332.5, 402.5}) {
        SCOPED_TRACE(p);
        ASSERT_TRUE(nightLights(s, p, lamp, head));
        EXPECT_NEAR(head.spot.x, 800, 1e-9);
        // The spot's y is the car's own less 50: 750, then 730.
        double lane = p < 400 ? 800 : 780;
        EXPECT_NEAR(head.spot.y, lane - 50, 1e-9);
        EXPECT_NEAR(head.colour.r, 0.92, 1e-12);
        EXPECT_NEAR(head.colour.g, 0.95, 1e-12);
        EXPECT_NEAR(head.colour.b, 1, 1e-12);
        EXPECT_EQ(head.pair, 38);
    }
    EXPECT_FALSE(nightLights(s, 336, lamp, head));  // between the cars
}

TEST(NightLights, AWalkerHalfWayIsMidWindowLargestAndDarkest) {
    NightSchedule s = handMade();
    NightLight lamp, head;
    nightLights(s, 355, lamp, head);
    ASSERT_EQ(lamp.shadows.size(), 1u);
    EXPECT_NEAR(lamp.shadows[0].x, 800, 1e-9);
    EXPECT_NEAR(lamp.shadows[0].scale, 1.25, 1e-12);
    EXPECT_NEAR(lamp.shadows[0].strength, 0.9, 1e-12);

    nightLights(s, 385, lamp, head);  // two together, the second behind and smaller
    ASSERT_EQ(lamp.shadows.size(), 2u);
    EXPECT_NEAR(lamp.shadows[0].x, 800, 1e-9);
    EXPECT_NEAR(lamp.shadows[1].x, 800 + 118, 1e-9);  // walking right to left: behind is to the right
    EXPECT_LT(lamp.shadows[1].scale, lamp.shadows[0].scale);

    // The first walk ended at 360 and the second starts at 380, so the two shadows left by the
    // call above must be cleared.
    nightLights(s, 370, lamp, head);
    EXPECT_TRUE(lamp.shadows.empty());
}

}  // namespace
}  // namespace orielux
