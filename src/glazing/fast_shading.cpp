// SPDX-License-Identifier: MIT
#include "glazing/fast_shading.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <future>
#include <map>
#include <mutex>
#include <vector>

#include "design/tracery.h"
#include "glazing/fast_record.h"
#include "imaging/pixel_ops.h"

// The fast glass shading's recording: each call of the painter becomes a
// command over shapes flattened into the bitmap's pixels, painted later by
// fast_paint.cpp.

namespace orielux {

using namespace fast;
using pixel::GreyMode;
using pixel::level16;
using pixel::level8;

namespace {

Rgba8 premultiplied(Colour c) { return pixel::premultiplied(c.r, c.g, c.b, c.a); }

}  // namespace

namespace fast {

std::optional<ImageMap> imageMap(const GreyImage& image, Rect rect, const Affine& toPixels) {
    if (image.width <= 0 || image.height <= 0 || rect.width == 0 || rect.height == 0) return std::nullopt;
    const Affine placed{rect.width / image.width, 0, 0, -rect.height / image.height, rect.x, rect.maxY()};
    const auto inverse = toPixels.after(placed).inverted();
    if (!inverse) return std::nullopt;
    ImageMap map;
    map.ua = inverse->a;
    map.uc = inverse->c;
    map.ue = inverse->tx;
    map.vb = inverse->b;
    map.vd = inverse->d;
    map.vf = inverse->ty;
    const Affine& f = toPixels.after(placed);
    map.edge = float(std::sqrt(std::fabs(f.a * f.d - f.b * f.c)));
    map.image = &image;
    return map;
}

namespace {

// The blend tables made so far. Never destroyed: a painting still under way
// on a worker when the process ends (a test's, whose statics are torn down
// under it) keeps reading its tables. Made before main, so before any
// painting thread.
struct GreyBlends {
    std::mutex mutex;
    std::map<std::pair<GreyMode, unsigned>, std::unique_ptr<GreyBlend>> tables;
};
GreyBlends& gGreyBlends = *new GreyBlends;

}  // namespace

const GreyBlend* greyBlend(GreyMode mode, unsigned alpha) {
    std::lock_guard lock(gGreyBlends.mutex);
    auto& slot = gGreyBlends.tables[{mode, alpha}];
    if (!slot) {
        slot = std::make_unique<GreyBlend>();
        slot->mode = mode;
        slot->alpha = alpha;
        slot->table = pixel::greyBlendTable(mode, alpha);
    }
    return slot.get();
}

}  // namespace fast

// >>recording

FastShading::FastShading(Size pixels, const Affine& transform, int cordsSize) : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.width = int(pixels.width);
    s.height = int(pixels.height);
    // The render's transform is to the bitmap's own space, y up; rows run down.
    s.toPixels = {transform.a, -transform.b, transform.c, -transform.d, transform.tx, s.height - transform.ty};
    if (cordsSize > 0) {
        s.cords.width = s.cords.height = cordsSize;
        s.hasCords = true;
    }
    s.image.width = s.width;
    s.image.height = s.height;
    // Fresh memory is slow to touch the first time: done beside the recording.
    s.zeroing = std::async(std::launch::async | std::launch::deferred,
                           [&image = s.image] { image.bytes.assign(image.stride() * std::size_t(image.height), 0); });
}

void FastShading::giveCords(std::optional<GreyImage> cords) {
    Impl& s = *impl_;
    if (s.hasCords && cords && cords->width == s.cords.width && cords->height == s.cords.height &&
        cords->bytes.size() == std::size_t(cords->width) * std::size_t(cords->height)) {
        s.cords.bytes = std::move(cords->bytes);
        s.cordsReady = true;
    }
}

FastShading::~FastShading() = default;

void FastShading::save() { impl_->saved.push_back(impl_->clip); }

void FastShading::restore() {
    if (impl_->saved.empty()) return;
    impl_->clip = impl_->saved.back();
    impl_->saved.pop_back();
}

void FastShading::clip(const Path& path, FillRule rule) {
    Impl& s = *impl_;
    const std::uint32_t shape = s.clipShape(path, s.toPixels, s.bitmap(), false);
    s.clip = s.pushClip(s.clip, shape, rule == FillRule::evenOdd ? Rule::evenOdd : Rule::nonZero, false);
}

// >>fills and strokes

