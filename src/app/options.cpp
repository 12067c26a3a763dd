// SPDX-License-Identifier: MIT
// Sections:
//   >>parsers     how a row's value lands in a Config
//   >>rows        every option, in the order --help lists them
//   >>reader      options one at a time, and the checks across them
//   >>command line
//   >>config file  its lines, under the command line
//   >>usage       the usage text, made from the rows
#include "app/options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <initializer_list>

#include "base/frame_quality.h"
#include "base/limits.h"
#include "design/palette.h"

namespace orielux {
namespace {

constexpr double kMaxSidePixels = kMaxPictureSide;

constexpr unsigned kSaver = commandBit(Command::saver);
constexpr unsigned kStill = commandBit(Command::still);
constexpr unsigned kRecord = commandBit(Command::record);
constexpr unsigned kGlass = commandBit(Command::glass);
constexpr unsigned kStone = commandBit(Command::stone);
constexpr unsigned kAll = kSaver | kStill | kRecord | kGlass | kStone;
constexpr Command kCommands[] = {Command::saver, Command::still, Command::record, Command::glass, Command::stone};

// Concatenates texts (operator+ on string literals trips a false -Wrestrict in g++ 12).
std::string join(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (auto part : parts) text.append(part);
    return text;
}

std::string_view commandName(Command command) {
    switch (command) {
    case Command::saver: return "the saver";
    case Command::still: return "still";
    case Command::record: return "record";
    case Command::glass: return "glass";
    case Command::stone: return "stone";
    }
    return "";
}

// "the live saver", "still and record", "still, record and glass": the
// commands that take an option, said to a command that does not.
std::string commandNames(unsigned commands) {
    std::vector<std::string_view> names;
    for (Command command : kCommands)
        if (commands & commandBit(command))
            names.push_back(command == Command::saver ? "the live saver" : commandName(command));
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text.append(i + 1 == names.size() ? " and " : ", ");
        text.append(names[i]);
    }
    return text;
}

std::optional<Command> commandNamed(std::string_view name) {
    if (name == "still") return Command::still;
    if (name == "record") return Command::record;
    if (name == "glass") return Command::glass;
    if (name == "stone") return Command::stone;
    return std::nullopt;
}

// >>parsers

using Outcome = std::optional<std::string>;  // what is wrong with a value, or nothing

Outcome notA(std::string_view value, std::string_view what) { return join({quoted(value), " is not ", what}); }

// A switch: sets a field to a value.
template <class Field, class Value>
OptionRow::Parse set(Field Config::*field, Value value) {
    return [field, value](Config& c, std::string_view) -> Outcome {
        c.*field = value;
        return {};
    };
}

// The numbers a row takes: from low to high, above low when it is open.
struct Bounds {
    double low = 0, high = 0;
    bool lowOpen = false;
    bool contain(double x) const { return (lowOpen ? x > low : x >= low) && x <= high; }
};

// A finite number within bounds, into a double or an optional one.
template <class Field>
OptionRow::Parse number(Field Config::*field, Bounds bounds, std::string_view what) {
    return [field, bounds, what](Config& c, std::string_view v) -> Outcome {
        auto x = parseNumber(v);
        if (!x || !bounds.contain(*x)) return notA(v, what);
        c.*field = *x;
        return {};
    };
}

// A whole decimal number from low to high.
OptionRow::Parse whole(int Config::*field, int low, int high, std::string_view what) {
    return [field, low, high, what](Config& c, std::string_view v) -> Outcome {
        auto x = parseSigned(v);
        if (!x || *x < low || *x > high) return notA(v, what);
        c.*field = int(*x);
        return {};
    };
}

Outcome applySeed(Config& c, std::string_view v) {
    auto seed = parseUnsigned(v);
    if (!seed) return notA(v, "a 64-bit number (decimal or 0x hex)");
    c.seed = *seed;
    return {};
}

Outcome applyWindowId(Config& c, std::string_view v) {
    auto id = parseWindowId(v);
    if (!id) return notA(v, "an X window id (decimal or 0x hex)");
    c.output = Output::windowId;
    c.windowId = *id;
    return {};
}

Outcome applyQuality(Config& c, std::string_view v) {
    if (v == "auto") c.quality.reset();
    else if (v == "full") c.quality = 0;
    else if (v == "low") c.quality = kQualityLevels - 1;
    else if (v.size() == 1 && v[0] >= '0' && v[0] < '0' + kQualityLevels) c.quality = v[0] - '0';
    else return notA(v, "full, auto, low or a level from 0 (full) to 5 (low)");
    return {};
}

Outcome applySize(Config& c, std::string_view v) {
    auto size = parseSize(v);
    if (!size)
        return notA(v, join({"a size WxH in points, each above 0 and at most ", std::to_string(kMaxPictureSide)}));
    c.size = *size;
    return {};
}

Outcome applyPalette(Config& c, std::string_view v) {
    if (v == "seed") {
        c.palette.reset();
        c.paletteFromSeed = true;
        return {};
    }
    auto index = parseSigned(v);
    const auto count = std::int64_t(WindowPalette::all().size());
    if (!index || *index < 0 || *index >= count)
        return notA(v, join({"a palette from 0 to ", std::to_string(count - 1), ", or seed"}));
    c.palette = std::size_t(*index);
    c.paletteFromSeed = false;
    return {};
}

Outcome applyClock(Config& c, std::string_view v) {
    if (v != "real" && v != "cycle") return notA(v, "real or cycle");
    c.realClock = v == "real";
    return {};
}

Outcome applyDate(Config& c, std::string_view v) {
    auto date = parseDate(v);
    if (!date) return notA(v, "a local date and time YYYY-MM-DDTHH:MM[:SS] (years 1900 to 2199)");
    c.date = *date;
    return {};
}

Outcome applyOut(Config& c, std::string_view v) {
    if (v.empty()) return "the output path is empty";
    c.out = std::string(v);
    return {};
}

Outcome applyConfig(Config& c, std::string_view v) {
    if (v.empty()) return "the config file's path is empty";
    c.configFile = std::string(v);
    return {};
}

// >>rows

constexpr std::string_view kWhere = "where the saver draws";
constexpr std::string_view kServer = "display server";
constexpr std::string_view kConfigFile = "config file";
constexpr std::string_view kServerHelp =
    "draw on that display server (default: Wayland when WAYLAND_DISPLAY\n"
    "is set and no X window is named, else X11)";
constexpr Bounds kCycleTime{-1e12, 1e12};

const std::vector<OptionRow>& rows() {
    static const std::vector<OptionRow> table{
        {"window-id", kSaver, "ID", "draw into that X window (decimal or 0x hex)", applyWindowId, kWhere, true},
        {"root", kSaver, "", "draw into $XSCREENSAVER_WINDOW when set, else the root window",
         set(&Config::output, Output::root), kWhere},
        {"fullscreen", kSaver, "", "a full-screen window on every monitor", set(&Config::output, Output::fullscreen),
         kWhere},
        {"saver", kSaver, "",
         "full screen on every monitor, above all windows; any key, button\n"
         "or pointer motion ends it (for xautolock, xss-lock; it does not lock)",
         set(&Config::output, Output::saver), kWhere},
        {"background", kSaver, "", "a living wallpaper on every monitor, below all windows, taking no input",
         set(&Config::output, Output::background), kWhere},
        {"wayland", kSaver, "", kServerHelp, set(&Config::windowSystem, WindowSystem::wayland), kServer},
        {"x11", kSaver, "", kServerHelp, set(&Config::windowSystem, WindowSystem::x11), kServer},
        {"max-fps", kSaver, "N", "draw at most N frames a second, 1 to 240 (default 30)",
         whole(&Config::maxFps, 1, 240, "a whole number of frames per second from 1 to 240")},
        {"battery-fps", kSaver, "N",
         "on battery, at most N frames a second, 0 to 240 (default 10; 0: one\n"
         "still frame, drawn again once a minute)",
         whole(&Config::batteryFps, 0, 240, "a whole number of frames per second from 0 to 240")},
        {"fps", kSaver, "", "show frames per second, GPU milliseconds and the quality level",
         set(&Config::showFps, true)},
        {"quality", kSaver | kStill | kRecord, "Q",
         "full, auto (default: lower it while frames take too long) or low;\n"
         "or a level kept fixed, 0 (full) to 5 (low)",
         applyQuality},
        {"speed", kSaver, "X", "run the day X times faster (default 1)",
         number(&Config::speed, {0, 10000, true}, "a speed above 0 and at most 10000")},
        {"clock", kSaver | kStill | kRecord, "C",
         "cycle: a 480-second day (default); real: follow the real sun, the\n"
         "day outside at the place below",
         applyClock},
        {"latitude", kSaver | kStill | kRecord, "D",
         "with -clock real: the place, degrees north (negative: south), with",
         number(&Config::latitude, {-90, 90}, "a latitude in degrees, -90 to 90 (north positive)")},
        {"longitude", kSaver | kStill | kRecord, "D",
         "degrees east (negative: west); default: the time zone's main city",
         number(&Config::longitude, {-180, 180}, "a longitude in degrees, -180 to 180 (east positive)")},
        {"date", kStill | kRecord, "D",
         "with -clock real, a still's or clip's local time YYYY-MM-DDTHH:MM[:SS]\n(default: now)", applyDate},
        {"verbose", kSaver | kStill | kRecord, "",
         "say on stderr which place the real sun is taken for, when the first picture was drawn\n"
         "and every 10 s the frame rate, the quality and the share of a processor used",
         set(&Config::verbose, true)},
        {"seed", kAll, "N", "the scene's 64-bit seed (decimal or 0x hex) instead of a random one", applySeed},
        {"scale", kAll, "K", "pixels per point (default: GDK_SCALE, else 1)",
         number(&Config::scale, {1, 8}, "a pixel scale from 1 to 8")},
        {"size", kStill | kRecord | kGlass | kStone, "WxH", "the view's size in points", applySize},
        {"at", kStill, "T", "cycle time of a still, seconds (a day is 480 s; 150 is noon)",
         number(&Config::at, kCycleTime, "a cycle time in seconds")},
        {"from", kRecord, "T", "cycle time of a clip's first frame (default 0)",
         number(&Config::from, kCycleTime, "a cycle time in seconds")},
        {"seconds", kRecord, "S", "length of a clip",
         number(&Config::seconds, {0, 86400, true}, "a length in seconds above 0 and at most 86400")},
        {"fps", kRecord, "R", "frames per second of a clip (default 30)",
         whole(&Config::fps, 1, 240, "a frame rate from 1 to 240")},
        {"palette", kSaver | kStill | kRecord | kGlass, "I",
         "palette of the first window: 0 Jewel, 1 Garden, 2 Twilight, 3 Ember\n"
         "(as ORIELUX_PALETTE; later windows never repeat the one before),\n"
         "or seed: drawn from the seed like every later window's",
         applyPalette},
        {"out", kStill | kRecord | kGlass | kStone, "F", "where to write", applyOut, {}, true},
        {"config", kAll, "FILE",
         "read options from FILE instead of $XDG_CONFIG_HOME/orielux/orielux.conf\n"
         "(else ~/.config/orielux/orielux.conf); the command line wins over it",
         applyConfig, kConfigFile, true},
        {"no-config", kAll, "", "read no config file", set(&Config::noConfig, true), kConfigFile, true},
        {"help", kAll, "", "this text", set(&Config::help, true), {}, true},
        {"version", kAll, "", "the version", set(&Config::version, true), {}, true},
    };
    return table;
}

bool knownOption(std::string_view name) {
    for (const OptionRow& row : rows())
        if (row.name == name) return true;
    return false;
}

// >>reader

using Spellings = std::map<std::string, std::string, std::less<>>;

bool endsWithNoCase(std::string_view text, std::string_view tail) {
    if (text.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])) != tail[i]) return false;
    return true;
}

