/*
 * Converts seconds to duration text and back, and measures the gap between two clock readings.
 * DurationSeconds reads strictly from left to right with ReadNumber, which moves a shared position
 * past each number.
 */
#include "engine/Duration.h"

#include <cstdio>

namespace vardolin::engine {

std::string FormatDuration(std::uint32_t n)
{
    const std::uint32_t days = n / 86400;
    char hms[16];
    // Hours wrap at 24 because whole days are told apart: 93784 gives "1 d. 02:03:04".
    std::snprintf(hms, sizeof hms, "%02u:%02u:%02u", (n / 3600) % 24, (n / 60) % 60, n % 60);
    return days > 0 ? std::to_string(days) + " d. " + hms : std::string(hms);
}

namespace {
// Digits from pos up to a non-digit; false when there are none or too many.
bool ReadNumber(const std::string& text, std::size_t& pos, std::int64_t& value)
{
    const std::size_t start = pos;
    value = 0;
    // Twelve digits at most keep the value, and the seconds computed from it, within 64 bits; a
    // thirteenth digit fails the check below.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 12)
        value = value * 10 + (text[pos++] - '0');
    return pos > start && (pos == text.size() || text[pos] < '0' || text[pos] > '9');
}
}  // namespace

std::int64_t DurationSeconds(const std::string& text)
{
    std::size_t pos = 0;
    std::int64_t days = 0, h = 0, m = 0, s = 0;
    if (text.find(" d. ") != std::string::npos) {
        // The separator may have been found anywhere, so it must also follow the leading digits
        // directly.
        if (!ReadNumber(text, pos, days) || text.compare(pos, 4, " d. ") != 0)
            return -1;
        pos += 4;
    }
    if (!ReadNumber(text, pos, h) || pos >= text.size() || text[pos++] != ':' || !ReadNumber(text, pos, m) ||
        pos >= text.size() || text[pos++] != ':' || !ReadNumber(text, pos, s) || pos != text.size())
        return -1;
    return ((days * 24 + h) * 60 + m) * 60 + s;
}

std::int64_t ElapsedSeconds(platform::LocalTime a, platform::LocalTime b)
{
    // Part seconds are dropped: readings 1999 ms apart give 1.
    const std::int64_t d = a.ms > b.ms ? a.ms - b.ms : b.ms - a.ms;
    return d / 1000;
}

}  // namespace vardolin::engine
