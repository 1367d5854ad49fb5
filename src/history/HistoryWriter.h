#pragma once
// Keeps the poller's events in the history store: one transaction for
// each emission (a poll's departures and arrivals, a reading's closes and
// opens, a kick, an error entry). A store that cannot be written (a full
// disk, a folder it may not write) is reported once; the events wait in
// memory, up to a bound, and go in with the next write that works, while
// polling goes on untouched. Old rows go by age: at the start and once a
// day. At the start the stays the last run left open are closed as
// interrupted at its last poll, which the writer notes as polls happen; at
// a clean stop it writes what it can and says how many events it could
// not.
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/Event.h"
#include "history/HistoryStore.h"
#include "platform/OwningThread.h"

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
    // Told once at a stop that left events unwritten: the store's path, how
    // many (those still waiting and those the bound dropped before) and the
    // last failure's words and code. By default an error entry in the log
    // (which the poller tells as an event) and a line in the system log.
    std::function<void(const std::string& path, std::uint64_t lost, const std::string& why, int code)> lostAtStop;
};

// The default report: an error entry in the log and a line in the system
// log. Call it on the thread that writes the log.
void ReportWriteFailure(const std::string& what, int code);
// The default word of events lost at a stop, the same two ways.
void ReportLostAtStop(const std::string& path, std::uint64_t lost, const std::string& why, int code);

// What a stop left: the events it could not write and why.
struct StopOutcome {
    std::uint64_t lost = 0;
    std::string why;
    int code = 0;
};

class HistoryWriter : public QObject {
    Q_OBJECT
public:
    // Touches no file: Open() does, on the thread the writer works on. That
    // thread (the first to call a member) owns every public member below.
    HistoryWriter(std::string path, WriterOptions options, QObject* parent = nullptr);
    ~HistoryWriter() override;

    // Opens the store at path and applies the retention, unless another
    // process writes it; what fails is reported as a failed write. A write
    // opens it too when it is not open yet.
    void Open();
    void SetRetentionDays(int days)
    {
        owner_.Check();
        options_.retentionDays = days;
    }
    // Keeps the events (the poller's signal lands here).
    void Keep(const engine::Events& events);
    // Deletes what the retention no longer keeps; the rows deleted or -1.
    std::int64_t ApplyRetention();
    // A poll happened at utcMs: noted in the store (cheaply, unsynced) as
    // the end of whatever stays this run leaves open if it is killed.
    void Polled(std::int64_t utcMs);
    // The last write: what waits goes in if it can; the rest is counted
    // (with what the bound dropped) and no longer kept. Keep does nothing
    // afterwards. Tells nothing itself: the owner tells the outcome.
    StopOutcome Stop();
    // The stays closed as interrupted when the store was opened.
    std::int64_t ClosedAtOpen() const { return closedAtOpen_; }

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
    bool stopped_ = false;
    std::string lastError_;
    int lastCode_ = 0;
    std::int64_t closedAtOpen_ = 0;
    QTimer retry_;
    QTimer daily_;
    [[no_unique_address]] platform::OwningThread owner_;
};

}  // namespace vardolin::history
