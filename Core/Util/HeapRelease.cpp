#include "HeapRelease.h"

#include <malloc.h>

namespace HeapRelease {

void fixTrimThreshold()
{
    ::mallopt(M_TRIM_THRESHOLD, 256 * 1024);
}

void releaseFree()
{
    ::malloc_trim(0);
}

} // namespace HeapRelease
