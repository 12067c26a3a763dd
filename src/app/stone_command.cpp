// SPDX-License-Identifier: MIT
#include "app/stone_command.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/output_file.h"
#include "base/fit.h"
#include "base/limits.h"
#include "base/random_seed.h"
#include "draw/context.h"
#include "draw/fit_transform.h"
#include "host/shared_picture.h"
#include "scene/design_schedule.h"
#include "textures/stone.h"

namespace orielux {

std::uint64_t firstStoneSeed(std::uint64_t sceneSeed, const Settings& settings) {
    const PictureSettings pictures = pictureSettings(settings);
    return DesignSchedule(sceneSeed, pictures.scene.phase, pictures.scene.firstPalette).next().stoneSeed;
}

int runStone(const Settings& settings) {
    const Config& config = settings.options;
    const double k = config.scale.value_or(1);
    const ViewSize view = config.size.value_or(ViewSize{});
    const double w = std::round(view.width * k), h = std::round(view.height * k);
    std::string size = std::to_string(long(w));
    size.append("x").append(std::to_string(long(h)));
    if (config.out.empty()) {
        std::fprintf(stderr, "orielux: stone: --out is required\n");
        return 1;
    }
    std::optional<Bitmap> bitmap;
    if (w >= 1 && h >= 1 && w <= kMaxPictureSide && h <= kMaxPictureSide) bitmap = Bitmap::create(int(w), int(h));
    if (!bitmap) {
        std::fprintf(stderr, "orielux: cannot make a %s pixel picture of the wall\n", size.c_str());
        return 1;
    }

    std::string reason;
    auto out = OutputFile::open(config.out, reason);
    if (!out) {
        std::fprintf(stderr, "orielux: cannot write %s: %s\n", config.out.c_str(), reason.c_str());
        return 1;
    }
    const std::uint64_t sceneSeed = config.seed ? *config.seed : randomSeed();
    {
        Context context(*bitmap);
        context.concat(fitTransform(Fit::forView({view.width, view.height}), k));
        context.setInterpolation(Interpolation::high);
        Stone::paint(context, firstStoneSeed(sceneSeed, settings));
    }

    if (!writePngInto(*out, bitmap->image(), reason)) {
        std::fprintf(stderr, "orielux: cannot write %s: %s\n", config.out.c_str(), reason.c_str());
        return 1;
    }
    return 0;
}

}  // namespace orielux
