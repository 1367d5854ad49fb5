#pragma once
#include <cstdint>
#include <string>

#include "platform/Clock.h"

namespace vardolin::engine {

// "hh:mm:ss", with "N d. " in front once there are whole days.
std::string FormatDuration(std::uint32_t seconds);

// The seconds a FormatDuration text stands for ("hh:mm:ss", "N d. hh:mm:ss");
// -1 for a text of any other shape.
std::int64_t DurationSeconds(const std::string& text);

// Whole seconds between two local times, whichever comes first.
std::int64_t ElapsedSeconds(platform::LocalTime a, platform::LocalTime b);

}  // namespace vardolin::engine
