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
        // The offset from UTC changes only on a whole second, so it is asked
        // once per second: a poll stamps every row it adds, thousands at once.
        if (ts.tv_sec != offsetSecond_) {
            tm local{};
            localtime_r(&ts.tv_sec, &local);
            offset_ = local.tm_gmtoff;
            offsetSecond_ = ts.tv_sec;
        }
        const std::int64_t wall = std::int64_t(ts.tv_sec) + offset_;
        return LocalTime{wall * 1000 + ts.tv_nsec / 1'000'000};
    }

    // CLOCK_BOOTTIME: like CLOCK_MONOTONIC, and it goes on counting while
    // the machine sleeps, which a session on the server also lives through.
    std::int64_t MonotonicMs() override
    {
        timespec ts{};
        clock_gettime(CLOCK_BOOTTIME, &ts);
        return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
    }

    std::int64_t UtcMs() override
    {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
    }

private:
    time_t offsetSecond_ = -1;
    long offset_ = 0;
};

}  // namespace

template <>
Clock& SystemInstance<Clock>()
{
    static LinuxClock clock;
    return clock;
}

}  // namespace vardolin::platform
