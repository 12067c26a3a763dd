// SPDX-License-Identifier: MIT
#include "scene/prepare.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <new>

#include "draw/context.h"
#include "draw/fit_transform.h"
#include "glazing/glazier.h"
#include "imaging/blur.h"
#include "imaging/filters.h"
#include "imaging/resample.h"
#include "textures/stone.h"

namespace orielux {

namespace {

std::optional<PaintedDesign> paintDesignOrThrow(const WindowDesign& design, Size worldSize, double p, const Fit& fit,
                                                bool timing) {
    const double w = worldSize.width, h = worldSize.height;
    const Affine transform = fitTransform(fit, p);
    const Size pixels{nearest(w * p), nearest(h * p)};
    const double unit = p * fit.s;

    RenderOptions options;
    options.timing = timing;
    auto glass = Glazier::render(design, pixels, transform, unit, options);
    if (!glass) return std::nullopt;

    PaintedDesign painted;

    // The glows, the shafts image and the transmission map only read the
    // glass: the bloom, shafts and map are made on a second thread while
    // this one makes the blaze.
    auto rest = std::async(std::launch::async | std::launch::deferred, [&] {
        // Bloom: an eighth, widely blurred, saturated and brightened.
        GaussianBlur blur;
        RgbaImage eighth = downscale(*glass, 0.125);
        blur.apply(eighth, 0.125 * (26 * fit.s * p));
        saturation(eighth, 1.5);
        scaleColour(eighth, 1.7);
        painted.bloom = std::move(eighth);
        // The shafts read a small copy: 0.4 of the view in points, at any scale.
        const auto [raysWidth, raysHeight] = shaftsSize(worldSize);
        painted.rays = resample(*glass, raysWidth, raysHeight);
        if (auto transmission = Transmission::make(*glass, fit, p))
            painted.transmission = std::make_shared<const Transmission>(std::move(*transmission));
    });
    // Blaze: half size, softly blurred, laid at 0.6 over itself at 0.9.
    {
        GaussianBlur blur;
        RgbaImage half = downscale(*glass, 0.5);
        RgbaImage soft;
        blur.apply(half, soft, 0.5 * (4.5 * fit.s * p));
        opacity(soft, 0.6);
        opacity(half, 0.9);
        sourceOver(soft, half);
        painted.blaze = std::move(half);
    }
    rest.get();  // passes on what the second thread threw
    painted.glass = std::move(*glass);
    return painted;
}

std::optional<RgbaImage> paintStoneOrThrow(std::uint64_t seed, Size worldSize, double q, const Fit& fit) {
    const int width = int(std::max(nearest(worldSize.width * q), 1.0));
    const int height = int(std::max(nearest(worldSize.height * q), 1.0));
    auto bitmap = Bitmap::create(width, height);
    if (!bitmap) return std::nullopt;
    {
        Context context(*bitmap);
        context.concat(fitTransform(fit, q));
        context.setInterpolation(Interpolation::high);
        Stone::paint(context, seed, {double(width), double(height)});
    }
    return bitmap->image();
}

}  // namespace

// Memory that cannot be had leaves no image, as a bitmap that cannot be made
// does: on a preparation queue a throw would end the process.
std::optional<PaintedDesign> paintDesign(const WindowDesign& design, Size worldSize, double p, const Fit& fit,
                                         bool timing) {
    try {
        return paintDesignOrThrow(design, worldSize, p, fit, timing);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<RgbaImage> paintStone(std::uint64_t seed, Size worldSize, double q, const Fit& fit) {
    try {
        return paintStoneOrThrow(seed, worldSize, q, fit);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

PaintedPass paintPass(const WindowDesign& design, Size worldSize, double p, std::optional<std::uint64_t> stoneSeed,
                      double q, const Fit& fit, bool timing) {
    PaintedPass pass;
    if (!stoneSeed) {
        pass.design = paintDesign(design, worldSize, p, fit, timing);
        return pass;
    }
    auto stone = std::async(std::launch::async | std::launch::deferred,
                            [&] { return paintStone(*stoneSeed, worldSize, q, fit); });
    pass.design = paintDesign(design, worldSize, p, fit, timing);
    pass.stone = stone.get();
    return pass;
}

}  // namespace orielux