// An option given to a command that takes no row of its name.
std::string notAnOptionOf(Command command, std::string_view name, std::string_view spelled) {
    const OptionRow* first = nullptr;
    int count = 0;
    for (const OptionRow& row : rows()) {
        if (row.name != name) continue;
        if (!first) first = &row;
        ++count;
    }
    if (!first) return join({"unknown option ", quoted(spelled)});
    // A name that commands read differently is said to be its first row's
    // (-fps: the live saver's switch).
    if (count > 1) return join({spelled, " is an option of ", commandNames(first->commands), " only"});
    return join({spelled, " is not an option of ", commandName(command)});
}

// Two options of one group, in the order of the rows.
std::optional<std::string> checkGroups(const Spellings& given) {
    std::vector<std::string_view> groups;
    for (const OptionRow& row : rows())
        if (!row.group.empty() && std::find(groups.begin(), groups.end(), row.group) == groups.end())
            groups.push_back(row.group);
    for (std::string_view group : groups) {
        std::vector<std::string_view> found;
        for (const OptionRow& row : rows())
            if (auto it = given.find(row.name); row.group == group && it != given.end()) found.push_back(it->second);
        if (found.size() > 1) return join({found[0], " and ", found[1], " cannot be given together: choose one"});
    }
    return {};
}

