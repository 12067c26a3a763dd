// SPDX-License-Identifier: MIT
#include "scene/design_schedule.h"

#include <cassert>
#include <cmath>
#include <numeric>

namespace orielux {

DesignSchedule::DesignSchedule(std::uint64_t seed, std::optional<double> phase, std::optional<std::size_t> firstPalette)
    : rng_(seed), firstPalette_(firstPalette) {
    assert(!phase || acceptsDayStart(*phase));
    dayStart_ = phase ? *phase : rng_.uniform(0, kCycle);
    nightSeed_ = rng_.next();
    dustSeed_ = rng_.next();
}

DesignSchedule::Preparation DesignSchedule::next() {
    Preparation preparation;
    preparation.design =
        last_ ? WindowDesign::random(rng_, &*last_) : WindowDesign::random(rng_, nullptr, firstPalette_);
    preparation.stoneSeed = rng_.next();
    last_ = preparation.design;
    return preparation;
}

DesignSchedule::Preparation DesignSchedule::replayTo(std::int64_t firstDay, std::int64_t day) {
    assert(!last_);
    assert(firstDay >= kFirstDay && firstDay <= kLastDay);
    assert(day >= kFirstDay && day <= kLastDay);
    const std::uint64_t wallSeed = next().stoneSeed;
    // One preparation per change; day stays below kLastDay + 1, so the count
    // never leaves int64.
    for (std::int64_t changed = firstDay; changed < day; ++changed) next();
    return {*last_, wallSeed};
}

bool DesignSchedule::acceptsDayStart(double cycleTime) {
    if (!std::isfinite(cycleTime)) return false;
    const double cycles = std::floor(cycleTime / kCycle);
    return cycles > -0x1p63 && cycles < 0x1p63;
}

double DesignSchedule::changeTime(std::int64_t day) { return double(day) * kCycle + kChangePhase; }

std::int64_t DesignSchedule::changedDayAt(double cycleTime) {
    // A search over the days rather than floor((cycleTime - 405) / 480): that
    // subtraction and division round on their own, and just below a change
    // (or anywhere above 2^53 seconds) would name a day whose change the
    // clock, comparing with changeTime, has not reached, or miss one it has.
    // changeTime never decreases from one day to the next, so the days at or
    // before cycleTime are one run from kFirstDay.
    std::int64_t lo = kFirstDay, hi = kLastDay;  // changeTime(lo) <= cycleTime; the answer <= hi
    if (!(changeTime(lo) <= cycleTime)) return kFirstDay;
    while (lo < hi) {
        const std::int64_t mid = std::midpoint(hi, lo);  // rounded towards hi: above lo
        if (changeTime(mid) <= cycleTime) lo = mid;
        else hi = mid - 1;
    }
    return lo;
}

double DesignSchedule::nextChangeTime(std::int64_t changedDay) {
    assert(changedDay >= kFirstDay && changedDay <= kLastDay);
    if (changedDay >= kLastDay) return std::numeric_limits<double>::infinity();
    return changeTime(changedDay + 1);
}

}  // namespace orielux
