// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "app/environment.h"
#include "app/saver_command.h"
#include "app/settings.h"
#include "host/shared_picture.h"
#include "host/x11_session.h"

namespace orielux {
namespace {

using Variables = std::initializer_list<std::pair<const std::string, std::string>>;

TEST(Settings, ThePhaseIsANumberAsCReadsItWithNothingAround) {
    struct Case {
        const char* name;
        const char* text;  // nullptr: unset
        std::optional<double> phase;
    };
    const Case cases[] = {
        {"before the change", "400", 400},
        {"a later cycle", "1000", 1000},
        {"negative zero", "-0", -0.0},
        {"a negative phase with an exponent", "-3.5e2", -350},
        {"hexadecimal as C reads it", "0x190", 400},
        {"leading space", " 400", std::nullopt},
        {"trailing letters", "400abc", std::nullopt},
        {"trailing space", "400 ", std::nullopt},
        {"not a number", "nan", std::nullopt},
        {"infinite", "inf", std::nullopt},
        {"overflows", "1e400", std::nullopt},
        {"cycle index beyond 64 bits", "1e30", std::nullopt},
        {"a cycle index near 2^63, 479/480 of it", "0x1dfp63", 0x1dfp63},
        {"the first cycle index of 2^63", "0x1e0p63", std::nullopt},
        {"a cycle index of -2^63", "-0x1e0p63", std::nullopt},
        {"the lowest cycle index, one step above -2^63", "-0x1.dffffffffffffp71", -0x1.dffffffffffffp71},
        {"a cycle index just above 9.2e18", "4.4255e21", 4.4255e21},
        {"a cycle index just below -9.2e18", "-4.4255e21", -4.4255e21},
        {"below the lowest cycle index", "-0x1e0.01p63", std::nullopt},
        {"empty", "", std::nullopt},
        {"unset", nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ScopedEnvironment> environment;
        if (c.text) environment.emplace(Variables{{"ORIELUX_PHASE", c.text}});
        else environment.emplace(Variables{});
        EXPECT_EQ(readSettings(Config{}).phase, c.phase);
    }
}

TEST(Settings, EachVariableLandsInItsField) {
    struct Case {
        const char* name;
        Variables environment;
        std::optional<std::size_t> paletteOption;
        bool airOnly, timing;
        std::size_t palette;
        std::optional<int> gdkScale;
        std::optional<std::string> window, display;
    };
    const Case cases[] = {
        {"nothing set", {}, std::nullopt, false, false, 0, std::nullopt, std::nullopt, std::nullopt},
        {"air only, set empty", {{"ORIELUX_AIR_ONLY", ""}}, std::nullopt, true, false, 0, {}, {}, {}},
        {"timing", {{"ORIELUX_TIMING", "1"}}, std::nullopt, false, true, 0, {}, {}, {}},
        {"timing, set empty", {{"ORIELUX_TIMING", ""}}, std::nullopt, false, true, 0, {}, {}, {}},
        {"the palette variable", {{"ORIELUX_PALETTE", "2"}}, std::nullopt, false, false, 2, {}, {}, {}},
        {"palette beyond the last", {{"ORIELUX_PALETTE", "+99"}}, std::nullopt, false, false, 3, {}, {}, {}},
        {"palette 1.5", {{"ORIELUX_PALETTE", "1.5"}}, std::nullopt, false, false, 0, {}, {}, {}},
        {"-palette over the variable", {{"ORIELUX_PALETTE", "2"}}, 1, false, false, 1, {}, {}, {}},
        {"a whole GDK_SCALE", {{"GDK_SCALE", "2"}}, std::nullopt, false, false, 0, 2, {}, {}},
        {"GDK_SCALE 0", {{"GDK_SCALE", "0"}}, std::nullopt, false, false, 0, {}, {}, {}},
        {"GDK_SCALE 1.5", {{"GDK_SCALE", "1.5"}}, std::nullopt, false, false, 0, {}, {}, {}},
        {"GDK_SCALE two", {{"GDK_SCALE", "two"}}, std::nullopt, false, false, 0, {}, {}, {}},
        {"GDK_SCALE with a space", {{"GDK_SCALE", " 2"}}, std::nullopt, false, false, 0, {}, {}, {}},
        {"GDK_SCALE 9", {{"GDK_SCALE", "9"}}, std::nullopt, false, false, 0, {}, {}, {}},
        {"the host's window", {{"XSCREENSAVER_WINDOW", "0x2a07"}}, std::nullopt, false, false, 0, {}, "0x2a07", {}},
        {"the host's window, empty: the root",
         {{"XSCREENSAVER_WINDOW", ""}},
         std::nullopt,
         false,
         false,
         0,
         {},
         {},
         {}},
        {"the display, as given", {{"DISPLAY", ":7"}}, std::nullopt, false, false, 0, {}, {}, ":7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment environment(c.environment);
        Config options;
        options.palette = c.paletteOption;
        const Settings settings = readSettings(options);
        EXPECT_EQ(settings.options.palette, c.paletteOption);
        EXPECT_EQ(settings.airOnly, c.airOnly);
        EXPECT_EQ(settings.timing, c.timing);
        EXPECT_EQ(settings.palette, c.palette);
        EXPECT_EQ(settings.gdkScale, c.gdkScale);
        EXPECT_EQ(settings.xscreensaverWindow, c.window);
        EXPECT_EQ(settings.display, c.display);
    }
}

TEST(Settings, PaletteSeedLeavesTheFirstPaletteToTheSeedWhateverTheVariable) {
    for (const char* variable : {"", "2"}) {
        SCOPED_TRACE(variable);
        ScopedEnvironment environment(Variables{{"ORIELUX_PALETTE", variable}});
        Config options;
        options.paletteFromSeed = true;
        const Settings settings = readSettings(options);
        EXPECT_EQ(settings.palette, std::nullopt);
        EXPECT_EQ(pictureSettings(settings).scene.firstPalette, std::nullopt);
    }
}

TEST(ViewScale, OptionThenWholeGdkScaleThenOne) {
    EXPECT_EQ(viewScale(1.5, std::nullopt), 1.5);
    {
        ScopedEnvironment env({{"GDK_SCALE", "2"}});
        const Settings settings = readSettings(Config{});
        EXPECT_EQ(viewScale(std::nullopt, settings.gdkScale), 2);
        EXPECT_EQ(viewScale(3.0, settings.gdkScale), 3);
    }
    for (const char* text : {"0", "1.5", "two", "", " 2"}) {
        ScopedEnvironment env({{"GDK_SCALE", text}});
        EXPECT_EQ(viewScale(std::nullopt, readSettings(Config{}).gdkScale), 1) << text;
    }
}

TEST(PictureSettings, AToolsPhaseOverridesTheEnvironmentsAndTheRestPassesOn) {
    ScopedEnvironment env(
        {{"ORIELUX_PHASE", "150"}, {"ORIELUX_AIR_ONLY", "1"}, {"ORIELUX_PALETTE", "3"}, {"ORIELUX_TIMING", ""}});
    Config options;
    options.seed = 12;
    const Settings settings = readSettings(options);

    const PictureSettings live = pictureSettings(settings);
    EXPECT_EQ(live.seed, 12u);
    EXPECT_EQ(live.scene.phase, 150);
    EXPECT_FALSE(live.scene.executor->runsAtOnce());
    EXPECT_TRUE(live.scene.airOnly);
    EXPECT_EQ(live.scene.firstPalette, 3u);
    EXPECT_TRUE(live.scene.timing);

    EXPECT_EQ(pictureSettings(settings, 397.0).scene.phase, 397);
}

}  // namespace
}  // namespace orielux

namespace orielux {
namespace {

TEST(Settings, WaylandWhenItsDisplayIsSetUnlessX11OrAnXWindowIsAskedFor) {
    struct Case {
        const char* name;
        std::optional<const char*> waylandDisplay;
        std::vector<std::string> args;
        bool wayland;
    };
    const Case kCases[] = {
        {"no Wayland display", std::nullopt, {}, false},
        {"an empty one", "", {"-saver"}, false},
        {"a Wayland display", "wayland-1", {"-background"}, true},
        {"-x11 over it", "wayland-1", {"-x11"}, false},
        {"-wayland without it", std::nullopt, {"-wayland"}, true},
        {"-root is an X window", "wayland-1", {"-root"}, false},
        {"and -window-id", "wayland-1", {"-window-id", "0x2a"}, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment environment(c.waylandDisplay ? Variables{{"WAYLAND_DISPLAY", *c.waylandDisplay}}
                                                       : Variables{});
        auto parsed = parseCommandLine(c.args);
        ASSERT_TRUE(std::holds_alternative<Config>(parsed));
        EXPECT_EQ(drawsOnWayland(readSettings(std::get<Config>(parsed))), c.wayland);
    }
}

}  // namespace
}  // namespace orielux
