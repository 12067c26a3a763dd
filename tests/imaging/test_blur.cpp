// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "imaging/blur.h"

namespace orielux {
namespace {

// >>reference
// The Gaussian of the edge-clamped image, in doubles: a sampled kernel out to
// 6 sigma, normalised, applied along the rows and then along the columns with
// the sample positions clamped into the image. Clamping each direction's
// index is the same as blurring the image extended once in two dimensions,
// since the extension of a clamped image is separable too.
std::vector<double> referenceBlur(const PageVector<std::uint8_t>& bytes, int width, int height, int channels,
                                  double sigma) {
    const int reach = int(std::ceil(6 * sigma));
    std::vector<double> kernel(std::size_t(2 * reach + 1));
    double sum = 0;
    for (int i = -reach; i <= reach; ++i)
        sum += kernel[std::size_t(i + reach)] = std::exp(-0.5 * i * i / (sigma * sigma));
    for (double& k : kernel) k /= sum;
    auto at = [&](int x, int y, int c) { return std::size_t((y * width + x) * channels + c); };
    std::vector<double> rows(bytes.size()), out(bytes.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                double v = 0;
                for (int i = -reach; i <= reach; ++i)
                    v += kernel[std::size_t(i + reach)] * bytes[at(std::clamp(x + i, 0, width - 1), y, c)];
                rows[at(x, y, c)] = v;
            }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                double v = 0;
                for (int i = -reach; i <= reach; ++i)
                    v += kernel[std::size_t(i + reach)] * rows[at(x, std::clamp(y + i, 0, height - 1), c)];
                out[at(x, y, c)] = v;
            }
    return out;
}

// >>pictures
using Painter = std::function<std::uint8_t(int x, int y, int c, std::mt19937& rng)>;

struct Picture {
    const char* name;
    Painter paint;
};

// Grey, or premultiplied colour: no channel above the pixel's alpha.
PageVector<std::uint8_t> painted(const Picture& picture, int width, int height, int channels, std::uint64_t seed) {
    std::mt19937 rng{std::uint32_t(seed)};
    PageVector<std::uint8_t> bytes(std::size_t(width * height * channels));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = &bytes[std::size_t((y * width + x) * channels)];
            for (int c = 0; c < channels; ++c) pixel[c] = picture.paint(x, y, c, rng);
            if (channels == 4)
                for (int c = 0; c < 3; ++c) pixel[c] = std::min(pixel[c], pixel[3]);
        }
    return bytes;
}

const Picture kPictures[] = {
    {"noise", [](int, int, int, std::mt19937& rng) { return std::uint8_t(rng() & 255); }},
    {"checks of 3", [](int x, int y, int c, std::mt19937&) { return std::uint8_t(((x / 3 + y / 3 + c) & 1) * 255); }},
    {"checks of 9", [](int x, int y, int c, std::mt19937&) { return std::uint8_t(((x / 9 + y / 9 + c) & 1) * 255); }},
    {"thin lines",
     [](int x, int y, int c, std::mt19937&) { return std::uint8_t((x % 11 == 0 || (y + c) % 13 == 0) ? 0 : 255); }},
    {"bright edges",
     [](int x, int y, int, std::mt19937&) { return std::uint8_t((x == 0 || y == 0 || x % 37 == 36) ? 255 : 0); }},
    {"step", [](int x, int y, int c, std::mt19937&) { return std::uint8_t(x + y * (c + 1) < 90 ? 255 : 0); }},
};

struct Error {
    double inside = 0;
    double edge = 0;
};

Error largestError(const PageVector<std::uint8_t>& got, const std::vector<double>& want, int width, int height,
                   int channels, double sigma) {
    Error e;
    const int band = int(std::ceil(3 * sigma));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool edge = x < band || y < band || x >= width - band || y >= height - band;
            for (int c = 0; c < channels; ++c) {
                const std::size_t i = std::size_t((y * width + x) * channels + c);
                const double d = std::fabs(got[i] - want[i]);
                (edge ? e.edge : e.inside) = std::max(edge ? e.edge : e.inside, d);
            }
        }
    return e;
}

struct BlurCase {
    double sigma;
    int width;
    int height;
};

constexpr BlurCase kBlurCases[] = {
    {0.6, 61, 47}, {1.0, 61, 47},  {1.5, 97, 71},  {1.99, 97, 71},  {2.0, 97, 71},    {2.5, 97, 71},
    {3.2, 97, 71}, {4.0, 131, 97}, {5.7, 131, 97}, {8.0, 161, 123}, {12.5, 200, 150}, {25.0, 260, 190},
};

