#include "service/SystemdNotify.h"

#include <systemd/sd-daemon.h>

#include <string>

namespace vardolin::service {

SystemdNotify::SystemdNotify()
{
    // sd_watchdog_enabled checks WATCHDOG_PID against this process, so a
    // child started from here never feeds the service's watchdog.
    std::uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0)
        unitUsec_ = usec;
    toldUsec_ = unitUsec_;
}

void SystemdNotify::Ready() { sd_notify(0, "READY=1\nSTATUS=Serving the windows and polling"); }

std::uint64_t SystemdNotify::WatchdogUsec(std::uint64_t unitUsec, std::chrono::milliseconds interval,
                                          std::chrono::milliseconds pollTook)
{
    if (unitUsec == 0)
        return 0;
    const auto cycle = std::chrono::duration_cast<std::chrono::microseconds>(interval + pollTook);
    const std::uint64_t three = 3 * std::uint64_t(cycle.count() < 0 ? 0 : cycle.count());
    return three > unitUsec ? three : unitUsec;
}

void SystemdNotify::PollEnded(std::chrono::milliseconds interval, std::chrono::milliseconds pollTook)
{
    if (unitUsec_ == 0)
        return;
    const std::uint64_t usec = WatchdogUsec(unitUsec_, interval, pollTook);
    // Told again only on a real change, so that a poll time that wobbles
    // does not send a new time every poll.
    const std::uint64_t diff = usec > toldUsec_ ? usec - toldUsec_ : toldUsec_ - usec;
    if (diff > toldUsec_ / 4) {
        sd_notify(0, ("WATCHDOG_USEC=" + std::to_string(usec)).c_str());
        toldUsec_ = usec;
    }
    sd_notify(0, "WATCHDOG=1");
}

void SystemdNotify::Reloading() { sd_notify(0, "RELOADING=1"); }

void SystemdNotify::Reloaded() { sd_notify(0, "READY=1"); }

void SystemdNotify::Stopping() { sd_notify(0, "STOPPING=1"); }

}  // namespace vardolin::service
