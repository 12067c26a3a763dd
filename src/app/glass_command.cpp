// SPDX-License-Identifier: MIT
#include "app/glass_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/output_file.h"
#include "app/stone_command.h"
#include "base/fit.h"
#include "base/limits.h"
#include "base/random_seed.h"
#include "draw/fit_transform.h"
#include "glazing/glazier.h"
#include "host/shared_picture.h"
#include "scene/design_schedule.h"

namespace orielux {

WindowDesign firstDesign(std::uint64_t sceneSeed, const Settings& settings) {
    const PictureSettings pictures = pictureSettings(settings);
    return DesignSchedule(sceneSeed, pictures.scene.phase, pictures.scene.firstPalette).next().design;
}

int runGlass(const Settings& settings) {
    const Config& config = settings.options;
    const double k = config.scale.value_or(1);
    const ViewSize view = config.size.value_or(ViewSize{});
    const double w = std::round(view.width * k), h = std::round(view.height * k);
    std::string size = std::to_string(long(w));
    size.append("x").append(std::to_string(long(h)));
    if (config.out.empty()) {
        std::fprintf(stderr, "orielux: glass: --out is required\n");
        return 1;
    }

    // Opened first: a file that cannot be written is said at once, and the
    // temporary is there to go if a signal stops the painting.
    std::string reason;
    auto out = OutputFile::open(config.out, reason);
    if (!out) {
        std::fprintf(stderr, "orielux: cannot write %s: %s\n", config.out.c_str(), reason.c_str());
        return 1;
    }
    const std::uint64_t sceneSeed = config.seed ? *config.seed : randomSeed();
    const WindowDesign design = firstDesign(sceneSeed, settings);
    const Fit fit = Fit::forView({view.width, view.height});
    std::optional<RgbaImage> image;
    if (w >= 1 && h >= 1 && w <= kMaxPictureSide && h <= kMaxPictureSide)
        image = Glazier::render(design, {w, h}, fitTransform(fit, k), k * fit.s, {.timing = settings.timing});
    if (!image) {
        std::fprintf(stderr, "orielux: cannot make a %s pixel picture of the glass\n", size.c_str());
        return 1;
    }

    if (!writePngInto(*out, *image, reason)) {
        std::fprintf(stderr, "orielux: cannot write %s: %s\n", config.out.c_str(), reason.c_str());
        return 1;
    }
    return 0;
}

}  // namespace orielux
