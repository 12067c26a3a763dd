// SPDX-License-Identifier: MIT
#include "glazing/glazier.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <new>
#include <numbers>

#include "design/tracery.h"
#include "glazing/fast_shading.h"
#include "glazing/shading.h"
#include "textures/kit.h"

namespace orielux {
namespace {

// Salts the design's seed for both the cord image and the grain_ generator. The fast and the plain
// painter share it, so both get the same cords in the same places.
constexpr std::uint64_t kGrainSalt = 0xC04D5;
// FastShading is told this size before the cord image exists, so the call that makes the image has
// to use the same constant.
constexpr int kCordsSize = 256;

// Prints how long each step of a render took, when asked to.
class StepTimer {
public:
    explicit StepTimer(bool on) : on_(on), mark_(Clock::now()) {}
    bool on() const { return on_; }

    void step(const char* name) {
        if (!on_) return;
        const auto now = Clock::now();
        std::printf("  %s %.2fs\n", name, std::chrono::duration<double>(now - mark_).count());
        std::fflush(stdout);
        // The clock is read again after printing, so the output and its flush count towards no
        // step.
        mark_ = Clock::now();
    }

private:
    using Clock = std::chrono::steady_clock;
    bool on_;
    Clock::time_point mark_;
};

// The fast painter: records each step and paints it in bands.
std::optional<RgbaImage> renderFast(const WindowDesign& design, Size pixels, const Affine& transform, double unit,
                                    const RenderOptions& options, StepTimer& timer) {
    // The cord image is made beside the recording, which needs only to know
    // that it will exist (it always does, at a positive size); so is the
    // bitmap's memory, inside the shading.
    auto cords = std::async(std::launch::async | std::launch::deferred,
                            [seed = design.seed] { return Kit::cords(seed ^ kGrainSalt, kCordsSize); });
    FastShading shading(pixels, transform, kCordsSize);
    Glazier glazier(shading, design, true);
    // With timing on, what has been recorded so far is painted before the clock is read, so the
    // time covers the painting too. With timing off this returns at once and the work waits for
    // the last paint call.
    auto step = [&](const char* name) {
        if (!timer.on()) return;
        shading.paint(options.threads);
        timer.step(name);
    };
    // glass() fills leadOrder_ and joints_, which matte() and lead() read, and texture() goes on
    // drawing from rng_ where glass() stopped, so these calls cannot change places.
    glazier.glass();
    // The next line may already paint, so the image is handed over first. get() waits for the
    // task, or runs it here if it was deferred, and rethrows what it threw.
    shading.giveCords(cords.get());
    step("cut");
    glazier.matte(pixels, transform, unit);
    step("matte");
    glazier.lead();
    step("lead");
    glazier.texture();
    step("texture");
    glazier.saddleBars();
    step("bars");
    shading.paint(options.threads);
    return shading.takeImage();
}

}  // namespace

const RGB Glazier::paint{36.0 / 255.0, 24.0 / 255.0, 15.0 / 255.0};

// Equal keys must hash alike. operator== finds the widths 0 and -0 equal though their bits differ,
// so both become 0 before the bits are taken.
std::size_t LeadKeyHash::operator()(const LeadKey& key) const {
    // A presence flag and the clip's identity, then the width's bits (+0 and
    // -0 alike).
    std::uint64_t h =
        key.clip ? (0x100000001B3ull ^ std::uint64_t(reinterpret_cast<std::uintptr_t>(key.clip.get()))) : 0;
    const double width = key.width == 0 ? 0.0 : key.width;
    h = (h ^ std::bit_cast<std::uint64_t>(width)) * 0x9E3779B97F4A7C15ull;
    // Widths such as 3 end in many zero bits and the product keeps them, so upper bits are folded
    // down by 29 places.
    return std::size_t(h ^ (h >> 29));
}

// >>render

std::optional<RgbaImage> Glazier::render(const WindowDesign& design, Size pixels, const Affine& transform, double unit,
                                         const RenderOptions& options) {
    // Both painters' bitmaps have the drawing library's limits: the plain one
    // is its bitmap, the fast one is handed to it as an image.
    if (!(pixels.width >= 1 && pixels.height >= 1 && pixels.width <= kMaxBitmapSide && pixels.height <= kMaxBitmapSide))
        return std::nullopt;
    StepTimer timer(options.timing);

    if (options.painter == GlassPainter::plain) {
        auto bitmap = Bitmap::create(int(pixels.width), int(pixels.height));
        if (!bitmap) return std::nullopt;
        {
            // The inner block ends the painter and then its context before the image is taken from
            // the bitmap.
            Context context(*bitmap);
            context.concat(transform);
            context.setInterpolation(Interpolation::high);
            Glazier glazier(context, design);
            glazier.glass();
            timer.step("cut");
            glazier.matte(pixels, transform, unit);
            timer.step("matte");
            glazier.lead();
            timer.step("lead");
            glazier.texture();
            timer.step("texture");
            glazier.saddleBars();
            timer.step("bars");
        }
        return bitmap->image();
    }

    // The fast painter records each step and paints it in bands; with timing
    // off it paints everything at once, which keeps the threads busier.
    // Memory that cannot be had leaves no image, as a bitmap that cannot be
    // made does.
    try {
        // Only a failed allocation becomes nullopt, including one rethrown from the cord task;
        // other exceptions reach the caller.
        return renderFast(design, pixels, transform, unit, options, timer);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

Glazier::Glazier(Context& context, const WindowDesign& design)
    : Glazier(context, design, Kit::cords(design.seed ^ kGrainSalt, kCordsSize)) {}

// ownShading_ is declared before d_ in the class and so is built first; with the two members
// swapped, d_ would bind through a pointer not yet set.
Glazier::Glazier(Context& context, const WindowDesign& design, std::optional<GreyImage> cords)
    : ownShading_(plainShading(context, cords)),
      d_(*ownShading_),
      rng_(design.seed),
      design_(design),
      hasCords_(cords.has_value()),
      grain_(design.seed ^ kGrainSalt) {}

Glazier::Glazier(GlassShading& shading, const WindowDesign& design, bool withCords)
    : d_(shading), rng_(design.seed), design_(design), hasCords_(withCords), grain_(design.seed ^ kGrainSalt) {}

// Defined here because the header only declares GlassShading, and unique_ptr needs the complete
// type to delete it.
Glazier::~Glazier() = default;

// The order is part of the design: every piece draws from rng_, so moving one changes the tone of
// those after it, and later pieces cover earlier ones.
void Glazier::glass() {
    for (int k = 0; k < Tracery::kLancets; ++k) lancet(k);

    const auto spandrels = Tracery::spandrels();
    for (std::size_t j = 0; j < spandrels.size(); ++j)
        medallion(spandrels[j], 56, Shape::quatrefoil, j % 2 == 0 ? Pattern::rosette : Pattern::wheel,
                  design_.palette.ring);

    for (Point p : Tracery::crowns()) {
        piece(outline(Shape::circle, p, 19), design_.palette.borders[0], 3);
        piece(outline(Shape::circle, p, 8.8), Pot::gold, 2.6);
    }
}

// >>pieces and leads

void Glazier::piece(const Path& outline, RGB colour, double lead, bool evenOdd,
                    const std::shared_ptr<const Path>& within, const std::shared_ptr<const Path>& leadClip) {
    const Rect b = outline.bounds();
    // Both numbers are drawn even for a small piece, which has no use for u2, so the sequence does
    // not depend on a piece's size.
    const double u1 = rng_.unit();
    const double u2 = rng_.unit();
    const double t = u1 * 0.28 + 0.94;
    // Sizes are in reference units, so the choice is the same at every pixel size. The flat fill
    // knows neither even-odd nor a region, which rules such pieces out.
    const bool small = !evenOdd && !within && b.width < 14 && b.height < 14;

    // The record refers to the caller's objects, often temporaries, so an observer must copy what
    // it wants to keep.
    if (trace_ && trace_->piece)
        trace_->piece(PieceRecord{outline, colour, lead, evenOdd, within.get(), leadClip.get(), small});

    if (small) {
        const double k = t * 1.2;
        d_.fill(outline, FillRule::nonZero,
                {std::min(colour.r * k, 1.0), std::min(colour.g * k, 1.0), std::min(colour.b * k, 1.0), 1});
    } else {
        const double m = std::max(b.width, b.height);
        const double h = m / 2;
        const Point centre{b.x + b.width / 2, b.y + b.height / 2};
        // With u1 = 0.5, t is 1.08 and the factors are about 1.11 and 1.48; a channel of 0.7 would
        // reach 1.03 at the light end and is cut to 1.
        const double darkFactor = (t * 0.86) * 1.2;
        const double lightFactor = (t * 1.14) * 1.2;
        auto scaled = [](RGB c, double f) -> Colour {
            return {std::min(c.r * f, 1.0), std::min(c.g * f, 1.0), std::min(c.b * f, 1.0), 1};
        };
        const double a = u2 * 2 * std::numbers::pi;
        PieceShade shade;
        shade.outline = &outline;
        shade.rule = evenOdd ? FillRule::evenOdd : FillRule::nonZero;
        shade.within = within.get();
        shade.dark = scaled(colour, darkFactor);
        shade.light = scaled(colour, lightFactor);
        // The gradient's line runs through the centre of the bounds at angle a and is as long as
        // their larger side: 40 by 20 at angle 0 goes from 20 left to 20 right.
        shade.start = {centre.x - h * std::cos(a), centre.y - h * std::sin(a)};
        shade.end = {centre.x + h * std::cos(a), centre.y + h * std::sin(a)};
        if (hasCords_) {
            // A piece 100 across has h = 50 and gets the minimum of 240; one 200 across gets 320.
            const double sz = std::max(h * 3.2, 240.0);
            const double q1 = grain_.unit();
            const double q2 = grain_.unit();
            const double q3 = grain_.unit();
            // The square is shifted by up to 12% of its side each way, so its nearest edge stays
            // at least 0.38 sz, or 1.216 h, from the centre.
            const double x0 = -sz / 2 + sz * (q2 * 0.24 - 0.12);
            const double y0 = -sz / 2 + sz * (q3 * 0.24 - 0.12);
            shade.cords = CordPlacement{centre, q1 * 2 * std::numbers::pi, Rect{x0, y0, sz, sz}};
        }
        d_.piece(shade);
    }

    if (lead > 0) addLead(outline, leadClip, lead);
}

void Glazier::addLead(const Path& path, const std::shared_ptr<const Path>& clip, double width) {
    // The key shares ownership of the clip, so its address cannot pass to another clip while the
    // group exists and merge two groups by mistake.
    LeadKey key{clip, width};
    auto found = leadGroups_.find(key);
    if (found != leadGroups_.end()) {
        found->second.path.addPath(path);
        return;
    }
    LeadGroup group{clip, {}};
    group.path.addPath(path);
    // The key is copied into the map before it is moved into leadOrder_; the other way round the
    // map would get a null clip. leadOrder_ holds each key once, in order of first use, which the
    // unordered map could not give.
    leadGroups_.emplace(key, std::move(group));
    leadOrder_.push_back(std::move(key));
}

RGB Glazier::pick(const Mix& mix) {
    double weights[16];
    std::vector<double> more;
    std::span<const double> span;
    if (mix.size() <= std::size(weights)) {
        for (std::size_t i = 0; i < mix.size(); ++i) weights[i] = mix[i].weight;
        span = std::span<const double>(weights, mix.size());
    } else {
        for (const auto& entry : mix) more.push_back(entry.weight);
        // Taken only once the vector is full, since push_back may move its storage.
        span = more;
    }
    // When no index comes back, the first entry is used.
    const std::size_t i = rng_.weighted(span).value_or(0);
    return mix.at(i).colour;
}

// >>saddle bars

void Glazier::saddleBars() {
    for (double y : Tracery::bars) {
        // y is the bar's middle: for y = 500 the iron covers 495.5 to 504.5 and the shadow goes on
        // to 506.5.
        const double top = y - 4.5;
        for (int k = 0; k < Tracery::kLancets; ++k) {
            // Each bar reaches 7 units into the stone on both sides.
            constexpr double kReach = 7, kLength = Tracery::kLancetWidth + 2 * kReach;
            const double x = Tracery::lancetLeft(k) - kReach;
            d_.fillRect({x, top, kLength, 9}, {0.055, 0.05, 0.046, 1});
            d_.fillRect({x, top + 1, kLength, 1.1}, {0.34, 0.32, 0.30, 0.5});
            d_.fillRect({x, top + 9, kLength, 2}, {0, 0, 0, 0.35});
        }
    }
}

}  // namespace orielux
