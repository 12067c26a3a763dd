// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "light/sun.h"
#include "light/sun_clock.h"

namespace orielux {
namespace {

constexpr double kHour = 3600;

// The transit of the given date at a place.
double noonOf(const SunPlace& place, int year, int month, int day) {
    return Sun::noonNear(place, Sun::unixDays(year, month, day) + 43200 - place.longitudeDeg * 240);
}

// Minutes after midnight of the date, on a clock utcOffset hours ahead of UTC.
double clockMinutes(double unixSeconds, int year, int month, int day, double utcOffsetHours) {
    return (unixSeconds + utcOffsetHours * kHour - Sun::unixDays(year, month, day)) / 60;
}

// Sunrise on 2002-01-01 in local mean time on the meridian of Greenwich, to
// the minute, from the published table of sunrise by latitude
// (Astronomy Answers, "The Position of the Sun: Tables", table 1).
TEST(SunEvents, SunriseMatchesThePublishedTableByLatitude) {
    struct Case {
        double latitudeDeg;
        int hour, minute;
    };
    constexpr Case kCases[] = {
        {0, 6, 0},   {20, 6, 35},  {-20, 5, 24}, {40, 7, 22},  {-40, 4, 35},
        {50, 7, 59}, {-50, 3, 55}, {-60, 2, 43}, {-64, 1, 43},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.latitudeDeg);
        const SunPlace place{c.latitudeDeg, 0};
        const auto rise = Sun::crossing(place, noonOf(place, 2002, 1, 1), Sun::kRiseAltitudeDeg, true);
        ASSERT_TRUE(rise);
        EXPECT_NEAR(clockMinutes(*rise, 2002, 1, 1, 0), c.hour * 60 + c.minute, 1.0);
    }
    // Past the polar circle the sun of the southern summer does not set.
    const SunPlace south{-70, 0};
    EXPECT_FALSE(Sun::crossing(south, noonOf(south, 2002, 1, 1), Sun::kRiseAltitudeDeg, true));
}

// Sunrise, sunset and nautical twilight at an equinox and a solstice, on the
// standard clock of each place's hour, as printed (to the minute) by an
// independent implementation of the published almanac algorithm.
TEST(SunEvents, EventsAtAnEquinoxAndASolstice) {
    struct Case {
        const char* name;
        double latitudeDeg, longitudeDeg;
        int month, day;
        double utcOffsetHours;
        double altitudeDeg;
        int rise, set;  // hhmm; -1: none
        double tolerance = 1.0;
    };
    const double greenwich = 51 + 28 / 60.0, reykjavikLat = 64 + 4 / 60.0, reykjavikLon = -(21 + 58 / 60.0);
    const double quitoLat = -0.25, quitoLon = -(78 + 35 / 60.0), hierroLat = 27 + 44 / 60.0,
                 hierroLon = -(18 + 3 / 60.0);
    const Case kCases[] = {
        {"Greenwich equinox", greenwich, 0, 3, 21, 0, -0.833, 600, 1815},
        {"Greenwich equinox nautical", greenwich, 0, 3, 21, 0, -12, 447, 1927},
        {"Greenwich solstice", greenwich, 0, 6, 21, 0, -0.833, 343, 2021},
        {"Greenwich solstice nautical", greenwich, 0, 6, 21, 0, -12, 141, 2223},
        {"Reykjavik equinox", reykjavikLat, reykjavikLon, 3, 21, -1, -0.833, 624, 1846},
        // The reference is itself looser at this latitude.
        {"Reykjavik equinox nautical", reykjavikLat, reykjavikLon, 3, 21, -1, -12, 437, 2033, 2.0},
        {"Reykjavik solstice", reykjavikLat, reykjavikLon, 6, 21, -1, -0.833, 157, 2302},
        {"Reykjavik solstice nautical", reykjavikLat, reykjavikLon, 6, 21, -1, -12, -1, -1},
        {"Quito equinox", quitoLat, quitoLon, 3, 21, -5, -0.833, 618, 1825},
        {"Quito equinox nautical", quitoLat, quitoLon, 3, 21, -5, -12, 533, 1909},
        {"Quito solstice", quitoLat, quitoLon, 6, 21, -5, -0.833, 613, 1819},
        {"Quito solstice nautical", quitoLat, quitoLon, 6, 21, -5, -12, 524, 1908},
        {"El Hierro equinox", hierroLat, hierroLon, 3, 21, -1, -0.833, 615, 1824},
        {"El Hierro solstice nautical", hierroLat, hierroLon, 6, 21, -1, -12, 418, 2010},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const SunPlace place{c.latitudeDeg, c.longitudeDeg};
        const double noon = noonOf(place, 2013, c.month, c.day);
        const auto rise = Sun::crossing(place, noon, c.altitudeDeg, true);
        const auto set = Sun::crossing(place, noon, c.altitudeDeg, false);
        if (c.rise < 0) {
            EXPECT_FALSE(rise);
            EXPECT_FALSE(set);
            continue;
        }
        ASSERT_TRUE(rise && set);
        EXPECT_NEAR(clockMinutes(*rise, 2013, c.month, c.day, c.utcOffsetHours), c.rise / 100 * 60 + c.rise % 100,
                    c.tolerance);
        EXPECT_NEAR(clockMinutes(*set, 2013, c.month, c.day, c.utcOffsetHours), c.set / 100 * 60 + c.set % 100,
                    c.tolerance);
    }
}

TEST(SunEvents, NoonIsTheHighestMomentAndMidnightTheLowest) {
    const SunPlace place{48.85, 2.35};
    const double noon = noonOf(place, 2024, 11, 3);
    const Sun::Events e = Sun::events(place, noon);
    for (double d : {-120.0, 120.0}) {
        EXPECT_GT(Sun::altitudeDeg(place, noon), Sun::altitudeDeg(place, noon + d));
        EXPECT_LT(Sun::altitudeDeg(place, e.midnightAfter), Sun::altitudeDeg(place, e.midnightAfter + d));
    }
    // Early November: the equation of time is at its largest, about +16.4 min.
    EXPECT_NEAR(Sun::position(noon).equationOfTimeMinutes, 16.4, 0.1);
    EXPECT_NEAR(e.midnightAfter - noon, 12 * kHour, 60);
    // The events come in order.
    const double order[] = {e.midnightBefore, *e.nauticalDawn, *e.civilDawn,    *e.sunrise,     e.noon,
                            *e.sunset,        *e.civilDusk,    *e.nauticalDusk, e.midnightAfter};
    for (std::size_t i = 1; i < std::size(order); ++i) EXPECT_LT(order[i - 1], order[i]) << i;
}

TEST(SunEvents, CalendarDays) {
    EXPECT_EQ(Sun::unixDays(1970, 1, 1), 0);
    EXPECT_EQ(Sun::unixDays(2000, 3, 1), 951868800);
    EXPECT_EQ(Sun::unixDays(2024, 12, 31), 1735603200);
    EXPECT_EQ(Sun::unixDays(1969, 12, 31), -86400);
}

double phaseOf(double cycleTime) { return cycleTime - 480 * std::floor(cycleTime / 480); }

TEST(SunClock, TheNineAnchorsFallOnTheirPhases) {
    struct Case {
        const char* name;
        SunPlace place;
        int year, month, day;
    };
    const Case kCases[] = {
        {"Paris, equinox", {48.85, 2.35}, 2025, 3, 20},
        {"Quito", {-0.22, -78.51}, 2025, 6, 21},
        {"Sydney, midsummer", {-33.87, 151.21}, 2025, 12, 21},
        {"Anchorage", {61.22, -149.9}, 2025, 10, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const double noon = noonOf(c.place, c.year, c.month, c.day);
        const Sun::Events e = Sun::events(c.place, noon);
        const Sun::Events next = Sun::events(c.place, Sun::noonNear(c.place, noon + 24 * kHour));
        const double sunrise = 480.0 * double(Sun::dayIndex(c.place, noon));
        const std::pair<double, double> anchors[] = {
            {*e.sunrise, 0},           {noon, 150},
            {*e.sunset, 300},          {*e.civilDusk, 330},
            {*e.nauticalDusk, 345},    {e.midnightAfter, 395},
            {*next.nauticalDawn, 445}, {*next.civilDawn, 465},
            {*next.sunrise, 480},
        };
        for (const auto& [when, phase] : anchors) {
            SCOPED_TRACE(phase);
            EXPECT_NEAR(Sun::cycleTimeAt(c.place, when), sunrise + phase, 1e-6);
        }
    }
}

// Over whole days the cycle time goes up without a jump wherever the sun
// rises and sets, and never goes down anywhere.
TEST(SunClock, ContinuousAndIncreasingOverWholeDays) {
    struct Case {
        const char* name;
        SunPlace place;
        int year, month, day;
        bool continuous;
    };
    const Case kCases[] = {
        {"Paris across the spring clock change", {48.85, 2.35}, 2025, 3, 29, true},
        {"New York across the autumn clock change", {40.71, -74.0}, 2025, 11, 1, true},
        {"Singapore", {1.35, 103.82}, 2025, 7, 1, true},
        {"Cape Town, midwinter", {-33.92, 18.42}, 2025, 6, 20, true},
        {"Helsinki white nights", {60.17, 24.94}, 2025, 6, 20, true},
        {"Auckland on the date line", {-36.85, 174.76}, 2025, 1, 10, true},
        {"Honolulu", {21.31, -157.86}, 2025, 9, 22, true},
        {"Tromso midnight sun", {69.65, 18.96}, 2025, 6, 20, false},
        {"Tromso polar night", {69.65, 18.96}, 2025, 12, 20, false},
        {"Longyearbyen, polar night's edge", {78.22, 15.65}, 2025, 10, 25, false},
        {"South Pole", {-90, 0}, 2025, 3, 20, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const double start = Sun::unixDays(c.year, c.month, c.day);
        double last = Sun::cycleTimeAt(c.place, start);
        for (double t = start + 30; t < start + 3 * 24 * kHour; t += 30) {
            const double now = Sun::cycleTimeAt(c.place, t);
            ASSERT_GE(now, last - 1e-9) << "at " << t;
            if (c.continuous) {
                ASSERT_LT(now - last, 1.0) << "at " << t;
            }
            last = now;
        }
        EXPECT_GT(last - Sun::cycleTimeAt(c.place, start), 2 * 480);
    }
}

TEST(SunClock, PolarDayHasNoNightAndPolarNightNoDay) {
    const SunPlace tromso{69.65, 18.96};
    // Midnight sun: every moment in the daylight stretch, the highest at noon.
    const double june = noonOf(tromso, 2025, 6, 21);
    for (double t = june - 12 * kHour + 60; t < june + 12 * kHour; t += 60) {
        const double p = phaseOf(Sun::cycleTimeAt(tromso, t));
        ASSERT_LE(p, 300) << t;
        // The morning side below noon's 150, the evening side above it.
        if (t < june) ASSERT_LT(p, 150) << t;
        else ASSERT_GE(p, 150) << t;
    }
    EXPECT_NEAR(phaseOf(Sun::cycleTimeAt(tromso, june)), 150, 1e-9);
    // Polar night: always in the night stretch, the deepest at solar midnight.
    const double december = noonOf(tromso, 2025, 12, 21);
    const Sun::Events e = Sun::events(tromso, december);
    EXPECT_FALSE(e.sunrise);
    for (double t = december - 12 * kHour; t < december + 12 * kHour; t += 60) {
        const double p = phaseOf(Sun::cycleTimeAt(tromso, t));
        ASSERT_TRUE(p > 300 && p < 480) << t;
    }
    EXPECT_NEAR(phaseOf(Sun::cycleTimeAt(tromso, e.midnightAfter)), 395, 1e-6);
}

// Each solar day passes the design change's phase (405) exactly once, or
// jumps over it at solar midnight under the midnight sun.
TEST(SunClock, OneChangeMomentPerDay) {
    for (const SunPlace place : {SunPlace{48.85, 2.35}, SunPlace{69.65, 18.96}, SunPlace{-77.85, 166.67}}) {
        SCOPED_TRACE(place.latitudeDeg);
        for (int month : {3, 6, 12}) {
            const double start = Sun::unixDays(2025, month, 10);
            auto changes = [&](double t) { return std::floor((Sun::cycleTimeAt(place, t) - 405) / 480); };
            double last = changes(start);
            int count = 0;
            for (double t = start + 60; t <= start + 10 * 24 * kHour; t += 60) {
                const double now = changes(t);
                ASSERT_LE(now - last, 1) << t;
                count += int(now - last);
                last = now;
            }
            EXPECT_NEAR(count, 10, 1);
        }
    }
}

// The sun's height at the transits of a solar day.
struct TransitHeights {
    double midnightBefore, noon, midnightAfter;
};

TransitHeights transitHeights(const SunPlace& place, const Sun::Events& e) {
    return {Sun::altitudeDeg(place, e.midnightBefore), Sun::altitudeDeg(place, e.noon),
            Sun::altitudeDeg(place, e.midnightAfter)};
}

// What a solar day's events and clock must be, from the heights at its
// transits alone: each event is there exactly when the sun passes its
// height between them, the clock shows each anchor's phase at its moment,
// and it never goes back around the solar midnight that ends the day (nor
// jumps there when the sun is down).
void expectDayFollowsItsTransits(const SunPlace& place, const Sun::Events& e) {
    const TransitHeights h = transitHeights(place, e);
    const double sunrise = 480.0 * double(Sun::dayIndex(place, e.noon));
    struct Event {
        const std::optional<double>& when;
        double altitudeDeg, phase;
        bool rising;
    };
    const Event kEvents[] = {
        {e.nauticalDawn, Sun::kNauticalAltitudeDeg, -35, true},
        {e.civilDawn, Sun::kCivilAltitudeDeg, -15, true},
        {e.sunrise, Sun::kRiseAltitudeDeg, 0, true},
        {e.sunset, Sun::kRiseAltitudeDeg, 300, false},
        {e.civilDusk, Sun::kCivilAltitudeDeg, 330, false},
        {e.nauticalDusk, Sun::kNauticalAltitudeDeg, 345, false},
    };
    for (const Event& event : kEvents) {
        SCOPED_TRACE(event.phase);
        const double midnight = event.rising ? h.midnightBefore : h.midnightAfter;
        EXPECT_EQ(event.when.has_value(), h.noon > event.altitudeDeg && event.altitudeDeg > midnight);
        if (event.when) {
            EXPECT_NEAR(Sun::cycleTimeAt(place, *event.when), sunrise + event.phase, 1e-6);
        }
    }
    if (h.noon > Sun::kRiseAltitudeDeg) {
        EXPECT_NEAR(Sun::cycleTimeAt(place, e.noon), sunrise + 150, 1e-6);
    }
    if (h.midnightBefore < Sun::kRiseAltitudeDeg) {
        EXPECT_NEAR(Sun::cycleTimeAt(place, e.midnightBefore), sunrise - 85, 1e-6);
    }
    if (h.midnightAfter < Sun::kRiseAltitudeDeg) {
        EXPECT_NEAR(Sun::cycleTimeAt(place, e.midnightAfter), sunrise + 395, 1e-6);
        EXPECT_NEAR(Sun::cycleTimeAt(place, e.midnightAfter + 1e-3), Sun::cycleTimeAt(place, e.midnightAfter - 1e-3),
                    0.5);
    }
    double last = Sun::cycleTimeAt(place, e.midnightAfter - 2 * kHour);
    for (double t = e.midnightAfter - 2 * kHour + 1; t <= e.midnightAfter + 2 * kHour; ++t) {
        const double now = Sun::cycleTimeAt(place, t);
        ASSERT_GE(now, last) << "at " << t - e.midnightAfter << " s from solar midnight";
        last = now;
    }
}

// Where the sun's height at a transit passes the height of one of the events
// from one solar day to the next, at the edges of the midnight sun and of the
// polar night (and of their twilights), both days follow their transits.
TEST(SunClock, AtTheEdgesOfTheMidnightSunAndThePolarNight) {
    struct Case {
        const char* name;
        SunPlace place;
        int horizonEdges;  // days of 2026 on which the midnight sun or the polar night begins or ends
    };
    const Case kCases[] = {
        {"66.6 N", {66.6, 25.85}, 2},    {"66.6 S", {-66.6, 25.85}, 2},      {"Tromso", {69.65, 18.96}, 4},
        {"69.65 S", {-69.65, 18.96}, 4}, {"Longyearbyen", {78.2, 15.65}, 4}, {"78.2 S", {-78.2, 15.65}, 4},
        {"Alert", {82.5, -62.3}, 4},     {"82.5 S", {-82.5, -62.3}, 4},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Sun::Events before = Sun::events(c.place, noonOf(c.place, 2026, 1, 1));
        int horizonEdges = 0;
        for (int day = 2; day <= 365; ++day) {
            const Sun::Events e = Sun::events(c.place, Sun::noonNear(c.place, before.noon + 24 * kHour));
            ASSERT_EQ(e.midnightBefore, before.midnightAfter);
            const TransitHeights a = transitHeights(c.place, before), b = transitHeights(c.place, e);
            bool edge = false;
            for (const double height : {Sun::kRiseAltitudeDeg, Sun::kCivilAltitudeDeg, Sun::kNauticalAltitudeDeg}) {
                const bool passed =
                    (a.noon > height) != (b.noon > height) || (a.midnightAfter > height) != (b.midnightAfter > height);
                edge = edge || passed;
                if (passed && height == Sun::kRiseAltitudeDeg) ++horizonEdges;
            }
            if (edge) {
                SCOPED_TRACE(testing::Message() << "days " << day - 1 << " and " << day << " of 2026");
                expectDayFollowsItsTransits(c.place, before);
                expectDayFollowsItsTransits(c.place, e);
            }
            before = e;
        }
        EXPECT_EQ(horizonEdges, c.horizonEdges);
    }
}

// Where the sun stays below -12° all day, solar midnight shows 395 at its
// very moment, as it does a millisecond either side.
TEST(SunClock, MidnightOfADayWithoutTwilight) {
    const SunPlace alert{82.5, -62.3};
    const Sun::Events e = Sun::events(alert, noonOf(alert, 2026, 12, 21));
    EXPECT_LT(Sun::altitudeDeg(alert, e.noon), Sun::kNauticalAltitudeDeg);
    for (const double d : {-1e-3, 0.0, 1e-3}) {
        SCOPED_TRACE(d);
        EXPECT_NEAR(phaseOf(Sun::cycleTimeAt(alert, e.midnightAfter + d)), 395, 1e-3);
    }
}

// On the last night before the midnight sun the sun dips under the horizon
// for a few minutes around solar midnight: it sets and rises again, and the
// clock goes through the night's phases without a jump.
TEST(SunClock, ShortNightBeforeTheMidnightSun) {
    const SunPlace tromso{69.65, 18.96};
    const Sun::Events e = Sun::events(tromso, noonOf(tromso, 2026, 5, 17));
    const Sun::Events next = Sun::events(tromso, Sun::noonNear(tromso, e.noon + 24 * kHour));
    // Under the horizon from 22:28:51 to 22:51:25 UTC by an ephemeris.
    ASSERT_TRUE(e.sunset);
    EXPECT_NEAR(clockMinutes(*e.sunset, 2026, 5, 17, 0), 22 * 60 + 28.85, 1.0);
    EXPECT_TRUE(next.sunrise);
    if (next.sunrise) {
        EXPECT_NEAR(clockMinutes(*next.sunrise, 2026, 5, 17, 0), 22 * 60 + 51.42, 1.0);
    }
    double last = Sun::cycleTimeAt(tromso, e.midnightAfter - kHour);
    for (double t = e.midnightAfter - kHour + 1; t <= e.midnightAfter + kHour; ++t) {
        const double now = Sun::cycleTimeAt(tromso, t);
        ASSERT_GE(now, last) << t;
        ASSERT_LT(now - last, 3) << t;
        last = now;
    }
}

}  // namespace
}  // namespace orielux
