#pragma once
// The thread a poller's polls read the server on, so that the window's
// thread never waits for smbstatus, netlink or a name lookup. The reading
// runs on a work thread of its own; its application (done) is queued back
// to the poller's thread through its event loop.
#include <QObject>

#include "engine/Poller.h"
#include "platform/WorkThread.h"

namespace vardolin::engine {

class PollThread {
public:
    // done of each poll runs on the thread of home (the poller's).
    explicit PollThread(QObject& home);
    // Waits for the reading in flight, if any, and drops the ones queued;
    // the application of what was read is dropped with home.
    ~PollThread() = default;
    PollThread(const PollThread&) = delete;
    PollThread& operator=(const PollThread&) = delete;

    PollExecutor Executor();

private:
    QObject& home_;
    platform::WorkThread thread_{"poll", platform::WorkThread::AtEnd::DropQueued};
};

}  // namespace vardolin::engine
