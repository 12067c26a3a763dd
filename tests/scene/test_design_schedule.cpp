// SPDX-License-Identifier: MIT
// The design schedule: the order in which a seed is drawn, the replay of a
// scene on show for one that joins it, and the count of changed days at
// every cycle time a scene may start at.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "scene/design_schedule.h"

namespace orielux {
namespace {

using Preparation = DesignSchedule::Preparation;

// The first `count` preparations of a fresh schedule.
std::vector<Preparation> preparations(std::uint64_t seed, int count) {
    DesignSchedule schedule(seed, 100, 0);
    std::vector<Preparation> all;
    for (int i = 0; i < count; ++i) all.push_back(schedule.next());
    return all;
}

TEST(DesignSchedule, DrawsThePhaseTheSeedsThenADesignAndAStoneSeedPerPreparation) {
    struct Case {
        const char* name;
        std::optional<double> phase;
        std::optional<std::size_t> firstPalette;
    };
    const Case cases[] = {
        {"a phase and a fixed palette", 400, 2},
        {"the phase drawn", std::nullopt, 0},
        {"the first palette drawn", -350, std::nullopt},
    };
    const std::uint64_t seed = 0x5EED;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DesignSchedule schedule(seed, c.phase, c.firstPalette);
        SplitMix64 rng(seed);
        EXPECT_EQ(schedule.dayStart(), c.phase ? *c.phase : rng.uniform(0, 480));
        EXPECT_EQ(schedule.nightSeed(), rng.next());
        EXPECT_EQ(schedule.dustSeed(), rng.next());
        EXPECT_EQ(schedule.generator(), rng);
        std::optional<WindowDesign> previous;
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const WindowDesign design =
                previous ? WindowDesign::random(rng, &*previous) : WindowDesign::random(rng, nullptr, c.firstPalette);
            const std::uint64_t stoneSeed = rng.next();
            const Preparation preparation = schedule.next();
            EXPECT_EQ(preparation.design, design);
            EXPECT_EQ(preparation.stoneSeed, stoneSeed);
            EXPECT_EQ(schedule.generator(), rng);
            if (previous) {
                EXPECT_NE(design.palette.name, previous->palette.name);
            }
            previous = design;
        }
    }
}

TEST(DesignSchedule, AReplayShowsTheDesignOfTheDayReachedOnTheFirstWall) {
    constexpr std::int64_t kFirst = DesignSchedule::kFirstDay, kLast = DesignSchedule::kLastDay;
    struct Case {
        const char* name;
        std::int64_t firstDay, day;
        int shown;  // the preparation (from 0) whose design shows
    };
    const Case cases[] = {
        {"no change yet", -1, -1, 0},
        {"three changes", -1, 2, 3},
        {"the day before the first: no change", 5, 4, 0},
        {"the far end of the days", kLast - 2, kLast, 2},
        {"the near end of the days", kFirst, kFirst + 1, 1},
        {"from one end to the other: none", kLast, kFirst, 0},
    };
    const std::uint64_t seed = 77;
    const std::vector<Preparation> expected = preparations(seed, 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DesignSchedule schedule(seed, 100, 0);
        const Preparation shown = schedule.replayTo(c.firstDay, c.day);
        EXPECT_EQ(shown.design, expected[std::size_t(c.shown)].design);
        EXPECT_EQ(shown.stoneSeed, expected[0].stoneSeed);  // the wall painted with the first design
        // Then on as the scene on show goes on.
        EXPECT_EQ(schedule.next(), expected[std::size_t(c.shown + 1)]);
    }
}

