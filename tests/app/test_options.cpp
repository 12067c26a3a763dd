// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <sstream>

#include "app/options.h"

namespace orielux {
namespace {

std::variant<Config, UsageError> parse(std::vector<std::string> args) { return parseCommandLine(args); }

Config parseOk(std::vector<std::string> args) {
    auto result = parse(args);
    if (auto* error = std::get_if<UsageError>(&result)) {
        ADD_FAILURE() << "unexpected usage error: " << error->message;
        return {};
    }
    return std::get<Config>(result);
}

TEST(CommandLine, NoArgumentsRunsTheSaverInAWindow) {
    Config c = parseOk({});
    EXPECT_EQ(c.command, Command::saver);
    EXPECT_EQ(c.output, Output::window);
    EXPECT_FALSE(c.seed.has_value());
    EXPECT_EQ(c.speed, 1);
    EXPECT_FALSE(c.showFps);
}

TEST(CommandLine, SingleAndDoubleDashAreTheSame) {
    for (auto args : {std::vector<std::string>{"-root", "-fps", "-seed", "7"},
                      std::vector<std::string>{"--root", "--fps", "--seed", "7"},
                      std::vector<std::string>{"--root", "-fps", "--seed=7"}}) {
        Config c = parseOk(args);
        EXPECT_EQ(c.output, Output::root);
        EXPECT_TRUE(c.showFps);
        EXPECT_EQ(c.seed, 7u);
    }
}

TEST(CommandLine, WindowIdsInHexAndDecimal) {
    EXPECT_EQ(parseOk({"-window-id", "0x2a00007"}).windowId, 0x2a00007u);
    EXPECT_EQ(parseOk({"-window-id", "44040199"}).windowId, 44040199u);
    EXPECT_EQ(parseOk({"-window-id", "0X1F"}).output, Output::windowId);
}

TEST(CommandLine, SeedsCoverSixtyFourBits) {
    EXPECT_EQ(parseOk({"-seed", "18446744073709551615"}).seed, UINT64_MAX);
    EXPECT_EQ(parseOk({"-seed", "0xFFFFFFFFFFFFFFFF"}).seed, UINT64_MAX);
    EXPECT_EQ(parseOk({"-seed", "0"}).seed, 0u);
}

TEST(CommandLine, Subcommands) {
    Config still = parseOk({"still", "--at", "150", "--size", "1280x720", "--out", "a.png"});
    EXPECT_EQ(still.command, Command::still);
    EXPECT_EQ(still.at, 150);
    EXPECT_EQ(still.size, (ViewSize{1280, 720}));
    EXPECT_EQ(still.out, "a.png");

    Config record = parseOk({"record", "--from", "300", "--seconds", "10", "--size", "640x400", "--fps", "25",
                             "--scale", "2", "--out", "-"});
    EXPECT_EQ(record.command, Command::record);
    EXPECT_EQ(record.from, 300);
    EXPECT_EQ(record.seconds, 10);
    EXPECT_EQ(record.fps, 25);
    EXPECT_EQ(record.scale, 2.0);
    EXPECT_EQ(record.out, "-");

    Config glass = parseOk({"glass", "--size", "800x500", "--palette", "3", "-seed", "0x10", "--out", "g.png"});
    EXPECT_EQ(glass.command, Command::glass);
    EXPECT_EQ(glass.palette, 3u);
    EXPECT_EQ(glass.seed, 16u);
    EXPECT_EQ(parseOk({"glass", "--size", "8x5", "--palette", "+0", "--out", "g.png"}).palette, 0u);
    EXPECT_EQ(parseOk({"-palette", "2"}).palette, 2u);

    // Where pictures may go: PNG files (a still also to standard output),
    // clips to .y4m files, directories or standard output.
    EXPECT_EQ(parseOk({"still", "--at", "0", "--size", "8x5", "--out", "-"}).out, "-");
    EXPECT_EQ(parseOk({"stone", "--size", "8x5", "--out", "dir.d/S.PNG"}).out, "dir.d/S.PNG");
    for (const char* out : {"c.y4m", "frames", "frames/", "clips.d/", "./frames", "-"})
        EXPECT_EQ(parseOk({"record", "--seconds", "1", "--size", "8x5", "--out", out}).out, out);
    EXPECT_EQ(parseOk({"-scale", "1"}).scale, 1.0);
    EXPECT_EQ(parseOk({"-scale", "8"}).scale, 8.0);

    EXPECT_EQ(parseOk({"stone", "--size", "8.5x5", "--out", "s.png"}).size, (ViewSize{8.5, 5}));
}

TEST(CommandLine, PaletteSeedDrawsTheFirstPaletteAndTheLastPaletteOptionWins) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::size_t> palette;
        bool fromSeed;
    };
    const Case kCases[] = {
        {{}, std::nullopt, false},
        {{"-palette", "seed"}, std::nullopt, true},
        {{"--palette=seed"}, std::nullopt, true},
        {{"-palette", "2", "-palette", "seed"}, std::nullopt, true},
        {{"-palette", "seed", "-palette", "1"}, 1, false},
        {{"glass", "--palette", "seed", "--size", "8x8", "--out", "g.png"}, std::nullopt, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Config config = parseOk(c.args);
        EXPECT_EQ(config.palette, c.palette);
        EXPECT_EQ(config.paletteFromSeed, c.fromSeed);
    }
    for (const char* text : {"Seed", "seeds", "", "random"}) {
        auto result = parse({"-palette", text});
        ASSERT_TRUE(std::holds_alternative<UsageError>(result)) << text;
        EXPECT_NE(std::get<UsageError>(result).message.find("from 0 to 3, or seed"), std::string::npos);
    }
}

TEST(CommandLine, HelpAndVersionNeedNothingElse) {
    EXPECT_TRUE(parseOk({"--help"}).help);
    EXPECT_TRUE(parseOk({"-version"}).version);
    EXPECT_TRUE(parseOk({"still", "--help"}).help);
}

struct BadCase {
    const char* name;
    std::vector<std::string> args;
    const char* mentions;  // the message must name the culprit
};

// Each case is a usage error whose message names its culprit.
void expectUsageErrors(std::span<const BadCase> cases) {
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = parse(c.args);
        ASSERT_TRUE(std::holds_alternative<UsageError>(result));
        EXPECT_NE(std::get<UsageError>(result).message.find(c.mentions), std::string::npos)
            << std::get<UsageError>(result).message;
    }
}

