// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/pages.h"

namespace orielux {
namespace {

bool allZero(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return std::all_of(b, b + n, [](std::uint8_t v) { return v == 0; });
}

// Below two megabytes, from the heap; above, mapped pages. Every one zeroed,
// aligned and writable to its last byte.
TEST(Pages, AllocationsOfEverySizeAreZeroedAlignedAndWritable) {
    const std::size_t mib = std::size_t(1) << 20;
    for (std::size_t bytes : {std::size_t(0), std::size_t(1), std::size_t(4095), mib - 1, mib, mib + 1, 2 * mib,
                              2 * mib + 1, 9 * mib + 7}) {
        SCOPED_TRACE(bytes);
        void* p = allocatePages(bytes);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u);
        EXPECT_TRUE(allZero(p, bytes));
        if (bytes) std::memset(p, 0xAB, bytes);
        freePages(p, bytes);
    }
    EXPECT_THROW(allocatePages(std::size_t(-1) / 2), std::bad_alloc);
}

TEST(Pages, AVectorOfPagesKeepsItsValuesThroughGrowth) {
    PageVector<std::uint32_t> v;
    for (std::uint32_t i = 0; i < 600000; ++i) v.push_back(i * 7);  // grows across the thresholds
    for (std::uint32_t i = 0; i < 600000; i += 997) ASSERT_EQ(v[i], i * 7);
    v.resize(10);
    v.resize(700000);
    EXPECT_EQ(v[9], 63u);
    EXPECT_EQ(v[10], 0u);  // value-initialised, as any vector
    EXPECT_EQ(v.back(), 0u);
}

}  // namespace
}  // namespace orielux
