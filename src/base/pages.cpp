#include "base/pages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Under AddressSanitizer every buffer comes from the heap, one allocation
// each, so that the sanitizer sees its bounds.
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
constexpr std::size_t kSmallest = kFromHeap ? ~std::size_t(0) : std::size_t(2) << 20;  // below: the heap
constexpr std::size_t kHuge = std::size_t(2) << 20;
constexpr std::size_t kPage = 4096;

std::size_t roundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// The length actually mapped for a request of `bytes`.
std::size_t mappedLength(std::size_t bytes) { return roundUp(bytes, bytes >= kHuge ? kHuge : kPage); }

}  // namespace

void* allocatePages(std::size_t bytes) {
    if (bytes < kSmallest) {
        if (bytes > std::size_t(1) << 46) throw std::bad_alloc();
        void* p = std::calloc(1, bytes ? bytes : 1);
        if (!p) throw std::bad_alloc();
        return p;
    }
    if (bytes > std::size_t(1) << 46) throw std::bad_alloc();
    const std::size_t length = mappedLength(bytes);
    const std::size_t slack = length >= kHuge ? kHuge : 0;  // room to move to a huge-page boundary
    void* mapped = mmap(nullptr, length + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    auto* base = static_cast<std::uint8_t*>(mapped);
    if (slack) {
        const auto address = reinterpret_cast<std::uintptr_t>(base);
        auto* aligned = reinterpret_cast<std::uint8_t*>(roundUp(address, kHuge));
        const std::size_t before = std::size_t(aligned - base);
        if (before) munmap(base, before);
        if (slack - before) munmap(aligned + length, slack - before);
        base = aligned;
#ifdef MADV_HUGEPAGE
        madvise(base, length, MADV_HUGEPAGE);  // only advice: without it, small pages
#endif
    }
    return base;
}

void freePages(void* p, std::size_t bytes) noexcept {
    if (!p) return;
    if (bytes < kSmallest) {
        std::free(p);
        return;
    }
    munmap(p, mappedLength(bytes));
}

PageArena::~PageArena() {
    for (const Chunk& chunk : chunks_) freePages(chunk.base, chunk.length);
}

void* PageArena::allocate(std::size_t bytes) {
    constexpr std::size_t kChunk = std::size_t(8) << 20;
    const std::size_t need = roundUp(bytes ? bytes : 1, 64);
    std::lock_guard lock(mutex_);
    if (kFromHeap) {  // a chunk of its own for every piece
        chunks_.reserve(chunks_.size() + 1);
        auto* p = static_cast<std::uint8_t*>(std::aligned_alloc(64, need));
        if (!p) throw std::bad_alloc();
        std::memset(p, 0, need);
        chunks_.push_back({p, 0, need});  // length 0: freed as the heap's
        return p;
    }
    if (!chunks_.empty()) {
        Chunk& last = chunks_.back();
        if (last.length - last.used >= need) {
            void* p = last.base + last.used;
            last.used += need;
            return p;
        }
    }
    chunks_.reserve(chunks_.size() + 1);
    const std::size_t length = std::max(kChunk, roundUp(need, kHuge));
    Chunk chunk{static_cast<std::uint8_t*>(allocatePages(length)), length, need};
    if (length - need < kChunk / 2 && !chunks_.empty()) {
        // A piece that fills a chunk of its own: the one being filled stays last.
        chunks_.insert(chunks_.end() - 1, chunk);
    } else {
        chunks_.push_back(chunk);
    }
    return chunk.base;
}

}  // namespace orielux
