#include "HeapRelease.h"

#include <malloc.h>

#include <algorithm>
#include <thread>

namespace HeapRelease {

void configure()
{
    ::mallopt(M_TRIM_THRESHOLD, 256 * 1024);
    const unsigned processors = std::max(1U, std::thread::hardware_concurrency());
    ::mallopt(M_ARENA_MAX, int(4 * processors));
}

void releaseFree()
{
    ::malloc_trim(0);
}

} // namespace HeapRelease
