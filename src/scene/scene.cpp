// SPDX-License-Identifier: MIT
#include "scene/scene.h"

// Sections:
//   >>clock                the working tick: the schedule, the light map, the air light
//   >>preparation          painting a design, and storing it into the textures
//   >>frame composition    the uniforms and dust of a frame; the frame record
//   >>questions            what views and tools ask of a scene

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/math.h"
#include "light/day.h"
#include "light/sun_clock.h"
#include "scene/night.h"
#include "textures/haze.h"

namespace orielux {
namespace {

Float4 f4(double x, double y = 0, double z = 0, double w = 0) { return {float(x), float(y), float(z), float(w)}; }

// The pixels a frame is composed in, against the view's own (S per point,
// which the scene's geometry and its dust are laid out in): the drawable's,
// or below full resolution those of the smaller texture the picture is
// composed into and stretched from. Each length in pixels is written
// through here, so the record leaves in the target's pixels; what is
// measured in points or reference units (the shafts, the night's lights,
// the passers-by) is not.
struct TargetPixels {
    Float2 size;         // the target, pixels
    float x = 1, y = 1;  // target pixels per view pixel, each way

    // Straight into a drawable of the view's pixels (view), or into a
    // texture of reduced pixels.
    static TargetPixels of(Float2 view, const std::optional<std::array<int, 2>>& reduced) {
        if (!reduced || !(view.x > 0) || !(view.y > 0)) return {view};
        const Float2 size{float((*reduced)[0]), float((*reduced)[1])};
        return {size, size.x / view.x, size.y / view.y};
    }
    // xy a point, zw steps per pixel (reciprocal extents).
    Float4 pointAndSteps(Float4 v) const { return {v.x * x, v.y * y, v.z / x, v.w / y}; }
    // xy a point, z a length; w no length.
    Float4 pointAndLength(Float4 v) const { return {v.x * x, v.y * y, v.z * x, v.w}; }
};

// The weight of the incoming design k = (sceneTime - start) / 12 into a change.
double changeWeight(double k) { return k >= 1 ? 1.0 : smoothstep((k - 0.44) / 0.12); }

struct HazeWisp {
    float opacity;
    double scale;
    Size swing;
    std::pair<double, double> periods;  // of the swing across and down, scene seconds
    double swingOffset;                 // where the swing starts, in periods
};

constexpr HazeWisp kHazeWisps[2] = {
    {0.6f, 1.0, {0.2, 0.12}, {170, 131}, 0.1},
    {0.5f, 1.35, {0.17, 0.1}, {113, 157}, 0.55},
};

// The street's own clock under the real sun: the cars and walks of the
// cycle's night (all within phases 310..460) come round every 150 cycle
// seconds, about as often as in the cycle's night, while the lamp is on.
constexpr double kTrafficStart = 310;
constexpr double kTrafficSpan = 150;

// lightTime: the light time of cycleTime (the same, but for the real sun).
std::shared_ptr<const AirLight> computeAirLight(double cycleTime, double lightTime, const Transmission& glass) {
    auto sample = std::make_shared<AirLight>();
    sample->cycleTime = cycleTime;
    const Day::Light L = Day::light(lightTime);
    sample->sky = WallLight::sky(L, Sky::veilGain(L.body, cycleTime), cycleTime);
    sample->light = WallLight(glass, sample->sky);
    sample->sun = {(800 - L.body.x) / 1500, (500 - L.body.y) / 1500, 1};
    return sample;
}

}  // namespace

std::shared_ptr<OrieluxScene> OrieluxScene::create(Size size, double scale, std::uint64_t seed,
                                                   std::shared_ptr<PictureTextures> textures,
                                                   const SceneSettings& settings) {
    std::shared_ptr<OrieluxScene> scene(new OrieluxScene());
    scene->textures_ = std::move(textures);
    scene->settings_ = settings;
    SceneState& state = scene->state_;
    state.size = size;
    state.scale = std::max(scale, 1.0);
    state.fit = Fit::forView(size);
    state.schedule = DesignSchedule(seed, settings.phase, settings.firstPalette);
    state.dayStart = state.schedule.dayStart();
    state.changedDay = DesignSchedule::changedDayAt(state.dayStart);
    state.startChangedDay = state.changedDay;
    state.nightSeed = state.schedule.nightSeed();
    state.dust = std::make_shared<const Dust>(160, 8, state.schedule.dustSeed());

    if (settings.join) {
        // The other scene's clock, and its designs replayed. Its first
        // changed day is counted by the same function from the same day
        // start as the other counted it, so both agree to the last bit.
        const SceneJoin& join = *settings.join;
        state.origin = join.origin;
        state.dayStart = join.dayStart;
        const std::int64_t firstChangedDay =
            join.startChangedDay ? *join.startChangedDay : DesignSchedule::changedDayAt(join.dayStart);
        state.startChangedDay = firstChangedDay;
        state.firstPreparation = state.schedule.replayTo(firstChangedDay, join.changedDay);
        state.changedDay = std::max(join.changedDay, firstChangedDay);
        state.openAtOnce = join.open;
    } else {
        state.firstPreparation = state.schedule.next();
    }

    if (PictureTextures* slots = scene->textures_.get()) {
        slots->clearAll();
        if (slots->needsHaze()) {
            if (const RgbaImage* haze = Haze::image()) slots->installHaze(*haze);
        }
    }
    return scene;
}

void OrieluxScene::prepareSharedImages() { Haze::prepare(); }

// >>clock

void OrieluxScene::tick(double now) {
    if (!state_.origin) state_.origin = now;
    // A filling slot can show once its textures are in, or once the quick
    // picture is while the full one fills behind it; the first design shows
    // as soon as it can, not at the next working tick.
    const auto filled = [this](int slot) {
        return !textures_ || !textures_->installing(slot) || textures_->showing(slot);
    };
    SlotState& onShow = state_.slots[std::size_t(state_.shown)];
    const bool opening = !state_.openedAt && isFilling(onShow) && filled(state_.shown);
    if (!opening && state_.lastTick >= 0 && now - state_.lastTick < kTickInterval) return;
    state_.lastTick = now;
    if (settings_.realSun) readRealClock(now);

    for (int i = 0; i < 2; ++i) {
        SlotState& slot = state_.slots[std::size_t(i)];
        if (isFilling(slot) && filled(i))
            slot = slot == SlotState::quickFilling ? SlotState::quickReady : SlotState::ready;
    }

    if (state_.firstPreparation) {
        const DesignSchedule::Preparation first = std::move(*state_.firstPreparation);
        state_.firstPreparation.reset();
        prepare(first, 0, true);
    }
    if (!canShow(onShow)) return;

    const double sceneTime = now - *state_.origin;
    if (!state_.openedAt) state_.openedAt = state_.openAtOnce ? sceneTime - kCurtainSeconds : sceneTime;
    const double cycleTime = sceneTime + state_.dayStart;
    const double nextChange = DesignSchedule::nextChangeTime(state_.changedDay);
    const int other = 1 - state_.shown;
    SlotState& incoming = state_.slots[std::size_t(other)];

    const bool changeNear =
        settings_.realSun ? lightTime(cycleTime + kLead) >= nextChange : cycleTime >= nextChange - kLead;
    const bool painting = isPainting(onShow) || isPainting(incoming);
    if (!painting && !state_.change && incoming == SlotState::empty && changeNear)
        prepare(state_.schedule.next(), other, false);

    if (!state_.change) {
        if (canShow(incoming) && lightTime(cycleTime) >= nextChange) state_.change = Change{other, sceneTime};
    } else if (sceneTime - state_.change->start >= kChangeLength) {
        onShow = SlotState::empty;
        if (textures_) textures_->clearDesign(state_.shown);
        state_.shown = state_.change->to;
        state_.change.reset();
        // A change begins only at a finite nextChangeTime, so changedDay is
        // below DesignSchedule::kLastDay here.
        state_.changedDay += 1;
        // The real clock may have jumped days ahead: one change, no race
        // through the days missed.
        if (settings_.realSun)
            state_.changedDay = std::max(state_.changedDay, DesignSchedule::changedDayAt(lightTime(cycleTime)));
    }

    updateLightMap(sceneTime);
    updateAirLight(sceneTime, cycleTime);
}

void OrieluxScene::updateLightMap(double sceneTime) {
    constexpr int kColumns = 80, kRows = 50;
    const double aheadCycleTime = sceneTime + 0.1 + state_.dayStart;
    const Day::Light L = Day::light(lightTime(aheadCycleTime));
    const double g = Sky::veilGain(L.body, aheadCycleTime);
    const double v = Sky::sunVisible(aheadCycleTime);
    const double w = state_.size.width, h = state_.size.height;

    std::array<std::uint8_t, kColumns * kRows * 4> bytes;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const double X = w * (c + 0.5) / kColumns;
            const double Y = h * (1 - (r + 0.5) / kRows);
            const double x = (X - state_.fit.ox) / state_.fit.s;
            const double y = 1000 - (Y - state_.fit.oy) / state_.fit.s;
            const double n = Sky::fbm(x / 330 - 0.04 * aheadCycleTime, y / 330 - 0.012 * aheadCycleTime) * 0.7 + 0.3;
            double D = 0;
            if (L.direct > 0) {
                const double dx = x - L.body.x, dy = y - L.body.y;
                const double V = Sky::veil(x, y, aheadCycleTime);
                D = n * (v * L.direct) * (0.86 * std::exp(-(dx * dx + dy * dy) / 423200) + 0.14) * 0.85 *
                    (g * V * 0.3 + 0.7);
            }
            double G = 0;
            if (L.glowStrength > 0) {
                const double dx = x - L.glow.x, dy = y - L.glow.y;
                G = (0.25 * n + 0.75) * L.glowStrength * std::exp(-(dx * dx + dy * dy) / 768800);
            }
            const double A = L.skyLevel * (0.12 * n + 0.3);
            const double f = 1 - 0.06 * y / 1000;
            const double rgb[3] = {
                f * (L.skyColour.r * A + L.bodyColour.r * D + L.glowColour.r * G),
                f * (L.skyColour.g * A + L.bodyColour.g * D + L.glowColour.g * G),
                f * (L.skyColour.b * A + L.bodyColour.b * D + L.glowColour.b * G),
            };
            std::uint8_t* texel = bytes.data() + (r * kColumns + c) * 4;
            for (int i = 0; i < 3; ++i) texel[i] = std::uint8_t(clamp01(rgb[i]) * 255);
            texel[3] = 255;
        }
    }

    const bool first = state_.lightTimes.second < 0;
    if (textures_) textures_->newLightMap(bytes, kColumns, kRows, first);
    if (first) {
        state_.lightTimes.first = sceneTime;
    } else {
        state_.lightTimes.first = state_.lightTimes.second;
    }
    state_.lightTimes.second = sceneTime + 0.1;
}

