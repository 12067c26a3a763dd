// SPDX-License-Identifier: MIT
#pragma once
// The real day laid onto the window's day. The window's day is 480 seconds
// long; its phase has fixed moments for the sun's events. A real moment at
// a place is given the cycle time that shows it: a whole number of 480-s
// days (one per solar day) plus the phase, piecewise linear in real time
// between these anchors:
//
//   sunrise 0, solar noon 150, sunset 300, civil dusk 330, nautical dusk
//   345, solar midnight 395, nautical dawn 445, civil dawn 465, sunrise 480.
//
// Where a twilight never comes (the sun stays above -6° or -12° all night)
// that anchor is left out and its neighbours are joined directly. Where the
// sun does not set, the phase follows its height within the daylight stretch of the cycle
// (0..300; the day's highest point 150) and jumps at solar midnight from the
// evening side to the next morning's, so no night comes. Where the sun does
// not rise, night holds: from solar midnight (395) the phase follows the
// sun's height towards the first height it does not reach, and jumps at
// solar noon from the morning side to the evening side. The cycle time
// never decreases as real time goes on; it is continuous wherever the sun
// rises and sets.
//
// Pure; the events of the last solar day asked about are kept per thread,
// so calls for nearby moments are cheap.

#include <cstdint>

#include "light/day.h"
#include "light/sun.h"

namespace orielux::Sun {

// The cycle time showing the real moment unixSeconds at the place.
double cycleTimeAt(const SunPlace& place, double unixSeconds);

// The index of the solar day whose noon is `noon`: kCycle times it is the
// cycle time of that day's sunrise.
std::int64_t dayIndex(const SunPlace& place, double noon);

}  // namespace orielux::Sun
