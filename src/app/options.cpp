// SPDX-License-Identifier: MIT
#include "app/options.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/limits.h"
#include "design/design.h"
#include "design/palette.h"
#include "host/quality.h"

namespace orielux {
namespace {

constexpr double kMaxSidePixels = kMaxPictureSide;
constexpr double kMaxSidePoints = kMaxPictureSide;  // at scale 1 a point is a pixel
constexpr double kMaxScale = 8;
constexpr std::int64_t kMinFps = 1, kMaxFps = 240;  // the live saver's -max-fps

// Concatenates texts (operator+ on string literals trips a false -Wrestrict in g++ 12).
std::string join(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (auto part : parts) text.append(part);
    return text;
}

std::optional<double> parseNumber(std::string_view text) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Decimal, or hexadecimal after 0x, within 64 bits.
std::optional<std::uint64_t> parseUnsigned(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> parseSigned(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<ViewSize> parseSize(std::string_view text) {
    auto x = text.find_first_of("xX");
    if (x == std::string_view::npos) return std::nullopt;
    auto w = parseNumber(text.substr(0, x));
    auto h = parseNumber(text.substr(x + 1));
    if (!w || !h || *w <= 0 || *h <= 0 || *w > kMaxSidePoints || *h > kMaxSidePoints) return std::nullopt;
    return ViewSize{*w, *h};
}

// YYYY-MM-DDTHH:MM[:SS], a real calendar date (years 1900 to 2199, where
// the solar theory holds to well under a minute).
std::optional<LocalDateTime> parseDate(std::string_view text) {
    if (text.size() != 16 && text.size() != 19) return std::nullopt;
    auto field = [&](std::size_t at, std::size_t length) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    if (text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != ' ') || text[13] != ':')
        return std::nullopt;
    if (text.size() == 19 && text[16] != ':') return std::nullopt;
    const auto year = field(0, 4), month = field(5, 2), day = field(8, 2), hour = field(11, 2), minute = field(14, 2);
    const auto second = text.size() == 19 ? field(17, 2) : std::optional<int>(0);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (*year < 1900 || *year > 2199 || *month < 1 || *month > 12 || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    const bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
    constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int days = kDays[*month - 1] + (*month == 2 && leap ? 1 : 0);
    if (*day < 1 || *day > days) return std::nullopt;
    return LocalDateTime{*year, *month, *day, *hour, *minute, *second};
}

// A value as the user typed it, in quotes, with control characters written
// as escapes so that a message stays on one line.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out.append("\\n");
        } else if (c == '\t') {
            out.append("\\t");
        } else if (byte < 0x20 || byte == 0x7F) {
            const char digits[] = "0123456789abcdef";
            out.append("\\x");
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 15]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

enum : unsigned {
    kSaver = 1u << unsigned(Command::saver),
    kStill = 1u << unsigned(Command::still),
    kRecord = 1u << unsigned(Command::record),
    kGlass = 1u << unsigned(Command::glass),
    kStone = 1u << unsigned(Command::stone),
    kAll = kSaver | kStill | kRecord | kGlass | kStone,
};

// Applies a value to the config; returns an error text or nothing.
using Apply = std::function<std::optional<std::string>(Config&, std::string_view)>;

struct Option {
    std::string_view name;
    bool takesValue;
    unsigned commands;
    Apply apply;
};

std::optional<std::string> bad(std::string_view option, std::string_view value, std::string_view what) {
    return join({"-", option, ": ", quoted(value), " is not ", what});
}

const std::vector<Option>& optionTable() {
    static const std::vector<Option> table{
        {"help", false, kAll,
         [](Config& c, std::string_view) {
             c.help = true;
             return std::optional<std::string>();
         }},
        {"version", false, kAll,
         [](Config& c, std::string_view) {
             c.version = true;
             return std::optional<std::string>();
         }},
        {"seed", true, kAll,
         [](Config& c, std::string_view v) -> std::optional<std::string> {
             auto seed = parseUnsigned(v);
             if (!seed) return bad("seed", v, "a 64-bit number (decimal or 0x hex)");
             c.seed = *seed;
             return {};
         }},
        {"scale", true, kAll,
         [](Config& c, std::string_view v) -> std::optional<std::string> {
             auto k = parseNumber(v);
             if (!k || *k < 1 || *k > kMaxScale) return bad("scale", v, "a pixel scale from 1 to 8");
             c.scale = *k;
             return {};
         }},
        {"window-id", true, kSaver,
         [](Config& c, std::string_view v) -> std::optional<std::string> {
             auto id = parseUnsigned(v);
             if (!id || *id == 0 || *id > 0xFFFFFFFFull)
                 return bad("window-id", v, "an X window id (decimal or 0x hex)");
             c.output = Output::windowId;
             c.windowId = *id;
             return {};
         }},
        {"root", false, kSaver,
         [](Config& c, std::string_view) {
             c.output = Output::root;
             return std::optional<std::string>();
         }},
        {"fullscreen", false, kSaver,
         [](Config& c, std::string_view) {
             c.output = Output::fullscreen;
             return std::optional<std::string>();
         }},
        {"saver", false, kSaver,
         [](Config& c, std::string_view) {
             c.output = Output::saver;
             return std::optional<std::string>();
         }},
        {"background", false, kSaver,
         [](Config& c, std::string_view) {
             c.output = Output::background;
             return std::optional<std::string>();
         }},
        {"wayland", false, kSaver,
         [](Config& c, std::string_view) {
             c.windowSystem = WindowSystem::wayland;
             return std::optional<std::string>();
         }},
        {"x11", false, kSaver,
         [](Config& c, std::string_view) {
             c.windowSystem = WindowSystem::x11;
             return std::optional<std::string>();
         }},
        {"max-fps", true, kSaver,
         [](Config& c, std::string_view v) -> std::optional<std::string> {
             auto rate = parseSigned(v);
             if (!rate || *rate < kMinFps || *rate > kMaxFps)
                 return bad("max-fps", v, "a whole number of frames per second from 1 to 240");
             c.maxFps = int(*rate);
             return {};
         }},
        {"quality", true, kSaver | kStill | kRecord,
         [](Config& c, std::string_view v) -> std::optional<std::string> {
             if (v == "auto") c.quality.reset();
             else if (v == "full") c.quality = 0;
             else if (v == "low") c.quality = kQualityLevels - 1;
             else if (v.size() == 1 && v[0] >= '0' && v[0] < '0' + kQualityLevels) c.quality = v[0] - '0';
             else return bad("quality", v, "full, auto, low or a level from 0 (full) to 4 (low)");
             return {};
         }},
        {"speed", true, kSaver,
         [](Config& c, std::string_view v) -> std::optional<std::string> {
             auto x = parseNumber(v);
             if (!x || *x <= 0 || *x > 10000) return bad("speed", v, "a speed above 0 and at most 10000");
             c.speed = *x;
             return {};
         }},
        {"at", true, kStill,
         [](Config& c, std::string_view v) -> std::optional<std::string> {
             auto t = parseNumber(v);
             if (!t || std::fabs(*t) > 1e12) return bad("at", v, "a cycle time in seconds");
             c.at = *t;
             return {};
         }},
        {"from", true, kRecord,
         [](Config& c, std::string_view v) -> std::optional<std::string> {
             auto t = parseNumber(v);
             if (!t || std::fabs(*t) > 1e12) return bad("from", v, "a cycle time in seconds");
             c.from = *t;
             return {};
         }},
        {"seconds", true, kRecord,
         [](Config& c, std::string_view v) -> std::optional<std::string> {
             auto s = parseNumber(v);
             if (!s || *s <= 0 || *s > 86400) return bad("seconds", v, "a length in seconds above 0 and at most 86400");
             c.seconds = *s;
             return {};
         }},
        {"size", true, kStill | kRecord | kGlass | kStone,
         [](Config& c, std::string_view v) -> std::optional<std::string> {
             auto size = parseSize(v);
             if (!size)
                 return bad("size", v,
                            "a size WxH in points, each above 0 and at most " + std::to_string(kMaxPictureSide));
             c.size = *size;
             return {};
         }},
        {"palette", true, kSaver | kStill | kRecord | kGlass,
         [](Config& c, std::string_view v) -> std::optional<std::string> {
             if (v == "seed") {
                 c.palette.reset();
                 c.paletteFromSeed = true;
                 return {};
             }
             auto index = parseSigned(v);
             const auto count = std::int64_t(WindowPalette::all().size());
             if (!index || *index < 0 || *index >= count)
                 return bad("palette", v, join({"a palette from 0 to ", std::to_string(count - 1), ", or seed"}));
             c.palette = std::size_t(*index);
             c.paletteFromSeed = false;
             return {};
         }},
        {"clock", true, kSaver | kStill | kRecord,
         [](Config& c, std::string_view v) -> std::optional<std::string> {
             if (v != "real" && v != "cycle") return bad("clock", v, "real or cycle");
             c.realClock = v == "real";
             return {};
         }},
        {"latitude", true, kSaver | kStill | kRecord,
         [](Config& c, std::string_view v) -> std::optional<std::string> {
             auto x = parseNumber(v);
             if (!x || std::fabs(*x) > 90)
                 return bad("latitude", v, "a latitude in degrees, -90 to 90 (north positive)");
             c.latitude = *x;
             return {};
         }},
        {"longitude", true, kSaver | kStill | kRecord,
         [](Config& c, std::string_view v) -> std::optional<std::string> {
             auto x = parseNumber(v);
             if (!x || std::fabs(*x) > 180)
                 return bad("longitude", v, "a longitude in degrees, -180 to 180 (east positive)");
             c.longitude = *x;
             return {};
         }},
        {"date", true, kStill | kRecord,
         [](Config& c, std::string_view v) -> std::optional<std::string> {
             auto date = parseDate(v);
             if (!date) return bad("date", v, "a local date and time YYYY-MM-DDTHH:MM[:SS] (years 1900 to 2199)");
             c.date = *date;
             return {};
         }},
        {"verbose", false, kSaver | kStill | kRecord,
         [](Config& c, std::string_view) {
             c.verbose = true;
             return std::optional<std::string>();
         }},
        {"out", true, kStill | kRecord | kGlass | kStone,
         [](Config& c, std::string_view v) -> std::optional<std::string> {
             if (v.empty()) return std::string("-out: the output path is empty");
             c.out = std::string(v);
             return {};
         }},
    };
    return table;
}

std::optional<Command> commandNamed(std::string_view name) {
    if (name == "still") return Command::still;
    if (name == "record") return Command::record;
    if (name == "glass") return Command::glass;
    if (name == "stone") return Command::stone;
    return std::nullopt;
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

// The options given, by name, each as the user spelled it ("-size", "--size").
using Spellings = std::map<std::string, std::string, std::less<>>;

bool endsWithNoCase(std::string_view text, std::string_view tail) {
    if (text.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])) != tail[i]) return false;
    return true;
}

// Options that each say the same thing another way: where the saver draws,
// and on which display server. Two of one group contradict each other.
std::optional<std::string> checkOneOfEach(const Spellings& given) {
    constexpr std::string_view kGroups[][5] = {
        {"window-id", "root", "fullscreen", "saver", "background"},
        {"wayland", "x11"},
    };
    for (const auto& group : kGroups) {
        std::vector<std::string> found;
        for (std::string_view name : group)
            if (auto it = given.find(name); !name.empty() && it != given.end()) found.push_back(it->second);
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
    if (!c.size) return join({commandName(c.command), ": --size WxH is required"});
    if (c.out.empty()) return join({commandName(c.command), ": --out is required"});
    const double k = c.scale.value_or(1);
    const double w = std::round(c.size->width * k), h = std::round(c.size->height * k);
    if (w < 1 || h < 1 || w > kMaxSidePixels || h > kMaxSidePixels)
        return join({spelled("size"), " ", std::to_string(long(c.size->width)), "x",
                     std::to_string(long(c.size->height)), " gives ", std::to_string(long(w)), "x",
                     std::to_string(long(h)), " pixels at this scale; each side must be 1 to ",
                     std::to_string(kMaxPictureSide)});
    if (c.command == Command::still && !given.contains("at") && !c.realClock)
        return join({commandName(c.command), ": --at T is required"});
    if (c.command == Command::record && !given.contains("seconds"))
        return join({commandName(c.command), ": --seconds S is required"});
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

std::variant<Config, UsageError> parseCommandLine(const std::vector<std::string>& args) {
    Config config;
    std::size_t i = 0;
    if (!args.empty() && !args[0].empty() && args[0][0] != '-') {
        auto command = commandNamed(args[0]);
        if (!command) return UsageError{join({"unknown command ", quoted(args[0])})};
        config.command = *command;
        i = 1;
    }
    const unsigned commandBit = 1u << unsigned(config.command);
    Spellings given;
    for (; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg.size() < 2 || arg[0] != '-') {
            if (commandNamed(arg))
                return UsageError{join({"the command ", quoted(arg), " comes first, before every option"})};
            return UsageError{join({"unexpected argument ", quoted(arg)})};
        }
        const std::string_view dashes = arg.substr(0, arg[1] == '-' ? 2 : 1);
        std::string_view name = arg.substr(dashes.size());
        std::optional<std::string_view> inlineValue;
        if (auto eq = name.find('='); eq != std::string_view::npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // Messages name the option as the user typed it.
        const std::string spelled = join({dashes, name});
        // -fps is a switch of the live saver and takes a rate under record.
        bool recordFps = name == "fps" && config.command == Command::record;
        if (name == "fps" && !recordFps) {
            if (config.command != Command::saver)
                return UsageError{join({spelled, " is an option of the live saver only"})};
            if (inlineValue) return UsageError{join({spelled, " takes no value"})};
            config.showFps = true;
            continue;
        }
        if (recordFps) {
            std::string_view value;
            if (inlineValue) value = *inlineValue;
            else if (i + 1 < args.size()) value = args[++i];
            else return UsageError{join({spelled, " needs a value"})};
            auto rate = parseSigned(value);
            if (!rate || *rate < 1 || *rate > 240)
                return UsageError{join({spelled, ": ", quoted(value), " is not a frame rate from 1 to 240"})};
            config.fps = int(*rate);
            continue;
        }
        const Option* option = nullptr;
        for (const auto& candidate : optionTable())
            if (candidate.name == name) option = &candidate;
        if (!option) return UsageError{join({"unknown option ", quoted(arg)})};
        if (!(option->commands & commandBit))
            return UsageError{join({spelled, " is not an option of ", commandName(config.command)})};
        std::string_view value;
        if (option->takesValue) {
            if (inlineValue) value = *inlineValue;
            else if (i + 1 < args.size()) value = args[++i];
            else return UsageError{join({spelled, " needs a value"})};
        } else if (inlineValue) {
            return UsageError{join({spelled, " takes no value"})};
        }
        if (auto error = option->apply(config, value)) {
            // The table's messages begin "-name"; say it as typed.
            const std::string table = join({"-", name});
            if (error->starts_with(table)) error->replace(0, table.size(), spelled);
            return UsageError{*error};
        }
        given[std::string(name)] = spelled;
    }
    if (auto error = checkOneOfEach(given)) return UsageError{*error};
    if (auto error = checkComplete(config, given)) return UsageError{*error};
    return config;
}

const char* usageText() {
    return R"(usage: orielux [options]                      the saver in a window of its own
       orielux -window-id ID | -root | -fullscreen | -saver | -background [options]
       orielux still  --at T --size WxH [--scale K] --out F.png|-
       orielux record [--from 0] --seconds S --size WxH [--scale K] [--fps 30] --out F.y4m|DIR|-
       orielux still|record -clock real [--date YYYY-MM-DDTHH:MM] ...  a real moment
       orielux glass  --size WxH [--scale K] [--palette I|seed] --out F.png
       orielux stone  --size WxH [--scale K] --out F.png

Options (single or double dash):
  -window-id ID   draw into that X window (decimal or 0x hex)
  -root           draw into $XSCREENSAVER_WINDOW when set, else the root window
  -fullscreen     a full-screen window on every monitor
  -saver          full screen on every monitor, above all windows; any key, button
                  or pointer motion ends it (for xautolock, xss-lock; it does not lock)
  -background     a living wallpaper on every monitor, below all windows, taking no input
  -wayland, -x11  draw on that display server (default: Wayland when WAYLAND_DISPLAY
                  is set and no X window is named, else X11)
  -max-fps N      draw at most N frames a second, 1 to 240 (default 30)
  -fps            show frames per second, GPU milliseconds and the quality level
  -quality Q      full, auto (default: lower it while frames take too long) or low;
                  or a level kept fixed, 0 (full) to 4 (low)
  -speed X        run the day X times faster (default 1)
  -clock C        cycle: a 480-second day (default); real: follow the real sun, the
                  day outside at the place below
  -latitude D     with -clock real: the place, degrees north (negative: south), with
  -longitude D    degrees east (negative: west); default: the time zone's main city
  --date D        with -clock real, a still's or clip's local time YYYY-MM-DDTHH:MM[:SS]
                  (default: now)
  -verbose        say on stderr which place the real sun is taken for
  -seed N         the scene's 64-bit seed (decimal or 0x hex) instead of a random one
  -scale K        pixels per point (default: GDK_SCALE, else 1)
  --size WxH      the view's size in points
  --at T          cycle time of a still, seconds (a day is 480 s; 150 is noon)
  --from T        cycle time of a clip's first frame (default 0)
  --seconds S     length of a clip
  --fps R         frames per second of a clip (default 30)
  -palette I      palette of the first window: 0 Jewel, 1 Garden, 2 Twilight, 3 Ember
                  (as ORIELUX_PALETTE; later windows never repeat the one before),
                  or seed: drawn from the seed like every later window's
  --out F         where to write
  -help           this text
  -version        the version

Environment: ORIELUX_PHASE, ORIELUX_AIR_ONLY, ORIELUX_PALETTE, ORIELUX_TIMING, TZ
)";
}

std::string versionText() { return join({"orielux ", ORIELUX_VERSION}); }

}  // namespace orielux
