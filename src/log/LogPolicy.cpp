#include "log/LogPolicy.h"

#include <atomic>

namespace vardolin::log {
namespace {

// Set by the settings' owner, read by every thread that writes a line.
std::atomic<LogPolicySource*>& Source()
{
    static std::atomic<LogPolicySource*> source{nullptr};
    return source;
}

}  // namespace

void SetLogPolicySource(LogPolicySource* source) { Source().store(source); }

LogPolicy CurrentLogPolicy()
{
    const LogPolicySource* source = Source().load();
    return source != nullptr ? source->Policy() : LogPolicy{};
}

void TurnLoggingOff()
{
    if (LogPolicySource* source = Source().load())
        source->TurnLoggingOff();
}

}  // namespace vardolin::log
