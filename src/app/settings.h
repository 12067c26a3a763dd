// SPDX-License-Identifier: MIT
#pragma once
// Every setting of one run of orielux in one record: the command line,
// parsed once, and the environment, read once at start (main). The record is
// passed down explicitly; nothing below app/ reads the environment. Each
// field's default is what an unset variable means.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/options.h"
#include "app/real_sun.h"

namespace orielux {

struct PictureSettings;  // host/shared_picture.h

struct Settings {
    Config options;  // the command line

    // ORIELUX_PHASE: the cycle time (seconds) at which every new scene
    // starts; absent when unset or unusable (see phaseFromText, app/values.h).
    std::optional<double> phase;
    // ORIELUX_AIR_ONLY set, to anything: only the air and its dust are shown.
    bool airOnly = false;
    // Index into WindowPalette::all() of the first window's palette:
    // -palette when given, else ORIELUX_PALETTE as paletteIndexFromText
    // reads it, else 0. Absent after -palette seed: the first window draws
    // its palette from the seed like every later one.
    std::optional<std::size_t> palette = 0;
    // ORIELUX_TIMING set: the glass painter prints the time of its steps.
    bool timing = false;
    // GDK_SCALE as a whole number of pixels per point, 1..8; absent when
    // unset or anything else. Used when -scale is not given.
    std::optional<int> gdkScale;
    // XSCREENSAVER_WINDOW as given: the window -root draws into; absent
    // when unset or empty (the root window).
    std::optional<std::string> xscreensaverWindow;
    // DISPLAY as given: the X display the saver opens.
    std::optional<std::string> display;
    // TZ as given: the time zone whose place the real sun is taken for.
    std::optional<std::string> tz;
    // With -clock real: the place of the real sun (see locateSun).
    std::optional<SunLocation> sunLocation;
    // WAYLAND_DISPLAY as given; absent when unset or empty. Its presence
    // makes the saver a Wayland client (see WindowSystem).
    std::optional<std::string> waylandDisplay;
};

// The config file a command line reads: none with -no-config; else
// -config's path; else $XDG_CONFIG_HOME/orielux/orielux.conf when XDG_CONFIG_HOME is
// an absolute path, else ~/.config/orielux/orielux.conf (HOME); nullopt
// when neither variable gives a place.
std::optional<std::string> configFilePath(const Config& commandLine);

// The options of a run: the command line's over the config file's (see
// configFilePath and parseConfigFile, app/options.h) over the defaults.
// A missing default file is no file; a missing -config file, one that cannot
// be read and a bad line are usage errors naming the file (and the line).
// --help and --version read no file.
std::variant<Config, UsageError> readOptions(const std::vector<std::string>& args);

// The settings of a run with these options and the process environment
// (through environmentValue, so tests can set it).
Settings readSettings(const Config& options);

// How the pictures of a run make their scenes; phase, when given, overrides
// the settings' (the still and clip tools). With -clock real the scenes
// follow the real sun at the settings' place by the system clock.
PictureSettings pictureSettings(const Settings& settings, std::optional<double> phase = std::nullopt);

// With -clock real and -verbose: says on stderr, once, which place the real
// sun is taken for.
void sayWhereTheSunIs(const Settings& settings);

}  // namespace orielux
