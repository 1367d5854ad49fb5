#include "engine/PollTimer.h"

#include "engine/Monitor.h"

namespace vardolin::engine {
std::int32_t PollIntervalMs(std::int64_t readTimer)
{
    // The limit 2147483 gives 2147483000, just under the 32-bit top of 2147483647; 0 passes and
    // gives an interval of 0 ms.
    if (readTimer < 0 || readTimer > kMaxReadTimer)
        readTimer = 1;
    return static_cast<std::int32_t>(readTimer * 1000);
}

PollTimer::PollTimer(Monitor& state, TimerControl& timer) : state_(state), timer_(timer)
{
    state_.AttachPollTimer(this);
}

PollTimer::~PollTimer()
{
    // Another PollTimer may have attached itself since, and its registration must stay.
    if (state_.AttachedPollTimer() == this)
        state_.AttachPollTimer(nullptr);
}

void PollTimer::Tick(const std::function<void()>& work)
{
    if (!Begin())
        return;
    // The flag must drop even when the work throws, or polling never resumes.
    struct Done {
        PollTimer& t;
        ~Done() { t.End(); }
    } done{*this};
    work();
}

bool PollTimer::Begin()
{
    if (state_.PollPaused || state_.PollBusy)
        return false;
    timer_.SetEnabled(false);
    state_.PollBusy = true;
    return true;
}

void PollTimer::End()
{
    state_.PollBusy = false;
    timer_.SetEnabled(state_.RefreshOn && !state_.PollPaused);
}

void PollTimer::Pause()
{
    state_.PollPaused = true;
    timer_.SetEnabled(false);
}

void PollTimer::Resume()
{
    state_.PollPaused = false;
    timer_.SetEnabled(state_.RefreshOn && !state_.PollBusy);
}

void PollTimer::SetRefresh(bool checked)
{
    state_.RefreshOn = checked;
    timer_.SetEnabled(checked);
}

bool PollTimer::RefreshChecked() const { return timer_.Enabled(); }

bool PollTimer::Paused() const { return state_.PollPaused; }

void PollTimer::SetReadTimer(std::int64_t readTimer) { timer_.SetIntervalMs(PollIntervalMs(readTimer)); }

int PollHoldingDialogs::MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    // hold is destroyed only after the return value is computed, so it spans the whole time the
    // box is open.
    PollHold hold(monitor_);
    return inner_.MessageBox(text, caption, flags);
}

}  // namespace vardolin::engine
