#pragma once
#include <cstdint>
#include <string>

#include "platform/Clock.h"

namespace vardolin::engine {

// "hh:mm:ss", with "N d. " in front once there are whole days.
std::string FormatDuration(std::uint32_t seconds);

// Whole seconds between two local times, whichever comes first.
std::int64_t ElapsedSeconds(platform::LocalTime a, platform::LocalTime b);

}  // namespace vardolin::engine
