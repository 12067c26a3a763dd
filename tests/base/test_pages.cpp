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

// Below a megabyte, from the heap; above, mapped pages. Every one aligned
// and writable to its last byte.
TEST(Pages, AllocationsOfEverySizeAreAlignedAndWritable) {
    const std::size_t mib = std::size_t(1) << 20;
    for (std::size_t bytes : {std::size_t(0), std::size_t(1), std::size_t(4095), mib - 1, mib, mib + 1, 2 * mib,
                              2 * mib + 1, 9 * mib + 7}) {
        SCOPED_TRACE(bytes);
        void* p = allocatePages(bytes);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u);
        if (bytes) std::memset(p, 0xAB, bytes);
        freePages(p, bytes);
    }
    EXPECT_THROW(allocatePages(std::size_t(-1) / 2), std::bad_alloc);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPagesFromHeap = true;
#else
constexpr bool kPagesFromHeap = false;
#endif

// A buffer freed is handed out again for a request of the same mapped
// length, old bytes and all, while a vector of pages still starts from
// zeros; what is kept is bounded, so a run of large buffers freed one after
// another does not stay mapped.
TEST(Pages, FreedBuffersAreHandedOutAgainWithinTheirBound) {
    if (kPagesFromHeap) GTEST_SKIP() << "under AddressSanitizer every buffer comes from the heap";
    const std::size_t mib = std::size_t(1) << 20;
    void* first = allocatePages(9 * mib + 7);
    std::memset(first, 0xAB, 9 * mib + 7);
    freePages(first, 9 * mib + 7);
    void* again = allocatePages(9 * mib);  // the same ten megabytes
    EXPECT_EQ(again, first);
    freePages(again, 9 * mib);
    {
        PageVector<std::uint8_t> v(9 * mib);
        EXPECT_EQ(static_cast<void*>(v.data()), first);
        EXPECT_TRUE(allZero(v.data(), v.size()));
    }

    // Twenty buffers of ten megabytes freed: at most 128 MiB of them kept.
    std::vector<void*> freed;
    for (int i = 0; i < 20; ++i) freed.push_back(allocatePages(10 * mib));
    for (void* p : freed) freePages(p, 10 * mib);
    EXPECT_GE(keptPageBytes(), 100 * mib);
    EXPECT_LE(keptPageBytes(), 128 * mib);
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
