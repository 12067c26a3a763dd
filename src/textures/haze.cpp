// SPDX-License-Identifier: MIT
#include "textures/haze.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <mutex>
#include <new>

#include "light/day.h"

namespace orielux::Haze {

std::optional<RgbaImage> paint() try {
    constexpr int kWidth = 480;
    constexpr int kHeight = 300;
    RgbaImage haze{kWidth, kHeight, PageVector<std::uint8_t>(std::size_t(kWidth) * kHeight * 4, 0)};
    for (int r = 0; r < kHeight; ++r) {
        const double y = r / 52.0 + 7.7;
        std::uint8_t* row = haze.pixel(0, r);
        for (int c = 0; c < kWidth; ++c) {
            const double x = c / 70.0 + 3.1;
            // Warp the noise by itself, then keep its upper third as wisps.
            const double e1 = Sky::fbm(x, y);
            const double e2 = Sky::fbm(x + 5.2, y + 1.3);
            const double v = std::clamp((Sky::fbm(x + 2.4 * e1, y + 2.4 * e2) - 0.34) / 0.34, 0.0, 1.0);
            const double alpha = std::round(v * v * (3 - 2 * v) * 255);
            row[4 * c + 3] = std::uint8_t(std::clamp(alpha, 0.0, 255.0));
        }
    }
    return haze;
} catch (const std::bad_alloc&) {
    return std::nullopt;
}

namespace {

// Never destroyed: a scene may still ask for the image while the process
// exits. Made before main.
struct Kept {
    std::once_flag started;
    std::shared_future<std::optional<RgbaImage>> image;
};
Kept& gKept = *new Kept;

}  // namespace

void prepare() {
    std::call_once(gKept.started,
                   [] { gKept.image = std::async(std::launch::async | std::launch::deferred, paint).share(); });
}

const RgbaImage* image() {
    prepare();
    const std::optional<RgbaImage>& made = gKept.image.get();
    return made ? &*made : nullptr;
}

}  // namespace orielux::Haze