template <typename Flatten>
void FastShading::Impl::recordFill(Rule rule, Colour colour, Flatten&& flatten) {
    Command cmd;
    cmd.kind = Kind::fill;
    cmd.rule = rule;
    cmd.clip = clip;
    cmd.colour = premultiplied(colour);
    if (cmd.colour.a == 0) return;
    cmd.shape = addShape(flatten, bitmap());
    cmd.box = clipBox(cmd.clip, shapes[cmd.shape].box);
    if (!cmd.box.empty()) commands.push_back(cmd);
}

template <typename Flatten>
void FastShading::Impl::recordStroke(const StrokeStyle& style, Colour colour, Flatten&& flatten) {
    Command cmd;
    cmd.kind = Kind::stroke;
    cmd.clip = clip;
    cmd.colour = premultiplied(colour);
    // The transform scales uniformly; the width scales with it.
    const double scale = std::sqrt(std::fabs(toPixels.a * toPixels.d - toPixels.b * toPixels.c));
    cmd.style.width = style.width * scale;
    cmd.style.join = style.join == LineJoin::round   ? raster::Join::round
                     : style.join == LineJoin::bevel ? raster::Join::bevel
                                                     : raster::Join::miter;
    cmd.style.cap = style.cap == LineCap::round    ? raster::Cap::round
                    : style.cap == LineCap::square ? raster::Cap::square
                                                   : raster::Cap::butt;
    if (cmd.colour.a == 0 || !(cmd.style.width > 0)) return;
    cmd.shape = addShape(flatten, {-(1 << 28), -(1 << 28), 1 << 28, 1 << 28});
    const Box reach = expand(shapes[cmd.shape].box, cmd.style.width / 2 + 2);
    cmd.box = clipBox(cmd.clip, reach.intersect(bitmap()));
    if (cmd.box.empty()) return;
    cmd.extra = std::uint32_t(outlines.size());
    outlines.emplace_back();
    commands.push_back(cmd);
}

void FastShading::fill(const Path& path, FillRule rule, Colour colour) {
    Impl& s = *impl_;
    s.recordFill(rule == FillRule::evenOdd ? Rule::evenOdd : Rule::nonZero, colour,
                 [&](Contours& out) { raster::flatten(path, s.toPixels, kTolerance, out); });
}

void FastShading::fillRect(Rect rect, Colour colour) {
    Path path;
    path.addRect(rect);
    fill(path, FillRule::nonZero, colour);
}

void FastShading::fillEllipse(Rect rect, Colour colour) {
    Impl& s = *impl_;
    s.recordFill(Rule::nonZero, colour,
                 [&](Contours& out) { raster::flattenEllipse(rect, s.toPixels, kTolerance, out); });
}

void FastShading::stroke(const Path& path, const StrokeStyle& style, Colour colour) {
    Impl& s = *impl_;
    s.recordStroke(style, colour, [&](Contours& out) { raster::flatten(path, s.toPixels, kTolerance, out); });
}

void FastShading::strokeEllipse(Rect rect, const StrokeStyle& style, Colour colour) {
    Impl& s = *impl_;
    s.recordStroke(style, colour, [&](Contours& out) { raster::flattenEllipse(rect, s.toPixels, kTolerance, out); });
}

