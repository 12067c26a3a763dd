// SPDX-License-Identifier: MIT
// The config file (orielux.conf) under the command line, through readOptions
// as main calls it, in a scratch folder that stands for XDG_CONFIG_HOME or
// HOME.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/environment.h"
#include "app/options.h"
#include "app/settings.h"

namespace orielux {
namespace {

using ConfigVariables = std::initializer_list<std::pair<const std::string, std::string>>;

// Where a case's environment points and where its file lies.
enum class ConfigPlace {
    xdg,          // XDG_CONFIG_HOME=<scratch>/xdg: <scratch>/xdg/orielux/orielux.conf
    xdgUnset,     // HOME=<scratch>/home only: <scratch>/home/.config/orielux/orielux.conf
    xdgEmpty,     // XDG_CONFIG_HOME empty, HOME as above
    xdgRelative,  // XDG_CONFIG_HOME=relative, HOME as above
    named,        // the file at <scratch>/named.conf, XDG_CONFIG_HOME=<scratch>/xdg
    noVariables,  // neither XDG_CONFIG_HOME nor HOME: no default file
};

struct ConfigCase {
    const char* name;
    ConfigPlace place;
    const char* text;  // the file's text; nullptr: no file
    std::vector<std::string> args;
    // What the run parses as: the config of these arguments alone, or
    // nothing when the run is refused.
    std::optional<std::vector<std::string>> sameAs;
    // The refusal, with "%F" for the file's path.
    const char* message = "";
};

const ConfigCase kConfigCases[] = {
    {"comments, blanks and switches",
     ConfigPlace::xdg,
     "# mine\n\n  seed 7\t\n\t# indented\nfps\r\n  \nmax-fps 20\n",
     {},
     std::vector<std::string>{"-seed", "7", "-fps", "-max-fps", "20"}},
    {"a value keeps its inner blanks",
     ConfigPlace::xdg,
     "clock real\ndate 2025-06-21 21:45  \n",
     {"still", "--size", "4x4", "--out", "a.png"},
     std::vector<std::string>{"still", "--size", "4x4", "--out", "a.png", "-clock", "real", "--date",
                              "2025-06-21 21:45"}},
    {"the file gives a picture's size",
     ConfigPlace::xdg,
     "size 64x40\n",
     {"still", "--at", "1", "--out", "a.png"},
     std::vector<std::string>{"still", "--at", "1", "--out", "a.png", "--size", "64x40"}},
    {"the command line over the file",
     ConfigPlace::xdg,
     "seed 7\nmax-fps 20\nfullscreen\nx11\n",
     {"-seed", "9", "-root", "-wayland"},
     std::vector<std::string>{"-max-fps", "20", "-seed", "9", "-root", "-wayland"}},
    {"options of other commands are left out",
     ConfigPlace::xdg,
     "max-fps 20\nfps\nspeed 4\nat 150\n",
     {"record", "--seconds", "1", "--size", "4x4", "--out", "c.y4m"},
     std::vector<std::string>{"record", "--seconds", "1", "--size", "4x4", "--out", "c.y4m"}},
    {"a clip's frame rate from the file",
     ConfigPlace::xdg,
     "fps 12\n",
     {"record", "--seconds", "1", "--size", "4x4", "--out", "c.y4m"},
     std::vector<std::string>{"record", "--seconds", "1", "--size", "4x4", "--out", "c.y4m", "--fps", "12"}},
    {"no file at the default place", ConfigPlace::xdg, nullptr, {"-seed", "3"}, std::vector<std::string>{"-seed", "3"}},
    {"XDG_CONFIG_HOME unset: ~/.config", ConfigPlace::xdgUnset, "seed 5\n", {}, std::vector<std::string>{"-seed", "5"}},
    {"XDG_CONFIG_HOME empty: ~/.config", ConfigPlace::xdgEmpty, "seed 5\n", {}, std::vector<std::string>{"-seed", "5"}},
    {"XDG_CONFIG_HOME relative: ~/.config",
     ConfigPlace::xdgRelative,
     "seed 5\n",
     {},
     std::vector<std::string>{"-seed", "5"}},
    {"neither variable: no file", ConfigPlace::noVariables, nullptr, {}, std::vector<std::string>{}},
    {"-config names another file",
     ConfigPlace::named,
     "seed 11\n",
     {"-config", "%F"},
     std::vector<std::string>{"-config", "%F", "-seed", "11"}},
    {"-no-config reads no file",
     ConfigPlace::xdg,
     "colour red\n",
     {"-no-config", "-seed", "3"},
     std::vector<std::string>{"-no-config", "-seed", "3"}},
    {"--help reads no file", ConfigPlace::xdg, "colour red\n", {"--help"}, std::vector<std::string>{"--help"}},

    {"an unknown option",
     ConfigPlace::xdg,
     "seed 7\n\ncolour red\n",
     {},
     std::nullopt,
     "%F:3: unknown option \"colour\""},
    {"a bad value",
     ConfigPlace::xdg,
     "max-fps 0\n",
     {},
     std::nullopt,
     "%F:1: max-fps: \"0\" is not a whole number of frames per second from 1 to 240"},
    {"a bad value of another command's option",
     ConfigPlace::xdg,
     "# clips\nseconds 0\n",
     {},
     std::nullopt,
     "%F:2: seconds: \"0\" is not a length in seconds above 0 and at most 86400"},
    {"a bad value the command line gives again",
     ConfigPlace::xdg,
     "seed x\n",
     {"-seed", "1"},
     std::nullopt,
     "%F:1: seed: \"x\" is not a 64-bit number (decimal or 0x hex)"},
    {"a # after a name is part of the value",
     ConfigPlace::xdg,
     "seed 7 # lucky\n",
     {},
     std::nullopt,
     "%F:1: seed: \"7 # lucky\" is not a 64-bit number (decimal or 0x hex)"},
    {"a missing value", ConfigPlace::xdg, "seed\n", {}, std::nullopt, "%F:1: seed needs a value"},
    {"a value to a switch", ConfigPlace::xdg, "verbose yes\n", {}, std::nullopt, "%F:1: verbose takes no value"},
    {"a name with its dash",
     ConfigPlace::xdg,
     "--seed 7\n",
     {},
     std::nullopt,
     "%F:1: \"--seed\": a config file names an option without its dash"},
    {"an option of the command line only",
     ConfigPlace::xdg,
     "window-id 0x2a00007\n",
     {},
     std::nullopt,
     "%F:1: window-id is given on the command line only, not in a config file"},
    {"two of a group in the file",
     ConfigPlace::xdg,
     "root\nfullscreen\n",
     {},
     std::nullopt,
     "%F:1: root and %F:2: fullscreen cannot be given together: choose one"},
    {"a check across options names the line",
     ConfigPlace::xdg,
     "latitude 40\nlongitude 10\n",
     {},
     std::nullopt,
     "%F:1: latitude needs -clock real"},
    {"-config names a missing file",
     ConfigPlace::named,
     nullptr,
     {"-config", "%F"},
     std::nullopt,
     "%F: cannot be read: No such file or directory"},
    {"-config with -no-config",
     ConfigPlace::named,
     "seed 1\n",
     {"-config", "%F", "-no-config"},
     std::nullopt,
     "-config and -no-config cannot be given together: choose one"},
};

std::string withPath(std::string text, const std::string& path) {
    for (std::size_t at = text.find("%F"); at != std::string::npos; at = text.find("%F", at + path.size()))
        text.replace(at, 2, path);
    return text;
}

TEST(ConfigFile, UnderTheCommandLineOverTheDefaults) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::path(testing::TempDir()) / "orielux-config-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path scratch = pattern;
    const std::string xdg = (scratch / "xdg").string(), home = (scratch / "home").string();

