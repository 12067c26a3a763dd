// SPDX-License-Identifier: MIT
#include "light/wall_light.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orielux {

// >>sampler

Rgb32 WallGrid::sampleSoft(double x, double y) const {
    if (rgb.size() != kFloats) return {0.0f, 0.0f, 0.0f};
    // The five taps (0, 0), (7, 0), (-7, 0), (0, 7), (0, -7) share their
    // grid coordinates: three across and three down.
    const double cx[3] = {x / kCell - 0.5, (x + 7) / kCell - 0.5, (x - 7) / kCell - 0.5};
    const double cy[3] = {y / kCell - 0.5, (y + 7) / kCell - 0.5, (y - 7) / kCell - 0.5};
    static constexpr int kTaps[5][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {0, 2}};
    constexpr std::size_t kRow = std::size_t(kColumns) * 3;
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (const auto& tap : kTaps) {
        const double gx = cx[tap[0]];
        const double gy = cy[tap[1]];
        // Written so that a NaN coordinate falls outside as well.
        if (!(gx >= 0 && gx < kColumns - 1 && gy >= 0 && gy < kRows - 1)) continue;
        const int j = int(gx);
        const int i = int(gy);
        const float fx = float(gx - j);
        const float fy = float(gy - i);
        const float* top = rgb.data() + (std::size_t(i) * kColumns + std::size_t(j)) * 3;
        const float* bottom = top + kRow;
        for (int c = 0; c < 3; ++c) {
            const float upper = top[c] + (top[c + 3] - top[c]) * fx;
            const float lower = bottom[c] + (bottom[c + 3] - bottom[c]) * fx;
            sum[c] += upper + (lower - upper) * fy;
        }
    }
    return {sum[0] / 5.0f, sum[1] / 5.0f, sum[2] / 5.0f};
}

// >>sky grid

std::vector<float> WallLight::sky(double cycleTime) {
    return sky(Day::light(cycleTime), Sky::veilGain(cycleTime), cycleTime);
}

std::vector<float> WallLight::sky(const Day::Light& L, double gain, double cycleTime) {
    std::vector<float> grid(kSkyFloats, 0.0f);

    const bool hasDirect = L.direct > 0;
    const bool hasGlow = L.glowStrength > 0;
    const bool hasDisc = L.disc > 0;
    const double discSpread = 2 * (L.discRadius * L.discRadius);
    const double skyColour[3] = {L.skyColour.r, L.skyColour.g, L.skyColour.b};
    const double bodyColour[3] = {L.bodyColour.r, L.bodyColour.g, L.bodyColour.b};
    const double glowColour[3] = {L.glowColour.r, L.glowColour.g, L.glowColour.b};

    // What depends on the column alone is worked out once; every value is
    // computed with the same operations as it would be per cell.
    double mottleX[kSkyColumns];
    double bodyDx2[kSkyColumns];
    double glowDx2[kSkyColumns];
    for (int j = 0; j < kSkyColumns; ++j) {
        double x = kSkyCell * j;
        mottleX[j] = x / 330 - 0.04 * cycleTime;
        bodyDx2[j] = (x - L.body.x) * (x - L.body.x);
        glowDx2[j] = (x - L.glow.x) * (x - L.glow.x);
    }

    float* out = grid.data();
    for (int i = 0; i < kSkyRows; ++i) {
        double y = kSkyCell * i;
        double mottleY = y / 330 - 0.012 * cycleTime;
        double bodyDy2 = (y - L.body.y) * (y - L.body.y);
        double glowDy2 = (y - L.glow.y) * (y - L.glow.y);
        double f = 1 - 0.06 * y / 1000;  // the sky darkens slightly downwards
        for (int j = 0; j < kSkyColumns; ++j, out += 4) {
            double x = kSkyCell * j;
            double n = Sky::fbm(mottleX[j], mottleY) * 0.7 + 0.3;  // cloud mottle
            double d2 = bodyDx2[j] + bodyDy2;
            double veil = (hasDirect || hasDisc) ? Sky::veil(x, y, cycleTime) : 1.0;

            double D = 0;  // the body's wide light
            if (hasDirect) D = n * L.direct * (0.86 * std::exp(-d2 / 423200) + 0.14) * 0.85 * (0.7 + 0.3 * gain * veil);
            double G = 0;  // the afterglow
            if (hasGlow) G = (0.25 * n + 0.75) * L.glowStrength * std::exp(-(glowDx2[j] + glowDy2) / 768800);
            double K = 0;  // disc and corona, added linearly on top
            if (hasDisc) K = gain * L.disc * (0.5 * std::exp(-d2 / 45000) + 9 * std::exp(-d2 / discSpread)) * veil;
            double A = L.skyLevel * (0.12 * n + 0.3);  // the open sky

            double bright = f * (A + D + G);
            double e = 0.9 * (bright * bright);
            for (int c = 0; c < 3; ++c)
                out[c] = float(f * (skyColour[c] * A + bodyColour[c] * D + glowColour[c] * G) * e + bodyColour[c] * K);
        }
    }
    return grid;
}

