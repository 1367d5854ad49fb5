#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Dialogs.h"

namespace vardolin::engine {

struct EngineState;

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
    PollTimer(EngineState& state, TimerControl& timer);
    ~PollTimer();

    // One timer tick; work runs unless polling is paused.
    void Tick(const std::function<void()>& work);
    void Pause();
    void Resume();
    // The refresh menu item was clicked and now shows `checked`.
    void SetRefresh(bool checked);
    // The check mark the refresh item shows when its menu opens.
    bool RefreshChecked() const;
    void SetReadTimer(std::int64_t readTimer);
    bool Paused() const;

private:
    EngineState& state_;
    TimerControl& timer_;
};

// Around actions that edit lists the poll reads. They act on the main
// window's poll timer once one exists, else on the flags alone.
void PausePolling();
void ResumePolling();

// Polling held for a span that runs a nested event loop (a modal box): no
// tick may run inside it. The end restores what was there before, so a box
// inside a paused action leaves the action paused, and a box inside a tick
// leaves the timer to the tick's end.
class PollHold {
public:
    PollHold();
    ~PollHold();
    PollHold(const PollHold&) = delete;
    PollHold& operator=(const PollHold&) = delete;

private:
    bool wasPaused_;
};

// The message boxes of the program, each shown with polling held: wraps the
// window implementation, so that every box the engine, the log writer or
// start-up shows (skipped values, the port table, a log that cannot be
// written) waits for its answer before the next poll.
class PollHoldingDialogs : public platform::Dialogs {
public:
    explicit PollHoldingDialogs(platform::Dialogs& inner) : inner_(inner) {}
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;

private:
    platform::Dialogs& inner_;
};

}  // namespace vardolin::engine
