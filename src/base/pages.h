// SPDX-License-Identifier: MIT
#pragma once

// Memory for images and large working buffers. From a megabyte up it is
// taken from the kernel in whole huge pages (two megabytes), asking the
// kernel to back them so: touching fresh memory a small page at a time
// costs far more than the writes that fill it. What is freed is kept a
// while (at most 128 MiB, for at most 90 s) and handed out again for a
// request of the same length, so that a picture painted again at its size
// starts on pages already backed; the rest goes back to the kernel.
// Smaller requests use the ordinary heap, which reuses what was freed; so
// does everything under AddressSanitizer, so that the sanitizer sees every
// buffer's bounds.

#include <cstddef>
#include <new>
#include <vector>

namespace orielux {

// At least `bytes` of memory, aligned as malloc aligns; throws
// std::bad_alloc. Fresh memory is zeroed; memory handed out again holds
// what it held (a PageVector sets its elements, as any vector does).
void* allocatePages(std::size_t bytes);
// Frees what allocatePages(bytes) gave, with the same `bytes`.
void freePages(void* p, std::size_t bytes) noexcept;
// The bytes freed and kept for reuse now.
std::size_t keptPageBytes();

// An allocator of allocatePages, for vectors of images and working data.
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
    bool operator==(const PageAllocator<U>&) const noexcept {
        return true;
    }
};

template <typename T>
using PageVector = std::vector<T, PageAllocator<T>>;

}  // namespace orielux
