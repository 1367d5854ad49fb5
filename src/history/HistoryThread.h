#pragma once
// The history writer on a thread of its own. Each commit waits for the
// disk (the store syncs every batch), and neither the window nor the
// service's clients should wait with it. The monitor's events reach the
// writer queued, in the order they were told; its failure reports come
// back to the thread that made it, where the log and the system log are
// written.
#include <QObject>
#include <QThread>
#include <string>

#include "history/HistoryWriter.h"

namespace vardolin::engine {
class Monitor;
}

namespace vardolin::history {

class HistoryThread {
public:
    // Hands the writer to its thread, which opens the store before it
    // takes the first events.
    HistoryThread(engine::Monitor& monitor, std::string path, WriterOptions options);
    // Writes what still waits, then ends the thread.
    ~HistoryThread();
    HistoryThread(const HistoryThread&) = delete;
    HistoryThread& operator=(const HistoryThread&) = delete;

    void SetRetentionDays(int days);

private:
    QObject home_;
    QThread thread_;
    HistoryWriter* writer_;
};

}  // namespace vardolin::history