void FastShading::piece(const PieceShade& shade) {
    Impl& s = *impl_;
    int node = s.clip;
    if (shade.within) {
        const std::uint32_t within = s.clipShape(*shade.within, s.toPixels, s.bitmap(), false);
        node = s.pushClip(node, within, Rule::evenOdd, false);
    }
    const double dx = shade.end.x - shade.start.x, dy = shade.end.y - shade.start.y;
    const double length2 = dx * dx + dy * dy;
    const auto inverse = s.toPixels.inverted();
    if (!(length2 > 0) || !std::isfinite(length2) || !inverse) return;

    PieceParams p;
    const double dark[3] = {shade.dark.r, shade.dark.g, shade.dark.b};
    const double light[3] = {shade.light.r, shade.light.g, shade.light.b};
    for (int c = 0; c < 3; ++c) {
        p.dark[c] = level16(dark[c]);
        p.light[c] = level16(light[c]);
    }
    // t at a pixel is that of its reference point along the gradient.
    p.gx = (inverse->a * dx + inverse->b * dy) / length2;
    p.gy = (inverse->c * dx + inverse->d * dy) / length2;
    p.g0 = ((inverse->tx - shade.start.x) * dx + (inverse->ty - shade.start.y) * dy) / length2;
    if (shade.cords && s.hasCords) {
        const Affine local = Affine::translation(shade.cords->centre.x, shade.cords->centre.y)
                                 .after(Affine::rotation(shade.cords->angleRad));
        if (auto map = imageMap(s.cords, shade.cords->rect, s.toPixels.after(local))) {
            p.cords = true;
            p.map = *map;
            p.blend = greyBlend(GreyMode::overlay, Impl::kCordAlpha);
        }
    }

    Command cmd;
    cmd.kind = Kind::piece;
    cmd.rule = shade.rule == FillRule::evenOdd ? Rule::evenOdd : Rule::nonZero;
    cmd.clip = node;
    cmd.shape = s.addShape(*shade.outline, s.toPixels, s.bitmap());
    cmd.box = s.clipBox(node, s.shapes[cmd.shape].box);
    if (cmd.box.empty()) return;
    cmd.extra = std::uint32_t(s.pieces.size());
    s.pieces.push_back(p);
    s.commands.push_back(cmd);
}

void FastShading::noise(const GreyImage& image, Rect rect, double alpha) {
    Impl& s = *impl_;
    s.overlayImages.push_back(image);
    auto map = imageMap(s.overlayImages.back(), rect, s.toPixels);
    if (!map) return;
    Command cmd;
    cmd.kind = Kind::noise;
    cmd.clip = s.openingsClip();
    cmd.box = s.clipBox(cmd.clip, s.bitmap());
    if (cmd.box.empty()) return;
    cmd.extra = std::uint32_t(s.overlays.size());
    s.overlays.push_back({*map, greyBlend(GreyMode::overlay, level8(alpha))});
    s.commands.push_back(cmd);
}

void FastShading::matte(const std::vector<MatteLead>& leads, Size pixels, const Affine& transform, double unit,
                        double alpha) {
    Impl& s = *impl_;
    const int mw = int(pixels.width * 0.5), mh = int(pixels.height * 0.5);
    if (mw < 1 || mh < 1) return;
    MatteParams mp;
    mp.width = mw;
    mp.height = mh;
    mp.sigmaPx = unit * 6 * 0.5;
    mp.alpha = level8(alpha);
    mp.blend = greyBlend(GreyMode::multiply, mp.alpha);
    mp.mask.width = mw;
    mp.mask.height = mh;
    mp.mask.bytes.assign(std::size_t(mw) * std::size_t(mh), 255);
    // Reference units land on the half-size mask where they land on the
    // glass, halved; rows run down.
    const Affine toMask{0.5 * transform.a,  -0.5 * transform.b, 0.5 * transform.c,
                        -0.5 * transform.d, 0.5 * transform.tx, mh - 0.5 * transform.ty};
    const Box maskBox{0, 0, mw, mh};
    const double scale = std::sqrt(std::fabs(toMask.a * toMask.d - toMask.b * toMask.c));
    for (const MatteLead& lead : leads) {
        MatteLeadRecord record;
        if (lead.clip) {
            const std::uint32_t clipShape = s.clipShape(*lead.clip, toMask, maskBox, true);
            record.clip = s.pushClip(-1, clipShape, Rule::evenOdd, true);
        }
        record.shape = s.addShape(*lead.path, toMask, {-(1 << 28), -(1 << 28), 1 << 28, 1 << 28});
        record.style.width = 2.2 * lead.width * scale;
        record.style.join = raster::Join::round;
        record.style.cap = raster::Cap::butt;
        if (!(record.style.width > 0)) continue;
        record.outline = std::uint32_t(s.outlines.size());
        s.outlines.emplace_back();
        mp.leads.push_back(record);
    }

    Command mask;
    mask.kind = Kind::matteMask;
    mask.box = s.bitmap();
    mask.extra = std::uint32_t(s.mattes.size());
    Command apply;
    apply.kind = Kind::matteApply;
    apply.clip = s.openingsClip();
    apply.box = s.clipBox(apply.clip, s.bitmap());
    apply.extra = mask.extra;
    s.mattes.push_back(std::move(mp));
    s.commands.push_back(mask);
    if (!apply.box.empty()) s.commands.push_back(apply);
}

}  // namespace orielux
