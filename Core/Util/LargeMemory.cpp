/*
 * Blocks under mappedFrom come from malloc, and larger ones from anonymous mappings rounded up to
 * multiples of mappedFrom, with huge-page advice. release picks its path from the size, so it must
 * get the byte count that allocate got.
 */
#include "LargeMemory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace LargeMemory {

namespace {

std::size_t mappedSize(std::size_t bytes)
{
    // Rounds up: a 3 MiB request maps 4 MiB.
    return (bytes + mappedFrom - 1) / mappedFrom * mappedFrom;
}

} // namespace

void* allocate(std::size_t bytes) noexcept
{
    if (bytes < mappedFrom)
        return std::malloc(bytes == 0 ? 1 : bytes);
    // Without this bound, the rounding would wrap around.
    if (bytes > std::size_t(-1) - mappedFrom)
        return nullptr;
    const std::size_t size = mappedSize(bytes);
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
    // Advice only: without transparent huge pages the mapping works the same, page by page.
    ::madvise(block, size, MADV_HUGEPAGE);
    return block;
}

void release(void* block, std::size_t bytes) noexcept
{
    if (!block)
        return;
    if (bytes < mappedFrom)
        std::free(block);
    else
        ::munmap(block, mappedSize(bytes));
}

} // namespace LargeMemory
