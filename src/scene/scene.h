#pragma once
// The scene: the state of one picture over time. Two design slots, the day
// clock, the light samples and the dust; it prepares designs, advances the
// schedule and composes every frame for the canvas.
//
// Times: `now` is the media clock (seconds, monotonic); scene time
// t = now - origin (0 at the first tick); cycle time T = t + dayStart, whose
// phase is T mod 480.
//
// Threads: every operation and every field belongs to the main thread, where
// GL is current. Preparation and air-light samples run on background queues
// with copies of what they need, holding the scene weakly, and hand CPU
// images and grids back through the main queue; textures are made when a
// result is stored. A synchronous scene does that work inline instead (tests,
// stills and clips).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/fit.h"
#include "base/frame.h"
#include "base/geometry.h"
#include "design/design.h"
#include "design/random.h"
#include "dust/dust.h"
#include "dust/night_light.h"
#include "gpu/canvas.h"
#include "light/wall_light.h"
#include "scene/prepare.h"

namespace orielux {

// The light in the air at one cycle time.
struct AirLight {
    double t = 0;            // cycle time of the sample
    WallLight light;         // light on the wall through the glass
    Vec3 sun;                // direction term of the sun or moon
    std::vector<float> sky;  // the sky grid, 162 x 102 x 4
};

struct Change {
    int to = 0;        // the slot that fades in
    double start = 0;  // scene time at which the change began
};

class OrieluxScene : public std::enable_shared_from_this<OrieluxScene> {
public:
    static constexpr double kTickInterval = 0.085;
    static constexpr double kCycle = 480;
    static constexpr double kChangePhase = 405;
    static constexpr double kLead = 45;
    static constexpr double kChangeLength = 12;

    // Cannot fail. scale below 1 is taken as 1. The starting cycle time is
    // `phase` when given (the still and clip tools), else ORIELUX_PHASE when
    // usable, else drawn from the seed.
    static std::shared_ptr<OrieluxScene> create(Size size, double scale, std::uint64_t seed,
                                                std::shared_ptr<Canvas> canvas, bool synchronous,
                                                std::optional<double> phase = std::nullopt);

    // Advances the clock; does real work at most every 85 ms.
    void tick(double now);
    // Composes the frame at `now` and encodes it into the target.
    void draw(double now, Texture& into, CommandBuffer& commandBuffer);
    // The frame's uniforms and dust, without encoding (also for tests).
    std::pair<Uniforms, std::vector<MoteInstance>> frame(double now);

    // Has the design painted into the slot (with the stone wall when asked).
    // Draws one value from the scene's generator (the stone seed) either way.
    void prepare(const WindowDesign& design, int slot, bool withStone);

    // Present when ORIELUX_AIR_ONLY is set, read once per process.
    static bool airOnly();
    // The cycle time ORIELUX_PHASE asks for, read afresh at every call;
    // nullopt when unset or unusable (see the README).
    static std::optional<double> phaseSetting();

    // Read by views and tests; written by the scene only.
    Size size;
    double scale = 1;
    std::shared_ptr<Canvas> canvas;
    bool synchronous = false;
    Fit fit;
    SplitMix64 rng;
    std::shared_ptr<const Dust> dust;
    std::array<std::optional<WindowDesign>, 2> designs;
    std::array<bool, 2> ready{false, false};
    int shown = 0;
    bool preparing = false;
    std::optional<Change> change;
    double dayStart = 0;
    std::int64_t changedDay = 0;
    std::uint64_t nightSeed = 0;
    std::optional<double> origin;
    double lastTick = -100;
    std::optional<double> openedAt;
    std::array<std::shared_ptr<const Transmission>, 2> transmissions;
    std::pair<double, double> lightTimes{-1, -1};
    std::array<std::shared_ptr<const AirLight>, 2> air;
    std::shared_ptr<const AirLight> airPending;
    bool airBusy = false;
    double lastTrace = -100;

private:
    OrieluxScene() = default;

    // Stores a painting on the main thread.
    void store(int slot, const WindowDesign& design, std::optional<PaintedDesign> painted,
               std::optional<RgbaImage> stone, bool final);
    void storeAir(std::vector<std::shared_ptr<const AirLight>> samples);
    void updateLightMap(double t);
    void updateAirLight(double t, double T);
    void updateSkyMap(double T);

    // The lamp and the headlights, refilled every frame in place so that
    // composing a frame allocates only its motes.
    std::array<NightLight, 2> night_;
};

}  // namespace orielux