// >>wall light

WallLight::WallLight(const Transmission& transmission, std::span<const float> sky) {
    if (transmission.rgb.size() != kFloats || sky.size() != kSkyFloats) return;
    rgb.resize(kFloats);

    constexpr std::size_t kSkyRow = std::size_t(kSkyColumns) * 4;
    int column[kColumns];
    double fracX[kColumns];
    for (int j = 0; j < kColumns; ++j) {
        double gx = (j + 0.5) * kCell / kSkyCell;
        double h = std::min(std::floor(gx), double(kSkyColumns - 2));
        column[j] = int(h);
        fracX[j] = gx - h;
    }

    // Four rows of cells fall between the same two rows of the sky: the
    // lookups along those rows are made once for all four.
    double upper[kColumns * 3];
    double lower[kColumns * 3];
    int lerpedRow = -1;

    const float* T = transmission.rgb.data();
    float* out = rgb.data();
    for (int i = 0; i < kRows; ++i) {
        const double gy = (i + 0.5) * kCell / kSkyCell;
        const double e = std::min(std::floor(gy), double(kSkyRows - 2));
        const double fy = gy - e;
        if (int(e) != lerpedRow) {
            lerpedRow = int(e);
            const float* upperRow = sky.data() + std::size_t(e) * kSkyRow;
            const float* lowerRow = upperRow + kSkyRow;
            for (int j = 0; j < kColumns; ++j) {
                const float* a = upperRow + std::size_t(column[j]) * 4;
                const float* b = lowerRow + std::size_t(column[j]) * 4;
                const double fx = fracX[j];
                for (int c = 0; c < 3; ++c) {
                    upper[j * 3 + c] = a[c] + (double(a[c + 4]) - a[c]) * fx;
                    lower[j * 3 + c] = b[c] + (double(b[c + 4]) - b[c]) * fx;
                }
            }
        }
        for (int k = 0; k < kColumns * 3; ++k) {
            const double s = upper[k] + (lower[k] - upper[k]) * fy;
            out[k] = float(s * T[k]);
        }
        out += kColumns * 3;
        T += kColumns * 3;
    }
}

// >>transmission

namespace {

// How the image's pixels along one axis cover the bitmap's cells: pixel p
// occupies [origin + p*k, origin + (p + 1)*k) in bitmap cells, and cell b
// receives from each pixel the length of their overlap (the part of the cell
// the pixel covers).
struct AxisCover {
    std::vector<int> first;     // per cell: index of its first entry
    std::vector<int> count;     // per cell: number of entries
    std::vector<int> pixel;     // per entry
    std::vector<float> weight;  // per entry
    std::vector<bool> whole;    // per entry: the pixel lies wholly in the cell (weight k)
    int lowPixel = 0;           // the range of pixels that any cell uses
    int highPixel = -1;

    AxisCover(int cells, int pixels, double origin, double k) : first(cells, 0), count(cells, 0) {
        for (int b = 0; b < cells; ++b) {
            first[b] = int(pixel.size());
            double lo = std::clamp(std::floor((b - origin) / k), 0.0, double(pixels));
            double hi = std::clamp(std::floor((b + 1 - origin) / k), -1.0, double(pixels - 1));
            for (int p = int(lo); p <= int(hi); ++p) {
                double overlap = std::min(b + 1.0, origin + (p + 1) * k) - std::max(double(b), origin + p * k);
                if (!(overlap > 0)) continue;
                pixel.push_back(p);
                weight.push_back(float(overlap));
                whole.push_back(origin + p * k >= b && origin + (p + 1) * k <= b + 1);
                lowPixel = highPixel < 0 ? p : std::min(lowPixel, p);
                highPixel = std::max(highPixel, p);
            }
            count[b] = int(pixel.size()) - first[b];
        }
    }
};

}  // namespace