void OrieluxScene::updateAirLight(double sceneTime, double cycleTime) {
    if (state_.airArrived) {
        state_.airArrived = false;
        state_.airLead = sceneTime - state_.airAskedAt;
    }
    if (state_.airPending && state_.air[1] && state_.air[1]->cycleTime <= cycleTime) {
        state_.air = {state_.air[1], state_.airPending};
        state_.airPending = nullptr;
    }
    if (state_.airBusy) return;
    if (state_.airPending && state_.air[1]) return;

    int slot = state_.shown;
    if (state_.change) {
        const double k = (sceneTime - state_.change->start) / kChangeLength;
        if (changeWeight(k) >= 0.5) slot = 1 - state_.shown;
    }
    std::shared_ptr<const Transmission> glass = state_.transmissions[std::size_t(slot)];
    if (!glass) glass = state_.transmissions[std::size_t(state_.shown)];
    if (!glass) return;

    // Samples follow one another a sample interval apart: a second, or twice
    // as long as the last request took when that is longer, so that the
    // next sample is there before the clock reaches it. When the next one
    // due already lies behind the clock (the clock runs faster than samples
    // are made), a new pair starts at the clock instead, aimed as far ahead
    // as the last request took.
    std::vector<std::pair<double, double>> times;  // cycle time, light time
    auto at = [this](double sampleTime) { return std::pair(sampleTime, lightTime(sampleTime)); };
    if (!state_.air[1]) {
        times = {at(cycleTime), at(cycleTime + state_.airInterval)};
    } else {
        state_.airInterval = std::max(1.0, 2 * state_.airLead);
        if (const double next = state_.air[1]->cycleTime + state_.airInterval; next > cycleTime) {
            times = {at(next)};
        } else {
            const double start = cycleTime + state_.airLead;
            times = {at(start), at(start + state_.airInterval)};
        }
    }

    state_.airBusy = true;
    state_.airAskedAt = sceneTime;
    auto sample = [times, glass] {
        std::vector<std::shared_ptr<const AirLight>> samples;
        for (const auto& [sampleTime, light] : times) samples.push_back(computeAirLight(sampleTime, light, *glass));
        return samples;
    };
    // The first samples are taken at once, so that the first frames have
    // their light; later ones arrive ahead of the clock.
    SceneExecutor* executor = settings_.executor;
    if (!state_.air[1] || executor->runsAtOnce()) {
        storeAir(sample(), false);
        return;
    }
    std::weak_ptr<OrieluxScene> weak = weak_from_this();
    executor->sampleAir([weak, sample, executor] {
        executor->toMain([weak, samples = sample()]() mutable {
            if (auto scene = weak.lock()) scene->storeAir(std::move(samples), true);
        });
    });
}

