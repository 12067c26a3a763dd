// SPDX-License-Identifier: MIT
#pragma once
// The values a user types, read from text: the command line's numbers,
// sizes, seeds and dates, the window ids that hosts hand over, and the
// environment's ORIELUX_PHASE and GDK_SCALE. Each parser takes the whole
// text or refuses it (nullopt): nothing before or after the value, nothing
// out of its range, whatever the locale. Plain functions of the text, safe
// from any thread; this library (orielux_options) knows nothing of the
// host, the GPU or the scene, so that the fuzzer tests it alone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orielux {

// A view's size as --size gives it.
struct ViewSize {
    double width = 0;   // points
    double height = 0;  // points
    bool operator==(const ViewSize&) const = default;
};

// A local date and time as given to --date.
struct LocalDateTime {
    int year = 2000, month = 1, day = 1;  // proleptic Gregorian
    int hour = 0, minute = 0, second = 0;
    bool operator==(const LocalDateTime&) const = default;
};

// A finite decimal number as from_chars reads it ("1.5", "-2e3", "inf" is
// refused).
std::optional<double> parseNumber(std::string_view text);

// A whole number within 64 bits: decimal, or hexadecimal after 0x or 0X.
std::optional<std::uint64_t> parseUnsigned(std::string_view text);

// A whole decimal number within the signed 64 bits, with an optional sign.
std::optional<std::int64_t> parseSigned(std::string_view text);

// WxH (or WXH) in points, each side a number above 0 and at most
// kMaxPictureSide (base/limits.h).
std::optional<ViewSize> parseSize(std::string_view text);

// YYYY-MM-DDTHH:MM[:SS] (a space for the T too), a real calendar date in
// the years 1900 to 2199, where the solar theory holds to well under a
// minute.
std::optional<LocalDateTime> parseDate(std::string_view text);

// An X window id as hosts write it (-window-id, XSCREENSAVER_WINDOW):
// decimal, or hexadecimal after 0x; 1 to 0xFFFFFFFF.
std::optional<unsigned long> parseWindowId(std::string_view text);

// The cycle time a text of ORIELUX_PHASE asks for: a number as C reads it,
// whatever the user's locale, with nothing before or after it; nullopt when
// empty, not finite, or a cycle index (phase / kCycle, the scene's day in
// light/day.h) that is not strictly between -2^63 and 2^63, as the scene's
// design schedule accepts it.
std::optional<double> phaseFromText(std::string_view text);

// GDK_SCALE's text as a whole number 1..8; nullopt for anything else.
std::optional<int> gdkScaleFromText(std::string_view text);

// A text as the user typed it, in double quotes, with control characters
// written as escapes (\n, \t, \x01) so that a message stays on one line.
std::string quoted(std::string_view text);

}  // namespace orielux
