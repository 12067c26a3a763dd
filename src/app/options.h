// SPDX-License-Identifier: MIT
#pragma once
// The orielux command line: one table of options, parsed once into a Config.
// Options follow the xscreensaver convention: single-dash long options, with
// "--name" accepted for "-name". Each option is one row (optionRows): its
// name, the commands that take it, what --help says of it, the group of
// options it contradicts, and how its value lands in a Config; the parser,
// the usage text and any other source of "name value" pairs (OptionReader)
// all go through the rows.
//
// In orielux_options, with app/values.h: nothing here knows the host,
// the GPU or the scene.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/values.h"
#include "base/window_role.h"

namespace orielux {

enum class Command { saver, still, record, glass, stone };

// A command as a bit of OptionRow::commands.
constexpr unsigned commandBit(Command command) { return 1u << unsigned(command); }

// Where the live saver draws: a window of its own, a window the host hands
// over (-window-id, -root), or a window on every monitor: full screen
// (-fullscreen), a saver ending on any input (-saver), or a wallpaper below
// every other window (-background).
enum class Output { window, windowId, root, fullscreen, saver, background };

// What the windows or surfaces of our own made for an output are for; none
// for the windows the host hands over (-window-id, -root).
std::optional<WindowRole> windowRole(Output output);

// The display server the live saver draws on: Wayland when WAYLAND_DISPLAY
// is set (and no X window is asked for), else X11; or the one -wayland or
// -x11 forces.
enum class WindowSystem { automatic, x11, wayland };

struct Config {
    Command command = Command::saver;
    Output output = Output::window;
    WindowSystem windowSystem = WindowSystem::automatic;  // -wayland, -x11
    std::uint64_t windowId = 0;                           // -window-id
    bool showFps = false;                                 // -fps (the live saver)
    std::optional<std::uint64_t> seed;                    // -seed; absent: a random seed
    std::optional<double> scale;                          // -scale / --scale; absent: the display's
    double speed = 1;                                     // -speed: the clock runs this much faster
    int maxFps = 30;                                      // -max-fps: frames per second at most, 1..240
    int batteryFps = 10;           // -battery-fps: on battery, at most this many (0..240; 0: a still frame a minute)
    std::optional<int> quality;    // -quality: a fixed level (full 0, low 4); none: auto
    double at = 0;                 // still --at: cycle time
    double from = 0;               // record --from: cycle time
    double seconds = 0;            // record --seconds
    int fps = 30;                  // record --fps
    std::optional<ViewSize> size;  // --size WxH, points
    std::optional<std::size_t> palette;  // --palette: index of the first design's palette
    bool paletteFromSeed = false;        // --palette seed: the first palette drawn like later ones
    std::string out;                     // --out
    bool realClock = false;              // -clock real: the light follows the real sun
    std::optional<double> latitude;      // -latitude, degrees north
    std::optional<double> longitude;     // -longitude, degrees east
    std::optional<LocalDateTime> date;   // still and record --date, local time (-clock real)
    bool verbose = false;                // -verbose: say on stderr what was chosen
    std::string configFile;              // -config: the config file to read; empty: the default
    bool noConfig = false;               // -no-config: read no config file
    bool help = false;
    bool version = false;

    bool operator==(const Config&) const = default;
};

struct UsageError {
    std::string message;  // one line naming the option or value at fault
};

// >>rows

// One option of the command line.
struct OptionRow {
    // Applies a value (empty for a switch) to a config. Returns nothing, or
    // what is wrong with the value, to be said after the option's name
    // ("\"0\" is not a pixel scale from 1 to 8"); the config is then as it
    // was.
    using Parse = std::function<std::optional<std::string>(Config&, std::string_view value)>;

