// SPDX-License-Identifier: MIT
#include "light/sun_clock.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <optional>

#include "base/math.h"

namespace orielux::Sun {
namespace {

constexpr double kDay = 86400;

struct Anchor {
    double time = 0;   // Unix seconds
    double phase = 0;  // relative to the day's sunrise at 0
};

struct Threshold {
    std::optional<double> Events::*event;
    double altitudeDeg;
    double phase;
};

// In the order the morning meets them; the evening meets the dusk ones in
// the reverse order.
constexpr Threshold kMorning[3] = {
    {&Events::nauticalDawn, kNauticalAltitudeDeg, -35},
    {&Events::civilDawn, kCivilAltitudeDeg, -15},
    {&Events::sunrise, kRiseAltitudeDeg, 0},
};
constexpr Threshold kEvening[3] = {
    {&Events::sunset, kRiseAltitudeDeg, 300},
    {&Events::civilDusk, kCivilAltitudeDeg, 330},
    {&Events::nauticalDusk, kNauticalAltitudeDeg, 345},
};
constexpr double kMidnightBefore = -85;
constexpr double kNoon = 150;
constexpr double kMidnightAfter = 395;

struct SolarDay {
    SunPlace place;
    double noon = 0;
    Events events;
    double midnightBeforeAltitude = 0, noonAltitude = 0, midnightAfterAltitude = 0;
    double noonDeclinationDeg = 0;
};

// The sun's height at t with the declination of the day's noon and the
// hour angle counted from that noon, held at its lowest beyond half a day
// from it: unlike the true height it never falls towards noon and never
// rises after it, even where the declination's own change over the day
// outweighs the turning of the Earth (near the poles), and it is lowest all
// the way to each solar midnight, which lies up to a quarter of a minute
// either side of half a day from noon as the equation of time changes.
double steadyAltitude(const SolarDay& day, double t) {
    const double hourAngle = std::clamp((t - day.noon) / 240, -180.0, 180.0);
    const double latitude = std::clamp(day.place.latitudeDeg, -89.99, 89.99) * std::numbers::pi / 180;
    const double declination = day.noonDeclinationDeg * std::numbers::pi / 180;
    const double s = std::sin(latitude) * std::sin(declination) +
                     std::cos(latitude) * std::cos(declination) * std::cos(hourAngle * std::numbers::pi / 180);
    return std::asin(std::clamp(s, -1.0, 1.0)) * 180 / std::numbers::pi;
}

const SolarDay& solarDay(const SunPlace& place, double unixSeconds) {
    thread_local std::optional<SolarDay> cached;
    if (cached && cached->place == place && cached->events.midnightBefore <= unixSeconds &&
        unixSeconds < cached->events.midnightAfter)
        return *cached;
    double noon = noonNear(place, unixSeconds);
    // The nearest transit by the mean clock can be the wrong one within the
    // equation of time of a solar midnight.
    Events events = Sun::events(place, noon);
    if (unixSeconds >= events.midnightAfter) events = Sun::events(place, noonNear(place, noon + kDay));
    else if (unixSeconds < events.midnightBefore) events = Sun::events(place, noonNear(place, noon - kDay));
    SolarDay day;
    day.place = place;
    day.noon = events.noon;
    day.events = events;
    day.midnightBeforeAltitude = altitudeDeg(place, events.midnightBefore);
    day.noonAltitude = altitudeDeg(place, events.noon);
    day.midnightAfterAltitude = altitudeDeg(place, events.midnightAfter);
    day.noonDeclinationDeg = position(events.noon).declinationDeg;
    cached = day;
    return *cached;
}

// Linear between neighbouring anchors (times increasing, at least one; a
// single anchor holds its phase).
template <std::size_t N>
double interpolate(const std::array<Anchor, N>& anchors, std::size_t count, double t) {
    if (count == 1) return anchors[0].phase;
    std::size_t i = 1;
    while (i + 1 < count && t > anchors[i].time) ++i;
    const Anchor& a = anchors[i - 1];
    const Anchor& b = anchors[i];
    if (b.time <= a.time) return b.phase;
    return lerp(a.phase, b.phase, clamp01((t - a.time) / (b.time - a.time)));
}

// The share of the way from height `from` to height `to`, 0..1.
double heightShare(double h, double from, double to) {
    if (std::abs(to - from) < 1e-9) return 1;
    return clamp01((h - from) / (to - from));
}

// The morning half, from the solar midnight before to the noon.
double morningPhase(const SolarDay& day, double t) {
    const Events& e = day.events;
    const double hM = day.midnightBeforeAltitude, hN = day.noonAltitude;
    const double middle = (hM + hN) / 2;
    if (!e.sunrise && kRiseAltitudeDeg < middle) {
        // The sun stays up: its height within the daylight stretch of the cycle.
        return kNoon * heightShare(steadyAltitude(day, t), kRiseAltitudeDeg, steadyAltitude(day, e.noon));
    }
    std::array<Anchor, 5> anchors;
    std::size_t count = 0;
    anchors[count++] = {e.midnightBefore, kMidnightBefore};
    for (const Threshold& threshold : kMorning) {
        const std::optional<double>& when = e.*threshold.event;
        if (when) {
            const double time = std::clamp(*when, anchors[count - 1].time, e.noon);
            anchors[count++] = {time, threshold.phase};
        } else if (threshold.altitudeDeg > middle) {
            // Not reached by noon: past the last event the phase follows the
            // height towards this one's.
            const Anchor& last = anchors[count - 1];
            if (t <= last.time) return interpolate(anchors, count, t);
            const double share =
                heightShare(steadyAltitude(day, t), steadyAltitude(day, last.time), threshold.altitudeDeg);
            return lerp(last.phase, threshold.phase, share);
        }
    }
    anchors[count++] = {e.noon, kNoon};
    return interpolate(anchors, count, t);
}

// The evening half, from the noon to the solar midnight after.
double eveningPhase(const SolarDay& day, double t) {
    const Events& e = day.events;
    const double hN = day.noonAltitude, hM = day.midnightAfterAltitude;
    const double middle = (hM + hN) / 2;
    if (!e.sunset && kRiseAltitudeDeg < middle)
        return 300 - kNoon * heightShare(steadyAltitude(day, t), kRiseAltitudeDeg, steadyAltitude(day, e.noon));

    std::array<Anchor, 5> anchors;
    std::size_t count = 0;
    // The lowest height the sun does not climb to, if any.
    const Threshold* unreached = nullptr;
    for (const Threshold& threshold : kEvening) {
        if (!(e.*threshold.event) && threshold.altitudeDeg > middle) unreached = &threshold;
    }
    if (!unreached) anchors[count++] = {e.noon, kNoon};
    for (const Threshold& threshold : kEvening) {
        const std::optional<double>& when = e.*threshold.event;
        if (!when) continue;
        const double earliest = count ? anchors[count - 1].time : e.noon;
        anchors[count++] = {std::clamp(*when, earliest, e.midnightAfter), threshold.phase};
    }
    anchors[count++] = {e.midnightAfter, kMidnightAfter};
    if (unreached && t < anchors[0].time) {
        // Before the first event the phase follows the height down from the
        // unreached one's towards the first event's.
        const double share =
            heightShare(steadyAltitude(day, t), unreached->altitudeDeg, steadyAltitude(day, anchors[0].time));
        return lerp(unreached->phase, anchors[0].phase, share);
    }
    return interpolate(anchors, count, t);
}

}  // namespace

std::int64_t dayIndex(const SunPlace& place, double noon) {
    return std::int64_t(std::floor((noon + place.longitudeDeg * 240) / kDay));
}

double cycleTimeAt(const SunPlace& place, double unixSeconds) {
    const SolarDay& day = solarDay(place, unixSeconds);
    const double base = kCycle * double(dayIndex(place, day.noon));
    return base + (unixSeconds < day.noon ? morningPhase(day, unixSeconds) : eveningPhase(day, unixSeconds));
}

}  // namespace orielux::Sun
