/*
 * Ends a failed thread check in debug builds by naming the member on stderr, then aborting.
 */
#include "platform/OwningThread.h"

#ifndef NDEBUG
#include <cstdio>
#include <cstdlib>

namespace vardolin::platform {

void OwningThread::Fail(const char* member)
{
    std::fprintf(stderr, "vardolin: %s called from a thread that does not own the object\n", member);
    // abort() need not flush open streams.
    std::fflush(stderr);
    std::abort();
}

}  // namespace vardolin::platform
#endif