void OrieluxScene::storeAir(std::vector<std::shared_ptr<const AirLight>> samples, bool fromQueue) {
    state_.airBusy = false;
    state_.airArrived = fromQueue;
    if (samples.size() >= 2) {
        state_.air = {samples[0], samples[1]};
    } else if (samples.size() == 1) {
        state_.airPending = samples[0];
    } else {
        state_.airPending = nullptr;
    }
}

// >>preparation

void OrieluxScene::prepare(const DesignSchedule::Preparation& preparation, int slot, bool withStone) {
    const Size worldSize = state_.size;
    const double k = state_.scale;
    const Fit sceneFit = state_.fit;
    const WindowDesign& design = preparation.design;
    state_.slots[std::size_t(slot)] = SlotState::preparing;

    const auto wallSeed = withStone ? std::optional<std::uint64_t>(preparation.stoneSeed) : std::nullopt;
    const bool timing = settings_.timing;
    SceneExecutor* executor = settings_.executor;
    // A quick first picture, long before the full one is done; an executor
    // that paints at once has the full one there as soon.
    const bool quickFirst = withStone && !executor->runsAtOnce();
    std::weak_ptr<OrieluxScene> weak = weak_from_this();
    executor->paint([weak, executor, design, slot, quickFirst, worldSize, k, sceneFit, wallSeed, timing] {
        if (weak.expired()) return;  // the scene went while the task waited
        auto post = [&](std::optional<PaintedDesign> painted, std::optional<RgbaImage> stone, bool final) {
            executor->toMain(
                [weak, design, slot, final, painted = std::move(painted), stone = std::move(stone)]() mutable {
                    if (auto scene = weak.lock())
                        scene->store(slot, design, std::move(painted), std::move(stone), final);
                });
        };
        if (quickFirst) {
            auto quick = paintPass(design, worldSize, 0.4 * k, wallSeed, 0.25 * k, sceneFit, timing);
            post(std::move(quick.design), std::move(quick.stone), false);
        }
        if (weak.expired()) return;
        auto pass = paintPass(design, worldSize, k, wallSeed, 0.6 * k, sceneFit, timing);
        post(std::move(pass.design), std::move(pass.stone), true);
    });
}

