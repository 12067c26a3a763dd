// SPDX-License-Identifier: MIT
#pragma once
// Where and when the real sun is, with no setting and no network: the
// place from -latitude / -longitude, else from the system's time zone (its
// main city's coordinates in tzdata's zone table), else latitude 45° on the
// meridian of the zone's UTC offset; the time from the system clock, or a
// local date and time given to a still or a clip.
//
// The zone's name comes from TZ (passed in as a value, read by
// readSettings), else the target of /etc/localtime, else /etc/timezone. A
// zone name is only ever compared with the table's names; it never names a
// file to open.

#include <optional>
#include <string>

#include "app/options.h"
#include "light/sun.h"

namespace orielux {

// Where the system keeps what the place is read from; tests point these
// at fixtures.
struct ZoneFiles {
    std::string zoneinfo = "/usr/share/zoneinfo";  // holds zone1970.tab, zone.tab, tzdata.zi
    std::string localtime = "/etc/localtime";      // a link into a zoneinfo folder
    std::string timezone = "/etc/timezone";        // a zone's name on its first line
};

struct ZoneName {
    std::string name;    // e.g. "Europe/Paris"
    std::string source;  // "TZ", or the file it was read from
};

// The system's time zone by name; nullopt when none of the three names one
// (TZ set to a rule such as "CET-1CEST" names none, and then neither do
// the files: TZ decides the zone).
std::optional<ZoneName> systemZone(const std::optional<std::string>& tz, const ZoneFiles& files);

// The coordinates of a zone's main place in zone1970.tab, else zone.tab;
// an old name that tzdata keeps as a link (tzdata.zi's "L TARGET LINK"
// lines) is followed to the zone it names. nullopt when no table lists the
// zone or what it links to.
std::optional<SunPlace> zoneCoordinates(const std::string& zone, const ZoneFiles& files);

struct SunLocation {
    SunPlace place;
    std::string description;  // for -verbose: where the place came from
};

// The place of the real sun for these options. standardOffsetSeconds: the
// zone's standard UTC offset, for the last resort.
SunLocation locateSun(const Config& options, const std::optional<std::string>& tz, long standardOffsetSeconds,
                      const ZoneFiles& files = {});

// The local zone's standard (not daylight-saving) offset from UTC, seconds,
// as the C library sees it this year.
long standardUtcOffset();

// The Unix time of a local date and time in the C library's zone; nullopt
// when it cannot say. A time skipped by a daylight-saving change is read as
// it would be on the clock before the change (the clock then shows it an
// hour later); a time that happens twice is the first of the two.
std::optional<double> unixTimeOfLocal(const LocalDateTime& local);

// The real time (Unix seconds) now, by the system clock.
double systemUnixTime();

}  // namespace orielux
