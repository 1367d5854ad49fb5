#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Dialogs.h"

namespace vardolin::engine {

class Monitor;

// The window timer that drives the poll, as the rule below needs it. The
// main window gives its QTimer; tests give a recording fake.
class TimerControl {
public:
    virtual ~TimerControl() = default;
    virtual void SetEnabled(bool on) = 0;
    virtual bool Enabled() const = 0;
    virtual void SetIntervalMs(std::int32_t ms) = 0;
};

// The largest poll interval in seconds whose milliseconds fit a signed
// 32-bit timer interval.
inline constexpr std::int64_t kMaxReadTimer = 2147483;

// ReadTimer seconds as a timer interval; a value outside 0..kMaxReadTimer
// falls back to the default of one second.
std::int32_t PollIntervalMs(std::int64_t readTimer);

// When the poll timer runs. Pauses do not nest: one Resume ends any number
// of Pause calls; a Resume inside a tick leaves the decision to the tick's end.
class PollTimer {
public:
    // Attached to the monitor for as long as it lives: the monitor's pauses
    // act on this timer.
    PollTimer(Monitor& state, TimerControl& timer);
    ~PollTimer();

    // One timer tick; work runs unless polling is paused.
    void Tick(const std::function<void()>& work);
    // The same in two steps, for a tick whose poll finishes later: Begin
    // (false while paused) turns the timer off and sets PollBusy; End drops
    // PollBusy and lets the timer run again as the flags say. Between them
    // no other tick starts.
    bool Begin();
    void End();
    void Pause();
    void Resume();
    // The refresh menu item was clicked and now shows `checked`.
    void SetRefresh(bool checked);
    // The check mark the refresh item shows when its menu opens.
    bool RefreshChecked() const;
    void SetReadTimer(std::int64_t readTimer);
    bool Paused() const;

private:
    Monitor& state_;
    TimerControl& timer_;
};

// The message boxes of the program, each shown with polling held: wraps the
// window implementation, so that every box the engine, the log writer or
// start-up shows (skipped values, the port table, a log that cannot be
// written) waits for its answer before the next poll.
class PollHoldingDialogs : public platform::Dialogs {
public:
    PollHoldingDialogs(platform::Dialogs& inner, Monitor& monitor) : inner_(inner), monitor_(monitor) {}
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;

private:
    platform::Dialogs& inner_;
    Monitor& monitor_;
};

}  // namespace vardolin::engine
