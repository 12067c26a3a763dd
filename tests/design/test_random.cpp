// SPDX-License-Identifier: MIT
// The generator behind every seeded choice: exact outputs and the exact
// number of draws each operation takes.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "design/random.h"

namespace orielux {
namespace {

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;

// The multiplicative inverse of an odd number modulo 2^64 (Newton's method;
// each step doubles the number of correct low bits, starting from 3).
constexpr std::uint64_t inverse(std::uint64_t m) {
    std::uint64_t x = m;
    for (int i = 0; i < 5; ++i) x *= 2 - m * x;
    return x;
}

constexpr std::uint64_t unXorShift(std::uint64_t y, int shift) {
    std::uint64_t x = y;
    for (int i = 0; i < 64 / shift + 1; ++i) x = y ^ (x >> shift);
    return x;
}

// A generator whose next output is `output`: the mix is a bijection, so it
// can be run backwards to the state that produces any chosen value.
SplitMix64 generatorGiving(std::uint64_t output) {
    std::uint64_t z = unXorShift(output, 31);
    z = unXorShift(z * inverse(0x94D049BB133111EBull), 27);
    z = unXorShift(z * inverse(0xBF58476D1CE4E5B9ull), 30);
    return SplitMix64(z - kGolden);
}

TEST(SplitMix64, GivesThePublishedSequenceForSeedZero) {
    constexpr std::uint64_t kExpected[] = {0xE220A8397B1DCDAFull, 0x6E789E6AA1B965F4ull, 0x06C45D188009454Full,
                                           0xF88BB8A8724C81ECull, 0x1B39896A51A8749Bull};
    SplitMix64 rng(0);
    for (std::uint64_t expected : kExpected) EXPECT_EQ(rng.next(), expected);
    EXPECT_EQ(rng.state, 5 * kGolden);
}

TEST(SplitMix64, TakesTheSeedAsItsStateAndAdvancesByTheGoldenStep) {
    SplitMix64 rng(0x1234);
    EXPECT_EQ(rng.state, 0x1234u);
    for (int i = 0; i < 11; ++i) rng.next();
    EXPECT_EQ(rng.state, 0x1234u + 11 * kGolden);  // wraps, never traps
}

TEST(SplitMix64, RunsBackwardsInTheTests) {
    for (std::uint64_t wanted : {0ull, ~0ull, 0x8000000000000000ull, 0x0123456789ABCDEFull}) {
        SplitMix64 rng = generatorGiving(wanted);
        EXPECT_EQ(rng.next(), wanted);
    }
}

TEST(SplitMix64, UnitTakesTheTop53Bits) {
    struct Case {
        const char* name;
        std::uint64_t output;
        double unit;
    };
    const Case cases[] = {
        {"all zero", 0, 0.0},
        {"only the low 11 bits", 0x7FF, 0.0},
        {"all ones", ~0ull, 1 - std::ldexp(1.0, -53)},
        {"top bit", 0x8000000000000000ull, 0.5},
        {"lowest counted bit", 0x800, std::ldexp(1.0, -53)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SplitMix64 rng = generatorGiving(c.output);
        EXPECT_EQ(rng.unit(), c.unit);
    }
}

TEST(SplitMix64, UniformSpansItsBoundsFromBelow) {
    SplitMix64 low = generatorGiving(0);
    EXPECT_EQ(low.uniform(-3, 5), -3.0);
    SplitMix64 high = generatorGiving(~0ull);
    const double top = high.uniform(-3, 5);
    EXPECT_LT(top, 5.0);
    EXPECT_GT(top, 5.0 - 1e-12);

    // A multiplication and a separate addition, each rounded.
    SplitMix64 rng(77);
    for (int i = 0; i < 1000; ++i) {
        SplitMix64 copy = rng;
        const volatile double product = copy.unit() * (0.9 - 0.1);
        const double expected = product + 0.1;
        EXPECT_EQ(rng.uniform(0.1, 0.9), expected);
    }
}

TEST(SplitMix64, ChanceAlwaysDraws) {
    SplitMix64 rng(9);
    for (int i = 0; i < 100; ++i) {
        const std::uint64_t before = rng.state;
        EXPECT_FALSE(rng.chance(0));
        EXPECT_TRUE(rng.chance(1));
        EXPECT_EQ(rng.state, before + 2 * kGolden);
    }
    SplitMix64 half = generatorGiving(0x8000000000000000ull);  // unit() == 0.5
    EXPECT_FALSE(half.chance(0.5));                            // strictly less
}

TEST(SplitMix64, IntegerDrawsOnlyForTwoOrMore) {
    for (std::int64_t n : {1, 0, -5}) {
        SCOPED_TRACE(n);
        SplitMix64 rng(42);
        EXPECT_EQ(rng.integer(n), 0);
        EXPECT_EQ(rng.state, 42u);
    }
    SplitMix64 rng(42);
    SplitMix64 copy = rng;
    EXPECT_EQ(rng.integer(2), std::int64_t(copy.next() % 2));
    EXPECT_EQ(rng.state, 42 + kGolden);

    // The output and the bound are both unsigned: an output with its top bit
    // set still gives a remainder in range.
    SplitMix64 big = generatorGiving(~0ull);
    EXPECT_EQ(big.integer(10), std::int64_t(~0ull % 10));
}

TEST(SplitMix64, WeightedSkipsWhatCannotBeChosen) {
    const double nan = std::nan("");
    struct Case {
        const char* name;
        std::vector<double> weights;
    };
    const Case none[] = {{"empty", {}}, {"zero and negative", {0, -1}}, {"not a number", {nan, 0}}};
    for (const Case& c : none) {
        SCOPED_TRACE(c.name);
        SplitMix64 rng(5);
        EXPECT_FALSE(rng.weighted(c.weights).has_value());
        EXPECT_EQ(rng.state, 5u);
    }

    SplitMix64 rng(5);
    for (int i = 0; i < 200; ++i) {
        const std::uint64_t before = rng.state;
        EXPECT_EQ(rng.weighted(std::vector<double>{0, 3, 0}), 1u);
        EXPECT_EQ(rng.weighted(std::vector<double>{nan, -2, 7}), 2u);
        EXPECT_EQ(rng.state, before + 2 * kGolden);
    }
}

TEST(SplitMix64, WeightedWalksTheTargetThroughThePositiveWeights) {
    const std::vector<double> weights{2, 0, 1};
    SplitMix64 rng(2024);
    int seen[3] = {};
    for (int i = 0; i < 2000; ++i) {
        SplitMix64 copy = rng;
        const double target = 3 * copy.unit();
        const auto index = rng.weighted(weights);
        ASSERT_TRUE(index.has_value());
        EXPECT_EQ(*index, target < 2 ? 0u : 2u) << "target " << target;
        seen[*index] += 1;
    }
    EXPECT_EQ(seen[1], 0);
    EXPECT_GT(seen[0], seen[2]);
}

TEST(SplitMix64, WeightedFallsBackToTheLastPositiveWeight) {
    // With unit() = 1 - 2^-53 the target is 0.9999999999999999; taking 0.3
    // off rounds to 0.7, which is not below 0.7, so the walk ends without a
    // choice and the last positive weight is taken, not the last index.
    SplitMix64 rng = generatorGiving(~0ull);
    EXPECT_EQ(rng.weighted(std::vector<double>{0.3, 0.7, 0, -1}), 1u);
}

TEST(SplitMix64, ShuffleDrawsFromTheBack) {
    SplitMix64 one(3);
    std::array<int, 1> single{7};
    one.shuffle(std::span<int>(single));
    EXPECT_EQ(one.state, 3u);

    for (std::uint64_t output : {0ull, 1ull, 2ull, 3ull}) {
        SCOPED_TRACE(output);
        SplitMix64 rng = generatorGiving(output);
        std::array<int, 2> pair{10, 20};
        rng.shuffle(std::span<int>(pair));
        const bool swapped = output % 2 == 0;
        EXPECT_EQ(pair, (swapped ? std::array<int, 2>{20, 10} : std::array<int, 2>{10, 20}));
    }

    // Four elements: next() mod 4 for position 3, mod 3 for 2, mod 2 for 1.
    SplitMix64 rng(99);
    for (int trial = 0; trial < 100; ++trial) {
        SplitMix64 copy = rng;
        std::array<int, 4> expected{0, 1, 2, 3};
        for (int i = 3; i >= 1; --i) std::swap(expected[i], expected[copy.next() % std::uint64_t(i + 1)]);
        std::array<int, 4> items{0, 1, 2, 3};
        rng.shuffle(std::span<int>(items));
        EXPECT_EQ(items, expected);
        EXPECT_EQ(rng, copy);
    }
}

}  // namespace
}  // namespace orielux