// What a command needs besides its options' own checks.
std::optional<std::string> checkComplete(const Config& c, const Spellings& given) {
    if (c.help || c.version) return {};
    auto spelled = [&](std::string_view name) {
        auto it = given.find(name);
        return it != given.end() ? it->second : join({"--", name});
    };
    for (std::string_view name : {"latitude", "longitude", "date"}) {
        if (given.contains(name) && !c.realClock) return join({spelled(name), " needs -clock real"});
    }
    if (given.contains("latitude") != given.contains("longitude"))
        return join({given.contains("latitude") ? spelled("latitude") : spelled("longitude"),
                     " needs its partner: give -latitude and -longitude together"});
    if (c.command == Command::saver) return {};
    const std::string_view command = commandName(c.command);
    if (!c.size) return join({command, ": --size WxH is required"});
    if (c.out.empty()) return join({command, ": --out is required"});
    const double k = c.scale.value_or(1);
    const double w = std::round(c.size->width * k), h = std::round(c.size->height * k);
    if (w < 1 || h < 1 || w > kMaxSidePixels || h > kMaxSidePixels)
        return join({spelled("size"), " ", std::to_string(long(c.size->width)), "x",
                     std::to_string(long(c.size->height)), " gives ", std::to_string(long(w)), "x",
                     std::to_string(long(h)), " pixels at this scale; each side must be 1 to ",
                     std::to_string(kMaxPictureSide)});
    if (c.command == Command::still && !given.contains("at") && !c.realClock)
        return join({command, ": --at T is required"});
    if (c.command == Command::record && !given.contains("seconds")) return join({command, ": --seconds S is required"});
    if (c.command == Command::record) {
        // A clip is a .y4m file, a directory of frames or standard output:
        // a name with another extension is a mistake.
        const std::string_view out = c.out;
        const std::string_view last = out.substr(out.find_last_of('/') + 1);  // npos + 1: from 0
        const auto dot = last.find_last_of('.');
        if (dot != std::string_view::npos && dot > 0 && !endsWithNoCase(last, ".y4m"))
            return join({spelled("out"), ": ", quoted(out),
                         " is not a .y4m file; a clip goes to a .y4m file, a directory or - (standard output)"});
    } else if (!endsWithNoCase(c.out, ".png") && !(c.command == Command::still && c.out == "-")) {
        return join({spelled("out"), ": ", quoted(c.out), " is not a .png file",
                     c.command == Command::still ? " or - (standard output)" : ""});
    }
    return {};
}

}  // namespace

