// SPDX-License-Identifier: MIT
// libFuzzer target for everything that reads text a user typed: the command
// line, the config file, ORIELUX_PHASE, ORIELUX_PALETTE, GDK_SCALE and the
// window ids that hosts hand over. Every parser must answer with a value within its stated
// range or a refusal, never crash, hang or read out of bounds; a value out of
// range stops the run (__builtin_trap) so that libFuzzer keeps the input.
// It links the parsers alone (orielux_options, and the palettes of
// orielux_design), none of the host, the GPU or the scene.
//
// The input is split at NUL bytes into command-line arguments; the whole of
// it, up to its first NUL, is also the text of each setting, and all of it
// the text of a config file.

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "app/options.h"
#include "app/values.h"
#include "base/limits.h"
#include "design/design.h"
#include "design/palette.h"
#include "light/day.h"

namespace {

using namespace orielux;

void require(bool condition) {
    if (!condition) __builtin_trap();
}

bool within(double value, double low, double high) { return std::isfinite(value) && value >= low && value <= high; }

void checkConfig(const std::variant<Config, UsageError>& parsed) {
    if (auto* error = std::get_if<UsageError>(&parsed)) {
        require(!error->message.empty());
        require(error->message.find('\n') == std::string::npos);
        return;
    }
    const Config& c = std::get<Config>(parsed);
    if (c.output == Output::windowId) require(c.windowId >= 1 && c.windowId <= 0xFFFFFFFFull);
    if (c.scale) require(*c.scale >= 1 && *c.scale <= 8);
    require(c.speed > 0 && c.speed <= 10000);
    require(within(c.at, -1e12, 1e12) && within(c.from, -1e12, 1e12));
    require(within(c.seconds, 0, 86400));
    require(c.fps >= 1 && c.fps <= 240);
    if (c.palette) require(*c.palette < WindowPalette::all().size());
    if (c.size) require(within(c.size->width, 1e-300, 16384) && within(c.size->height, 1e-300, 16384));
    if (c.command != Command::saver && !c.help && !c.version) {
        require(c.size.has_value() && !c.out.empty());
        const double k = c.scale.value_or(1);
        require(within(std::round(c.size->width * k), 1, 16384) && within(std::round(c.size->height * k), 1, 16384));
    }
}

// The arguments as a command line, and the whole input, NULs and all, as a
// config file's text under the command line of the first argument.
void checkCommandLine(const std::vector<std::string>& args, const std::string& input) {
    checkConfig(parseCommandLine(args));
    auto lines = parseConfigFile(input, "f");
    if (auto* error = std::get_if<UsageError>(&lines)) {
        require(!error->message.empty() && error->message.find('\n') == std::string::npos);
        return;
    }
    for (const ConfigLine& line : std::get<std::vector<ConfigLine>>(lines))
        require(!line.name.empty() && line.name.front() != '-');
    checkConfig(parseCommandLine({args.front()}, std::get<std::vector<ConfigLine>>(lines)));
}

// The environment's values, each as readSettings (app/settings.cpp) reads it.
void checkSettings(const std::string& text) {
    require(paletteIndexFromText(text) < WindowPalette::all().size());

    if (auto id = parseWindowId(text)) require(*id >= 1 && *id <= 0xFFFFFFFFul);

    if (auto phase = phaseFromText(text)) {
        require(std::isfinite(*phase));
        const double cycles = std::floor(*phase / kCycle);
        require(cycles > -0x1p63 && cycles < 0x1p63);
        // Only a text with nothing before the number is taken.
        require(!text.empty() && !std::isspace(static_cast<unsigned char>(text.front())));
    }
    // The views' scale when -scale is not given (viewScale): GDK_SCALE's, else 1.
    if (auto scale = gdkScaleFromText(text)) require(*scale >= 1 && *scale <= 8);
}

// The values of options, by themselves.
void checkValues(const std::string& text) {
    if (auto size = parseSize(text))
        require(within(size->width, 1e-300, kMaxPictureSide) && within(size->height, 1e-300, kMaxPictureSide));
    if (auto date = parseDate(text)) {
        require(date->year >= 1900 && date->year <= 2199 && date->month >= 1 && date->month <= 12);
        require(date->day >= 1 && date->day <= 31 && date->hour <= 23 && date->minute <= 59 && date->second <= 59);
        require(date->hour >= 0 && date->minute >= 0 && date->second >= 0);
    }
    if (auto number = parseNumber(text)) require(std::isfinite(*number));
    require(quoted(text).find('\n') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    std::vector<std::string> args;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = input.find('\0', start);
        args.push_back(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    checkCommandLine(args, input);
    checkSettings(args.front());  // environment values never hold a NUL
    checkValues(args.front());
    return 0;
}
