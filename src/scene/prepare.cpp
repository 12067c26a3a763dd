#include "scene/prepare.h"

#include <algorithm>
#include <cmath>

#include "draw/context.h"
#include "glazing/glazier.h"
#include "imaging/blur.h"
#include "textures/stone.h"

namespace orielux {
namespace {

// Stand-ins until the image operations module offers them.
RgbaImage resample(const RgbaImage& image, int width, int height) {
    RgbaImage out;
    out.width = width;
    out.height = height;
    out.bytes.assign(out.stride() * std::size_t(out.height), 0);
    for (int y = 0; y < out.height; ++y) {
        const int y0 = y * image.height / out.height, y1 = std::max(y0 + 1, (y + 1) * image.height / out.height);
        for (int x = 0; x < out.width; ++x) {
            const int x0 = x * image.width / out.width, x1 = std::max(x0 + 1, (x + 1) * image.width / out.width);
            unsigned sum[4] = {0, 0, 0, 0};
            for (int yy = y0; yy < y1; ++yy)
                for (int xx = x0; xx < x1; ++xx)
                    for (int c = 0; c < 4; ++c) sum[c] += image.pixel(xx, yy)[c];
            const unsigned n = unsigned((y1 - y0) * (x1 - x0));
            for (int c = 0; c < 4; ++c) out.pixel(x, y)[c] = std::uint8_t((sum[c] + n / 2) / n);
        }
    }
    return out;
}
RgbaImage downscale(const RgbaImage& image, double factor) {
    return resample(image, std::max(1, int(std::lround(image.width * factor))),
                    std::max(1, int(std::lround(image.height * factor))));
}
void opacity(RgbaImage& image, double factor) {
    for (auto& b : image.bytes) b = std::uint8_t(std::lround(b * factor));
}
void sourceOver(const RgbaImage& top, RgbaImage& bottom) {
    for (std::size_t i = 0; i + 3 < bottom.bytes.size(); i += 4) {
        const double a = top.bytes[i + 3] / 255.0;
        for (int c = 0; c < 4; ++c)
            bottom.bytes[i + std::size_t(c)] =
                std::uint8_t(std::lround(std::min(255.0, top.bytes[i + std::size_t(c)] + bottom.bytes[i + std::size_t(c)] * (1 - a))));
    }
}
void saturation(RgbaImage&, double) {}
void scaleColour(RgbaImage& image, double factor) {
    for (std::size_t i = 0; i < image.bytes.size(); ++i)
        if (i % 4 != 3) image.bytes[i] = std::uint8_t(std::min(255L, std::lround(image.bytes[i] * factor)));
}

}  // namespace

std::optional<PaintedDesign> paintDesign(const WindowDesign& design, Size worldSize, double p, const Fit& fit) {
    const double w = worldSize.width, h = worldSize.height;
    const Affine transform{p * fit.s, 0, 0, -p * fit.s, p * fit.ox, p * (1000 * fit.s + fit.oy)};
    const Size pixels{nearest(w * p), nearest(h * p)};
    const double unit = p * fit.s;

    auto glass = Glazier::render(design, pixels, transform, unit);
    if (!glass) return std::nullopt;

    PaintedDesign painted;
    GaussianBlur blur;

    // Blaze: half size, softly blurred, laid at 0.6 over itself at 0.9.
    {
        RgbaImage half = downscale(*glass, 0.5);
        RgbaImage soft;
        blur.apply(half, soft, 0.5 * (4.5 * fit.s * p));
        opacity(soft, 0.6);
        opacity(half, 0.9);
        sourceOver(soft, half);
        painted.blaze = std::move(half);
    }
    // Bloom: an eighth, widely blurred, saturated and brightened.
    {
        RgbaImage eighth = downscale(*glass, 0.125);
        blur.apply(eighth, 0.125 * (26 * fit.s * p));
        saturation(eighth, 1.5);
        scaleColour(eighth, 1.7);
        painted.bloom = std::move(eighth);
    }
    // The shafts read a small copy: 0.4 of the view in points, at any scale.
    painted.rays = resample(*glass, int(std::max(nearest(0.4 * w), 1.0)), int(std::max(nearest(0.4 * h), 1.0)));

    if (auto transmission = Transmission::make(*glass, fit, p))
        painted.transmission = std::make_shared<const Transmission>(std::move(*transmission));
    painted.glass = std::move(*glass);
    return painted;
}

std::optional<RgbaImage> paintStone(std::uint64_t seed, Size worldSize, double q, const Fit& fit) {
    const int width = int(std::max(nearest(worldSize.width * q), 1.0));
    const int height = int(std::max(nearest(worldSize.height * q), 1.0));
    auto bitmap = Bitmap::create(width, height);
    if (!bitmap) return std::nullopt;
    {
        Context context(*bitmap);
        context.concat(Affine{q * fit.s, 0, 0, -q * fit.s, q * fit.ox, q * (1000 * fit.s + fit.oy)});
        context.setInterpolation(Interpolation::high);
        Stone::paint(context, seed);
    }
    return bitmap->image();
}

}  // namespace orielux
