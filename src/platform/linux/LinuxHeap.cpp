#include <malloc.h>

#include "platform/Heap.h"

namespace vardolin::platform {

void KeepFreedMemory()
{
    // Blocks up to 32 MB come from the heap rather than from a mapping of
    // their own, which would be unmapped on every free; the heap's top is
    // given back only beyond 64 MB of free space. Setting either turns off
    // glibc's own adjustment, so both are set.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

}  // namespace vardolin::platform
