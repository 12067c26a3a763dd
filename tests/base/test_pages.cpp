#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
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

// Pieces of an arena from several threads: each zeroed, none overlapping,
// small ones packed into shared chunks and big ones given chunks of their own.
TEST(Pages, AnArenaHandsOutZeroedPiecesThatDoNotOverlap) {
    PageArena arena;
    struct Piece {
        std::uint8_t* p;
        std::size_t n;
    };
    std::vector<Piece> pieces[4];
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const std::size_t n = i % 50 == 49 ? (std::size_t(5) << 20) + 3 : std::size_t(1 + 997 * i);
                auto* p = arena.allocateArray<std::uint8_t>(n);
                if (!allZero(p, n) || reinterpret_cast<std::uintptr_t>(p) % 64) {
                    ADD_FAILURE() << "piece " << i << " of thread " << t;
                    return;
                }
                std::memset(p, t + 1, n);
                pieces[t].push_back({p, n});
            }
        });
    for (auto& thread : threads) thread.join();
    std::vector<Piece> all;
    for (int t = 0; t < 4; ++t) {
        for (const Piece& piece : pieces[t])
            EXPECT_TRUE(std::all_of(piece.p, piece.p + piece.n, [t](std::uint8_t v) { return v == t + 1; }));
        all.insert(all.end(), pieces[t].begin(), pieces[t].end());
    }
    std::sort(all.begin(), all.end(), [](const Piece& a, const Piece& b) { return a.p < b.p; });
    for (std::size_t i = 1; i < all.size(); ++i) EXPECT_LE(all[i - 1].p + all[i - 1].n, all[i].p);
}

}  // namespace
}  // namespace orielux
