#include "HeapRelease.h"

#include <malloc.h>

namespace HeapRelease {

void releaseFree()
{
    ::malloc_trim(0);
}

} // namespace HeapRelease