std::optional<WindowRole> windowRole(Output output) {
    switch (output) {
    case Output::window: return WindowRole::window;
    case Output::fullscreen: return WindowRole::fullscreen;
    case Output::saver: return WindowRole::saver;
    case Output::background: return WindowRole::background;
    case Output::windowId:
    case Output::root: break;
    }
    return std::nullopt;
}

std::span<const OptionRow> optionRows() { return rows(); }

OptionReader::OptionReader(Command command) { config_.command = command; }

const OptionRow* OptionReader::row(std::string_view name) const {
    for (const OptionRow& row : rows())
        if (row.name == name && (row.commands & commandBit(config_.command))) return &row;
    return nullptr;
}

std::optional<UsageError> OptionReader::apply(std::string_view name, std::optional<std::string_view> value,
                                              std::string_view spelled) {
    const OptionRow* row = this->row(name);
    if (!row) return UsageError{notAnOptionOf(config_.command, name, spelled)};
    if (row->takesValue() && !value) return UsageError{join({spelled, " needs a value"})};
    if (!row->takesValue() && value) return UsageError{join({spelled, " takes no value"})};
    if (auto wrong = row->parse(config_, value.value_or(""))) return UsageError{join({spelled, ": ", *wrong})};
    given_[std::string(name)] = std::string(spelled);
    return {};
}

std::variant<Config, UsageError> OptionReader::finish() const {
    if (auto error = checkGroups(given_)) return UsageError{*error};
    if (auto error = checkComplete(config_, given_)) return UsageError{*error};
    return config_;
}

