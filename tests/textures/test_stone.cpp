// SPDX-License-Identifier: MIT
// The stone wall: determinism, what a seed changes, the block tints, and the
// edges of the piers and jambs.

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "design/tracery.h"
#include "draw/context.h"
#include "textures/stone.h"

namespace orielux {
namespace {

// The whole painted wall, (-300, -300) to (1900, 1400), at half a pixel per
// reference unit: reference (x, y) lies in pixel ((x + 300) / 2, (y + 300) / 2).
constexpr int kWidth = 1100, kHeight = 850;

RgbaImage paintWall(std::uint64_t seed) {
    auto bitmap = Bitmap::create(kWidth, kHeight);
    EXPECT_TRUE(bitmap);
    {
        Context context(*bitmap);
        context.concat({0.5, 0, 0, -0.5, 150, kHeight - 150.0});
        context.setInterpolation(Interpolation::high);
        Stone::paint(context, seed);
    }
    return bitmap->image();
}

int column(double x) { return int(std::floor((x + 300) / 2)); }
int row(double y) { return int(std::floor((y + 300) / 2)); }

bool samePixel(const RgbaImage& a, const RgbaImage& b, int x, int y) {
    return std::equal(a.pixel(x, y), a.pixel(x, y) + 4, b.pixel(x, y));
}

// The red channel of a tone of the stone, S = (0.54, 0.47, 0.40) times k.
int redOfTone(double k) { return int(std::lround(0.54 * k * 255)); }

class StoneWall : public testing::Test {
protected:
    static void SetUpTestSuite() {
        first = new RgbaImage(paintWall(42));
        other = new RgbaImage(paintWall(43));
    }
    static void TearDownTestSuite() {
        delete first;
        delete other;
    }
    static RgbaImage* first;
    static RgbaImage* other;
};
RgbaImage* StoneWall::first = nullptr;
RgbaImage* StoneWall::other = nullptr;

TEST_F(StoneWall, SameSeedSameBytes) {
    EXPECT_TRUE(paintWall(42) == *first);
    for (std::size_t i = 3; i < first->bytes.size(); i += 4) ASSERT_EQ(first->bytes[i], 255) << "opaque everywhere";
}

TEST_F(StoneWall, AnotherSeedChangesOnlyTintsAndGrain) {
    // Regions painted over opaquely after the blocks and the grain do not
    // depend on the seed.
    struct Region {
        const char* name;
        double x0, y0, x1, y1;
    };
    constexpr Region kSame[] = {
        {"first pier, clear of the mouldings", Tracery::pierLeft(0) + 8, 400, Tracery::pierRight(0) - 8, 1390},
        {"last pier", Tracery::pierLeft(3) + 8, 400, Tracery::pierRight(3) - 8, 1390},
        {"left jamb", -58, -290, 80, 1390},
        {"right jamb", 1520, -290, 1658, 1390},
        {"moulding core on the first lancet's left side", 85, 400, 95, 1100},
    };
    for (const auto& r : kSame) {
        SCOPED_TRACE(r.name);
        for (int y = row(r.y0); y <= row(r.y1); ++y)
            for (int x = column(r.x0); x <= column(r.x1); ++x)
                ASSERT_TRUE(samePixel(*first, *other, x, y)) << x << "," << y;
    }
    // The blocks themselves change nearly everywhere.
    int changed = 0, total = 0;
    for (int y = row(400); y <= row(1100); ++y)
        for (int x = column(120); x <= column(320); ++x, ++total) changed += !samePixel(*first, *other, x, y);
    EXPECT_GT(changed, total * 9 / 10);
}

TEST_F(StoneWall, PierEdges) {
    for (int g = 0; g < 4; ++g) {
        SCOPED_TRACE(g);
        const double left = Tracery::pierLeft(g), right = Tracery::pierRight(g);
        // Below the lancets (y 1160 plus the moulding) the pier's sides are
        // clear: its outermost columns are seed-independent, the next ones
        // out are blocks.
        int outsideChanged = 0;
        for (int y = row(1180); y < kHeight; ++y) {
            ASSERT_TRUE(samePixel(*first, *other, column(left), y));
            ASSERT_TRUE(samePixel(*first, *other, column(right) - 1, y));
            outsideChanged += !samePixel(*first, *other, column(left) - 1, y);
            outsideChanged += !samePixel(*first, *other, column(right), y);
        }
        EXPECT_GT(outsideChanged, (kHeight - row(1180)));
        // The top edge at y = 260, between the lancet heads.
        const int centre = column(left + 20);
        EXPECT_TRUE(samePixel(*first, *other, centre, row(260)));
        EXPECT_FALSE(samePixel(*first, *other, centre, row(260) - 1) &&
                     samePixel(*first, *other, centre - 1, row(260) - 1) &&
                     samePixel(*first, *other, centre + 1, row(260) - 1));
        // The pier is lightest at its middle: tone(0.40) at x = left + 20;
        // the pixel centre at left + 21 is 0.025 further on, towards 0.32.
        EXPECT_NEAR(first->pixel(centre, row(800))[0], redOfTone(0.40 - 0.08 * 0.025 / 0.12), 1);
        // Its edge pixel, centred 1 unit in: 1/40 of the way to 0.19 at 0.16.
        EXPECT_NEAR(first->pixel(column(left), row(1300))[0], redOfTone(0.09 + 0.10 * 0.025 / 0.16), 1);
    }
}

TEST_F(StoneWall, JambEdges) {
    // Left of x = -60 and right of x = 1660 the blocks show unshaded.
    int leftChanged = 0, rightChanged = 0;
    for (int y = 0; y < kHeight; ++y) {
        ASSERT_TRUE(samePixel(*first, *other, column(-60), y));
        ASSERT_TRUE(samePixel(*first, *other, column(1660) - 1, y));
        leftChanged += !samePixel(*first, *other, column(-60) - 1, y);
        rightChanged += !samePixel(*first, *other, column(1660), y);
    }
    EXPECT_GT(leftChanged, kHeight / 2);
    EXPECT_GT(rightChanged, kHeight / 2);
    // Darkest at the outer edge: tone(0.04) a hundred-and-fiftieth of the
    // way towards tone(0.14) at 0.6.
    const int edge = redOfTone(0.04 + 0.10 * (1.0 / 150) / 0.6);
    EXPECT_NEAR(first->pixel(column(-60), row(500))[0], edge, 1);
    EXPECT_NEAR(first->pixel(column(1660) - 1, row(500))[0], edge, 1);
}

TEST(StoneTints, SevenHundredThirtyFiveDraws) {
    SplitMix64 rng(99), reference(99);
    const auto tints = Stone::blockTints(rng);
    ASSERT_EQ(tints.size(), 735u);
    for (double h : tints) {
        EXPECT_GE(h, -1);
        EXPECT_LT(h, 1);
    }
    for (int i = 0; i < 735; ++i) reference.next();
    EXPECT_EQ(rng, reference);
    SplitMix64 again(99);
    EXPECT_EQ(tints.front(), again.unit() * 2 - 1);
}

TEST_F(StoneWall, BlocksFollowTheirTints) {
    // Block by block, course by course: the mean brightness of a patch in
    // the middle of each block rises with its tint. Blocks under a pier, a
    // jamb or a moulding, or off the picture, are left out.
    SplitMix64 rng(42);
    const auto tints = Stone::blockTints(rng);
    const Path& openings = Tracery::openings();
    std::vector<std::pair<double, double>> samples;  // tint, brightness
    std::size_t index = 0;
    for (int i = 0; i < 30; ++i) {
        const double y = -296 + 58.0 * i;
        for (double x = i % 2 == 0 ? -300 : -255; x < 1900; x += 90) {
            const double h = tints[index++];
            const double cx = x + 45, cy = y + 29;
            if (cx < 110 || cx > 1490 || cy > 1380 || cy < -280) continue;
            bool clear = true;
            for (int g = 0; g < 4 && clear; ++g)
                if (cx > Tracery::pierLeft(g) - 25 && cx < Tracery::pierRight(g) + 25 && cy > 235) clear = false;
            const bool in = openings.contains({cx, cy}, FillRule::nonZero);
            for (double dx : {-20.0, 20.0})
                for (double dy : {-20.0, 20.0})
                    if (openings.contains({cx + dx, cy + dy}, FillRule::nonZero) != in) clear = false;
            if (!clear) continue;
            double sum = 0;
            int n = 0;
            for (int py = row(cy - 12); py <= row(cy + 12); ++py)
                for (int px = column(cx - 12); px <= column(cx + 12); ++px, ++n) sum += first->pixel(px, py)[0];
            samples.push_back({h, sum / n});
        }
    }
    ASSERT_GT(samples.size(), 300u);
    double mh = 0, mb = 0;
    for (auto [h, b] : samples) mh += h, mb += b;
    mh /= samples.size();
    mb /= samples.size();
    double shb = 0, shh = 0, sbb = 0;
    for (auto [h, b] : samples) shb += (h - mh) * (b - mb), shh += (h - mh) * (h - mh), sbb += (b - mb) * (b - mb);
    EXPECT_GT(shb / std::sqrt(shh * sbb), 0.9);
}

}  // namespace
}  // namespace orielux
