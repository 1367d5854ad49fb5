#pragma once
// A test's way to set the poller's state directly, as if a poll had left it
// so: the live tables, the counts, the restricted list. The program itself
// changes this state only through the poller's own cycle and verbs.
#include <cstdint>
#include <memory>

#include "support/PollerAccess.h"
#include "engine/Poller.h"

namespace vardolin::engine {

struct PollerTestAccess {
    static std::unique_ptr<SessionTable>& Sessions(Poller& p) { return p.sessions_; }
    // No open file known, as before the first reading.
    static void ClearFiles(Poller& p)
    {
        p.allFiles_ = std::make_shared<FileTable>();
        p.files_ = p.allFiles_;
        p.filesSerial_ = 0;
    }
    static std::uint32_t& SessionCount(Poller& p) { return p.sessionCount_; }
    static std::uint32_t& OpenCount(Poller& p) { return p.openCount_; }
    static std::uint32_t& ListResult(Poller& p) { return p.listResult_; }
    static bool& Restricted(Poller& p) { return p.restricted_; }
    // The timer rule the poller's cycle follows.
    static PollTimer& Rule(Poller& p) { return p.rule_; }
    // The services of the seam as installed now, with a test's timer.
    static PollerServices WithTimer(TimerControl& timer)
    {
        PollerServices s = PollerServices::Of();
        s.timer = &timer;
        return s;
    }
};

}  // namespace vardolin::engine

// The short name the tests use, whatever namespace they are in.
using PollerAccess = vardolin::engine::PollerTestAccess;