void OrieluxScene::store(int slot, const WindowDesign& design, std::optional<PaintedDesign> painted,
                         std::optional<RgbaImage> stone, bool final) {
    if (!painted) return;
    if (!textures_) return;
    const auto share = [](std::optional<RgbaImage>& image) {
        return image ? std::make_shared<const RgbaImage>(std::move(*image)) : nullptr;
    };
    DesignImages images;
    images.glass = std::make_shared<const RgbaImage>(std::move(painted->glass));
    images.blaze = share(painted->blaze);
    images.bloom = share(painted->bloom);
    images.rays = share(painted->rays);
    if (!settings_.airOnly) images.stone = share(stone);
    // A refused glass leaves the slot as it was, as if nothing was painted.
    if (!textures_->installDesign(slot, images)) return;

    const auto i = std::size_t(slot);
    state_.transmissions[i] = painted->transmission;
    state_.designs[i] = design;
    // A slot that can show keeps showing until the new painting is filled
    // (the textures swap then), so it stays as it can; another becomes
    // ready when its textures are.
    SlotState& held = state_.slots[i];
    if (canShow(held)) {
        if (final) held = SlotState::ready;
    } else if (textures_->installing(slot)) {
        held = final ? SlotState::filling : SlotState::quickFilling;
    } else {
        held = final ? SlotState::ready : SlotState::quickReady;
    }
}

