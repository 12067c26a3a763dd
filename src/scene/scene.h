// SPDX-License-Identifier: MIT
#pragma once
// The scene: the state of one picture over time. Two design slots, the day
// clock, the light samples and the dust; it prepares designs, advances the
// schedule and composes every frame as a plain record. What its seed means
// (the day start, the dust, every design and stone seed, the day of each
// change) is its DesignSchedule's (scene/design_schedule.h). It makes no
// texture and issues no GL call: painted images, the light map bytes and the
// sky map floats go to the picture's textures (PictureTextures,
// base/frame.h) at the moment each result is stored, and each frame leaves
// as a FrameRecord that the host hands to the canvas.
//
// Clocks, all in seconds: `now` is the media clock (monotonic); the scene
// time is sceneTime = now - origin (0 at the first tick); the cycle time is
// cycleTime = sceneTime + dayStart; the phase is cycleTime mod 480. What
// depends on the time of day (the sun and moon, the sky, the afterglow, the
// night, the lamp, the design change at 405) reads the light time: the cycle
// time itself, or under the real sun the cycle time showing the real moment
// (Sun::cycleTimeAt). What moves (veil, clouds, dust, haze, cars and
// passers-by, the change's 12 s, the shafts' rhythm) keeps the cycle time.
//
// Threads: every operation belongs to the main thread, which is also where
// the textures are called. Preparation and air-light samples run where the
// scene's SceneExecutor puts them (on the process's background queues, for
// a live picture) with copies of what they need, holding the scene weakly,
// and hand CPU images and grids back to the main thread through it; the
// textures are made when a result is stored. An executor that runs its
// work at once does all of it inline (tests, stills and clips).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/fit.h"
#include "base/frame.h"
#include "base/frame_quality.h"
#include "base/geometry.h"
#include "design/design.h"
#include "dust/dust.h"
#include "dust/night_light.h"
#include "light/day.h"
#include "light/sun.h"
#include "light/wall_light.h"
#include "scene/design_schedule.h"
#include "scene/prepare.h"
#include "scene/scene_executor.h"

