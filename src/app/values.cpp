// SPDX-License-Identifier: MIT
#include "app/values.h"

#include <locale.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "light/day.h"

#include "base/limits.h"

namespace orielux {

std::optional<double> parseNumber(std::string_view text) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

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
    constexpr double kMaxSidePoints = kMaxPictureSide;  // at scale 1 a point is a pixel
    auto x = text.find_first_of("xX");
    if (x == std::string_view::npos) return std::nullopt;
    auto w = parseNumber(text.substr(0, x));
    auto h = parseNumber(text.substr(x + 1));
    if (!w || !h || *w <= 0 || *h <= 0 || *w > kMaxSidePoints || *h > kMaxSidePoints) return std::nullopt;
    return ViewSize{*w, *h};
}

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

std::optional<unsigned long> parseWindowId(std::string_view text) {
    auto id = parseUnsigned(text);
    if (!id || *id == 0 || *id > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<unsigned long>(*id);
}

std::optional<double> phaseFromText(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    // strtod_l reads up to a NUL; the copy ends where the text does.
    const std::string copy(text);
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char* end = nullptr;
    double value = strtod_l(copy.c_str(), &end, cLocale);
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    // Not finite, or a cycle index beyond 64 bits: unusable, like text.
    if (!std::isfinite(value)) return std::nullopt;
    double cycles = std::floor(value / kCycle);
    if (!(cycles > -0x1p63 && cycles < 0x1p63)) return std::nullopt;
    return value;
}

std::optional<int> gdkScaleFromText(std::string_view text) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size() && value >= 1 && value <= 8) return value;
    return std::nullopt;
}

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

}  // namespace orielux