// >>command line

namespace {

// An option of the command line as applied: its name, value and spelling.
struct Given {
    std::string_view name;
    std::optional<std::string_view> value;
    std::string spelled;
};

struct AppliedCommandLine {
    OptionReader reader;
    std::vector<Given> given;
};

// The command line's options applied one by one, in order, each checked by
// its row.
std::variant<AppliedCommandLine, UsageError> applyCommandLine(const std::vector<std::string>& args) {
    Command command = Command::saver;
    std::size_t i = 0;
    if (!args.empty() && !args[0].empty() && args[0][0] != '-') {
        auto named = commandNamed(args[0]);
        if (!named) return UsageError{join({"unknown command ", quoted(args[0])})};
        command = *named;
        i = 1;
    }
    AppliedCommandLine applied{OptionReader(command), {}};
    for (; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg.size() < 2 || arg[0] != '-') {
            if (commandNamed(arg))
                return UsageError{join({"the command ", quoted(arg), " comes first, before every option"})};
            return UsageError{join({"unexpected argument ", quoted(arg)})};
        }
        const std::string_view dashes = arg.substr(0, arg[1] == '-' ? 2 : 1);
        std::string_view name = arg.substr(dashes.size());
        std::optional<std::string_view> value;
        if (auto eq = name.find('='); eq != std::string_view::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // An unknown option is quoted whole, value and all.
        if (!knownOption(name)) return UsageError{join({"unknown option ", quoted(arg)})};
        const OptionRow* row = applied.reader.row(name);
        if (!value && row && row->takesValue() && i + 1 < args.size()) value = args[++i];
        // Messages name the option as the user typed it.
        Given given{name, value, join({dashes, name})};
        if (auto error = applied.reader.apply(given.name, given.value, given.spelled)) return *error;
        applied.given.push_back(std::move(given));
    }
    return applied;
}

// Whether the command line gives the option of `row`, or another of its group.
bool overridden(const OptionRow& row, const OptionReader& commandLine) {
    if (commandLine.given(row.name)) return true;
    if (row.group.empty()) return false;
    for (const OptionRow& other : rows())
        if (other.group == row.group && commandLine.given(other.name)) return true;
    return false;
}

// Checks a config file's line by its row and applies it to `merged` unless
// the command does not take it or the command line says otherwise.
std::optional<UsageError> applyConfigLine(OptionReader& merged, const OptionReader& commandLine, Command command,
                                          const ConfigLine& line) {
    const std::string spelled = join({line.where, ": ", line.name});
    // The row of this name whose form the line has (a value or none),
    // the command's own first: "fps" alone is the live saver's switch,
    // "fps 25" a clip's frame rate.
    const OptionRow* ours = merged.row(line.name);
    const OptionRow* row = nullptr;
    for (const OptionRow& candidate : rows()) {
        if (candidate.name != line.name) continue;
        if (candidate.commandLineOnly)
            return UsageError{join({spelled, " is given on the command line only, not in a config file"})};
        if (!row && candidate.takesValue() == line.value.has_value()) row = &candidate;
    }
    if (ours && ours->takesValue() == line.value.has_value()) row = ours;
    if (!row) row = ours;
    if (!row) {
        for (const OptionRow& candidate : rows())
            if (candidate.name == line.name) row = &candidate;
        if (!row) return UsageError{join({line.where, ": unknown option ", quoted(line.name)})};
    }
    if (row == ours && !overridden(*row, commandLine)) return merged.apply(line.name, line.value, spelled);
    // Checked all the same, by a command that takes the row.
    Command taker = command;
    for (Command candidate : kCommands)
        if (row->commands & commandBit(candidate)) {
            taker = candidate;
            break;
        }
    return OptionReader(taker).apply(line.name, line.value, spelled);
}

}  // namespace

std::variant<Config, UsageError> parseCommandLine(const std::vector<std::string>& args,
                                                  std::span<const ConfigLine> file) {
    auto applied = applyCommandLine(args);
    if (auto* error = std::get_if<UsageError>(&applied)) return *error;
    const AppliedCommandLine& commandLine = std::get<AppliedCommandLine>(applied);
    if (file.empty()) return commandLine.reader.finish();
    const Command command = commandLine.reader.config().command;
    OptionReader merged(command);
    for (const ConfigLine& line : file)
        if (auto error = applyConfigLine(merged, commandLine.reader, command, line)) return *error;
    // The command line's options, over the file's: they were applied once
    // already, so they apply again.
    for (const Given& given : commandLine.given) merged.apply(given.name, given.value, given.spelled);
    return merged.finish();
}