TEST(CommandLine, MaxFpsIsAWholeRateFrom1To240) {
    EXPECT_EQ(parseOk({}).maxFps, 30);
    struct Case {
        std::vector<std::string> args;
        int maxFps;
    };
    const Case kGood[] = {
        {{"-max-fps", "1"}, 1}, {{"-max-fps", "240"}, 240}, {{"--max-fps", "60"}, 60},
        {{"--max-fps=12"}, 12}, {{"-max-fps", "+24"}, 24},  {{"-fullscreen", "-max-fps", "15", "-fps"}, 15},
    };
    for (const Case& c : kGood) {
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(parseOk(c.args).maxFps, c.maxFps);
    }
    const BadCase kBad[] = {
        {"zero", {"-max-fps", "0"}, "\"0\" is not a whole number of frames per second from 1 to 240"},
        {"negative", {"-max-fps", "-30"}, "-30"},
        {"beyond 240", {"-max-fps", "241"}, "241"},
        {"a fraction", {"-max-fps", "29.97"}, "29.97"},
        {"not a number", {"-max-fps", "fast"}, "fast"},
        {"empty", {"--max-fps="}, "max-fps"},
        {"beyond 64 bits", {"-max-fps", "99999999999999999999"}, "99999999999999999999"},
        {"missing", {"-max-fps"}, "-max-fps needs a value"},
        {"on a still", {"still", "-max-fps", "10", "--size", "8x8", "--out", "a.png"}, "max-fps"},
    };
    expectUsageErrors(kBad);
}

TEST(CommandLine, BatteryFpsIsAWholeRateFrom0To240) {
    EXPECT_EQ(parseOk({}).batteryFps, 10);
    EXPECT_EQ(parseOk({"-battery-fps", "0"}).batteryFps, 0) << "0: a still frame";
    EXPECT_EQ(parseOk({"-background", "--battery-fps=240"}).batteryFps, 240);
    const BadCase kBad[] = {
        {"negative", {"-battery-fps", "-1"}, "\"-1\" is not a whole number of frames per second from 0 to 240"},
        {"beyond 240", {"-battery-fps", "241"}, "241"},
        {"a fraction", {"-battery-fps", "2.5"}, "2.5"},
        {"missing", {"-battery-fps"}, "-battery-fps needs a value"},
        {"on a still", {"still", "-battery-fps", "1", "--size", "8x8", "--out", "a.png"}, "battery-fps"},
    };
    expectUsageErrors(kBad);
}