// >>frame composition

std::pair<Uniforms, std::vector<MoteInstance>> OrieluxScene::frame(double now) { return frame(now, kQuality[0], {}); }

std::pair<Uniforms, std::vector<MoteInstance>> OrieluxScene::frame(double now, const FrameQuality& quality,
                                                                   std::array<int, 2> drawable) {
    Uniforms u;
    const double W = state_.size.width, H = state_.size.height, S = state_.scale;
    const TargetPixels px = TargetPixels::of({float(W * S), float(H * S)}, reducedSize(quality, drawable));
    u.size = px.size;

    const double sceneTime = state_.origin ? now - *state_.origin : 0;
    if (!state_.origin || !state_.openedAt || !canShow(state_.slots[std::size_t(state_.shown)])) {
        u.curtain = 1;
        return {u, {}};
    }
    const double cycleTime = sceneTime + state_.dayStart;
    const double cycleIndex = std::floor(cycleTime / kCycle);
    const double phase = cycleTime - kCycle * cycleIndex;

    // B. Layer weights.
    double pane[2] = {0, 0}, mix[2] = {0, 0};
    if (!state_.change) {
        pane[state_.shown] = 1;
        mix[state_.shown] = 1;
    } else {
        const double a = changeWeight((sceneTime - state_.change->start) / kChangeLength);
        if (state_.change->to == 1) {
            pane[state_.shown] = 1;
            pane[1] = a;
        } else {
            pane[0] = 1;
            pane[state_.shown] = 1 - a;
        }
        mix[state_.shown] = 1 - a;
        mix[state_.change->to] = a;
    }

    // C. Light of the moment.
    const double lightNow = lightTime(cycleTime);
    const Day::Light L = Day::light(lightNow);
    const double v = Sky::sunVisible(cycleTime);
    const double span = state_.lightTimes.second - state_.lightTimes.first;
    const double lightMix = span > 0 ? clamp01((sceneTime - state_.lightTimes.first) / span) : 1;
    double w = 1;
    if (state_.air[0] && state_.air[1] && state_.air[0]->cycleTime < state_.air[1]->cycleTime)
        w = clamp01((cycleTime - state_.air[0]->cycleTime) / (state_.air[1]->cycleTime - state_.air[0]->cycleTime));

    // D. Uniforms from geometry and light.
    u.lightMix = float(lightMix);
    u.curtain = float(1 - smoothstep((sceneTime - *state_.openedAt) / kCurtainSeconds));
    if (!settings_.airOnly) {
        u.pane = f4(pane[0], pane[1]);
        u.blaze = f4(mix[0], mix[1]);
        u.bloom = f4(mix[0], mix[1]);
    }
    u.beam = f4(state_.air[0] ? 1 : 0);

    // E. Haze wisps.
    Float4* wisps[2] = {&u.haze0, &u.haze1};
    for (int i = 0; i < 2; ++i) {
        const HazeWisp& wisp = kHazeWisps[i];
        const double cx = std::cos(2 * std::numbers::pi * (sceneTime / wisp.periods.first + wisp.swingOffset));
        const double cy = std::cos(2 * std::numbers::pi * (sceneTime / wisp.periods.second + wisp.swingOffset));
        const double centreX = (W / 2 - W * wisp.swing.width * cx) * S;
        const double centreY = (H / 2 - H * wisp.swing.height * cy) * S;
        const double wispSpan = (2 * std::max(wisp.swing.width, wisp.swing.height) + 1.1) * wisp.scale;
        *wisps[i] = px.pointAndSteps(f4(centreX, centreY, 1 / (wispSpan * W * S), 1 / (wispSpan * H * S)));
    }
    u.hazeMix = f4(0.6, 0.5, 0.5);
    u.clear = px.pointAndLength(f4((state_.fit.ox + state_.fit.s * L.body.x) * S,
                                   (state_.fit.oy + state_.fit.s * L.body.y) * S, 520 * state_.fit.s * S,
                                   smoothstep(L.disc / 0.04)));
    u.vignette = px.pointAndSteps(f4(W * S / 2, H * S / 2, 1 / (0.58 * W * S), 1 / (0.58 * H * S)));
    u.rays = f4(L.body.x, L.body.y, 0.00125, 0.04);
    // Points per texel of the level's shafts grid: the scene's grid's, times
    // its texels per texel of the level's.
    const std::array<int, 2> grid = shaftsSize(state_.size);
    u.raysMap = f4(state_.fit.ox, state_.fit.oy, state_.fit.s, W / grid[0]);
    u.raysMap.w *= float(grid[0]) / float(shaftsGrid(grid, quality.shaftsDivisor)[0]);
    u.raysMix = f4(mix[0], mix[1], w, L.disc > 0.1 ? 64 : 32);
    u.raysCam = f4(1500, 800, 500);
    u.raysUV = f4(1 / W, 1 / H, 1.0 / 162, 1.0 / 102);

    // F-H. The night's events.
    bool car = false;
    if (!settings_.realSun) {
        const NightSchedule schedule = NightSchedule::forDay(state_.nightSeed, std::int64_t(cycleIndex));
        car = nightLights(schedule, phase, night_[0], night_[1]);
    } else {
        // The lamp keeps the real evening; the street the cycle's pace.
        const double lightIndex = std::floor(lightNow / kCycle);
        const double trafficIndex = std::floor(cycleTime / kTrafficSpan);
        const NightSchedule lampSchedule = NightSchedule::forDay(state_.nightSeed, std::int64_t(lightIndex));
        const NightSchedule traffic = NightSchedule::forDay(state_.nightSeed, std::int64_t(trafficIndex));
        car = nightLights(lampSchedule, lightNow - kCycle * lightIndex, traffic,
                          kTrafficStart + cycleTime - kTrafficSpan * trafficIndex, night_[0], night_[1]);
        car = car && night_[0].isOn();
    }
    const NightLight& lamp = night_[0];
    const NightLight& head = night_[1];
    auto pack = [](const NightLight& light, Float4& spot, Float4& colour, Float4& airVector) {
        spot = f4(light.spot.x, light.spot.y, light.pool, light.poolStrength);
        const double on = light.isOn() ? std::max(light.pair, 0.01) : 0;
        colour = f4(light.colour.r, light.colour.g, light.colour.b, on);
        airVector = f4(light.core, light.coreStrength, light.halo, light.haloStrength);
    };
    pack(lamp, u.lampSpot, u.lampColour, u.lampAir);
    if (car) pack(head, u.headSpot, u.headColour, u.headAir);

    // I. Shadows of the first two passers-by.
    if (lamp.isOn()) {
        if (!lamp.shadows.empty()) {
            const auto& s = lamp.shadows[0];
            u.shadow = f4(s.x, s.top, s.scale, s.strength);
            u.stride.x = float(s.stride);
        }
        if (lamp.shadows.size() > 1) {
            const auto& s = lamp.shadows[1];
            u.shadow2 = f4(s.x, s.top, s.scale, s.strength);
            u.stride.y = float(s.stride);
        }
    }

    // J. Moon.
    if (L.moon > 0) {
        u.moon = f4(L.body.x, L.body.y, 120, v * L.moon);
        u.moonColour = f4(L.bodyColour.r, L.bodyColour.g, L.bodyColour.b);
    }
    u.rayLum = f4(std::pow(v, 1.2));
    u.night = f4(L.night);

    // K. Dust.
    std::array<AirLightEntry, 2> lights;
    std::size_t lightCount = 0;
    if (state_.air[0]) lights[lightCount++] = {&state_.air[0]->light, state_.air[0]->sun, 1 - w};
    if (state_.air[1] && w > 0) lights[lightCount++] = {&state_.air[1]->light, state_.air[1]->sun, w};
    const std::size_t nightCount = car ? 2 : 1;
    auto motes = state_.dust->instances(
        sceneTime, std::span(lights.data(), lightCount), std::pow(v, 1.2), std::span(night_.data(), nightCount),
        state_.transmissions[std::size_t(state_.shown)].get(), state_.fit, S, state_.size);
    if (px.x != 1 || px.y != 1) {
        for (MoteInstance& mote : motes) mote.a = px.pointAndLength(mote.a);
    }
    return {u, std::move(motes)};
}