namespace orielux {

// The light in the air at one cycle time.
struct AirLight {
    double cycleTime = 0;    // when the sample holds
    WallLight light;         // light on the wall through the glass
    Vec3 sun;                // direction term of the sun or moon
    std::vector<float> sky;  // the sky grid, 162 x 102 x 4
};

struct Change {
    int to = 0;        // the slot that fades in
    double start = 0;  // scene time at which the change began
};

// The clock and the design history of a scene already on show, for a scene
// of another size in the same process to join: the same origin and day
// start (so the cycle time at any media time is the same), the designs of
// the changes that have happened (replayed from the seed, which must be the
// same: DesignSchedule::replayTo), and the curtain open at once when the
// other has opened.
struct SceneJoin {
    double origin = 0;            // media time of the other's first tick
    double dayStart = 0;          // its cycle time at scene time 0
    std::int64_t changedDay = 0;  // the cycle index of its last change
    bool open = false;            // its first design has shown
    // The cycle index of the last change before its first design (absent:
    // DesignSchedule::changedDayAt its day start; under the real sun, the
    // real day's).
    std::optional<std::int64_t> startChangedDay;
};

// The window follows the real sun at a place (-clock real).
struct RealSun {
    SunPlace place;
    // The real time, Unix seconds, at media time `now`; read on the main
    // thread at every working tick, so a change of the system clock (or of
    // daylight saving, which Unix time does not see) is followed at once.
    std::function<double(double now)> unixTimeAt;
};

// How a scene is made; every field has the live saver's default.
struct SceneSettings {
    // Where the paintings and air-light samples run and how their results
    // come back: the process's queues, or SceneExecutor::atOnce() to do all
    // of it inline at the moment it is asked for (tests, stills and clips).
    // Never null; must outlive the scene and its work.
    SceneExecutor* executor = &SceneExecutor::workerPools();
    // The starting cycle time (seconds); absent: drawn from the seed. When
    // given, one DesignSchedule::acceptsDayStart accepts.
    std::optional<double> phase;
    // Only the air: no glass layers in the picture, the stone never replaced
    // (ORIELUX_AIR_ONLY).
    bool airOnly = false;
    // Index into WindowPalette::all() of the first design's palette; absent:
    // the first design draws its palette too, as later designs draw theirs.
    std::optional<std::size_t> firstPalette = 0;
    // The glass painter prints the time of each of its steps (ORIELUX_TIMING).
    bool timing = false;
    // Join the clock and designs of a scene already on show (see SceneJoin).
    std::optional<SceneJoin> join;
    // The light follows the real sun instead of the 480-s day.
    std::optional<RealSun> realSun;
};

// What a design slot holds, from the preparation that paints into it to the
// end of the change that fades it out. A preparation paints into an empty
// slot; what it hands over fills the slot's textures (over the following
// frames in a live picture), and the slot can show once they are all in.
// In the background the first design is painted twice, a quick picture and
// then the full one: the quick states are a slot's whose quick picture is
// handed over while its full painting is still under way. A change ends by
// emptying the slot it faded out.
enum class SlotState {
    empty,         // nothing to show, no painting under way
    preparing,     // a painting under way, nothing of it handed over
    quickFilling,  // the quick picture filling, the full painting under way
    quickReady,    // the quick picture can show, the full painting under way
    filling,       // the full painting filling, nothing under way
    ready,         // the full painting can show
};

// All of the slot's textures are in: its design can show.
constexpr bool canShow(SlotState slot) { return slot == SlotState::quickReady || slot == SlotState::ready; }
// The slot's textures are still filling.
constexpr bool isFilling(SlotState slot) { return slot == SlotState::quickFilling || slot == SlotState::filling; }
// A painting for the slot is still under way (its full pass is outstanding).
constexpr bool isPainting(SlotState slot) {
    return slot == SlotState::preparing || slot == SlotState::quickFilling || slot == SlotState::quickReady;
}

// Everything the scene's schedule holds, as a plain record: what tests and
// tools read through OrieluxScene::state().
struct SceneState {
    Size size;         // the view, points
    double scale = 1;  // pixels per point, at least 1
    Fit fit;
    // The seed's draws: every design and stone seed the scene prepares.
    DesignSchedule schedule;
    std::shared_ptr<const Dust> dust;
    std::array<std::optional<WindowDesign>, 2> designs;  // the last design stored into each slot
    std::array<SlotState, 2> slots{SlotState::empty, SlotState::empty};
    int shown = 0;  // the slot on show (the outgoing one during a change)
    std::optional<Change> change;
    double dayStart = 0;  // cycle time at scene time 0
    // The cycle index of the last change (by phase 405), as
    // DesignSchedule::changedDayAt counts it; kFirstDay..kLastDay.
    std::int64_t changedDay = 0;
    std::uint64_t nightSeed = 0;
    std::optional<double> origin;    // media time of the first tick
    double lastTick = -100;          // media time of the last working tick
    std::optional<double> openedAt;  // scene time at which the first design showed
    bool openAtOnce = false;         // the curtain is open as soon as the first design shows
    // The first preparation, drawn at construction (for a joining scene,
    // replayed: the design the other shows and its wall's stone seed);
    // taken by the first tick.
    std::optional<DesignSchedule::Preparation> firstPreparation;
    std::array<std::shared_ptr<const Transmission>, 2> transmissions;
    std::pair<double, double> lightTimes{-1, -1};  // scene times of the older and newer light map
    std::array<std::shared_ptr<const AirLight>, 2> air;
    std::shared_ptr<const AirLight> airPending;
    bool airBusy = false;
    // The last background request for air samples: the scene time it was
    // made, and whether its result has come back since the last tick.
    double airAskedAt = 0;
    bool airArrived = false;
    // Scene seconds a background request takes, as last seen (0: inline).
    double airLead = 0;
    // Cycle seconds between one air sample and the next: 1, or twice the
    // last request's time when that is longer (a high -speed).
    double airInterval = 1;
    double lastTrace = -100;  // scene time of the last frame that traced shafts
    // Under the real sun: the real time (Unix seconds) minus the cycle time,
    // as the last working tick read it; absent before it.
    std::optional<double> realOffset;
    // The cycle index of the last change before the first design.
    std::int64_t startChangedDay = 0;
};

class OrieluxScene : public std::enable_shared_from_this<OrieluxScene> {
public:
    static constexpr double kTickInterval = 0.085;
    static constexpr double kChangePhase = DesignSchedule::kChangePhase;
    static constexpr double kLead = 45;
    static constexpr double kChangeLength = 12;

