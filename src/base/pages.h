#pragma once

// Memory for large, short-lived working buffers, taken from the kernel in
// whole pages and given back the moment it is freed. Regions of two
// megabytes or more start on a huge-page boundary and ask for huge pages:
// touching fresh memory a small page at a time costs far more than the
// writes themselves, so a painter's scratch buffers are made this way.
// Smaller requests use the ordinary heap.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

namespace orielux {

// At least `bytes` of zeroed memory, aligned as malloc aligns (to a huge page
// from two megabytes up); throws std::bad_alloc.
void* allocatePages(std::size_t bytes);
// Frees what allocatePages(bytes) gave, with the same `bytes`.
void freePages(void* p, std::size_t bytes) noexcept;

template <typename T>
struct PageAllocator {
    using value_type = T;
    PageAllocator() = default;
    template <typename U>
    PageAllocator(const PageAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(allocatePages(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { freePages(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const PageAllocator<U>&) const noexcept { return true; }
};

template <typename T>
using PageVector = std::vector<T, PageAllocator<T>>;

// Zeroed memory handed out in pieces from large chunks of allocatePages,
// all given back together when the arena goes: for the many buffers of one
// piece of work that live as long as it does. Any thread may allocate.
class PageArena {
public:
    PageArena() = default;
    PageArena(const PageArena&) = delete;
    PageArena& operator=(const PageArena&) = delete;
    ~PageArena();

    // `bytes` of zeroed memory aligned to 64; throws std::bad_alloc.
    void* allocate(std::size_t bytes);
    template <typename T>
    T* allocateArray(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(allocate(n * sizeof(T)));
    }

private:
    struct Chunk {
        std::uint8_t* base;
        std::size_t length, used;
    };
    std::mutex mutex_;
    std::vector<Chunk> chunks_;  // the last is the one being filled
};

}  // namespace orielux
