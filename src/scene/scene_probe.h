// SPDX-License-Identifier: MIT
#pragma once

// Named set-ups for tests and benchmarks: each puts a scene into a state
// that takes long, or a real painter's timing, to reach by ticking. Nothing
// in the product includes this header.

#include <memory>

#include "scene/scene.h"

namespace orielux {

class SceneProbe {
public:
    explicit SceneProbe(OrieluxScene& scene) : state_(scene.state_) {}

    // The curtain is open as soon as the first design shows (no opening fade).
    void openAtOnce() { state_.openAtOnce = true; }
    // Media and scene time start at 0 with the curtain open and the first
    // slot ready: a scene whose frames can be composed without painting.
    void openedWithoutPainting() {
        state_.origin = 0;
        state_.openedAt = 0;
        state_.slots[0] = SlotState::ready;
    }
    // A slot's painting still under way (it then is not ready for a change).
    void stillPreparing(int slot) { state_.slots[std::size_t(slot)] = SlotState::preparing; }
    // A slot given up: the next working tick prepares it again.
    void emptySlot(int slot) { state_.slots[std::size_t(slot)] = SlotState::empty; }
    // A change from the slot on show to the other, begun at scene time start,
    // both slots ready.
    void changing(int shown, double start) {
        state_.shown = shown;
        state_.slots = {SlotState::ready, SlotState::ready};
        state_.change = Change{1 - shown, start};
    }
    // The light seen through a slot's glass.
    void transmission(int slot, std::shared_ptr<const Transmission> transmission) {
        state_.transmissions[std::size_t(slot)] = std::move(transmission);
    }
    // The older and newer light maps made at these scene times.
    void lightMapsAt(double older, double newer) { state_.lightTimes = {older, newer}; }
    // The next tick works, however soon it comes.
    void tickDue() { state_.lastTick = -1; }
    // The next working tick asks for a fresh pair of air-light samples.
    void airSamplesDue() {
        state_.airPending = nullptr;
        state_.air[1] = state_.air[0];
        tickDue();
    }
    // An air-light sample under way elsewhere: ticks only map the sky.
    void airSampleUnderWay() { state_.airBusy = true; }

private:
    SceneState& state_;
};

}  // namespace orielux
