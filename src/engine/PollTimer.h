#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Dialogs.h"

class QTimer;

namespace vardolin::engine {

class Poller;

// The timer that drives the poll, as the rule below needs it. The poller
// gives its QTimer (IntervalTimer); tests give a recording fake.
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

// When the poll timer runs: the rule over the three flags (a poll in
// progress, polling paused, refresh switched on). Pauses do not nest: one
// Resume ends any number of Pause calls; a Resume inside a tick leaves the
// decision to the tick's end. Refresh starts on, nothing paused or busy.
class PollTimer {
public:
    explicit PollTimer(TimerControl& timer) : timer_(timer) {}

    // One timer tick; work runs unless polling is paused.
    void Tick(const std::function<void()>& work);
    // The same in two steps, for a tick whose poll finishes later: Begin
    // (false while paused or busy) turns the timer off and marks the poll
    // busy; End drops the mark and lets the timer run again as the flags
    // say. Between them no other tick starts.
    bool Begin();
    void End();
    void Pause();
    void Resume();
    // The refresh menu item was clicked and now shows `checked`.
    void SetRefresh(bool checked);
    // The check mark the refresh item shows when its menu opens.
    bool RefreshChecked() const;
    void SetIntervalMs(std::int32_t ms) { timer_.SetIntervalMs(ms); }
    bool Paused() const { return paused_; }
    bool Busy() const { return busy_; }
    bool RefreshOn() const { return refreshOn_; }

private:
    TimerControl& timer_;
    bool busy_ = false;
    bool paused_ = false;
    bool refreshOn_ = true;
};

// A QTimer as the poll rule's timer. An interval of 0 (ReadTimer 0) counts
// as enabled but never fires: a QTimer with interval 0 would fire on every
// pass of the event loop, so it is kept stopped then. Until Run(true) it
// only records what the rule asks, so a poller that nobody started never
// polls by itself.
class IntervalTimer : public TimerControl {
public:
    explicit IntervalTimer(QTimer& timer) : t_(timer) {}
    void SetEnabled(bool on) override;
    bool Enabled() const override;
    void SetIntervalMs(std::int32_t ms) override;
    void Run(bool running);

private:
    QTimer& t_;
    bool enabled_ = true;
    bool running_ = false;
};

// The message boxes of the program, each shown with polling held: wraps the
// window implementation, so that every box the engine, the log writer or
// start-up shows (skipped values, the port table, a log that cannot be
// written) waits for its answer before the next poll.
class PollHoldingDialogs : public platform::Dialogs {
public:
    PollHoldingDialogs(platform::Dialogs& inner, Poller& poller) : inner_(inner), poller_(poller) {}
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;

private:
    platform::Dialogs& inner_;
    Poller& poller_;
};

}  // namespace vardolin::engine
