#include "engine/PollTimer.h"

#include <QTimer>

#include "engine/Poller.h"

namespace vardolin::engine {
std::int32_t PollIntervalMs(std::int64_t readTimer)
{
    if (readTimer < 0 || readTimer > kMaxReadTimer)
        readTimer = 1;
    return static_cast<std::int32_t>(readTimer * 1000);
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
    if (paused_ || busy_)
        return false;
    timer_.SetEnabled(false);
    busy_ = true;
    return true;
}

void PollTimer::End()
{
    busy_ = false;
    timer_.SetEnabled(refreshOn_ && !paused_);
}

void PollTimer::Pause()
{
    paused_ = true;
    timer_.SetEnabled(false);
}

void PollTimer::Resume()
{
    paused_ = false;
    timer_.SetEnabled(refreshOn_ && !busy_);
}

void PollTimer::SetRefresh(bool checked)
{
    refreshOn_ = checked;
    timer_.SetEnabled(checked);
}

bool PollTimer::RefreshChecked() const { return timer_.Enabled(); }

void IntervalTimer::SetEnabled(bool on)
{
    enabled_ = on;
    if (running_ && on && t_.interval() > 0)
        t_.start();
    else
        t_.stop();
}

bool IntervalTimer::Enabled() const { return running_ ? t_.isActive() || (enabled_ && t_.interval() == 0) : enabled_; }

void IntervalTimer::SetIntervalMs(std::int32_t ms)
{
    const bool on = Enabled();
    t_.setInterval(ms);
    SetEnabled(on);
}

void IntervalTimer::Run(bool running)
{
    running_ = running;
    SetEnabled(enabled_);
}

int PollHoldingDialogs::MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    PollHold hold(poller_);
    return inner_.MessageBox(text, caption, flags);
}

}  // namespace vardolin::engine