void OrieluxScene::updateSkyMap(double cycleTime) {
    if (!textures_) return;
    const AirLight& a = *state_.air[0];
    const AirLight* next = state_.air[1].get();
    const bool blend = next && a.cycleTime < next->cycleTime && !a.sky.empty() && next->sky.size() == a.sky.size();
    const double b = blend ? clamp01((cycleTime - a.cycleTime) / (next->cycleTime - a.cycleTime)) : 0;
    std::vector<float> sky(a.sky.size());
    for (std::size_t i = 0; i < a.sky.size(); ++i) {
        float e = a.sky[i];
        if (blend) e = float(e + (next->sky[i] - e) * b);
        sky[i] = e;
    }
    textures_->newSkyMap(sky, WallLight::kSkyColumns, WallLight::kSkyRows);
}

FrameRecord OrieluxScene::nextFrame(double now) { return nextFrame(now, kQuality[0], {}); }

FrameRecord OrieluxScene::nextFrame(double now, const FrameQuality& quality, std::array<int, 2> drawable) {
    FrameRecord record;
    auto [uniforms, motes] = frame(now, quality, drawable);
    record.uniforms = uniforms;
    record.motes = std::move(motes);
    const double sceneTime = state_.origin ? now - *state_.origin : 0;
    record.shaftsSize = shaftsGrid(shaftsSize(state_.size), quality.shaftsDivisor);
    record.reduced = reducedSize(quality, drawable);
    const double traceEvery = quality.traceEvery;
    record.trace = sceneTime - state_.lastTrace >= traceEvery || sceneTime < state_.lastTrace;
    if (record.trace) {
        state_.lastTrace = sceneTime;
        if (state_.air[0]) updateSkyMap(sceneTime + state_.dayStart);
    }
    record.latestShare = float(clamp01((sceneTime - state_.lastTrace + 1.0 / 30) * 10 * (kTraceEvery / traceEvery)));
    return record;
}

