#pragma once
// The history writer on a thread of its own. Each commit waits for the
// disk (the store syncs every batch), and neither the window nor the
// service's clients should wait with it. The poller's events and its
// polls reach the writer queued, in the order they were told; its failure
// reports come back to the thread that made it, where the log and the
// system log are written, and so does the word of events a stop could not
// write.
#include <QObject>
#include <QThread>
#include <string>

#include "history/HistoryWriter.h"

namespace vardolin::engine {
class Poller;
}

namespace vardolin::history {

class HistoryThread {
public:
    // Hands the writer to its thread, which opens the store before it
    // takes the first events.
    HistoryThread(engine::Poller& poller, std::string path, WriterOptions options);
    // Stop, when it was not called.
    ~HistoryThread();
    HistoryThread(const HistoryThread&) = delete;
    HistoryThread& operator=(const HistoryThread&) = delete;

    void SetRetentionDays(int days);
    // Writes what still waits (every batch the poller told before this
    // call), ends the thread and, when events could not be written, tells
    // their count through the options' lostAtStop on the calling thread
    // before it returns: call it while the log, the system log and the
    // poller's event keepers still work. Once only; later calls do nothing.
    void Stop();

private:
    QObject home_;
    QThread thread_;
    HistoryWriter* writer_;
    std::string path_;
    std::function<void(const std::string&, std::uint64_t, const std::string&, int)> lostAtStop_;
};

}  // namespace vardolin::history
