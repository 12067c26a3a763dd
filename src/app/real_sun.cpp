// SPDX-License-Identifier: MIT
#include "app/real_sun.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string_view>

namespace orielux {
namespace {

// The zone name in a path into a zoneinfo folder ("…/zoneinfo/Europe/Paris",
// also under its posix/ and right/ variants); nullopt for other paths.
std::optional<std::string> zoneInPath(std::string_view path) {
    const std::string_view marker = "zoneinfo/";
    const auto at = path.rfind(marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view name = path.substr(at + marker.size());
    for (std::string_view prefix : {"posix/", "right/"})
        if (name.starts_with(prefix)) name.remove_prefix(prefix.size());
    if (name.empty()) return std::nullopt;
    return std::string(name);
}

// ±DDMM or ±DDMMSS (latitude), ±DDDMM or ±DDDMMSS (longitude) as degrees.
std::optional<double> isoAngle(std::string_view text, int degreeDigits) {
    if (text.size() != std::size_t(1 + degreeDigits + 2) && text.size() != std::size_t(1 + degreeDigits + 4))
        return std::nullopt;
    if (text[0] != '+' && text[0] != '-') return std::nullopt;
    for (char c : text.substr(1))
        if (c < '0' || c > '9') return std::nullopt;
    auto number = [&](std::size_t from, std::size_t count) {
        int value = 0;
        for (std::size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    const auto d = std::size_t(degreeDigits);
    double value = number(1, d) + number(1 + d, 2) / 60.0;
    if (text.size() > 1 + d + 2) value += number(1 + d + 2, 2) / 3600.0;
    return text[0] == '-' ? -value : value;
}

// "+4852+00220" as a place.
std::optional<SunPlace> isoPlace(std::string_view text) {
    const auto split = text.find_first_of("+-", 1);
    if (split == std::string_view::npos) return std::nullopt;
    const auto latitude = isoAngle(text.substr(0, split), 2);
    const auto longitude = isoAngle(text.substr(split), 3);
    if (!latitude || !longitude || std::fabs(*latitude) > 90 || std::fabs(*longitude) > 180) return std::nullopt;
    return SunPlace{*latitude, *longitude};
}

std::optional<SunPlace> findInTable(const std::string& path, const std::string& zone) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // country codes, coordinates, zone name[, comment], tab-separated
        std::istringstream fields(line);
        std::string codes, coordinates, name;
        if (!std::getline(fields, codes, '\t') || !std::getline(fields, coordinates, '\t') ||
            !std::getline(fields, name, '\t'))
            continue;
        if (name == zone) return isoPlace(coordinates);
    }
    return std::nullopt;
}

// The zone a link names, from tzdata's own list ("L Asia/Kolkata
// Asia/Calcutta": Asia/Calcutta is a link to Asia/Kolkata); nullopt when the
// name is not a link there.
std::optional<std::string> linkTarget(const std::string& path, const std::string& link) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("L ")) continue;
        std::istringstream fields(line.substr(2));
        std::string target, name;
        if (fields >> target >> name && name == link) return target;
    }
    return std::nullopt;
}

std::string degrees(double value, char positive, char negative) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f° %c", std::fabs(value), value < 0 ? negative : positive);
    return text;
}

}  // namespace

std::optional<ZoneName> systemZone(const std::optional<std::string>& tz, const ZoneFiles& files) {
    if (tz) {
        std::string_view name = *tz;
        if (name.starts_with(':')) name.remove_prefix(1);
        if (name.starts_with('/')) {
            if (auto zone = zoneInPath(name)) return ZoneName{*zone, "TZ"};
            return std::nullopt;
        }
        if (name.empty()) return ZoneName{"UTC", "TZ"};
        return ZoneName{std::string(name), "TZ"};
    }
    char target[4096];
    const ssize_t length = readlink(files.localtime.c_str(), target, sizeof target - 1);
    if (length > 0) {
        if (auto zone = zoneInPath(std::string_view(target, std::size_t(length))))
            return ZoneName{*zone, files.localtime};
    }
    std::ifstream in(files.timezone);
    std::string line;
    if (std::getline(in, line)) {
        const auto end = line.find_last_not_of(" \t\r");
        line = end == std::string::npos ? "" : line.substr(0, end + 1);
        if (!line.empty()) return ZoneName{line, files.timezone};
    }
    return std::nullopt;
}

std::optional<SunPlace> zoneCoordinates(const std::string& zone, const ZoneFiles& files) {
    // An old name is a link to the zone it became ("Asia/Calcutta" to
    // "Asia/Kolkata"), perhaps through another; a few steps at most.
    std::string name = zone;
    for (int step = 0; step < 8; ++step) {
        for (const char* table : {"zone1970.tab", "zone.tab"})
            if (auto place = findInTable(files.zoneinfo + "/" + table, name)) return place;
        auto target = linkTarget(files.zoneinfo + "/tzdata.zi", name);
        if (!target || *target == name) break;
        name = *target;
    }
    return std::nullopt;
}

SunLocation locateSun(const Config& options, const std::optional<std::string>& tz, long standardOffsetSeconds,
                      const ZoneFiles& files) {
    SunLocation location;
    auto where = [](const SunPlace& place) {
        return degrees(place.latitudeDeg, 'N', 'S') + ", " + degrees(place.longitudeDeg, 'E', 'W');
    };
    if (options.latitude && options.longitude) {
        location.place = {*options.latitude, *options.longitude};
        location.description = where(location.place) + ", as given";
        return location;
    }
    const auto zone = systemZone(tz, files);
    if (zone) {
        if (auto place = zoneCoordinates(zone->name, files)) {
            location.place = *place;
            location.description =
                where(*place) + ", the place of the time zone " + zone->name + " (from " + zone->source + ")";
            return location;
        }
    }
    // Latitude 45 on the meridian of the offset, within -180..180.
    double longitude = std::remainder(double(standardOffsetSeconds) / 240, 360);
    location.place = {45, longitude};
    location.description =
        where(location.place) + ": " +
        (zone ? "the time zone " + zone->name + " (from " + zone->source + ") is not in the zone table"
              : std::string("no time zone named")) +
        ", so latitude 45 on the meridian of its UTC offset";
    return location;
}

long standardUtcOffset() {
    // The smaller of January's and July's offsets: daylight saving adds.
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    long offset = today.tm_gmtoff;
    for (int month : {0, 6}) {
        std::tm probe{};
        probe.tm_year = today.tm_year;
        probe.tm_mon = month;
        probe.tm_mday = 15;
        probe.tm_hour = 12;
        probe.tm_isdst = -1;
        const std::time_t t = std::mktime(&probe);
        if (t == std::time_t(-1)) continue;
        std::tm local{};
        localtime_r(&t, &local);
        offset = std::min(offset, long(local.tm_gmtoff));
    }
    return offset;
}

std::optional<double> unixTimeOfLocal(const LocalDateTime& local) {
    std::tm fields{};
    fields.tm_year = local.year - 1900;
    fields.tm_mon = local.month - 1;
    fields.tm_mday = local.day;
    fields.tm_hour = local.hour;
    fields.tm_min = local.minute;
    fields.tm_sec = local.second;
    fields.tm_isdst = -1;
    std::tm copy = fields;
    const std::time_t t = std::mktime(&copy);
    if (t == std::time_t(-1) && !(copy.tm_year == 69 && copy.tm_mon == 11 && copy.tm_mday == 31)) return std::nullopt;
    return double(t);
}

double systemUnixTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

}  // namespace orielux
