#pragma once

// Memory for the few very large blocks of the history (read buffers, record arrays, indexes): a
// block of megabytes goes into a mapping the kernel may back with huge pages. Taking tens of
// megabytes in 4 KiB page faults costs more than filling them.

#include <cstddef>
#include <new>

namespace LargeMemory {

// From this size on a block is mapped on its own; smaller ones come from the ordinary heap.
inline constexpr std::size_t mappedFrom = std::size_t(2) << 20;

// nullptr when the memory cannot be had. `bytes` must be given again to release().
void* allocate(std::size_t bytes) noexcept;
void release(void* block, std::size_t bytes) noexcept;

// For containers of records: std::vector<R, LargeMemory::Allocator<R>>.
template <class T> struct Allocator {
    using value_type = T;

    Allocator() = default;
    template <class U> Allocator(const Allocator<U>&) noexcept {}

    T* allocate(std::size_t count)
    {
        if (count > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        void* block = LargeMemory::allocate(count * sizeof(T));
        if (!block)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t count) noexcept { LargeMemory::release(block, count * sizeof(T)); }

    template <class U> bool operator==(const Allocator<U>&) const noexcept { return true; }
};

} // namespace LargeMemory
