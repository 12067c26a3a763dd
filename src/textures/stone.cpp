#include "textures/stone.h"

#include <array>
#include <cmath>

#include "design/tracery.h"
#include "textures/kit.h"

namespace orielux::Stone {
namespace {

constexpr int kCourses = 30;
constexpr double kCourseHeight = 58, kBlockWidth = 90;
constexpr double kLeft = -300, kRight = 1900;
constexpr Rect kWall{-300, -300, 2200, 1700};

// The one warm grey of the stone at brightness k.
Colour tone(double k, double alpha = 1) { return {0.54 * k, 0.47 * k, 0.40 * k, alpha}; }

double courseTop(int i) { return -296 + kCourseHeight * i; }
// Even courses start at the wall's left edge, odd ones half a block in.
double courseStart(int i) { return i % 2 == 0 ? -300 : -255; }

Path mortarJoints() {
    Path joints;
    for (int i = 0; i < kCourses; ++i) {
        const double y = courseTop(i);
        joints.moveTo({kLeft, y});
        joints.lineTo({kRight, y});
        double x = courseStart(i);
        do {
            joints.moveTo({x, y});
            joints.lineTo({x, y + kCourseHeight});
            x += kBlockWidth;
        } while (x < kRight);
    }
    return joints;
}

void tintBlocks(Context& context, const std::vector<double>& tints) {
    std::size_t next = 0;
    for (int i = 0; i < kCourses; ++i) {
        const double y = courseTop(i);
        double x = courseStart(i);
        do {
            const double h = tints[next++];
            // The warm tint's red of 1.08 saturates in the bitmap.
            context.setFillColour(h < 0 ? Colour{0, 0, 0, 0.22 * std::fabs(h)} : Colour{1.08, 0.94, 0.80, 0.03 * h});
            context.fillRect({x, y, kBlockWidth, kCourseHeight});
            x += kBlockWidth;
        } while (x < kRight);
    }
}

void grain(Context& context, SplitMix64& rng) {
    const std::uint64_t coarseSeed = rng.next();
    std::optional<DrawImage> coarse;
    if (auto bytes = Kit::noise(coarseSeed, 240)) coarse = DrawImage::fromGrey(*bytes);
    if (!coarse) return;
    const std::uint64_t fineSeed = rng.next();
    std::optional<DrawImage> fine;
    if (auto bytes = Kit::noise(fineSeed, 1024)) fine = DrawImage::fromGrey(*bytes);
    if (!fine) return;

    context.save();
    context.setBlendMode(BlendMode::overlay);
    context.setAlpha(0.3);
    context.drawImage(*coarse, kWall);
    context.setAlpha(0.22);
    context.drawImage(*fine, kWall);
    context.restore();
}

void shade(Context& context, Rect clip, std::span<const GradientStop> stops, Point start, Point end) {
    context.save();
    context.clipToRect(clip);
    context.drawLinearGradient(stops, start, end, false, false);
    context.restore();
}

void piers(Context& context) {
    const std::array<GradientStop, 7> stops{{
        {0, tone(0.09)},
        {0.16, tone(0.19)},
        {0.38, tone(0.32)},
        {0.5, tone(0.40)},
        {0.62, tone(0.32)},
        {0.84, tone(0.19)},
        {1, tone(0.09)},
    }};
    for (int g = 0; g < 4; ++g) {
        const double left = 342 + 292.0 * g, right = 382 + 292.0 * g;
        shade(context, {left, 260, 40, 1160}, stops, {left, 0}, {right, 0});
    }
}

void jambs(Context& context) {
    const std::array<GradientStop, 3> stops{{{0, tone(0.04)}, {0.6, tone(0.14)}, {1, tone(0.26)}}};
    shade(context, {-300, -300, 390, 1700}, stops, {-60, 0}, {90, 0});
    shade(context, {1510, -300, 390, 1700}, stops, {1660, 0}, {1510, 0});
}

void mouldings(Context& context) {
    struct Pass { double width; Colour colour; };
    const Pass passes[] = {{14, tone(0.34)}, {7, tone(0.46, 0.8)}, {3, tone(0.04)}};
    context.setLineJoin(LineJoin::round);
    for (const Pass& pass : passes) {
        context.setLineWidth(pass.width);
        context.setStrokeColour(pass.colour);
        context.stroke(Tracery::openings());
    }
}

}  // namespace

std::vector<double> blockTints(SplitMix64& rng) {
    std::vector<double> tints;
    tints.reserve(735);
    for (int i = 0; i < kCourses; ++i) {
        double x = courseStart(i);
        do {
            tints.push_back(rng.unit() * 2 - 1);
            x += kBlockWidth;
        } while (x < kRight);
    }
    return tints;
}

void paint(Context& context, std::uint64_t seed) {
    SplitMix64 rng(seed);

    context.setFillColour(tone(0.17));
    context.fillRect(kWall);

    context.setStrokeColour({0, 0, 0, 0.5});
    context.setLineWidth(1.2);
    context.stroke(mortarJoints());

    tintBlocks(context, blockTints(rng));
    grain(context, rng);
    piers(context);
    jambs(context);
    mouldings(context);
}

}  // namespace orielux::Stone
