// SPDX-License-Identifier: MIT
#pragma once
// SplitMix64: the one small generator behind every seeded choice. The same
// seed gives the same window, wall and dust on every machine, so the
// arithmetic and the way draws become doubles, integers and choices are
// fixed here, bit for bit.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace orielux {

struct SplitMix64 {
    static constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;

    std::uint64_t state = 0;  // starts at the seed itself

    constexpr SplitMix64() = default;
    constexpr explicit SplitMix64(std::uint64_t seed) : state(seed) {}

    constexpr std::uint64_t next() {
        state += kGolden;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // [0, 1): the top 53 bits of one output times 2^-53.
    constexpr double unit() { return double(next() >> 11) * 0x1.0p-53; }

    // [lo, hi): a multiplication, then a separate addition.
    // Built with -ffp-contract=off, so this is never fused.
    double uniform(double lo, double hi) { return unit() * (hi - lo) + lo; }

    bool chance(double p) { return unit() < p; }

    // [0, n); no draw when n < 2. The modulo bias is accepted.
    std::int64_t integer(std::int64_t n) {
        if (n < 2) return 0;
        return std::int64_t(next() % std::uint64_t(n));
    }

    // An index chosen in proportion to the positive weights, or nullopt (and
    // no draw) when none is positive.
    std::optional<std::size_t> weighted(std::span<const double> weights) {
        if (weights.empty()) return std::nullopt;
        double sum = 0.0;
        for (double w : weights)
            if (w > 0) sum += w;
        if (!(sum > 0)) return std::nullopt;
        double target = sum * unit();
        std::optional<std::size_t> last;
        for (std::size_t i = 0; i < weights.size(); ++i) {
            double w = weights[i];
            if (!(w > 0)) continue;
            if (target < w) return i;
            target -= w;
            last = i;
        }
        return last;
    }

    // Fisher-Yates from the back: one draw per position from the last down to
    // the second.
    template <typename T>
    void shuffle(std::span<T> items) {
        for (std::size_t i = items.size(); i-- > 1;) {
            auto j = std::size_t(integer(std::int64_t(i + 1)));
            if (j != i) std::swap(items[i], items[j]);
        }
    }

    bool operator==(const SplitMix64&) const = default;
};

}  // namespace orielux