    for (const ConfigCase& c : kConfigCases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(scratch / "xdg");
        fs::remove_all(scratch / "home");
        fs::remove(scratch / "named.conf");
        fs::path file;
        switch (c.place) {
        case ConfigPlace::xdg: file = scratch / "xdg/orielux/orielux.conf"; break;
        case ConfigPlace::xdgUnset:
        case ConfigPlace::xdgEmpty:
        case ConfigPlace::xdgRelative:
        case ConfigPlace::noVariables: file = scratch / "home/.config/orielux/orielux.conf"; break;
        case ConfigPlace::named: file = scratch / "named.conf"; break;
        }
        if (c.text) {
            fs::create_directories(file.parent_path());
            std::ofstream(file) << c.text;
        }
        std::optional<ScopedEnvironment> environment;
        switch (c.place) {
        case ConfigPlace::xdg:
        case ConfigPlace::named: environment.emplace(ConfigVariables{{"XDG_CONFIG_HOME", xdg}, {"HOME", home}}); break;
        case ConfigPlace::xdgUnset: environment.emplace(ConfigVariables{{"HOME", home}}); break;
        case ConfigPlace::xdgEmpty:
            environment.emplace(ConfigVariables{{"XDG_CONFIG_HOME", ""}, {"HOME", home}});
            break;
        case ConfigPlace::xdgRelative:
            environment.emplace(ConfigVariables{{"XDG_CONFIG_HOME", "xdg"}, {"HOME", home}});
            break;
        case ConfigPlace::noVariables: environment.emplace(ConfigVariables{}); break;
        }

        std::vector<std::string> args;
        for (const std::string& arg : c.args) args.push_back(withPath(arg, file.string()));
        const auto parsed = readOptions(args);
        if (c.sameAs) {
            std::vector<std::string> alone;
            for (const std::string& arg : *c.sameAs) alone.push_back(withPath(arg, file.string()));
            const auto expected = parseCommandLine(alone);
            ASSERT_TRUE(std::holds_alternative<Config>(expected)) << std::get<UsageError>(expected).message;
            ASSERT_TRUE(std::holds_alternative<Config>(parsed)) << std::get<UsageError>(parsed).message;
            EXPECT_EQ(std::get<Config>(parsed), std::get<Config>(expected));
        } else {
            ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
            EXPECT_EQ(std::get<UsageError>(parsed).message, withPath(c.message, file.string()));
        }
    }
    fs::remove_all(scratch);
}

}  // namespace
}  // namespace orielux
