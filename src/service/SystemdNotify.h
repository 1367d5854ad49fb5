#pragma once
#include <chrono>
#include <cstdint>

namespace vardolin::service {

// What the service tells systemd about itself (the unit is Type=notify):
// that it is ready once its socket answers, that its poll loop is alive
// each time a poll ends, and that it is stopping. Started without
// NOTIFY_SOCKET (by hand, by a test, by another init) every call does
// nothing.
//
// The watchdog: systemd restarts the service when no poll ends for the
// watchdog time. That time is the unit's WatchdogSec at the least, and
// three poll cycles (the interval plus the last poll's own time, since a
// reading of a large server may take longer than the interval) when those
// are longer; it is told to systemd again whenever it changes by more than
// a quarter.
class SystemdNotify {
public:
    SystemdNotify();

    // READY=1: the socket listens and answers.
    void Ready();
    // WATCHDOG=1 after a poll that ended (whatever its result), with the
    // watchdog time widened to three cycles of `interval` plus `pollTook`.
    void PollEnded(std::chrono::milliseconds interval, std::chrono::milliseconds pollTook);
    // RELOADING=1 ... READY=1 around a reload of the settings.
    void Reloading();
    void Reloaded();
    // STOPPING=1.
    void Stopping();

    // The watchdog time for a cycle, never below the unit's own; 0 when the
    // watchdog is off. Pure, for tests.
    static std::uint64_t WatchdogUsec(std::uint64_t unitUsec, std::chrono::milliseconds interval,
                                      std::chrono::milliseconds pollTook);

private:
    std::uint64_t unitUsec_ = 0;  // the unit's WatchdogSec; 0 when off
    std::uint64_t toldUsec_ = 0;  // the time last told to systemd
};

}  // namespace vardolin::service
