#include "engine/PollTimer.h"

#include "engine/State.h"

namespace vardolin::engine {
namespace {
PollTimer*& Current()
{
    static PollTimer* current = nullptr;
    return current;
}
}  // namespace

std::int32_t PollIntervalMs(std::int64_t readTimer)
{
    if (readTimer < 0 || readTimer > kMaxReadTimer)
        readTimer = 1;
    return static_cast<std::int32_t>(readTimer * 1000);
}

PollTimer::PollTimer(EngineState& state, TimerControl& timer) : state_(state), timer_(timer) { Current() = this; }

PollTimer::~PollTimer()
{
    if (Current() == this)
        Current() = nullptr;
}

void PollTimer::Tick(const std::function<void()>& work)
{
    if (state_.PollPaused)
        return;
    timer_.SetEnabled(false);
    state_.PollBusy = true;
    // The flag must drop even when the work throws, or polling never resumes.
    struct Done {
        PollTimer& t;
        ~Done()
        {
            t.state_.PollBusy = false;
            t.timer_.SetEnabled(t.state_.RefreshOn && !t.state_.PollPaused);
        }
    } done{*this};
    work();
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

void PausePolling()
{
    if (PollTimer* t = Current())
        t->Pause();
    else
        Engine().PollPaused = true;
}

void ResumePolling()
{
    if (PollTimer* t = Current())
        t->Resume();
    else
        Engine().PollPaused = false;
}

PollHold::PollHold() : wasPaused_(Current() ? Current()->Paused() : Engine().PollPaused) { PausePolling(); }

PollHold::~PollHold()
{
    if (!wasPaused_)
        ResumePolling();
}

int PollHoldingDialogs::MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    PollHold hold;
    return inner_.MessageBox(text, caption, flags);
}

}  // namespace vardolin::engine