TEST(CommandLine, QualityIsFullAutoLowOrALevel) {
    EXPECT_EQ(parseOk({}).quality, std::nullopt);
    struct Case {
        std::vector<std::string> args;
        std::optional<int> quality;
    };
    const Case kGood[] = {
        {{"-quality", "full"}, 0},
        {{"--quality=low"}, 5},
        {{"-quality", "low", "-quality", "auto"}, std::nullopt},
        {{"-quality", "2"}, 2},
        {{"still", "-quality", "3", "--at", "1", "--size", "8x8", "--out", "a.png"}, 3},
    };
    for (const Case& c : kGood) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(parseOk(c.args).quality, c.quality);
    }
    const BadCase kBad[] = {
        {"unknown word", {"-quality", "best"}, "\"best\" is not full, auto, low or a level"},
        {"beyond the last level", {"-quality", "6"}, "6"},
        {"negative", {"-quality", "-1"}, "-1"},
        {"missing", {"-quality"}, "-quality needs a value"},
        {"on the glass", {"glass", "-quality", "low", "--size", "8x8", "--out", "a.png"}, "quality"},
    };
    expectUsageErrors(kBad);
}

TEST(CommandLine, WhereTheSaverDraws) {
    struct Case {
        std::vector<std::string> args;
        Output output;
    };
    const Case kCases[] = {
        {{}, Output::window},        {{"-fullscreen"}, Output::fullscreen},
        {{"-saver"}, Output::saver}, {{"--background"}, Output::background},
        {{"-root"}, Output::root},   {{"-saver", "--saver"}, Output::saver},  // the same one twice
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(parseOk(c.args).output, c.output);
    }
    for (const char* option : {"-saver", "-background"}) {
        auto result = parse({"still", option, "--size", "8x8", "--out", "a.png"});
        ASSERT_TRUE(std::holds_alternative<UsageError>(result)) << option;
        EXPECT_NE(std::get<UsageError>(result).message.find(option), std::string::npos);
        EXPECT_NE(std::string(usageText()).find(option), std::string::npos) << "--help lists " << option;
    }
    EXPECT_NE(std::string(usageText()).find("-max-fps N"), std::string::npos);
    // Two that contradict each other: where to draw, which display server.
    const BadCase kContradictions[] = {
        {"full screen and saver", {"-fullscreen", "-saver"}, "-fullscreen and -saver cannot be given together"},
        {"saver and wallpaper", {"-saver", "-background"}, "-saver and -background"},
        {"root and wallpaper", {"-background", "-root"}, "-root and -background"},
        {"a window and full screen", {"-window-id", "0x200001", "--fullscreen"}, "-window-id and --fullscreen"},
        {"both display servers", {"-x11", "-wayland"}, "-wayland and -x11"},
    };
    expectUsageErrors(kContradictions);
}

