#include "scene/scene.h"

#include <locale.h>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "base/environment.h"
#include "base/math.h"
#include "base/queue.h"
#include "light/day.h"
#include "scene/half.h"
#include "scene/night.h"
#include "textures/haze.h"

namespace orielux {
namespace {

Float4 f4(double x, double y = 0, double z = 0, double w = 0) { return {float(x), float(y), float(z), float(w)}; }

// The weight of the incoming design k = (t - start) / 12 into a change.
double changeWeight(double k) { return k >= 1 ? 1.0 : smoothstep((k - 0.44) / 0.12); }

struct HazeWisp {
    float opacity;
    double scale;
    Size swing;
    std::pair<double, double> periods;
    double phase;
};

constexpr HazeWisp kHazeWisps[2] = {
    {0.6f, 1.0, {0.2, 0.12}, {170, 131}, 0.1},
    {0.5f, 1.35, {0.17, 0.1}, {113, 157}, 0.55},
};

std::shared_ptr<const AirLight> computeAirLight(double tau, const Transmission& glass) {
    auto sample = std::make_shared<AirLight>();
    sample->t = tau;
    sample->sky = WallLight::sky(tau);
    sample->light = WallLight(glass, sample->sky);
    Day::Light L = Day::light(tau);
    sample->sun = {(800 - L.body.x) / 1500, (500 - L.body.y) / 1500, 1};
    return sample;
}

}  // namespace

bool OrieluxScene::airOnly() {
    static const bool value = environmentValue("ORIELUX_AIR_ONLY").has_value();
    return value;
}

std::optional<double> OrieluxScene::phaseSetting() {
    auto text = environmentValue("ORIELUX_PHASE");
    if (!text || text->empty()) return std::nullopt;
    // A number as C reads it, whatever the user's locale, with nothing
    // before or after it.
    if (std::isspace(static_cast<unsigned char>(text->front()))) return std::nullopt;
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char* end = nullptr;
    double value = strtod_l(text->c_str(), &end, cLocale);
    if (end != text->c_str() + text->size()) return std::nullopt;
    // Not finite, or a cycle index beyond 64 bits: unusable, like text.
    if (!std::isfinite(value)) return std::nullopt;
    double cycles = std::floor(value / kCycle);
    if (!(cycles >= -9.2e18 && cycles <= 9.2e18)) return std::nullopt;
    return value;
}

std::shared_ptr<OrieluxScene> OrieluxScene::create(Size size, double scale, std::uint64_t seed,
                                                   std::shared_ptr<Canvas> canvas, bool synchronous,
                                                   std::optional<double> phase) {
    std::shared_ptr<OrieluxScene> scene(new OrieluxScene());
    scene->size = size;
    scene->scale = std::max(scale, 1.0);
    scene->canvas = std::move(canvas);
    scene->synchronous = synchronous;
    scene->fit = Fit::forView(size);
    scene->rng = SplitMix64(seed);

    if (!phase) phase = phaseSetting();
    if (phase) scene->dayStart = *phase;
    else scene->dayStart = scene->rng.uniform(0, 480);

    double m = std::floor(scene->dayStart / kCycle);
    double p = scene->dayStart - kCycle * m;
    scene->changedDay = p >= kChangePhase ? std::int64_t(m) : std::int64_t(m) - 1;

    scene->nightSeed = scene->rng.next();
    std::uint64_t dustSeed = scene->rng.next();
    scene->dust = std::make_shared<const Dust>(160, 8, dustSeed);

    if (Canvas* c = scene->canvas.get()) {
        c->stone = nullptr;
        c->glass = {};
        c->blaze = {};
        c->bloom = {};
        c->light = {};
        c->rays = {};
        c->sky = nullptr;
        if (!c->haze) {
            if (auto haze = Haze::image()) c->haze = Canvas::texture(*haze, *c->device, PixelFormat::rgba8Unorm);
        }
    }
    return scene;
}

// >>clock

void OrieluxScene::tick(double now) {
    if (!origin) origin = now;
    if (lastTick >= 0 && now - lastTick < kTickInterval) return;
    lastTick = now;

    if (!designs[0] && !preparing) {
        WindowDesign first = WindowDesign::random(rng, nullptr);
        prepare(first, 0, true);
    }
    if (!ready[std::size_t(shown)]) return;

    const double t = now - *origin;
    if (!openedAt) openedAt = t;
    const double T = t + dayStart;
    const double N = double(changedDay + 1) * kCycle + kChangePhase;
    const int o = 1 - shown;

    if (!preparing && !change && !ready[std::size_t(o)] && T >= N - kLead) {
        WindowDesign next =
            WindowDesign::random(rng, designs[std::size_t(shown)] ? &*designs[std::size_t(shown)] : nullptr);
        prepare(next, o, false);
    }

    if (!change) {
        if (ready[std::size_t(o)] && T >= N) change = Change{o, t};
    } else if (t - change->start >= kChangeLength) {
        ready[std::size_t(shown)] = false;
        if (canvas) {
            canvas->glass[std::size_t(shown)] = nullptr;
            canvas->blaze[std::size_t(shown)] = nullptr;
            canvas->bloom[std::size_t(shown)] = nullptr;
            canvas->rays[std::size_t(shown)] = nullptr;
        }
        shown = change->to;
        change.reset();
        changedDay += 1;
    }

    updateLightMap(t);
    updateAirLight(t, T);
}

void OrieluxScene::updateLightMap(double t) {
    constexpr int kColumns = 80, kRows = 50;
    const double Tp = t + 0.1 + dayStart;
    const Day::Light L = Day::light(Tp);
    const double g = Sky::veilGain(Tp);
    const double v = Sky::sunVisible(Tp);
    const double w = size.width, h = size.height;

    std::array<std::uint8_t, kColumns * kRows * 4> bytes;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const double X = w * (c + 0.5) / kColumns;
            const double Y = h * (1 - (r + 0.5) / kRows);
            const double x = (X - fit.ox) / fit.s;
            const double y = 1000 - (Y - fit.oy) / fit.s;
            const double n = Sky::fbm(x / 330 - 0.04 * Tp, y / 330 - 0.012 * Tp) * 0.7 + 0.3;
            double D = 0;
            if (L.direct > 0) {
                const double dx = x - L.body.x, dy = y - L.body.y;
                const double V = Sky::veil(x, y, Tp);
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

    std::shared_ptr<Texture> map;
    if (canvas && canvas->device)
        map = canvas->device->makeTexture(PixelFormat::rgba8Unorm, kColumns, kRows, bytes, kColumns * 4);
    if (lightTimes.second < 0) {
        if (canvas) canvas->light = {map, map};
        lightTimes.first = t;
    } else {
        if (canvas) canvas->light = {canvas->light[1], map};
        lightTimes.first = lightTimes.second;
    }
    lightTimes.second = t + 0.1;
}

void OrieluxScene::updateAirLight(double t, double T) {
    if (airPending && air[1] && air[1]->t <= T) {
        air = {air[1], airPending};
        airPending = nullptr;
    }
    if (airBusy) return;
    if (airPending && air[1]) return;

    int slot = shown;
    if (change) {
        const double k = (t - change->start) / kChangeLength;
        if (changeWeight(k) >= 0.5) slot = 1 - shown;
    }
    std::shared_ptr<const Transmission> glass = transmissions[std::size_t(slot)];
    if (!glass) glass = transmissions[std::size_t(shown)];
    if (!glass) return;

    std::vector<double> times;
    if (!air[1]) times = {T, T + 1};
    else times = {air[1]->t + 1};

    airBusy = true;
    if (!air[1] || synchronous) {
        std::vector<std::shared_ptr<const AirLight>> samples;
        for (double tau : times) samples.push_back(computeAirLight(tau, *glass));
        storeAir(std::move(samples));
        return;
    }
    std::weak_ptr<OrieluxScene> weak = weak_from_this();
    airLightQueue().post([weak, times, glass] {
        std::vector<std::shared_ptr<const AirLight>> samples;
        for (double tau : times) samples.push_back(computeAirLight(tau, *glass));
        mainQueue().post([weak, samples = std::move(samples)]() mutable {
            if (auto scene = weak.lock()) scene->storeAir(std::move(samples));
        });
    });
}

void OrieluxScene::storeAir(std::vector<std::shared_ptr<const AirLight>> samples) {
    airBusy = false;
    if (samples.size() >= 2) {
        air = {samples[0], samples[1]};
    } else if (samples.size() == 1) {
        airPending = samples[0];
    } else {
        airPending = nullptr;
    }
}

// >>preparation

void OrieluxScene::prepare(const WindowDesign& design, int slot, bool withStone) {
    const Size worldSize = size;
    const double k = scale;
    const Fit sceneFit = fit;
    const std::uint64_t stoneSeed = rng.next();
    preparing = true;

    const auto wallSeed = withStone ? std::optional<std::uint64_t>(stoneSeed) : std::nullopt;
    if (synchronous) {
        auto pass = paintPass(design, worldSize, k, wallSeed, 0.6 * k, sceneFit);
        store(slot, design, std::move(pass.design), std::move(pass.stone), true);
        return;
    }

    std::weak_ptr<OrieluxScene> weak = weak_from_this();
    preparationQueue().post([weak, design, slot, withStone, worldSize, k, sceneFit, wallSeed] {
        auto post = [&](std::optional<PaintedDesign> painted, std::optional<RgbaImage> stone, bool final) {
            mainQueue().post(
                [weak, design, slot, final, painted = std::move(painted), stone = std::move(stone)]() mutable {
                    if (auto scene = weak.lock())
                        scene->store(slot, design, std::move(painted), std::move(stone), final);
                });
        };
        if (withStone) {
            // A quick first picture, long before the full one is done.
            auto quick = paintPass(design, worldSize, 0.4 * k, wallSeed, 0.25 * k, sceneFit);
            post(std::move(quick.design), std::move(quick.stone), false);
        }
        if (weak.expired()) return;
        auto pass = paintPass(design, worldSize, k, wallSeed, 0.6 * k, sceneFit);
        post(std::move(pass.design), std::move(pass.stone), true);
    });
}

void OrieluxScene::store(int slot, const WindowDesign& design, std::optional<PaintedDesign> painted,
                         std::optional<RgbaImage> stone, bool final) {
    if (!painted) return;
    if (!canvas || !canvas->device) return;
    Device& device = *canvas->device;
    auto glass = Canvas::texture(painted->glass, device, PixelFormat::rgba8Unorm);
    if (!glass) return;  // as if nothing was painted: the slot stays as it was

    if (stone && !airOnly()) {
        if (auto texture = Canvas::texture(*stone, device, PixelFormat::rgba8Unorm)) canvas->stone = texture;
    }
    const auto i = std::size_t(slot);
    canvas->glass[i] = glass;
    canvas->blaze[i] = painted->blaze ? Canvas::texture(*painted->blaze, device, PixelFormat::rgba8Unorm) : nullptr;
    canvas->bloom[i] = painted->bloom ? Canvas::texture(*painted->bloom, device, PixelFormat::rgba8Unorm) : nullptr;
    canvas->rays[i] = painted->rays ? Canvas::texture(*painted->rays, device, PixelFormat::rgba8Unorm_srgb) : nullptr;
    transmissions[i] = painted->transmission;
    designs[i] = design;
    ready[i] = true;
    if (final) preparing = false;
}

// >>frame composition

std::pair<Uniforms, std::vector<MoteInstance>> OrieluxScene::frame(double now) {
    Uniforms u;
    const double W = size.width, H = size.height, S = scale;
    u.size = {float(W * S), float(H * S)};

    const double t = origin ? now - *origin : 0;
    if (!origin || !openedAt || !ready[std::size_t(shown)]) {
        u.curtain = 1;
        return {u, {}};
    }
    const double T = t + dayStart;
    const double n = std::floor(T / kCycle);
    const double p = T - kCycle * n;

    // B. Layer weights.
    double pane[2] = {0, 0}, mix[2] = {0, 0};
    if (!change) {
        pane[shown] = 1;
        mix[shown] = 1;
    } else {
        const double a = changeWeight((t - change->start) / kChangeLength);
        if (change->to == 1) {
            pane[shown] = 1;
            pane[1] = a;
        } else {
            pane[0] = 1;
            pane[shown] = 1 - a;
        }
        mix[shown] = 1 - a;
        mix[change->to] = a;
    }

    // C. Light of the moment.
    const Day::Light L = Day::light(T);
    const double v = Sky::sunVisible(T);
    const double span = lightTimes.second - lightTimes.first;
    const double lightMix = span > 0 ? clamp01((t - lightTimes.first) / span) : 1;
    double w = 1;
    if (air[0] && air[1] && air[0]->t < air[1]->t) w = clamp01((T - air[0]->t) / (air[1]->t - air[0]->t));

    // D. Uniforms from geometry and light.
    u.lightMix = float(lightMix);
    u.curtain = float(1 - smoothstep((t - *openedAt) / 2.5));
    if (!airOnly()) {
        u.pane = f4(pane[0], pane[1]);
        u.blaze = f4(mix[0], mix[1]);
        u.bloom = f4(mix[0], mix[1]);
    }
    u.beam = f4(air[0] ? 1 : 0);

    // E. Haze wisps.
    Float4* wisps[2] = {&u.haze0, &u.haze1};
    for (int i = 0; i < 2; ++i) {
        const HazeWisp& wisp = kHazeWisps[i];
        const double cx = std::cos(2 * std::numbers::pi * (t / wisp.periods.first + wisp.phase));
        const double cy = std::cos(2 * std::numbers::pi * (t / wisp.periods.second + wisp.phase));
        const double centreX = (W / 2 - W * wisp.swing.width * cx) * S;
        const double centreY = (H / 2 - H * wisp.swing.height * cy) * S;
        const double wispSpan = (2 * std::max(wisp.swing.width, wisp.swing.height) + 1.1) * wisp.scale;
        *wisps[i] = f4(centreX, centreY, 1 / (wispSpan * W * S), 1 / (wispSpan * H * S));
    }
    u.hazeMix = f4(0.6, 0.5, 0.5);
    u.clear = f4((fit.ox + fit.s * L.body.x) * S, (fit.oy + fit.s * L.body.y) * S, 520 * fit.s * S,
                 smoothstep(L.disc / 0.04));
    u.vignette = f4(W * S / 2, H * S / 2, 1 / (0.58 * W * S), 1 / (0.58 * H * S));
    u.rays = f4(L.body.x, L.body.y, 0.00125, 0.04);
    u.raysMap = f4(fit.ox, fit.oy, fit.s, W / shaftsSize(size)[0]);
    u.raysMix = f4(mix[0], mix[1], w, L.disc > 0.1 ? 64 : 32);
    u.raysCam = f4(1500, 800, 500);
    u.raysUV = f4(1 / W, 1 / H, 1.0 / 162, 1.0 / 102);

    // F-H. The night's events.
    const NightSchedule schedule = NightSchedule::forDay(nightSeed, std::int64_t(n));
    const bool car = nightLights(schedule, p, night_[0], night_[1]);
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
    if (air[0]) lights[lightCount++] = {&air[0]->light, air[0]->sun, 1 - w};
    if (air[1] && w > 0) lights[lightCount++] = {&air[1]->light, air[1]->sun, w};
    const std::size_t nightCount = car ? 2 : 1;
    auto motes =
        dust->instances(t, std::span(lights.data(), lightCount), std::pow(v, 1.2), std::span(night_.data(), nightCount),
                        transmissions[std::size_t(shown)].get(), fit, S, size);
    return {u, std::move(motes)};
}

void OrieluxScene::updateSkyMap(double T) {
    if (!canvas || !canvas->device) return;
    const AirLight& a = *air[0];
    std::vector<std::uint16_t> halves(a.sky.size());
    const bool blend = air[1] && a.t < air[1]->t && !a.sky.empty() && air[1]->sky.size() == a.sky.size();
    const double b = blend ? clamp01((T - a.t) / (air[1]->t - a.t)) : 0;
    for (std::size_t i = 0; i < a.sky.size(); ++i) {
        float e = a.sky[i];
        if (blend) e = float(e + (air[1]->sky[i] - e) * b);
        halves[i] = toHalf(e);
    }
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(halves.data()), halves.size() * 2);
    canvas->sky = canvas->device->makeTexture(PixelFormat::rgba16Float, WallLight::kSkyColumns, WallLight::kSkyRows,
                                              bytes, WallLight::kSkyColumns * 8);
}

void OrieluxScene::draw(double now, Texture& into, CommandBuffer& commandBuffer) {
    auto [uniforms, motes] = frame(now);
    const double t = origin ? now - *origin : 0;
    const std::array<int, 2> raySize = shaftsSize(size);
    const bool trace = t - lastTrace >= 0.096 || t < lastTrace;
    if (trace) {
        lastTrace = t;
        if (air[0]) updateSkyMap(t + dayStart);
    }
    const float latestShare = float(clamp01((t - lastTrace + 1.0 / 30) * 10));
    if (canvas) canvas->encode(into, uniforms, motes, raySize, trace, latestShare, commandBuffer);
}

}  // namespace orielux
