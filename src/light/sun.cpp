// SPDX-License-Identifier: MIT
#include "light/sun.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orielux::Sun {
namespace {

constexpr double kDeg = std::numbers::pi / 180;
constexpr double kDay = 86400;
// A crossing is settled when it is known to a millisecond.
constexpr double kSettled = 1e-3;

double sinDeg(double a) { return std::sin(a * kDeg); }
double cosDeg(double a) { return std::cos(a * kDeg); }

// At the poles the hour angle has no meaning; a hair away from them it does.
double usableLatitude(double latitudeDeg) { return std::clamp(latitudeDeg, -89.99, 89.99); }

// The local mean noon (Unix seconds) nearest to a moment.
double meanNoonNear(const SunPlace& place, double unixSeconds) {
    const double day = std::round((unixSeconds + place.longitudeDeg * 240 - kDay / 2) / kDay);
    return day * kDay + kDay / 2 - place.longitudeDeg * 240;
}

// cos of the hour angle at which the sun stands at altitudeDeg, for a
// declination; outside -1..1 when it never does.
double cosHourAngle(double latitudeDeg, double declinationDeg, double altitudeDeg) {
    return (sinDeg(altitudeDeg) - sinDeg(latitudeDeg) * sinDeg(declinationDeg)) /
           (cosDeg(latitudeDeg) * cosDeg(declinationDeg));
}

}  // namespace

Position position(double unixSeconds) {
    const double julianDay = unixSeconds / kDay + 2440587.5;
    const double T = (julianDay - 2451545) / 36525;  // Julian centuries since J2000.0
    const double meanLongitude = std::fmod(280.46646 + T * (36000.76983 + T * 0.0003032), 360);
    const double meanAnomaly = 357.52911 + T * (35999.05029 - 0.0001537 * T);
    const double eccentricity = 0.016708634 - T * (0.000042037 + 0.0000001267 * T);
    const double centre = sinDeg(meanAnomaly) * (1.914602 - T * (0.004817 + 0.000014 * T)) +
                          sinDeg(2 * meanAnomaly) * (0.019993 - 0.000101 * T) + sinDeg(3 * meanAnomaly) * 0.000289;
    const double trueLongitude = meanLongitude + centre;
    const double omega = 125.04 - 1934.136 * T;
    const double apparentLongitude = trueLongitude - 0.00569 - 0.00478 * sinDeg(omega);
    const double meanObliquity = 23 + (26 + (21.448 - T * (46.815 + T * (0.00059 - T * 0.001813))) / 60) / 60;
    const double obliquity = meanObliquity + 0.00256 * cosDeg(omega);

    Position p;
    p.declinationDeg = std::asin(sinDeg(obliquity) * sinDeg(apparentLongitude)) / kDeg;
    const double y = std::pow(std::tan(obliquity * kDeg / 2), 2);
    const double L = meanLongitude * kDeg, M = meanAnomaly * kDeg, e = eccentricity;
    const double eqTime = y * std::sin(2 * L) - 2 * e * std::sin(M) + 4 * e * y * std::sin(M) * std::cos(2 * L) -
                          0.5 * y * y * std::sin(4 * L) - 1.25 * e * e * std::sin(2 * M);
    p.equationOfTimeMinutes = 4 * eqTime / kDeg;
    return p;
}

double altitudeDeg(const SunPlace& place, double unixSeconds) {
    const Position p = position(unixSeconds);
    const double minutesOfDay = std::fmod(unixSeconds, kDay) / 60;
    const double trueSolarMinutes = minutesOfDay + p.equationOfTimeMinutes + 4 * place.longitudeDeg;
    const double hourAngle = trueSolarMinutes / 4 - 180;
    const double latitude = usableLatitude(place.latitudeDeg);
    const double s =
        sinDeg(latitude) * sinDeg(p.declinationDeg) + cosDeg(latitude) * cosDeg(p.declinationDeg) * cosDeg(hourAngle);
    return std::asin(std::clamp(s, -1.0, 1.0)) / kDeg;
}

double noonNear(const SunPlace& place, double unixSeconds) {
    const double meanNoon = meanNoonNear(place, unixSeconds);
    // The equation of time changes by under 30 s a day: two rounds settle it.
    double noon = meanNoon;
    for (int i = 0; i < 2; ++i) noon = meanNoon - 60 * position(noon).equationOfTimeMinutes;
    return noon;
}

std::optional<double> crossing(const SunPlace& place, double noon, double altitudeDeg, bool rising) {
    // The solar midnight on that side, as events() has it: the evening's
    // crossing and the next morning's share it, so they come or go together.
    const double midnight = (noon + noonNear(place, noon + (rising ? -kDay : kDay))) / 2;
    auto above = [&](double t) { return Sun::altitudeDeg(place, t) - altitudeDeg; };
    // The sun passes the height between the transits when it stands above it
    // at noon and below it at midnight; the true height, with the declination
    // of each moment, decides it.
    double high = noon, low = midnight;
    double highAbove = above(high), lowAbove = above(low);
    if (!(highAbove > 0 && lowAbove < 0)) return std::nullopt;

    // A first guess: the hour angle of that height for the declination and
    // the equation of time of noon, kept inside the bracket.
    const Position p = position(noon);
    const double c = cosHourAngle(usableLatitude(place.latitudeDeg), p.declinationDeg, altitudeDeg);
    double t = noon + (rising ? -240 : 240) * std::acos(std::clamp(c, -1.0, 1.0)) / kDeg;
    if (!(std::min(high, low) < t && t < std::max(high, low))) t = (high + low) / 2;
    // Then regula falsi on the true height, with the Illinois step (an end
    // kept twice in a row has its height halved) so that both ends close in.
    int kept = 0;  // the end kept last: +1 the noon side, -1 the midnight side
    for (int i = 0; i < 100; ++i) {
        const double a = above(t);
        if (a == 0) return t;
        if (a > 0) {
            high = t, highAbove = a;
            if (kept == -1) lowAbove /= 2;
            kept = -1;
        } else {
            low = t, lowAbove = a;
            if (kept == 1) highAbove /= 2;
            kept = 1;
        }
        if (std::abs(high - low) < kSettled) break;
        t = low + (high - low) * lowAbove / (lowAbove - highAbove);
    }
    return t;
}

Events events(const SunPlace& place, double noon) {
    Events e;
    e.noon = noon;
    e.midnightBefore = (noonNear(place, noon - kDay) + noon) / 2;
    e.midnightAfter = (noon + noonNear(place, noon + kDay)) / 2;
    e.nauticalDawn = crossing(place, noon, kNauticalAltitudeDeg, true);
    e.civilDawn = crossing(place, noon, kCivilAltitudeDeg, true);
    e.sunrise = crossing(place, noon, kRiseAltitudeDeg, true);
    e.sunset = crossing(place, noon, kRiseAltitudeDeg, false);
    e.civilDusk = crossing(place, noon, kCivilAltitudeDeg, false);
    e.nauticalDusk = crossing(place, noon, kNauticalAltitudeDeg, false);
    return e;
}

double unixDays(int year, int month, int day) {
    // Days from 1970-01-01 of a proleptic Gregorian date (the civil-from-days
    // inverse, with March as the first month of the counting year).
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return (double(era) * 146097 + dayOfEra - 719468) * kDay;
}

}  // namespace orielux::Sun