TEST(GaussianBlur, MatchesDirectGaussianInsideAndAtEdges) {
    GaussianBlur blur;
    for (int channels : {4, 1}) {
        for (const BlurCase& k : kBlurCases) {
            for (const Picture& picture : kPictures) {
                SCOPED_TRACE(std::string(picture.name) + ", sigma " + std::to_string(k.sigma) + ", channels " +
                             std::to_string(channels));
                PageVector<std::uint8_t> bytes = painted(picture, k.width, k.height, channels, 7);
                const std::vector<double> want = referenceBlur(bytes, k.width, k.height, channels, k.sigma);
                PageVector<std::uint8_t> got;
                if (channels == 4) {
                    RgbaImage image{k.width, k.height, bytes};
                    blur.apply(image, k.sigma);
                    got = image.bytes;
                } else {
                    GreyImage image{k.width, k.height, bytes};
                    blur.apply(image, k.sigma);
                    got = image.bytes;
                }
                const Error e = largestError(got, want, k.width, k.height, channels, k.sigma);
                EXPECT_LE(e.inside, 5.0);
                EXPECT_LE(e.edge, 5.0);
            }
        }
    }
}

template <class Image>
Image imageOf(int width, int height, int channels, const Picture& picture, std::uint64_t seed) {
    return Image{width, height, painted(picture, width, height, channels, seed)};
}

TEST(GaussianBlur, WithoutSigmaOrPixelsLeavesTheImageAsItWas) {
    const RgbaImage original = imageOf<RgbaImage>(23, 17, 4, kPictures[0], 3);
    GaussianBlur blur;
    for (double sigma : {0.0, -2.0, std::nan("")}) {
        SCOPED_TRACE(sigma);
        RgbaImage image = original;
        blur.apply(image, sigma);
        EXPECT_EQ(image, original);
        RgbaImage other{5, 5, PageVector<std::uint8_t>(100, 9)};
        blur.apply(original, other, sigma);
        EXPECT_EQ(other, original);
    }
    RgbaImage empty;
    blur.apply(empty, 4.0);
    EXPECT_EQ(empty, RgbaImage{});
    GreyImage emptyGrey{0, 12, {}};
    blur.apply(emptyGrey, 4.0);
    EXPECT_EQ(emptyGrey, (GreyImage{0, 12, {}}));
}

TEST(GaussianBlur, KeepsAConstantImageExactly) {
    GaussianBlur blur;
    for (double sigma : {0.7, 2.0, 6.3, 25.0, 300.0}) {
        SCOPED_TRACE(sigma);
        RgbaImage image{37, 29, {}};
        for (int i = 0; i < 37 * 29; ++i) image.bytes.insert(image.bytes.end(), {40, 80, 120, 200});
        const RgbaImage original = image;
        blur.apply(image, sigma);
        EXPECT_EQ(image, original);
        GreyImage grey{29, 37, PageVector<std::uint8_t>(29 * 37, 255)};
        blur.apply(grey, sigma);
        EXPECT_EQ(grey.bytes, PageVector<std::uint8_t>(29 * 37, 255));
    }
}

// Lines and single pixels: along a side of one pixel the extended image is
// constant, and every sample of the cascade's margins is an extension.
TEST(GaussianBlur, ThinImagesMatchTheDirectGaussian) {
    struct Size {
        int width, height;
    };
    GaussianBlur blur;
    for (Size size : {Size{1, 1}, Size{1, 40}, Size{40, 1}, Size{2, 3}, Size{17, 5}}) {
        for (double sigma : {1.2, 3.0, 9.0}) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " sigma " +
                         std::to_string(sigma));
            RgbaImage image = imageOf<RgbaImage>(size.width, size.height, 4, kPictures[0], 11);
            const std::vector<double> want = referenceBlur(image.bytes, size.width, size.height, 4, sigma);
            blur.apply(image, sigma);
            const Error e = largestError(image.bytes, want, size.width, size.height, 4, sigma);
            EXPECT_LE(std::max(e.inside, e.edge), 2.0);
        }
    }
}

TEST(GaussianBlur, IntoAnotherImageMatchesInPlaceWhateverCameBefore) {
    const RgbaImage source = imageOf<RgbaImage>(70, 50, 4, kPictures[5], 5);
    RgbaImage inPlace = source;
    GaussianBlur fresh;
    fresh.apply(inPlace, 4.5);

    // One object through larger and smaller images and other sigmas first.
    GaussianBlur reused;
    RgbaImage large = imageOf<RgbaImage>(300, 20, 4, kPictures[0], 1);
    reused.apply(large, 30.0);
    GreyImage grey = imageOf<GreyImage>(15, 90, 1, kPictures[3], 1);
    reused.apply(grey, 1.0);
    RgbaImage destination{3, 3, PageVector<std::uint8_t>(36, 1)};
    reused.apply(source, destination, 4.5);
    EXPECT_EQ(destination, inPlace);
    EXPECT_EQ(source, imageOf<RgbaImage>(70, 50, 4, kPictures[5], 5));
}

TEST(GaussianBlur, KeepsPremultipliedColourWithinAlpha) {
    GaussianBlur blur;
    for (double sigma : {1.5, 3.7, 11.0}) {
        SCOPED_TRACE(sigma);
        RgbaImage image = imageOf<RgbaImage>(211, 97, 4, kPictures[0], 17);
        blur.apply(image, sigma);
        int over = 0;
        for (std::size_t i = 0; i < image.bytes.size(); i += 4)
            for (std::size_t c = 0; c < 3; ++c) over += image.bytes[i + c] > image.bytes[i + 3];
        EXPECT_EQ(over, 0);
    }
}

}  // namespace
}  // namespace orielux