    std::string_view name;       // without its dashes: "size"
    unsigned commands = 0;       // the commandBit()s of the commands that take it
    std::string_view valueName;  // the value in --help ("WxH"); empty: a switch, which takes no value
    // What --help says of it, its lines parted by '\n' as --help shows them;
    // a help may run on into the next row's (-latitude, -longitude).
    std::string_view help;
    Parse parse;
    // Options of one group say one thing in different ways (where the saver
    // draws, which display server): two of a group contradict each other.
    // Empty: no group.
    std::string_view group = {};
    // Given once per command, so refused in a config file (the window the
    // saver draws into, an output path, the config file itself, --help).
    bool commandLineOnly = false;

    bool takesValue() const { return !valueName.empty(); }
};

// Every option, in the order --help lists them. A name has several rows
// when commands read it differently (-fps: the live saver's switch, a
// clip's frame rate); no command takes two rows of one name.
std::span<const OptionRow> optionRows();

// >>options one at a time

// A Config built from options given one at a time by name and value: the
// command line's arguments, or "name value" pairs from anywhere else (the
// config file), through the same rows and with the same messages.
class OptionReader {
public:
    explicit OptionReader(Command command = Command::saver);

    // The row of option `name` (without dashes) that this reader's command
    // takes; nullptr when it takes none of that name.
    const OptionRow* row(std::string_view name) const;

    // Applies option `name` (without dashes) with its value (nullopt: none
    // given). `spelled` is the option as the user wrote it ("--size", or a
    // config file's "/home/a/.config/orielux/orielux.conf:3: size"), as every
    // message names it. Refuses an unknown name, an option of other commands,
    // a value missing or given to a switch, and a value its row refuses. The
    // same option again replaces its value.
    std::optional<UsageError> apply(std::string_view name, std::optional<std::string_view> value,
                                    std::string_view spelled);

    // The config, after the checks across options: two of one group, an
    // option that needs another (-latitude needs -clock real), and what a
    // picture command needs (--size, --out, ...).
    std::variant<Config, UsageError> finish() const;

    // The options applied so far, before the checks across them.
    const Config& config() const { return config_; }

    // Whether option `name` (without dashes) has been applied.
    bool given(std::string_view name) const { return given_.contains(name); }

private:
    Config config_;
    // The options applied, by name, each as spelled.
    std::map<std::string, std::string, std::less<>> given_;
};

// >>the command line

// One line of a config file: "name value", or "name" alone for a switch.
struct ConfigLine {
    std::string name;                  // the option's name, without dashes
    std::optional<std::string> value;  // the rest of the line, blanks around it removed; nullopt: none
    std::string where;                 // "path:line", with which every message about the line begins

    bool operator==(const ConfigLine&) const = default;
};

// Parses the arguments after the program name: an optional command word,
// then options, each "-name", "--name", "-name value" or "-name=value".
// The config file's lines, when given, come under them: each line is
// checked as its option's row checks a value, whichever the command;
// a line of an option the command does not take is then left out (-max-fps
// under still), as is a line of an option the command line also gives, or
// another of its group (-root on the command line over the file's
// fullscreen). The checks across options see the file's lines that are
// left as given before the command line's options. A line of an unknown
// option or of a commandLineOnly row is refused.
std::variant<Config, UsageError> parseCommandLine(const std::vector<std::string>& args,
                                                  std::span<const ConfigLine> file = {});

// The command line's options one by one, each checked by its row, without
// the checks across options: enough to learn -config, -no-config, --help
// and --version before a config file is read.
std::variant<Config, UsageError> commandLineOptions(const std::vector<std::string>& args);

// The lines of a config file's text, read from `path` (which only names
// it in messages and in each line's `where`): one option a line, its name
// as on the command line but without its dash, then blanks and its value
// (the rest of the line) if it takes one. Blank lines and lines whose first
// other character is '#' are left out; a '#' after a name is part of the
// value. Refuses a name written with a dash. Safe from any thread.
std::variant<std::vector<ConfigLine>, UsageError> parseConfigFile(std::string_view text, std::string_view path);

// The usage text printed by --help and after a usage error: the synopsis,
// then every row with its help, then the environment's variables.
const char* usageText();

// "orielux <version>".
std::string versionText();

}  // namespace orielux
