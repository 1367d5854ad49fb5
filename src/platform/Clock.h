#pragma once
#include <compare>
#include <cstdint>

#include "platform/Seam.h"

namespace vardolin::platform {

// Local wall-clock time in milliseconds, counted as if the local time were UTC
// (so 2026-12-21 10:00:00 local is the same number in every time zone).
// Keeps the arithmetic of first-seen times and log stamps exact.
struct LocalTime {
    std::int64_t ms = 0;
    friend bool operator==(LocalTime, LocalTime) = default;
    friend auto operator<=>(LocalTime, LocalTime) = default;
};

struct CivilTime {
    int year, month, day, hour, minute, second, millisecond;
};

CivilTime ToCivil(LocalTime t);
LocalTime FromCivil(const CivilTime& c);

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalTime Now() = 0;
    // The same moment as milliseconds since 1970 UTC: what a record read in
    // another time zone (an event stream, a history store) is stamped with.
    virtual std::int64_t UtcMs() = 0;
    // Milliseconds on a clock that only runs forward at the pace of time,
    // whatever is done to the wall clock (set, stepped, synchronised), from
    // an origin of its own: what a span of time is measured on.
    virtual std::int64_t MonotonicMs() = 0;
};

template <>
Clock& SystemInstance<Clock>();

inline LocalTime Now() { return Use<Clock>().Now(); }
inline std::int64_t UtcMs() { return Use<Clock>().UtcMs(); }
inline std::int64_t MonotonicMs() { return Use<Clock>().MonotonicMs(); }

}  // namespace vardolin::platform
