#include <ctime>

#include "platform/Clock.h"

namespace vardolin::platform {
namespace {

class LinuxClock final : public Clock {
public:
    LocalTime Now() override
    {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        tm local{};
        localtime_r(&ts.tv_sec, &local);
        // tm_gmtoff turns UTC seconds into local wall-clock seconds.
        const std::int64_t wall = std::int64_t(ts.tv_sec) + local.tm_gmtoff;
        return LocalTime{wall * 1000 + ts.tv_nsec / 1'000'000};
    }
};

}  // namespace

template <>
Clock& SystemInstance<Clock>()
{
    static LinuxClock clock;
    return clock;
}

}  // namespace vardolin::platform
