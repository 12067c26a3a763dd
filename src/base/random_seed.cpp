// SPDX-License-Identifier: MIT
#include "base/random_seed.h"

#include <sys/random.h>

#include <chrono>
#include <cstring>

namespace orielux {

std::uint64_t randomSeed() {
    std::uint64_t seed = 0;
    unsigned char bytes[sizeof seed];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) break;
        got += std::size_t(n);
    }
    if (got == sizeof bytes) {
        std::memcpy(&seed, bytes, sizeof seed);
        return seed;
    }
    // No random source: the clock still gives a different window each run.
    return std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) * 0x9E3779B97F4A7C15ull;
}

}  // namespace orielux
