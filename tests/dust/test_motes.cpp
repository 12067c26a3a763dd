// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>
#include <vector>

#include "base/fit.h"
#include "design/random.h"
#include "dust/dust.h"
#include "dust/night_light.h"
#include "light/wall_light.h"

// Every allocation in this program is counted, so that a test can see what
// one call allocates.
namespace {
std::atomic<long> gAllocations{0};
}
void* operator new(std::size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Kept out of line, so that the compiler does not pair a new expression with
// the free() inside.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace orielux {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

template <typename Grid>
Grid constantGrid(float r, float g, float b) {
    Grid grid;
    grid.rgb.resize(WallGrid::kFloats);
    for (std::size_t k = 0; k < grid.rgb.size(); k += 3) {
        grid.rgb[k] = r;
        grid.rgb[k + 1] = g;
        grid.rgb[k + 2] = b;
    }
    return grid;
}

// >>generation

TEST(DustField, ElevenDrawsPerMoteInOrder) {
    const std::uint64_t seed = 0xC0FFEE;
    const Dust dust(160, 8, seed);
    ASSERT_EQ(dust.motes.size(), 168u);
    SplitMix64 rng(seed);
    for (std::size_t k = 0; k < dust.motes.size(); ++k) {
        SCOPED_TRACE(k);
        const Dust::Mote& m = dust.motes[k];
        const bool bokeh = k >= 160;
        EXPECT_EQ(m.bokeh, bokeh);
        EXPECT_EQ(m.u0, rng.unit());
        EXPECT_EQ(m.v0, rng.unit());
        EXPECT_EQ(m.z, bokeh ? rng.uniform(560, 660) : rng.uniform(30, 520));
        EXPECT_EQ(m.du, rng.uniform(-0.0016, 0.0016));
        EXPECT_EQ(m.dv, rng.uniform(-0.0008, 0.0016));
        EXPECT_EQ(m.wander, rng.uniform(0.006, 0.018));
        EXPECT_EQ(m.period, rng.uniform(18, 46));
        EXPECT_EQ(m.phase, rng.uniform(0, kTwoPi));
        EXPECT_EQ(m.spin, rng.uniform(0.25, 0.8));
        EXPECT_EQ(m.spinPhase, rng.uniform(0, kTwoPi));
        EXPECT_EQ(m.size, bokeh ? rng.uniform(10, 16) : rng.uniform(2.6, 5.2));
    }
}

TEST(DustField, MotesStayInTheirRanges) {
    for (std::uint64_t seed : {0ull, 1ull, 0xFFFFFFFFFFFFFFFFull, 0x123456789ull}) {
        SCOPED_TRACE(seed);
        const Dust dust(160, 8, seed);
        for (const Dust::Mote& m : dust.motes) {
            EXPECT_TRUE(m.u0 >= 0 && m.u0 < 1 && m.v0 >= 0 && m.v0 < 1);
            if (m.bokeh) {
                EXPECT_TRUE(m.z >= 560 && m.z < 660) << m.z;
                EXPECT_TRUE(m.size >= 10 && m.size < 16) << m.size;
            } else {
                EXPECT_TRUE(m.z >= 30 && m.z < 520) << m.z;
                EXPECT_TRUE(m.size >= 2.6 && m.size < 5.2) << m.size;
            }
            EXPECT_TRUE(m.dv >= -0.0008 && m.dv < 0.0016);
            EXPECT_TRUE(m.period >= 18 && m.period < 46);
        }
    }
}

TEST(DustField, CountsShapeTheField) {
    EXPECT_TRUE(Dust(0, 0, 5).motes.empty());
    // Fewer motes are the start of the same sequence: the draws do not
    // depend on the count.
    const Dust many(160, 8, 5);
    const Dust few(3, 0, 5);
    ASSERT_EQ(few.motes.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(few.motes[k], many.motes[k]);
    const Dust allBokeh(0, 2, 5);
    EXPECT_TRUE(allBokeh.motes[0].bokeh && allBokeh.motes[1].bokeh);
    EXPECT_GE(allBokeh.motes[0].z, 560);
}

// >>instances

// A still mote: no drift, no sway.
Dust::Mote stillMote(double u0, double v0, double z, double size = 4, bool bokeh = false) {
    Dust::Mote m;
    m.u0 = u0;
    m.v0 = v0;
    m.z = z;
    m.period = 30;
    m.spin = 0.5;
    m.size = size;
    m.bokeh = bokeh;
    return m;
}

Dust dustOf(std::vector<Dust::Mote> motes) {
    Dust dust(0, 0, 0);
    dust.motes = std::move(motes);
    return dust;
}

// One daylight grid straight through (sun along the view axis) and a plain
// fit: reference units are view points, one pixel each.
struct Room : testing::Test {
    const Fit fit{{1600, 1000}, 1, 0, 0};
    const Size view{1600, 1000};
    WallLight white = constantGrid<WallLight>(1, 1, 1);
    WallLight red = constantGrid<WallLight>(1, 0, 0);
    Transmission clear = constantGrid<Transmission>(1, 1, 1);

    std::vector<MoteInstance> daylight(const Dust& dust, const WallLight& light, double t = 0, Vec3 sun = {0, 0, 1},
                                       double strength = 1) const {
        const AirLightEntry lights[] = {{&light, sun, 1}};
        return dust.instances(t, lights, strength, {}, nullptr, fit, 1, view);
    }
};

TEST_F(Room, MoteAtTheGlassProjectsOntoItself) {
    // At z = 0 the magnification is 1: u0 = 0.75 puts the mote at
    // X = 800 + 880 * 0.5 = 1240, v0 = 0.25 at Y = 500 - 270 = 230.
    const Dust dust = dustOf({stillMote(0.75, 0.25, 0, 4)});
    const Fit fit{{1440, 900}, 0.954, -43.2, -27};
    const AirLightEntry lights[] = {{&white, {0, 0, 1}, 1}};
    const auto out = dust.instances(0, lights, 1, {}, nullptr, fit, 2, {1440, 900});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(out[0].a.x, float(2 * (-43.2 + 0.954 * 1240)));
    EXPECT_FLOAT_EQ(out[0].a.y, float(2 * (-27 + 0.954 * 230)));
    EXPECT_FLOAT_EQ(out[0].a.z, float(2 * 0.5 * 0.954 * 4));
}

TEST_F(Room, StillMotesProjectToTheSamePlaceAtAnyDepth) {
    // The field shrinks with depth exactly as perspective enlarges it; only
    // the disc grows, by 1500 / (1500 - z).
    for (double z : {0.0, 30.0, 300.0, 519.0, 600.0}) {
        SCOPED_TRACE(z);
        const auto out = daylight(dustOf({stillMote(0.3, 0.6, z, 4)}), white);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_NEAR(out[0].a.x, 800 + 880 * (2 * 0.3 - 1), 1e-3);
        EXPECT_NEAR(out[0].a.y, 500 + 540 * (2 * 0.6 - 1), 1e-3);
        EXPECT_NEAR(out[0].a.z, 0.5 * 4 * 1500 / (1500 - z), 1e-4);
    }
}

TEST_F(Room, FieldWrapsAround) {
    // Drifting a whole field width brings a mote back where it was.
    Dust::Mote m = stillMote(0.3, 0.6, 0);
    m.du = 0.01;
    m.dv = -0.01;
    const Dust dust = dustOf({m});
    const auto start = daylight(dust, white, 0);
    const auto later = daylight(dust, white, 100);  // one field across and one up
    ASSERT_EQ(start.size(), 1u);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_NEAR(later[0].a.x, start[0].a.x, 1e-3);
    EXPECT_NEAR(later[0].a.y, start[0].a.y, 1e-3);
}

TEST_F(Room, NoLightNoMotes) {
    const Dust dust(160, 8, 99);
    NightLight lamp;
    lamp.spot = {800, 500};
    lamp.colour = {1, 0.8, 0.5};
    lamp.core = 400;
    lamp.coreStrength = 2;
    NightLight off = lamp;
    off.colour = {0.0005, 0.0005, 0};  // adds up to 0.001: off
    const AirLightEntry lights[] = {{&white, {0, 0, 1}, 1}};
    const NightLight lit[] = {lamp};
    const NightLight dark[] = {off};
    struct Case {
        const char* name;
        std::span<const AirLightEntry> lights;
        double strength;
        std::span<const NightLight> night;
        const Transmission* glass;
        bool any;
    };
    const Case kCases[] = {
        {"daylight", lights, 1, {}, nullptr, true},
        {"daylight too weak", lights, 0.002, {}, nullptr, false},
        {"no daylight grids", {}, 1, {}, nullptr, false},
        {"lamp through glass", {}, 0, lit, &clear, true},
        {"lamp without glass", {}, 0, lit, nullptr, false},
        {"lamp switched off", {}, 0, dark, &clear, false},
        {"weak daylight, lamp without glass", lights, 0.001, lit, nullptr, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto out = dust.instances(3, c.lights, c.strength, c.night, c.glass, fit, 1, view);
        EXPECT_EQ(!out.empty(), c.any) << out.size();
    }
}

TEST_F(Room, DarkGridShowsNothing) {
    const Dust dust(160, 8, 7);
    EXPECT_TRUE(daylight(dust, constantGrid<WallLight>(0, 0, 0)).empty());
    // A grid entry of no weight or without a grid lights nothing either.
    const AirLightEntry lights[] = {{&white, {0, 0, 1}, 0}, {nullptr, {0, 0, 1}, 1}};
    EXPECT_TRUE(dust.instances(0, lights, 1, {}, nullptr, fit, 1, view).empty());
}

TEST_F(Room, FullLightTwinklesBetweenHalfAndWhole) {
    // Motes well inside the world, ordinary and bokeh, over many moments.
    std::vector<Dust::Mote> motes;
    for (int k = 0; k < 20; ++k) {
        Dust::Mote m = stillMote(0.2 + 0.03 * k, 0.3 + 0.02 * k, 40.0 * k, 3, k % 5 == 4);
        m.spin = 0.25 + 0.02 * k;
        m.spinPhase = 0.3 * k;
        motes.push_back(m);
    }
    const Dust dust = dustOf(motes);
    double lowest = 1, highest = 0;
    for (double t = 0; t < 60; t += 0.37) {
        const auto out = daylight(dust, white, t);
        ASSERT_EQ(out.size(), motes.size()) << t;
        for (std::size_t k = 0; k < out.size(); ++k) {
            const MoteInstance& m = out[k];
            const bool bokeh = motes[k].bokeh;
            const float opacity = bokeh ? m.a.w / 0.45f : m.a.w;
            ASSERT_GE(opacity, 0.55f - 1e-6f) << t;
            ASSERT_LE(opacity, 1.0f + 1e-6f) << t;
            lowest = std::min(lowest, double(opacity));
            highest = std::max(highest, double(opacity));
            EXPECT_FLOAT_EQ(m.b.x, 1.0f);
            EXPECT_FLOAT_EQ(m.b.y, 0.98f);
            EXPECT_FLOAT_EQ(m.b.z, 0.92f);
            EXPECT_EQ(m.b.w, bokeh ? 0.7f : 0.42f);
            EXPECT_EQ(m.c, (Float4{bokeh ? 0.8f : 0.62f, 0, 0, 0}));
        }
    }
    EXPECT_LT(lowest, 0.57);   // the twinkle really runs down
    EXPECT_GT(highest, 0.98);  // and up
}

TEST_F(Room, TintFollowsTheLight) {
    const Dust dust = dustOf({stillMote(0.5, 0.5, 100)});
    const auto out = daylight(dust, red);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(out[0].b.x, 1.0f);
    EXPECT_FLOAT_EQ(out[0].b.y, 0.58f);
    EXPECT_FLOAT_EQ(out[0].b.z, 0.5f);
    // Red alone is dimmer than white: visibility of luma 0.3.
    const double v = (std::sqrt(0.3) - 0.22) / 0.45;
    const double k = v * v * (3 - 2 * v);
    const double tau = std::pow(0.5 + 0.5 * std::sin(0.0), 2);
    EXPECT_NEAR(out[0].a.w, k * (0.55 + 0.45 * tau), 1e-6);
}

TEST_F(Room, DaylightFollowsTheSunBackToTheGlass) {
    // Only the left half of the glass is lit. A mote at x = 1000, z = 300:
    // with the sun's rays leaning so that they came from x - 300 * 1.5 =
    // 550 it is lit; straight on it is dark.
    WallLight half = constantGrid<WallLight>(0, 0, 0);
    for (int i = 0; i < WallGrid::kRows; ++i)
        for (int j = 0; j < WallGrid::kColumns / 2; ++j)
            for (int c = 0; c < 3; ++c) half.rgb[(std::size_t(i) * WallGrid::kColumns + j) * 3 + c] = 1;
    const double z = 300, P = 1500 / (1500 - z);
    const double u0 = ((1000 - 800) / (880 / P) + 1) / 2;  // X = 1000
    const Dust dust = dustOf({stillMote(u0, 0.5, z)});
    EXPECT_TRUE(daylight(dust, half, 0, {0, 0, 1}).empty());
    EXPECT_EQ(daylight(dust, half, 0, {1.5, 0, 1}).size(), 1u);
    EXPECT_TRUE(daylight(dust, half, 0, {-1.5, 0, 1}).empty());
}

TEST_F(Room, DiscTouchingTheEdgeIsKept) {
    // A mote at the glass (z = 0) with a disc of radius 2 at pixel x = 1240
    // (u0 = 0.75) or x = 360 (u0 = 0.25); y = 230 (v0 = 0.25) or 770 (0.75).
    struct Case {
        const char* name;
        double u0, v0;
        Fit fit;
        Size view;
        bool kept;
    };
    const Case kCases[] = {
        {"touching the right edge", 0.75, 0.5, {{}, 1, 0, 0}, {1238, 1000}, true},
        {"beyond the right edge", 0.75, 0.5, {{}, 1, 0, 0}, {1237.9, 1000}, false},
        {"touching the bottom edge", 0.5, 0.75, {{}, 1, 0, 0}, {1600, 768}, true},
        {"beyond the bottom edge", 0.5, 0.75, {{}, 1, 0, 0}, {1600, 767.9}, false},
        {"touching the left edge", 0.25, 0.5, {{}, 1, -362, 0}, {1600, 1000}, true},
        {"beyond the left edge", 0.25, 0.5, {{}, 1, -362.1, 0}, {1600, 1000}, false},
        {"touching the top edge", 0.5, 0.25, {{}, 1, 0, -232}, {1600, 1000}, true},
        {"beyond the top edge", 0.5, 0.25, {{}, 1, 0, -232.1}, {1600, 1000}, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Dust dust = dustOf({stillMote(c.u0, c.v0, 0, 4)});
        const AirLightEntry lights[] = {{&white, {0, 0, 1}, 1}};
        const auto out = dust.instances(0, lights, 1, {}, nullptr, c.fit, 1, c.view);
        EXPECT_EQ(out.size(), c.kept ? 1u : 0u);
    }
}

TEST_F(Room, NightLightShinesThroughTheGlassOnly) {
    // A red lamp straight behind the mote.
    NightLight lamp;
    lamp.spot = {800, 500};
    lamp.colour = {1, 0, 0};
    lamp.core = 300;
    lamp.coreStrength = 1;
    const NightLight night[] = {lamp};
    const Dust dust = dustOf({stillMote(0.5, 0.5, 200)});

    const auto lit = dust.instances(0, {}, 0, night, &clear, fit, 1, view);
    ASSERT_EQ(lit.size(), 1u);
    EXPECT_FLOAT_EQ(lit[0].b.y, 0.58f);  // tinted red
    // The light on the mote is the emission at the glass times the glass.
    const RGB e = lamp.emission(800, 500);
    const double v = (std::sqrt(0.3 * e.r) - 0.22) / 0.45;
    const double k = v >= 1 ? 1 : v * v * (3 - 2 * v);
    EXPECT_NEAR(lit[0].a.w, k * (0.55 + 0.45 * 0.25), 1e-6);

    const Transmission stone = constantGrid<Transmission>(0, 0, 0);
    EXPECT_TRUE(dust.instances(0, {}, 0, night, &stone, fit, 1, view).empty());
    // Daylight too weak to count does not hide the lamp.
    const AirLightEntry lights[] = {{&white, {0, 0, 1}, 1}};
    EXPECT_EQ(dust.instances(0, lights, 0.001, night, &clear, fit, 1, view), lit);
}

TEST_F(Room, AllocatesOnlyItsResult) {
    const Dust dust(160, 8, 11);
    const AirLightEntry lights[] = {{&white, {0.2, -0.3, 1}, 0.6}, {&red, {0.2, -0.3, 1}, 0.4}};
    NightLight lamp;
    lamp.spot = {420, 980};
    lamp.colour = {1, 0.8, 0.5};
    lamp.core = 20;
    lamp.coreStrength = 1;
    lamp.halo = 200;
    lamp.haloStrength = 0.5;
    lamp.shadows = {{500, 700, 1.2, 30, 0.6}};
    const NightLight night[] = {lamp, lamp};
    const Fit fit = Fit::forView({1440, 900});
    for (double t : {0.0, 12.5, 200.0}) {
        const long before = gAllocations.load();
        const auto out = dust.instances(t, lights, 1, night, &clear, fit, 2, {1440, 900});
        const long used = gAllocations.load() - before;
        ASSERT_FALSE(out.empty());
        // One block for half the motes, and only what growing beyond it takes.
        const long growth =
            out.size() > dust.motes.size() / 2 ? long(std::ceil(std::log2(double(out.size()) / 84))) : 0;
        EXPECT_LE(used, 1 + growth) << t << " " << out.size();
        EXPECT_GE(out.capacity(), dust.motes.size() / 2);
    }
}

}  // namespace
}  // namespace orielux
