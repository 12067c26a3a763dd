// SPDX-License-Identifier: MIT
#pragma once
// What a scene's seed means: the one order in which the scene's generator,
// a SplitMix64 of the seed, is drawn, and the days on which the design
// changes. Every picture of a seed, and the tools that paint a scene's first
// glass or wall alone, take their draws from here and from nowhere else, so
// that they agree.
//
// The draws, in order: the day start, uniform in [0, 480), unless a phase
// gives it; the night seed; the dust seed; then per preparation one
// WindowDesign::random and one stone seed. The first design takes the first
// palette when one is fixed; every later one is drawn against the one before
// (never its palette). Every preparation draws its stone seed, though only
// the first paints a wall.
//
// The days: the design changes at phase 405 of the 480-s day; day n's change
// is at cycle time changeTime(n) = n * 480 + 405, rounded as the scene's
// clock compares it. The changed day at a cycle time is the last day whose
// change is at or before it (changedDayAt). A scene starting at a day start,
// and one joining it, both count from that one function, so two pictures of
// one seed show the same design at every phase.
//
// A plain value: copy it to look ahead without drawing. It belongs to the
// thread that holds it (a scene's, to the main thread).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "design/design.h"
#include "design/random.h"
#include "light/day.h"

namespace orielux {

class DesignSchedule {
public:
    static constexpr double kCycle = ::orielux::kCycle;
    static constexpr double kChangePhase = 405;
    // The changed days counted: all of int64 but its two ends, so that the
    // day before and the day after each are int64 days too.
    static constexpr std::int64_t kFirstDay = std::numeric_limits<std::int64_t>::min() + 1;
    static constexpr std::int64_t kLastDay = std::numeric_limits<std::int64_t>::max() - 1;

    // One preparation: the design to paint and the seed of the stone wall
    // painted with it (drawn whether or not the preparation paints one).
    struct Preparation {
        WindowDesign design;
        std::uint64_t stoneSeed = 0;
        bool operator==(const Preparation&) const = default;
    };

    // The schedule of seed 0 with a day start of 0 and nothing drawn: the
    // state of a scene not yet made.
    DesignSchedule() = default;
    // The schedule of a scene of `seed`: draws the day start unless phase
    // gives it (which must then be accepted: acceptsDayStart), the night
    // seed and the dust seed. firstPalette indexes WindowPalette::all() for
    // the first design's palette; absent, the first design draws it.
    DesignSchedule(std::uint64_t seed, std::optional<double> phase, std::optional<std::size_t> firstPalette);

    // Cycle seconds at scene time 0, as given or drawn.
    double dayStart() const { return dayStart_; }
    std::uint64_t nightSeed() const { return nightSeed_; }
    std::uint64_t dustSeed() const { return dustSeed_; }

    // The next preparation: the first design on the first call, then each
    // later one drawn against the one before (after replayTo, against the
    // design it returned).
    Preparation next();

    // For a picture that joins another of the same seed, whose first design
    // showed at changed day firstDay and which has now reached changed day
    // `day`: draws what the other drew, its first preparation and one for
    // each change since (none when day <= firstDay), and returns the
    // preparation to show at once: the design the other shows, with the
    // stone seed of the other's wall (its first preparation's). The
    // generator is left after them, so that next() gives the other's next
    // design. Only on a schedule with no preparation drawn; both days in
    // kFirstDay..kLastDay.
    Preparation replayTo(std::int64_t firstDay, std::int64_t day);

    // Whether a scene may start at this cycle time: finite, with a cycle
    // index floor(cycleTime / 480) strictly between -2^63 and 2^63. Its
    // changed day and the days on either side are then all counted.
    static bool acceptsDayStart(double cycleTime);
    // The cycle time of day's change: day * 480 + 405 in doubles (rounded
    // as they round; never decreasing from one day to the next).
    static double changeTime(std::int64_t day);
    // The last day whose change is at or before cycleTime: the largest day
    // with changeTime(day) <= cycleTime, in kFirstDay..kLastDay (kFirstDay
    // for a time before it, or NaN).
    static std::int64_t changedDayAt(double cycleTime);
    // The cycle time of the change after changed day `changedDay`
    // (kFirstDay..kLastDay): changeTime(changedDay + 1), or +infinity after
    // kLastDay, which no change follows.
    static double nextChangeTime(std::int64_t changedDay);

    // The generator as drawn so far (for tests).
    const SplitMix64& generator() const { return rng_; }

    bool operator==(const DesignSchedule&) const = default;

private:
    SplitMix64 rng_;
    std::optional<std::size_t> firstPalette_ = 0;
    double dayStart_ = 0;
    std::uint64_t nightSeed_ = 0;
    std::uint64_t dustSeed_ = 0;
    std::optional<WindowDesign> last_;  // the design of the last preparation drawn
};

}  // namespace orielux