TEST(CommandLine, BadInputIsOneClearError) {
    const BadCase cases[] = {
        {"unknown option", {"-bogus"}, "-bogus"},
        {"unknown command", {"paint"}, "paint"},
        {"stray argument", {"-root", "extra"}, "extra"},
        {"missing value", {"-seed"}, "seed"},
        {"seed not a number", {"-seed", "abc"}, "abc"},
        {"seed beyond 64 bits", {"-seed", "18446744073709551616"}, "18446744073709551616"},
        {"negative seed", {"-seed", "-1"}, "-1"},
        {"window id zero", {"-window-id", "0"}, "window-id"},
        {"window id garbage", {"-window-id", "0xZZ"}, "0xZZ"},
        {"flag with a value", {"-root=1"}, "root"},
        {"size zero", {"still", "--size", "0x720", "--out", "a.png"}, "0x720"},
        {"size negative", {"still", "--size", "-1x720", "--out", "a.png"}, "-1x720"},
        {"size huge", {"still", "--size", "1e9x720", "--out", "a.png"}, "1e9x720"},
        {"size both huge", {"still", "--size", "100000x100000", "--out", "a.png"}, "100000x100000"},
        {"size not a size", {"still", "--size", "abc", "--out", "a.png"}, "abc"},
        {"size nan", {"still", "--size", "nanx5", "--out", "a.png"}, "nanx5"},
        {"size too many pixels", {"still", "--size", "9000x10", "--scale", "2", "--out", "a.png"}, "pixels"},
        {"scale below 1", {"stone", "--size", "8x8", "--scale", "0.5", "--out", "a.png"}, "a pixel scale from 1 to 8"},
        {"scale just below 1", {"-scale", "0.999"}, "0.999"},
        {"still without a time", {"still", "--size", "8x8", "--out", "a.png"}, "--at"},
        {"record without a length", {"record", "--from", "5", "--size", "8x8", "--out", "c.y4m"}, "--seconds"},
        {"palette beyond the last", {"glass", "--palette", "4", "--size", "8x8", "--out", "a.png"}, "from 0 to 3"},
        {"palette far beyond the last", {"-palette", "99"}, "99"},
        {"palette negative", {"-palette", "-1"}, "-1"},
        {"a still as JPEG", {"still", "--at", "1", "--size", "8x8", "--out", "x.jpg"}, "x.jpg"},
        {"a still without an extension", {"still", "--at", "1", "--size", "8x8", "--out", "x"}, ".png"},
        {"glass as JPEG", {"glass", "--size", "8x8", "--out", "x.jpg"}, "x.jpg"},
        {"glass to standard output", {"glass", "--size", "8x8", "--out", "-"}, ".png"},
        {"stone as JPEG", {"stone", "--size", "8x8", "--out", "x.jpg"}, "x.jpg"},
        {"a clip as JPEG", {"record", "--seconds", "1", "--size", "8x8", "--out", "x.jpg"}, "x.jpg"},
        {"a clip as PNG", {"record", "--seconds", "1", "--size", "8x8", "--out", "dir/x.png"}, ".y4m"},
        {"size too few pixels", {"stone", "--size", "0.3x0.3", "--out", "a.png"}, "pixels"},
        {"at nan", {"still", "--at", "nan", "--size", "8x8", "--out", "a.png"}, "nan"},
        {"at inf", {"still", "--at", "inf", "--size", "8x8", "--out", "a.png"}, "inf"},
        {"missing out", {"stone", "--size", "8x8"}, "--out"},
        {"missing size", {"glass", "--out", "g.png"}, "--size"},
        {"empty out", {"stone", "--size", "8x8", "--out", ""}, "out"},
        {"scale zero", {"-scale", "0"}, "scale"},
        {"speed negative", {"-speed", "-2"}, "-2"},
        {"record fps zero", {"record", "--seconds", "1", "--size", "8x8", "--fps", "0", "--out", "-"}, "fps"},
        {"seconds zero", {"record", "--seconds", "0", "--size", "8x8", "--out", "-"}, "seconds"},
        {"option of another command", {"stone", "--at", "5", "--size", "8x8", "--out", "a.png"}, "at"},
        {"fps on a still", {"still", "-fps", "--size", "8x8", "--out", "a.png"}, "fps"},
        {"palette not a number", {"glass", "--palette", "2.0", "--size", "8x8", "--out", "a.png"}, "2.0"},
        {"palette beyond 64 bits",
         {"glass", "--palette", "99999999999999999999", "--size", "8x8", "--out", "a"},
         "99999999999999999999"},
        {"size a lone zero", {"still", "--size", "0", "--out", "a.png"}, "\"0\""},
        {"size a lone minus one", {"still", "--size", "-1", "--out", "a.png"}, "-1"},
        {"size a lone 1e9", {"still", "--size", "1e9", "--out", "a.png"}, "1e9"},
        {"size without a height", {"still", "--size", "640x", "--out", "a.png"}, "640x"},
        {"size with three sides", {"still", "--size", "1x2x3", "--out", "a.png"}, "1x2x3"},
        {"size infinite", {"still", "--size", "infx5", "--out", "a.png"}, "infx5"},
        {"size empty inline", {"still", "--size=", "--out", "a.png"}, "size"},
        {"at beyond any cycle", {"still", "--at", "1e13", "--size", "8x8", "--out", "a.png"}, "1e13"},
        {"at with a unit", {"still", "--at", "150s", "--size", "8x8", "--out", "a.png"}, "150s"},
        {"from nan", {"record", "--from", "nan", "--seconds", "1", "--size", "8x8", "--out", "-"}, "nan"},
        {"seed hex beyond 64 bits", {"-seed", "0x10000000000000000"}, "0x10000000000000000"},
        {"seed empty hex", {"-seed", "0x"}, "0x"},
        {"seed empty inline", {"--seed="}, "seed"},
        {"seed with a fraction", {"-seed", "1.5"}, "1.5"},
        {"speed nan", {"-speed", "nan"}, "nan"},
        {"speed infinite", {"-speed", "inf"}, "inf"},
        {"speed beyond 10000", {"-speed", "10001"}, "10001"},
        {"scale beyond 8", {"-scale", "9"}, "9"},
        {"scale nan", {"-scale", "nan"}, "nan"},
        {"window id beyond 32 bits", {"-window-id", "0x100000000"}, "0x100000000"},
        {"window id negative", {"-window-id", "-1"}, "-1"},
        {"record fps beyond 240", {"record", "--seconds", "1", "--size", "8x8", "--fps", "241", "--out", "-"}, "241"},
        {"record fps 1e9", {"record", "--seconds", "1", "--size", "8x8", "--fps", "1e9", "--out", "-"}, "1e9"},
        {"seconds beyond a day", {"record", "--seconds", "86401", "--size", "8x8", "--out", "-"}, "86401"},
        {"a lone double dash", {"--"}, "--"},
        {"a lone dash", {"-"}, "-"},
        {"three dashes", {"---root"}, "---root"},
        {"an empty argument", {"-root", ""}, "\"\""},
        {"unknown option with a value", {"--colour=red"}, "--colour=red"},
        {"a command after the options", {"-seed", "1", "still"}, "still"},
        {"a line break in a value", {"-seed", "0xFF\nFF"}, "\"0xFF\\nFF\""},
        {"a control character in an option", {"-ro\x01ot"}, "\"-ro\\x01ot\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = parse(c.args);
        ASSERT_TRUE(std::holds_alternative<UsageError>(result));
        const std::string& message = std::get<UsageError>(result).message;
        EXPECT_NE(message.find(c.mentions), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << "one line: " << message;
    }
}

// A message names the option the way the user typed it.
TEST(CommandLine, AMessageSpellsTheOptionAsTyped) {
    struct Case {
        std::vector<std::string> args;
        const char* begins;
    };
    const Case cases[] = {
        {{"-seed", "x"}, "-seed: "},
        {{"--seed", "x"}, "--seed: "},
        {{"--seed=x"}, "--seed: "},
        {{"--speed", "0"}, "--speed: "},
        {{"-palette", "7"}, "-palette: "},
        {{"--palette=7"}, "--palette: "},
        {{"-scale", "0.5"}, "-scale: "},
        {{"--root=1"}, "--root takes no value"},
        {{"-root=1"}, "-root takes no value"},
        {{"--window-id"}, "--window-id needs a value"},
        {{"stone", "-at", "1"}, "-at is not an option of stone"},
        {{"stone", "--at", "1"}, "--at is not an option of stone"},
        {{"still", "--fps"}, "--fps is an option of the live saver only"},
        {{"--fps=1"}, "--fps takes no value"},
        {{"record", "-fps"}, "-fps needs a value"},
        {{"record", "-fps", "0"}, "-fps: "},
        {{"stone", "-size", "0x0", "--out", "a.png"}, "-size: "},
        {{"stone", "-size", "9000x10", "-scale", "2", "--out", "a.png"}, "-size 9000x10 gives"},
        {{"stone", "--size", "8x8", "-out", ""}, "-out: "},
        {{"stone", "--size", "8x8", "-out", "a.jpg"}, "-out: "},
        {{"record", "--seconds", "1", "--size", "8x8", "-out", "a.jpg"}, "-out: "},
        {{"record", "--seconds", "1", "--size", "8x8", "--out", "a.jpg"}, "--out: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        auto result = parse(c.args);
        ASSERT_TRUE(std::holds_alternative<UsageError>(result));
        const std::string& message = std::get<UsageError>(result).message;
        EXPECT_EQ(message.rfind(c.begins, 0), 0u) << message;
    }
}

// The entries of --help's list of options: each option as listed ("-max-fps
// N"; "-wayland, -x11" are two) with its help, its lines joined by spaces.
std::map<std::string, std::string> usageEntries() {
    auto trim = [](std::string text) {
        text.erase(0, text.find_first_not_of(' '));
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    };
    std::map<std::string, std::string> entries;
    std::vector<std::string> current;
    std::istringstream lines(usageText());
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("  -")) {
            const std::size_t gap = line.find("  ", 2);  // after the names
            current.clear();
            std::istringstream names(line.substr(2, gap - 2));
            for (std::string name; std::getline(names, name, ',');) current.push_back(trim(name));
            for (const std::string& name : current)
                entries[name] = gap == std::string::npos ? "" : trim(line.substr(gap));
        } else if (!current.empty() && line.starts_with("    ")) {
            for (const std::string& name : current) {
                std::string& help = entries[name];
                if (!help.empty()) help.push_back(' ');
                help.append(trim(line));
            }
        } else {
            current.clear();
        }
    }
    return entries;
}

TEST(OptionRows, EveryRowIsInTheUsageWithItsHelp) {
    const auto entries = usageEntries();
    for (const OptionRow& row : optionRows()) {
        std::string listed(row.name);
        if (row.takesValue()) listed.append(" ").append(row.valueName);
        SCOPED_TRACE(listed);
        auto entry = entries.find(std::string("-").append(listed));
        if (entry == entries.end()) entry = entries.find(std::string("--").append(listed));
        ASSERT_NE(entry, entries.end()) << usageText();
        EXPECT_FALSE(row.help.empty());
        std::string help(row.help);
        std::replace(help.begin(), help.end(), '\n', ' ');
        EXPECT_EQ(entry->second, help);
    }
    EXPECT_EQ(entries.size(), optionRows().size()) << "an option listed without a row";
    const std::string usage = usageText();
    EXPECT_EQ(usage.rfind("usage: orielux [options]", 0), 0u);
    EXPECT_NE(usage.find("\nEnvironment: ORIELUX_PHASE"), std::string::npos);
}

// A name may have a row for each family of commands (-fps), but a command
// finds one row by its name, never two.
TEST(OptionRows, NoCommandTakesTwoRowsOfOneName) {
    for (Command command : {Command::saver, Command::still, Command::record, Command::glass, Command::stone}) {
        SCOPED_TRACE(int(command));
        std::set<std::string_view> names;
        for (const OptionRow& row : optionRows())
            if (row.commands & commandBit(command)) {
                EXPECT_TRUE(names.insert(row.name).second) << row.name;
            }
    }
    for (const OptionRow& row : optionRows()) {
        EXPECT_NE(row.commands, 0u) << row.name;
        EXPECT_TRUE(row.parse) << row.name;
    }
}

// Options given by name and value, as a settings file gives them, go
// through the same rows as the command line, with the same checks and
// messages, naming the option as the caller spelled it.
TEST(OptionReader, NamesAndValuesFromElsewhereMakeTheSameConfig) {
    OptionReader reader(Command::record);
    const std::pair<const char*, std::optional<std::string_view>> kPairs[] = {
        {"seconds", "2"}, {"size", "8x5"}, {"fps", "25"}, {"out", "c.y4m"}, {"quality", "low"}, {"seed", "0x10"},
    };
    for (const auto& [name, value] : kPairs) EXPECT_FALSE(reader.apply(name, value, name)) << name;
    const Config expected = parseOk({"record", "--seconds", "2", "--size", "8x5", "--fps", "25", "--out", "c.y4m",
                                     "-quality", "low", "-seed", "0x10"});
    auto made = reader.finish();
    ASSERT_TRUE(std::holds_alternative<Config>(made)) << std::get<UsageError>(made).message;
    EXPECT_EQ(std::get<Config>(made), expected);

    struct Case {
        const char* name;
        std::optional<std::string_view> value;
        const char* message;
    };
    const Case kRefused[] = {
        {"size", "0x5", "size: \"0x5\" is not a size WxH"},
        {"fps", "0", "fps: \"0\" is not a frame rate from 1 to 240"},
        {"verbose", "yes", "verbose takes no value"},
        {"seed", std::nullopt, "seed needs a value"},
        {"at", "1", "at is not an option of record"},
        {"colour", "red", "unknown option \"colour\""},
    };
    for (const Case& c : kRefused) {
        SCOPED_TRACE(c.name);
        auto error = reader.apply(c.name, c.value, c.name);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->message.rfind(c.message, 0), 0u) << error->message;
    }
    // What was refused left the config as it was.
    made = reader.finish();
    ASSERT_TRUE(std::holds_alternative<Config>(made));
    EXPECT_EQ(std::get<Config>(made), expected);
    // The checks across options are the command line's.
    OptionReader both;
    EXPECT_FALSE(both.apply("x11", std::nullopt, "x11"));
    EXPECT_FALSE(both.apply("wayland", std::nullopt, "wayland"));
    made = both.finish();
    ASSERT_TRUE(std::holds_alternative<UsageError>(made));
    EXPECT_EQ(std::get<UsageError>(made).message, "wayland and x11 cannot be given together: choose one");
}

}  // namespace
}  // namespace orielux
