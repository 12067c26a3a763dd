// SPDX-License-Identifier: MIT
// The sky over the 480-second day: the light at known moments, the wrap of
// the cycle, smooth hand-overs between its phases, and the cloud noise.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "light/day.h"

namespace orielux {
namespace {

// Checks the light that Day::light gives for a moment in seconds, and the noise, veil and cloud
// values of Sky. The Day tests compare whole lights with fixed values, with the same moment some
// cycles later, or with moments just either side of a phase boundary. The Sky tests hold the hash
// and the noise sum to plain reference versions written here, where plainFbm is built on
// plainHash, and scan the veil functions over many points and times for their bounds. The tests
// share no state, so they can run in any order.
constexpr double kTolerance = 1e-9;

// The checks do not abort, so one call reports each wrong component. A failure names a line in
// this helper, not the caller's; the SCOPED_TRACE in the loops tells which moment was being
// tested.
void expectNear(const Point& actual, const Point& expected, double tolerance = kTolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

void expectNear(const RGB& actual, const RGB& expected, double tolerance = kTolerance) {
    EXPECT_NEAR(actual.r, expected.r, tolerance);
    EXPECT_NEAR(actual.g, expected.g, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
}

TEST(DayLight, HighNoon) {
    const Day::Light light = Day::light(150);
    expectNear(light.body, {800, 170});
    EXPECT_NEAR(light.direct, 1, kTolerance);
    EXPECT_NEAR(light.disc, 1, kTolerance);
    // Fields compared with EXPECT_EQ here must come out exact, so a rewrite that adds even a
    // last-bit rounding error to them fails, unlike the ones given a tolerance.
    EXPECT_EQ(light.discRadius, 40);
    EXPECT_EQ(light.moon, 0);
    expectNear(light.bodyColour, {1, 0.96, 0.9});
    EXPECT_EQ(light.skyLevel, 1);
    expectNear(light.skyColour, {0.94, 0.96, 1});
    EXPECT_EQ(light.night, 0);
    EXPECT_EQ(light.glowStrength, 0);
}

TEST(DayLight, MoonAtItsHighest) {
    // 397.5 is halfway between 330 and 465, two of the hand-over moments listed in
    // PhasesHandOverSmoothly.
    const Day::Light light = Day::light(397.5);
    expectNear(light.body, {800, 260});
    EXPECT_NEAR(light.direct, 0.3, kTolerance);
    EXPECT_NEAR(light.disc, 0.0175, kTolerance);
    EXPECT_NEAR(light.moon, 0.3, kTolerance);
    EXPECT_EQ(light.discRadius, 110);
    expectNear(light.bodyColour, {0.72, 0.82, 1.0});
    expectNear(light.skyColour, {0.26, 0.44, 1});
    EXPECT_EQ(light.skyLevel, 0.85);
    EXPECT_EQ(light.night, 1);
    EXPECT_EQ(light.glowStrength, 0);
}

TEST(DayLight, TheCycleClosesAtDawn) {
    const Day::Light start = Day::light(0);
    // Compares the whole light exactly: 480 must wrap to precisely 0, not to a moment close to it.
    EXPECT_EQ(start, Day::light(480));
    expectNear(start.skyColour, {1, 0.72, 0.74});
    EXPECT_NEAR(start.skyLevel, 1.15, kTolerance);
    expectNear(start.glow, {100, 780});
    EXPECT_NEAR(start.glowStrength, 0.5, kTolerance);
    expectNear(start.glowColour, {1, 0.64, 0.4});

    // Just before the end of the cycle the pre-dawn afterglow has reached
    // the same light from the other side.
    const Day::Light end = Day::light(480 - 1e-9);
    // This moment is a billionth of a second short of the wrap, so the values only approach those
    // of dawn and need a looser tolerance than kTolerance.
    EXPECT_NEAR(end.skyLevel, 1.15, 1e-6);
    expectNear(end.skyColour, {1, 0.72, 0.74}, 1e-6);
    EXPECT_NEAR(end.glowStrength, 0.5, 1e-6);
    expectNear(end.glowColour, {1, 0.64, 0.4}, 1e-6);
    EXPECT_NEAR(end.night, 0, 1e-6);
}

TEST(DayLight, SunsetLeavesTheBodyWhereTheSunWentDown) {
    const Day::Light sunset = Day::light(300);
    expectNear(sunset.body, {1470, 640});
    EXPECT_NEAR(sunset.direct, 0, kTolerance);
    EXPECT_EQ(sunset.discRadius, 40);
    expectNear(sunset.bodyColour, {1, 0.52, 0.36});

    // Ten seconds after sunset the position is unchanged, but radius and colour are already the
    // moon's. That switch cannot be seen, since direct is 0 at both moments.
    const Day::Light dusk = Day::light(310);
    expectNear(dusk.body, {1470, 640});
    EXPECT_EQ(dusk.discRadius, 110);
    expectNear(dusk.bodyColour, {0.72, 0.82, 1.0});
    EXPECT_EQ(dusk.direct, 0);  // the moon is not up yet

    // Sunrise is orange, a little less red than sunset.
    expectNear(Day::light(1e-9).bodyColour, {1, 0.64, 0.4}, 1e-6);
}

TEST(DayLight, NegativeTimesAreTheSameDay) {
    const double times[] = {-100, -0.25, -480, -1316.75, -480.0 * 1000 + 397.5};
    for (double t : times) {
        SCOPED_TRACE(t);
        // Moves t into the second cycle, from 480 up to 960, so both sides of the comparison have
        // to wrap. For -100, k is 1 + 1 = 2 and the moment is 860; for -480 it is exactly 480. The
        // times are multiples of a quarter, which doubles hold exactly, so the shift adds no
        // rounding and exact equality is fair.
        const double k = std::ceil(-t / 480) + 1;
        EXPECT_EQ(Day::light(t), Day::light(t + 480 * k));
    }
}

// Everything that weighs light (strengths, levels, colours, the night) runs
// smoothly through every hand-over between phases of the day.
TEST(DayLight, PhasesHandOverSmoothly) {
    const double breaks[] = {12, 20, 150, 275, 280, 290, 300, 330, 345, 435, 445, 465, 480};
    for (double p : breaks) {
        SCOPED_TRACE(p);
        const Day::Light before = Day::light(p - 1e-7);
        const Day::Light after = Day::light(p + 1e-7);
        // The two moments are 2e-7 s apart, so this allows a slope of up to 50 per second while a
        // real step still fails. Position, radius and body colour are not compared, because they
        // switch from sun to moon after 300.
        constexpr double kJump = 1e-5;
        EXPECT_NEAR(before.direct, after.direct, kJump);
        EXPECT_NEAR(before.disc, after.disc, kJump);
        EXPECT_NEAR(before.moon, after.moon, kJump);
        EXPECT_NEAR(before.skyLevel, after.skyLevel, kJump);
        expectNear(before.skyColour, after.skyColour, kJump);
        EXPECT_NEAR(before.night, after.night, kJump);
        // Strength times colour is what must be smooth: the glow colour alone may jump while the
        // strength is 0.
        EXPECT_NEAR(before.glowStrength * before.glowColour.r, after.glowStrength * after.glowColour.r, kJump);
        EXPECT_NEAR(before.glowStrength * before.glowColour.g, after.glowStrength * after.glowColour.g, kJump);
        EXPECT_NEAR(before.glowStrength * before.glowColour.b, after.glowStrength * after.glowColour.b, kJump);
    }
}

TEST(DayLight, StaysInRangeAllDay) {
    // A step of an eighth is exact in binary, so the 3840 samples fall precisely on whole seconds,
    // the phase boundaries among them.
    for (double p = 0; p < 480; p += 0.125) {
        SCOPED_TRACE(p);
        const Day::Light light = Day::light(p);
        EXPECT_GE(light.direct, 0);
        EXPECT_LE(light.direct, 1);
        EXPECT_GE(light.night, 0);
        EXPECT_LE(light.night, 1);
        EXPECT_GE(light.glowStrength, 0);
        EXPECT_LE(light.glowStrength, 0.5);
        EXPECT_GE(light.skyLevel, 0.85);
        EXPECT_LE(light.skyLevel, 1.15);
        EXPECT_GE(light.body.x, 130);
        EXPECT_LE(light.body.x, 1470);
        EXPECT_GE(light.body.y, 170 - 1e-9);
        EXPECT_LE(light.body.y, 660);
    }
}

// The lattice hash and value noise as plainly stated, one point at a time,
// to hold the fast version to the same bits.
double plainHash(double x, double y) {
    // The products are taken unsigned, so large or negative coordinates wrap modulo 2^64 instead
    // of overflowing a signed type. The result goes back to signed because the shift by 13 below
    // must carry the sign bit down for negative n.
    const std::int64_t n =
        std::int64_t(std::uint64_t(std::int64_t(x)) * 374761393u + std::uint64_t(std::int64_t(y)) * 668265263u);
    std::uint32_t k = std::uint32_t(std::uint64_t(n ^ (n >> 13)));
    // The 64-bit product cannot overflow, as k is below 2^32 and the factor below 2^31; the
    // remainder keeps its low 32 bits.
    k = std::uint32_t(std::uint64_t(k) * 1274126177u % (std::uint64_t(1) << 32));
    k = k ^ (k >> 16);
    // Dividing by 65535 rather than 65536 makes both ends reachable: 0 gives 0 and 0xFFFF gives
    // exactly 1.
    return double(k & 0xFFFF) / 65535;
}

double plainFbm(double x, double y) {
    double sum = 0, amplitudes = 0, amplitude = 0.55, frequency = 1;
    for (int octave = 0; octave < 3; ++octave) {
        const double X = x * frequency, Y = y * frequency;
        // floor, not truncation, keeps tx and ty in the range 0 to 1 for negative input: -0.25
        // gives i = -1 and tx = 0.75.
        const double i = std::floor(X), j = std::floor(Y);
        const double tx = X - i, ty = Y - j;
        const double wx = tx * tx * (3 - 2 * tx), wy = ty * ty * (3 - 2 * ty);
        // Bilinear blend of the four corners in expanded form; with wx = wy = 1 it reduces to the
        // corner (i + 1, j + 1). Regrouping the terms could change the last bit and break the
        // exact comparison with Sky::fbm.
        const double v =
            plainHash(i, j) + wx * (plainHash(i + 1, j) - plainHash(i, j)) +
            wy * (plainHash(i, j + 1) - plainHash(i, j)) +
            wx * wy * (plainHash(i, j) - plainHash(i + 1, j) - plainHash(i, j + 1) + plainHash(i + 1, j + 1));
        sum += amplitude * v;
        amplitudes += amplitude;
        amplitude /= 2;
        frequency *= 2.03;
    }
    // Dividing by the summed weights brings the result back to the range 0 to 1.
    return sum / amplitudes;
}

TEST(Sky, HashAtKnownPoints) {
    EXPECT_EQ(Sky::hash(0, 0), 0);
    EXPECT_NEAR(Sky::hash(0, 17), 0.95744, 1e-5);
    for (double x = -40; x <= 40; x += 1)
        for (double y = -40; y <= 40; y += 1) {
            const double h = Sky::hash(x, y);
            ASSERT_EQ(h, plainHash(x, y)) << x << ", " << y;
            ASSERT_GE(h, 0);
            ASSERT_LE(h, 1);
        }
    // Far lattice points wrap instead of trapping.
    EXPECT_EQ(Sky::hash(4e15, -7e15), plainHash(4e15, -7e15));
}

TEST(Sky, FbmMatchesThePlainSumBitForBit) {
    // At the origin each octave lands on lattice point (0, 0) with zero blend weights, so the sum
    // is made of hash(0, 0) alone, which is 0.
    EXPECT_EQ(Sky::fbm(0, 0), 0);
    // The weights add up to 0.9625000000000001, not 0.9625; that last bit
    // shows in the result.
    EXPECT_EQ(0.55 + 0.275 + 0.1375, 0.9625000000000001);
    double low = 1, high = 0;
    for (int i = -120; i <= 120; ++i)
        for (int j = -80; j <= 80; ++j) {
            // The term in i shifts each column of samples a little, so the columns meet the
            // lattice rows at different heights.
            const double x = i * 0.137 + 0.01, y = j * 0.211 - 0.003 * i;
            const double v = Sky::fbm(x, y);
            ASSERT_EQ(v, plainFbm(x, y)) << x << ", " << y;
            low = std::min(low, v);
            high = std::max(high, v);
        }
    EXPECT_GE(low, 0);
    EXPECT_LE(high, 1);
    EXPECT_LT(low, 0.25);  // a noise with real contrast
    EXPECT_GT(high, 0.75);
}

TEST(Sky, VeilHoldsBackAtMost62Percent) {
    double low = 1, high = 0;
    for (double t = -500; t < 2000; t += 37.3)
        for (double x = 0; x <= 1600; x += 80)
            for (double y = 0; y <= 1000; y += 100) {
                const double v = Sky::veil(x, y, t);
                low = std::min(low, v);
                high = std::max(high, v);
            }
    // The floor is 1 - 0.62 = 0.38; the small allowance is for rounding.
    EXPECT_GE(low, 0.38 - 1e-12);
    EXPECT_LE(high, 1);
    EXPECT_EQ(high, 1);           // clear patches
    EXPECT_LT(low, 0.38 + 1e-9);  // and patches at full thickness
}

TEST(Sky, VeilDriftsRightAndDown) {
    // Over one second the pattern moves 7.65 units right and 3.6 down.
    for (double x = 100; x < 1600; x += 157)
        for (double y = 50; y < 1000; y += 131)
            EXPECT_NEAR(Sky::veil(x + 7.65, y + 3.6, 101), Sky::veil(x, y, 100), 1e-9) << x << ", " << y;
}

TEST(Sky, VeilGainBrightensWhatTheVeilLetsThrough) {
    // Both bounds are (0.8 / v)^0.85 / 0.8 for a mean veil v, which grows as v shrinks: about
    // 1.034 at v = 1 and 2.35 at v = 0.38. By the same formula, a gain above 1.1 needs a mean veil
    // below about 0.93.
    const double clear = std::pow(0.8, 0.85) / 0.8;            // mean veil 1
    const double thickest = std::pow(0.8 / 0.38, 0.85) / 0.8;  // mean veil 0.38
    EXPECT_NEAR(clear, 1.034, 1e-3);
    double low = 10, high = 0;
    for (double t = -100; t < 1500; t += 3.7) {
        const double gain = Sky::veilGain(t);
        low = std::min(low, gain);
        high = std::max(high, gain);
    }
    EXPECT_GE(low, clear - 1e-12);
    EXPECT_LE(high, thickest + 1e-12);
    EXPECT_GT(high, 1.1);  // the veil does cross the body
}

TEST(Sky, SunVisibleDipsNowAndThen) {
    int clear = 0, samples = 0;
    double low = 1;
    for (double t = -960; t < 4800; t += 0.25) {
        const double v = Sky::sunVisible(t);
        ASSERT_GE(v, 0.2 - 1e-12) << t;
        ASSERT_LE(v, 1) << t;
        low = std::min(low, v);
        // Counts only samples that are exactly 1, so a clear sun must not be left a rounding error
        // short of it. The loop takes 23040 samples, of which more than 11520 must be clear.
        clear += v == 1;
        samples += 1;
    }
    EXPECT_GT(clear, samples / 2);  // most of the time the sun is clear
    EXPECT_LT(low, 0.5);            // but clouds do pass
}

}  // namespace
}  // namespace orielux
