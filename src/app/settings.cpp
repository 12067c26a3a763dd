// SPDX-License-Identifier: MIT
#include "app/settings.h"

#include <locale.h>

#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/environment.h"
#include "design/design.h"
#include "host/process.h"
#include "light/day.h"
#include "scene/design_schedule.h"
#include "scene/scene.h"

namespace orielux {

std::optional<double> phaseFromText(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    // strtod_l reads up to a NUL; the copy ends where the text does.
    const std::string copy(text);
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char* end = nullptr;
    double value = strtod_l(copy.c_str(), &end, cLocale);
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    // Not finite, or a cycle index at or beyond 64 bits: unusable, like text.
    if (!DesignSchedule::acceptsDayStart(value)) return std::nullopt;
    return value;
}

std::optional<int> gdkScaleFromText(std::string_view text) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size() && value >= 1 && value <= 8) return value;
    return std::nullopt;
}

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
            RealSun{settings.sunLocation->place, [](double now) { return systemUnixTime() - steadySeconds() + now; }};
    }
    return picture;
}

void sayWhereTheSunIs(const Settings& settings) {
    if (!settings.options.verbose || !settings.sunLocation) return;
    std::fprintf(stderr, "orielux: the real sun at %s\n", settings.sunLocation->description.c_str());
}

}  // namespace orielux