// The days counted at a cycle time: the last whose change moment, as the
// clock compares it, is at or before it. Exact days where they are plain;
// everywhere the change of the day counted has come and the next has not.
TEST(DesignSchedule, TheChangedDayIsTheLastWhoseChangeHasCome) {
    struct Case {
        const char* name;
        double cycleTime;
        std::optional<std::int64_t> day;  // absent: only the property
    };
    const Case cases[] = {
        {"zero", 0, -1},
        {"negative zero", -0.0, -1},
        {"just before the change", std::nextafter(405.0, 0.0), -1},
        {"at the change", 405, 0},
        {"a day later", 885, 1},
        {"just before the change at -75", std::nextafter(-75.0, -480.0), -2},
        {"at the change at -75", -75, -1},
        {"just below -3915", -3915.0000000000005, -10},
        {"just below -1995", -1995.0000000000002, -6},
        {"1e16", 1e16, 20833333333332},
        {"a change moment rounded onto 1e16 + 244", 1.0000000000000244e16, 20833333333333},
        {"1e18", 1e18, 2083333333333332},
        {"just above 1e18", 1.0000000000000003e18, std::nullopt},
        {"the highest day start accepted", 0x1.dffffffffffffp71, std::nullopt},
        {"the lowest day start accepted", -0x1.dffffffffffffp71, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t day = DesignSchedule::changedDayAt(c.cycleTime);
        if (c.day) {
            EXPECT_EQ(day, *c.day);
        }
        EXPECT_LE(DesignSchedule::changeTime(day), c.cycleTime);
        EXPECT_GT(DesignSchedule::nextChangeTime(day), c.cycleTime);
    }

    // The same property at seeded cycle times of every size.
    std::mt19937_64 random(5);
    for (int exponent = 0; exponent <= 71; exponent += 1) {
        for (int i = 0; i < 20; ++i) {
            const double magnitude = std::ldexp(std::uniform_real_distribution<double>(1, 2)(random), exponent);
            const double cycleTime = random() % 2 ? magnitude : -magnitude;
            if (!DesignSchedule::acceptsDayStart(cycleTime)) continue;
            const std::int64_t day = DesignSchedule::changedDayAt(cycleTime);
            ASSERT_LE(DesignSchedule::changeTime(day), cycleTime) << std::hexfloat << cycleTime;
            ASSERT_GT(DesignSchedule::nextChangeTime(day), cycleTime) << std::hexfloat << cycleTime;
        }
    }
}

// A day start is accepted with a cycle index strictly inside 64 bits; the
// day counted there, and the days on either side, are then all counted days.
TEST(DesignSchedule, AcceptsCycleIndicesStrictlyInside64Bits) {
    struct Case {
        const char* name;
        double cycleTime;
        bool accepted;
    };
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"noon", 150, true},
        {"the highest accepted", 0x1.dffffffffffffp71, true},
        {"a cycle index of 2^63", 0x1.ep71, false},
        {"the lowest accepted", -0x1.dffffffffffffp71, true},
        {"a cycle index of -2^63", -0x1.ep71, false},
        {"below it", -0x1.e000000000001p71, false},
        {"infinite", kInfinity, false},
        {"minus infinity", -kInfinity, false},
        {"not a number", std::nan(""), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DesignSchedule::acceptsDayStart(c.cycleTime), c.accepted);
        if (!c.accepted) continue;
        const std::int64_t day = DesignSchedule::changedDayAt(c.cycleTime);
        EXPECT_GT(day, DesignSchedule::kFirstDay);
        EXPECT_LT(day, DesignSchedule::kLastDay);
    }
}

TEST(DesignSchedule, NoChangeFollowsTheLastDay) {
    constexpr std::int64_t kLast = DesignSchedule::kLastDay;
    EXPECT_EQ(DesignSchedule::nextChangeTime(kLast), std::numeric_limits<double>::infinity());
    EXPECT_EQ(DesignSchedule::nextChangeTime(kLast - 1), DesignSchedule::changeTime(kLast));
    EXPECT_EQ(DesignSchedule::nextChangeTime(DesignSchedule::kFirstDay),
              DesignSchedule::changeTime(DesignSchedule::kFirstDay + 1));
    // Before the first day counted, and for no time at all, the first day.
    EXPECT_EQ(DesignSchedule::changedDayAt(-std::numeric_limits<double>::max()), DesignSchedule::kFirstDay);
    EXPECT_EQ(DesignSchedule::changedDayAt(std::nan("")), DesignSchedule::kFirstDay);
    EXPECT_EQ(DesignSchedule::changedDayAt(std::numeric_limits<double>::max()), kLast);
}

}  // namespace
}  // namespace orielux
