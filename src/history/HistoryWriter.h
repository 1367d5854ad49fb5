#pragma once
// Keeps the monitor's events in the history store: one transaction for
// each emission (a poll's departures and arrivals, a reading's closes and
// opens, a kick, an error entry). A store that cannot be written (a full
// disk, a folder it may not write) is reported once; the events wait in
// memory, up to a bound, and go in with the next write that works, while
// polling goes on untouched. Old rows go by age: at the start and once a
// day.
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/Event.h"
#include "history/HistoryStore.h"

namespace vardolin::history {

struct WriterOptions {
    // Rows older than this many days are deleted; 0 keeps every row.
    int retentionDays = 90;
    // While it answers true another process writes the store (a window
    // attached to the monitor service): events are not kept here then.
    std::function<bool()> writtenElsewhere;
    // Told once when writing starts to fail (and again only after a write
    // has worked since); by default an error entry in the log and a line
    // in the system log.
    std::function<void(const std::string& what, int code)> report;
    // Events held while the store cannot be written; the oldest go first.
    std::size_t maxPending = 100000;
    // Run as root: the store's files go to this group, readable by it and
    // by no one else (its rows name users and open files, which the service
    // shows only to that group). "" leaves them as made.
    std::string group;
    // How soon a failed write is tried again without new events.
    int retryMs = 30000;
};

// The default report: an error entry in the log and a line in the system
// log. Call it on the thread that writes the log.
void ReportWriteFailure(const std::string& what, int code);

class HistoryWriter : public QObject {
    Q_OBJECT
public:
    // Touches no file: Open() does, on the thread the writer works on.
    HistoryWriter(std::string path, WriterOptions options, QObject* parent = nullptr);
    ~HistoryWriter() override;

    // Opens the store at path and applies the retention, unless another
    // process writes it; what fails is reported as a failed write. A write
    // opens it too when it is not open yet.
    void Open();
    void SetRetentionDays(int days) { options_.retentionDays = days; }
    // Keeps the events (the monitor's signal lands here).
    void Keep(const engine::Events& events);
    // Deletes what the retention no longer keeps; the rows deleted or -1.
    std::int64_t ApplyRetention();

    const std::string& Path() const { return path_; }
    std::size_t Pending() const { return pending_.size(); }
    std::uint64_t Dropped() const { return dropped_; }
    bool Failing() const { return reported_; }

private:
    bool Flush();
    bool Write();
    bool OpenStore();
    void Failed(const std::string& what, int code);

    std::string path_;
    WriterOptions options_;
    HistoryStore store_;
    engine::Events pending_;
    std::uint64_t dropped_ = 0;
    bool reported_ = false;
    bool flushing_ = false;
    QTimer retry_;
    QTimer daily_;
};

}  // namespace vardolin::history
