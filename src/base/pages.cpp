// SPDX-License-Identifier: MIT
#include "base/pages.h"

#include <sys/mman.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ORIELUX_PAGES_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORIELUX_PAGES_FROM_HEAP 1
#endif
#endif
#ifndef ORIELUX_PAGES_FROM_HEAP
#define ORIELUX_PAGES_FROM_HEAP 0
#endif

namespace orielux {

namespace {

constexpr bool kFromHeap = ORIELUX_PAGES_FROM_HEAP;
constexpr std::size_t kHuge = std::size_t(2) << 20;
constexpr std::size_t kSmallest = kFromHeap ? ~std::size_t(0) : std::size_t(1) << 20;  // below: the heap

// The length mapped for a request of `bytes`: whole huge pages.
std::size_t mappedLength(std::size_t bytes) { return (bytes + kHuge - 1) / kHuge * kHuge; }

// Mappings freed a short while ago, kept for the next request of the same
// length: a picture painted again at its size (the next pass or design of
// a view, another view of the size) and the working buffers of one
// preparation after another then start on pages already backed. At most
// kKeptBytes in all, none kept longer than kKeptFor unused; the oldest go
// first. Never destroyed: a buffer freed on a queue's thread while the
// process exits still finds it. Made before main, so before any thread.
struct Shelf {
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kKeptBytes = std::size_t(128) << 20;
    static constexpr std::chrono::seconds kKeptFor{90};

    struct Kept {
        void* p;
        std::size_t length;
        Clock::time_point freed;
    };

    std::mutex lock;
    std::vector<Kept> kept;  // oldest first
    std::size_t bytes = 0;

    // Unmaps what has waited too long, or what would pass the bound with
    // `more` bytes added. Called with the lock held.
    void trim(Clock::time_point now, std::size_t more) {
        std::size_t drop = 0;
        while (drop < kept.size() && (now - kept[drop].freed > kKeptFor || bytes + more > kKeptBytes)) {
            munmap(kept[drop].p, kept[drop].length);
            bytes -= kept[drop].length;
            ++drop;
        }
        kept.erase(kept.begin(), kept.begin() + std::ptrdiff_t(drop));
    }
};
Shelf& gShelf = *new Shelf;

void* mapFresh(std::size_t length) {
    // One huge page more than needed, to start on a boundary; the ends are
    // given back at once.
    void* mapped = mmap(nullptr, length + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    auto* base = static_cast<std::uint8_t*>(mapped);
    const auto address = reinterpret_cast<std::uintptr_t>(base);
    auto* aligned = base + ((kHuge - address % kHuge) % kHuge);
    const std::size_t before = std::size_t(aligned - base);
    if (before) munmap(base, before);
    if (kHuge - before) munmap(aligned + length, kHuge - before);
#ifdef MADV_HUGEPAGE
    madvise(aligned, length, MADV_HUGEPAGE);  // only advice: without it, small pages
#endif
    return aligned;
}

}  // namespace

void* allocatePages(std::size_t bytes) {
    if (bytes > std::size_t(1) << 46) throw std::bad_alloc();
    if (bytes < kSmallest) {
        void* p = std::calloc(1, bytes ? bytes : 1);
        if (!p) throw std::bad_alloc();
        return p;
    }
    const std::size_t length = mappedLength(bytes);
    {
        std::lock_guard hold(gShelf.lock);
        gShelf.trim(Shelf::Clock::now(), 0);
        // The most recently freed of this length: the likeliest to be in cache.
        for (auto it = gShelf.kept.rbegin(); it != gShelf.kept.rend(); ++it) {
            if (it->length != length) continue;
            void* p = it->p;
            gShelf.bytes -= length;
            gShelf.kept.erase(std::next(it).base());
            return p;
        }
    }
    return mapFresh(length);
}

void freePages(void* p, std::size_t bytes) noexcept {
    if (!p) return;
    if (bytes < kSmallest) {
        std::free(p);
        return;
    }
    const std::size_t length = mappedLength(bytes);
    std::lock_guard hold(gShelf.lock);
    const auto now = Shelf::Clock::now();
    gShelf.trim(now, length);
    if (length > Shelf::kKeptBytes) {
        munmap(p, length);
        return;
    }
    try {
        gShelf.kept.push_back({p, length, now});
        gShelf.bytes += length;
    } catch (...) {
        munmap(p, length);
    }
}

std::size_t keptPageBytes() {
    std::lock_guard hold(gShelf.lock);
    return gShelf.bytes;
}

}  // namespace orielux