// >>questions

std::optional<SceneJoin> OrieluxScene::joinPoint() const {
    if (!state_.origin) return std::nullopt;
    SceneJoin join{*state_.origin, state_.dayStart, state_.changedDay, state_.openedAt.has_value(), std::nullopt};
    if (settings_.realSun) join.startChangedDay = state_.startChangedDay;
    return join;
}

std::optional<double> OrieluxScene::cycleTimeAt(double now) const {
    if (!state_.origin) return std::nullopt;
    return now - *state_.origin + state_.dayStart;
}

double OrieluxScene::lightTime(double cycleTime) const {
    if (!settings_.realSun || !state_.realOffset) return cycleTime;
    return Sun::cycleTimeAt(settings_.realSun->place, cycleTime + *state_.realOffset);
}

void OrieluxScene::readRealClock(double now) {
    const double cycleTime = now - *state_.origin + state_.dayStart;
    const bool first = !state_.realOffset;
    state_.realOffset = settings_.realSun->unixTimeAt(now) - cycleTime;
    const std::int64_t lastChange = DesignSchedule::changedDayAt(lightTime(cycleTime));
    if (first && !settings_.join) {
        state_.changedDay = lastChange;
        state_.startChangedDay = lastChange;
    } else if (lastChange < state_.changedDay) {
        state_.changedDay = lastChange;
    }
}

double OrieluxScene::curtainAt(double now) const {
    if (!state_.origin || !state_.openedAt) return 1;
    const double x = std::clamp((now - *state_.origin - *state_.openedAt) / kCurtainSeconds, 0.0, 1.0);
    return 1 - x * x * (3 - 2 * x);
}

}  // namespace orielux
