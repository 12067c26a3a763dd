// SPDX-License-Identifier: MIT
#include "base/pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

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

}  // namespace

void* allocatePages(std::size_t bytes) {
    if (bytes > std::size_t(1) << 46) throw std::bad_alloc();
    if (bytes < kSmallest) {
        void* p = std::calloc(1, bytes ? bytes : 1);
        if (!p) throw std::bad_alloc();
        return p;
    }
    // One huge page more than needed, to start on a boundary; the ends are
    // given back at once.
    const std::size_t length = mappedLength(bytes);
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

void freePages(void* p, std::size_t bytes) noexcept {
    if (!p) return;
    if (bytes < kSmallest) {
        std::free(p);
        return;
    }
    munmap(p, mappedLength(bytes));
}

}  // namespace orielux
