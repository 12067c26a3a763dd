// SPDX-License-Identifier: MIT
#include "app/settings.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/environment.h"
#include "app/values.h"
#include "design/design.h"
#include "host/loop.h"
#include "host/shared_picture.h"
#include "scene/scene.h"

namespace orielux {

// ORIELUX_PHASE counts its cycles in the scene's day.
static_assert(kCycleSeconds == OrieluxScene::kCycle);

Settings readSettings(const Config& options) {
    Settings settings;
    settings.options = options;
    if (auto text = environmentValue("ORIELUX_PHASE")) settings.phase = phaseFromText(*text);
    settings.airOnly = environmentValue("ORIELUX_AIR_ONLY").has_value();
    if (options.paletteFromSeed) settings.palette = std::nullopt;
    else if (options.palette) settings.palette = *options.palette;
    else settings.palette = paletteIndexFromText(environmentValue("ORIELUX_PALETTE"));
    settings.timing = environmentValue("ORIELUX_TIMING").has_value();
    if (auto text = environmentValue("GDK_SCALE")) settings.gdkScale = gdkScaleFromText(*text);
    // Set but empty means no window of the host's: the root window.
    settings.xscreensaverWindow = environmentValue("XSCREENSAVER_WINDOW");
    if (settings.xscreensaverWindow && settings.xscreensaverWindow->empty()) settings.xscreensaverWindow.reset();
    settings.display = environmentValue("DISPLAY");
    settings.tz = environmentValue("TZ");
    if (options.realClock) settings.sunLocation = locateSun(options, settings.tz, standardUtcOffset());
    settings.waylandDisplay = environmentValue("WAYLAND_DISPLAY");
    if (settings.waylandDisplay && settings.waylandDisplay->empty()) settings.waylandDisplay.reset();
    return settings;
}

PictureSettings pictureSettings(const Settings& settings, std::optional<double> phase) {
    PictureSettings picture;
    picture.seed = settings.options.seed;
    picture.scene.phase = phase ? phase : settings.phase;
    picture.scene.airOnly = settings.airOnly;
    picture.scene.firstPalette = settings.palette;
    picture.scene.timing = settings.timing;
    if (settings.sunLocation) {
        // The media clock (times -speed) from the real time, both read
        // afresh each time: a change of the system clock is seen at once.
        picture.scene.realSun =
            RealSun{settings.sunLocation->place, [](double now) { return systemUnixTime() - mediaTime() + now; }};
    }
    return picture;
}

void sayWhereTheSunIs(const Settings& settings) {
    if (!settings.options.verbose || !settings.sunLocation) return;
    std::fprintf(stderr, "orielux: the real sun at %s\n", settings.sunLocation->description.c_str());
}

}  // namespace orielux
