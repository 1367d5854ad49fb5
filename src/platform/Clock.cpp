/*
 * Converts between a millisecond count and calendar fields by splitting it into whole days since
 * 1970-01-01 and the time within the day. No time zone is applied.
 */
#include "platform/Clock.h"

#include <chrono>

namespace vardolin::platform {

namespace {
// Rounds down where plain division rounds towards zero, so times before 1970 work: -1 ms is day -1
// with 86399999 ms in the day, 1969-12-31 23:59:59.999.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
}  // namespace

CivilTime ToCivil(LocalTime t)
{
    using namespace std::chrono;
    const std::int64_t days = FloorDiv(t.ms, 86'400'000);
    const std::int64_t inDay = t.ms - days * 86'400'000;
    const year_month_day ymd{sys_days{std::chrono::days{days}}};
    CivilTime c{};
    c.year = int(ymd.year());
    c.month = int(unsigned(ymd.month()));
    c.day = int(unsigned(ymd.day()));
    c.hour = int(inDay / 3'600'000);
    c.minute = int(inDay / 60'000 % 60);
    c.second = int(inDay / 1000 % 60);
    c.millisecond = int(inDay % 1000);
    return c;
}

LocalTime FromCivil(const CivilTime& c)
{
    using namespace std::chrono;
    const year_month_day ymd{year{c.year}, month{unsigned(c.month)}, day{unsigned(c.day)}};
    const std::int64_t days = sys_days{ymd}.time_since_epoch().count();
    return LocalTime{days * 86'400'000 + std::int64_t(c.hour) * 3'600'000 + std::int64_t(c.minute) * 60'000 +
                     std::int64_t(c.second) * 1000 + c.millisecond};
}

}  // namespace vardolin::platform