std::variant<Config, UsageError> commandLineOptions(const std::vector<std::string>& args) {
    auto applied = applyCommandLine(args);
    if (auto* error = std::get_if<UsageError>(&applied)) return *error;
    return std::get<AppliedCommandLine>(applied).reader.config();
}

// >>config file

std::variant<std::vector<ConfigLine>, UsageError> parseConfigFile(std::string_view text, std::string_view path) {
    constexpr std::string_view kBlanks = " \t\r\f\v";
    std::vector<ConfigLine> lines;
    std::size_t number = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        line.remove_prefix(std::min(line.find_first_not_of(kBlanks), line.size()));
        line.remove_suffix(line.size() - (line.find_last_not_of(kBlanks) + 1));  // npos + 1: all of it
        if (line.empty() || line.front() == '#') continue;
        const std::size_t nameEnd = std::min(line.find_first_of(kBlanks), line.size());
        ConfigLine parsed{std::string(line.substr(0, nameEnd)), std::nullopt,
                          join({path, ":", std::to_string(number)})};
        if (nameEnd < line.size()) {
            const std::string_view value = line.substr(nameEnd);
            parsed.value = std::string(value.substr(value.find_first_not_of(kBlanks)));
        }
        if (parsed.name.front() == '-')
            return UsageError{
                join({parsed.where, ": ", quoted(parsed.name), ": a config file names an option without its dash"})};
        lines.push_back(std::move(parsed));
    }
    return lines;
}

// >>usage

namespace {

constexpr std::string_view kSynopsis =
    R"(usage: orielux [options]                      the saver in a window of its own
       orielux -window-id ID | -root | -fullscreen | -saver | -background [options]
       orielux still  --at T --size WxH [--scale K] --out F.png|-
       orielux record [--from 0] --seconds S --size WxH [--scale K] [--fps 30] --out F.y4m|DIR|-
       orielux still|record -clock real [--date YYYY-MM-DDTHH:MM] ...  a real moment
       orielux glass  --size WxH [--scale K] [--palette I|seed] --out F.png
       orielux stone  --size WxH [--scale K] --out F.png
)";
constexpr std::string_view kEnvironment =
    "Environment: ORIELUX_PHASE, ORIELUX_AIR_ONLY, ORIELUX_PALETTE, ORIELUX_TIMING, TZ, XDG_CONFIG_HOME\n";

// An option's help begins in this column.
constexpr std::size_t kHelpColumn = 18;

// A row as --help writes it: options of the live saver with one dash, as
// xscreensaver does, those of the picture commands only with two.
std::string usageName(const OptionRow& row) {
    std::string text = join({row.commands & kSaver ? "-" : "--", row.name});
    if (row.takesValue()) text.append(join({" ", row.valueName}));
    return text;
}

std::string makeUsage() {
    std::string text(kSynopsis);
    text.append("\nOptions (single or double dash):\n");
    const auto table = rows();
    for (std::size_t i = 0; i < table.size();) {
        // Rows that share their help (-wayland, -x11) share an entry.
        std::string names = usageName(table[i]);
        std::size_t next = i + 1;
        for (; next < table.size() && table[next].help == table[i].help; ++next)
            names.append(join({", ", usageName(table[next])}));
        std::string line = join({"  ", names});
        if (line.size() + 2 > kHelpColumn) {
            text.append(join({line, "\n"}));
            line.clear();
        }
        for (std::size_t start = 0; start <= table[i].help.size();) {
            const std::size_t end = std::min(table[i].help.find('\n', start), table[i].help.size());
            line.resize(kHelpColumn, ' ');
            text.append(join({line, table[i].help.substr(start, end - start), "\n"}));
            line.clear();
            start = end + 1;
        }
        i = next;
    }
    text.append("\n");
    text.append(kEnvironment);
    return text;
}

}  // namespace

const char* usageText() {
    static const std::string text = makeUsage();
    return text.c_str();
}

std::string versionText() { return join({"orielux ", ORIELUX_VERSION}); }

}  // namespace orielux