    // Starts painting the images every scene shares (the haze), on a thread
    // of their own, so that the first scene finds them ready. Any thread;
    // a second call does nothing.
    static void prepareSharedImages();

    // Cannot fail. scale below 1 is taken as 1. textures may be null: then
    // nothing is ever installed and no slot can show. A scene clears the
    // textures it is given.
    static std::shared_ptr<OrieluxScene> create(Size size, double scale, std::uint64_t seed,
                                                std::shared_ptr<PictureTextures> textures,
                                                const SceneSettings& settings);

    // Advances the clock; does real work at most every 85 ms, and at once
    // when the textures of the first design to show are all in.
    void tick(double now);
    // The frame at `now` for the canvas to encode into a drawable of
    // drawable pixels (width, height) at a level of quality
    // (base/frame_quality.h). Below full resolution the picture is composed
    // into a smaller texture (FrameRecord::reduced) and every length in
    // pixels is that texture's; the shafts image has the level's grid. On
    // frames that trace it hands the textures a new sky map first. Shafts
    // are traced every quality.traceEvery seconds of scene time, and each
    // new image fades in over a little more than that (0.1 s at the full
    // level's 0.096). The first form is the full level, into the view's own
    // pixels.
    static constexpr double kTraceEvery = 0.096;
    FrameRecord nextFrame(double now);
    FrameRecord nextFrame(double now, const FrameQuality& quality, std::array<int, 2> drawable);
    // The frame's uniforms and dust alone, composed as nextFrame composes
    // them, without tracing or touching the textures (also for tests).
    std::pair<Uniforms, std::vector<MoteInstance>> frame(double now);
    std::pair<Uniforms, std::vector<MoteInstance>> frame(double now, const FrameQuality& quality,
                                                         std::array<int, 2> drawable);

    // >>questions

    Size size() const { return state_.size; }
    double scale() const { return state_.scale; }
    // The slot on show; during a change, the outgoing one.
    int shownSlot() const { return state_.shown; }
    bool changeRunning() const { return state_.change.has_value(); }
    // The media time of the last working tick (-100 before the first).
    double lastWorkingTick() const { return state_.lastTick; }
    // The cycle time at media time now; nullopt before the first tick.
    std::optional<double> cycleTimeAt(double now) const;
    // The light time (see above) at a cycle time: the cycle time itself
    // unless the scene follows the real sun and has read its clock.
    double lightTime(double cycleTime) const;
    // The opening fade at media time now: 1 (closed, black) until the first
    // design shows, then to 0 (open) over kCurtainSeconds.
    static constexpr double kCurtainSeconds = 2.5;
    double curtainAt(double now) const;
    // Whether the first design has shown (the curtain has begun to open).
    bool opened() const { return state_.openedAt.has_value(); }

    // The clock and design history for a scene of another size to join;
    // nullopt before the first tick.
    std::optional<SceneJoin> joinPoint() const;

    // The whole schedule, read-only.
    const SceneState& state() const { return state_; }

private:
    friend class SceneProbe;  // scene/scene_probe.h: named set-ups for tests
    OrieluxScene() = default;

    // Has the preparation's design painted into the slot, with its stone
    // wall when asked.
    void prepare(const DesignSchedule::Preparation& preparation, int slot, bool withStone);
    // Stores a painting on the main thread.
    void store(int slot, const WindowDesign& design, std::optional<PaintedDesign> painted,
               std::optional<RgbaImage> stone, bool final);
    // fromQueue: the samples come from the air-light queue (not inline).
    void storeAir(std::vector<std::shared_ptr<const AirLight>> samples, bool fromQueue);
    void updateLightMap(double sceneTime);
    void updateAirLight(double sceneTime, double cycleTime);
    void updateSkyMap(double cycleTime);
    // Reads the real clock (real sun only); at the start, and after the
    // clock went back past the last change, the next change is the next
    // real evening's.
    void readRealClock(double now);

    std::shared_ptr<PictureTextures> textures_;
    SceneSettings settings_;
    SceneState state_;
    // The lamp and the headlights, refilled every frame in place so that
    // composing a frame allocates only its motes.
    std::array<NightLight, 2> night_;
};

}  // namespace orielux
