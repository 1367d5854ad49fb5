/*
 * Gives every caller the same mutex, built thread-safely on first use.
 */
#include "platform/Environment.h"

namespace vardolin::platform {

std::mutex& EnvironmentLock()
{
    static std::mutex lock;
    return lock;
}

}  // namespace vardolin::platform
