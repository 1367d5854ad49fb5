#pragma once
// The thread a poller's polls read the server on, so that the window's
// thread never waits for smbstatus, netlink or a name lookup.
#include <QObject>
#include <QThread>

#include "engine/Poller.h"

namespace vardolin::engine {

class PollThread {
public:
    // done of each poll runs on the thread of home (the poller's).
    explicit PollThread(QObject& home);
    // Waits for the reading in flight, if any; its application is dropped
    // with home.
    ~PollThread();
    PollThread(const PollThread&) = delete;
    PollThread& operator=(const PollThread&) = delete;

    PollExecutor Executor();

private:
    QObject& home_;
    QThread thread_;
    QObject* worker_;
};

}  // namespace vardolin::engine
