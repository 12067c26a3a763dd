// SPDX-License-Identifier: MIT
#include "app/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/environment.h"
#include "app/values.h"
#include "design/design.h"
#include "host/process.h"
#include "host/shared_picture.h"
#include "light/day.h"
#include "scene/design_schedule.h"
#include "scene/scene.h"

namespace orielux {

std::optional<std::string> configFilePath(const Config& commandLine) {
    if (commandLine.noConfig) return std::nullopt;
    if (!commandLine.configFile.empty()) return commandLine.configFile;
    // A relative XDG_CONFIG_HOME is not a place, as for an unset one.
    if (auto xdg = environmentValue("XDG_CONFIG_HOME"); xdg && xdg->starts_with('/'))
        return *xdg + "/orielux/orielux.conf";
    if (auto home = environmentValue("HOME"); home && !home->empty()) return *home + "/.config/orielux/orielux.conf";
    return std::nullopt;
}

std::variant<Config, UsageError> readOptions(const std::vector<std::string>& args) {
    auto early = commandLineOptions(args);
    if (auto* error = std::get_if<UsageError>(&early)) return *error;
    const Config& commandLine = std::get<Config>(early);
    if (commandLine.help || commandLine.version) return parseCommandLine(args);
    const auto path = configFilePath(commandLine);
    if (!path) return parseCommandLine(args);

    // A config file is a few lines; a larger one is a mistake.
    constexpr std::size_t kMaxBytes = 1 << 20;
    std::FILE* file = std::fopen(path->c_str(), "rb");
    if (!file) {
        if (errno == ENOENT && commandLine.configFile.empty()) return parseCommandLine(args);
        return UsageError{*path + ": cannot be read: " + std::strerror(errno)};
    }
    std::string text(kMaxBytes + 1, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), file));
    const int readError = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (readError) return UsageError{*path + ": cannot be read: " + std::strerror(readError)};
    if (text.size() > kMaxBytes) return UsageError{*path + ": is larger than a config file can be (1 MiB)"};

    auto lines = parseConfigFile(text, *path);
    if (auto* error = std::get_if<UsageError>(&lines)) return *error;
    return parseCommandLine(args, std::get<std::vector<ConfigLine>>(lines));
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
