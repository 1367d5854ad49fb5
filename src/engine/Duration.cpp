#include "engine/Duration.h"

#include <cstdio>

namespace vardolin::engine {

std::string FormatDuration(std::uint32_t n)
{
    const std::uint32_t days = n / 86400;
    char hms[16];
    std::snprintf(hms, sizeof hms, "%02u:%02u:%02u", (n / 3600) % 24, (n / 60) % 60, n % 60);
    return days > 0 ? std::to_string(days) + " d. " + hms : std::string(hms);
}

std::int64_t ElapsedSeconds(platform::LocalTime a, platform::LocalTime b)
{
    const std::int64_t d = a.ms > b.ms ? a.ms - b.ms : b.ms - a.ms;
    return d / 1000;
}

}  // namespace vardolin::engine
