// SPDX-License-Identifier: MIT
#pragma once
// The real sun over a place on the Earth: its declination and the equation
// of time from the standard low-precision solar theory (the NOAA solar
// calculator's equations after Meeus, good to well under a minute for the
// years near 2000), its height at any moment, and the times of a day's
// events: solar noon and midnight, sunrise and sunset (the centre 0.833°
// below the horizon: refraction and the disc's half), civil (-6°) and
// nautical (-12°) dawn and dusk.
//
// Times are Unix seconds (UTC, no leap seconds) as doubles; angles in
// degrees; latitude north and longitude east positive. Pure and
// allocation-free, safe on any thread.

#include <optional>

namespace orielux {

struct SunPlace {
    double latitudeDeg = 45;  // -90..90, north positive
    double longitudeDeg = 0;  // -180..180, east positive

    bool operator==(const SunPlace&) const = default;
};

namespace Sun {

constexpr double kRiseAltitudeDeg = -0.833;
constexpr double kCivilAltitudeDeg = -6;
constexpr double kNauticalAltitudeDeg = -12;

struct Position {
    double declinationDeg = 0;
    double equationOfTimeMinutes = 0;  // apparent minus mean solar time
};

// The sun's declination and the equation of time at a moment.
Position position(double unixSeconds);

// The sun's geometric height above the horizon (no refraction), degrees.
double altitudeDeg(const SunPlace& place, double unixSeconds);

// The transit (solar noon) of the local mean solar day around a moment: the
// one whose mean noon, by the longitude alone, is nearest. That is the
// nearest transit except within the equation of time (up to about 16
// minutes) of a solar midnight, where it can be the one across it.
double noonNear(const SunPlace& place, double unixSeconds);

// The moment the sun's centre passes altitudeDeg on the rising (morning)
// or setting (evening) side of the transit `noon` (as noonNear gives it).
// There is one exactly when the sun's height is above altitudeDeg at noon
// and below it at the solar midnight on that side (half-way to the
// neighbouring noon, as in Events), so an evening's crossing and the next
// morning's, which share a midnight, come or go together; otherwise
// nullopt. Found on the true height, with the declination of each moment,
// to a millisecond.
std::optional<double> crossing(const SunPlace& place, double noon, double altitudeDeg, bool rising);

// The events of the solar day around one transit. Solar midnights are the
// lower transits half-way to the neighbouring noons.
struct Events {
    double midnightBefore = 0;
    double noon = 0;
    double midnightAfter = 0;
    std::optional<double> nauticalDawn, civilDawn, sunrise, sunset, civilDusk, nauticalDusk;
};

Events events(const SunPlace& place, double noon);

// The Unix seconds of 00:00 UTC on a proleptic Gregorian date.
double unixDays(int year, int month, int day);

}  // namespace Sun

}  // namespace orielux