std::optional<Transmission> Transmission::make(const RgbaImage& glass, const Fit& fit, double scale) {
    const int w = glass.width;
    const int h = glass.height;
    if (w <= 0 || h <= 0 || glass.bytes.size() != std::size_t(w) * std::size_t(h) * 4) return std::nullopt;
    if (!(std::isfinite(fit.s) && fit.s > 0 && std::isfinite(scale) && scale > 0 && std::isfinite(fit.ox) &&
          std::isfinite(fit.oy)))
        return std::nullopt;

    // Bitmap cells per image pixel: the bitmap holds the whole world at 0.4
    // cells per unit. The image spans k*w by k*h cells from (left, top),
    // its top edge -oy view points below the world's top edge (oy is never
    // positive, and a centred fit has the same margin at top and bottom), so
    // reference (x, y) falls on cell point (0.4x, 0.4y).
    const double k = kColumns / (1600.0 * fit.s * scale);
    const double left = -fit.ox * scale * k;
    const double top = -fit.oy * scale * k;

    Transmission result;
    result.rgb.assign(kFloats, 0.0f);

    const AxisCover across(kColumns, w, left, k);
    const AxisCover down(kRows, h, top, k);
    if (across.highPixel < 0 || down.highPixel < 0) return result;

    static const auto kByteValue = [] {
        std::array<float, 256> values{};
        for (int v = 0; v < 256; ++v) values[std::size_t(v)] = float(v / 255.0);
        return values;
    }();

    // Rows first: each bitmap row gathers its image rows over the used
    // columns into one row of floats, then each cell gathers along it.
    const int lowX = across.lowPixel;
    const std::size_t span = std::size_t(across.highPixel - lowX + 1) * 4;
    // Image rows wholly inside a bitmap row all weigh k: they are summed as
    // whole numbers first (at most 256 of them fit 16 bits), the rest are
    // weighed one by one.
    const bool sumWhole = k * 256 >= 1;
    const float wholeWeight = float(k);
    std::vector<float> gathered(span);
    std::vector<std::uint16_t> wholeSum(span);
    for (int bi = 0; bi < kRows; ++bi) {
        if (down.count[std::size_t(bi)] == 0) continue;
        std::fill(gathered.begin(), gathered.end(), 0.0f);
        std::fill(wholeSum.begin(), wholeSum.end(), std::uint16_t(0));
        bool anyWhole = false;
        for (int e = down.first[std::size_t(bi)], end = e + down.count[std::size_t(bi)]; e < end; ++e) {
            const std::uint8_t* row = glass.pixel(lowX, down.pixel[std::size_t(e)]);
            if (sumWhole && down.whole[std::size_t(e)]) {
                std::uint16_t* sum = wholeSum.data();
                for (std::size_t x = 0; x < span; ++x) sum[x] = std::uint16_t(sum[x] + row[x]);
                anyWhole = true;
                continue;
            }
            const float wy = down.weight[std::size_t(e)];
            float* acc = gathered.data();
            for (std::size_t x = 0; x < span; ++x) acc[x] += wy * float(row[x]);
        }
        if (anyWhole) {
            float* acc = gathered.data();
            const std::uint16_t* sum = wholeSum.data();
            for (std::size_t x = 0; x < span; ++x) acc[x] += wholeWeight * float(sum[x]);
        }
        float* out = result.rgb.data() + std::size_t(bi) * kColumns * 3;
        for (int bj = 0; bj < kColumns; ++bj) {
            int n = across.count[std::size_t(bj)];
            if (n == 0) continue;
            float sum[3] = {0.0f, 0.0f, 0.0f};
            for (int e = across.first[std::size_t(bj)], end = e + n; e < end; ++e) {
                const float* p = gathered.data() + std::size_t(across.pixel[std::size_t(e)] - lowX) * 4;
                const float wx = across.weight[std::size_t(e)];
                for (int c = 0; c < 3; ++c) sum[c] += wx * p[c];
            }
            // Through a byte, as the 8-bit bitmap would hold it.
            for (int c = 0; c < 3; ++c) {
                // Half away from zero, as lround, without the library call:
                // x + 0.5 is exact in double for any float x in range.
                const double x = std::clamp(double(sum[c]), 0.0, 255.0);
                const int byte = int(x + 0.5);
                out[std::size_t(bj) * 3 + std::size_t(c)] = kByteValue[std::size_t(byte)];
            }
        }
    }
    return result;
}

}  // namespace orielux
