#pragma once
// The history store: every event the poller tells, one row each, in an
// SQLite file that outlives the run. One process writes it (the service
// when it runs, else the window); any number read it meanwhile (the history
// window, `vardolin --history`). Each Append is one transaction, written
// through to the disk before it returns, so a crash or a power cut loses at
// most the batch being written and leaves the file intact.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/Event.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vardolin::history {

// One stored event. A departure also carries when the identity arrived
// (its end less its duration), an interruption the arrival it ends and the
// last poll of its run; other kinds have no span (hasSpan false; any time
// is a time, one before 1970 too).
struct HistoryRow {
    std::int64_t id = 0;
    engine::Event event;
    bool hasSpan = false;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
};

enum class FriendFilter { Any, Friends, Enemies };

// Which rows: every condition given must hold. Times are UTC milliseconds,
// since inclusive, until exclusive. User and computer match whole texts;
// text matches a part of the computer, address, user or ports, path or
// error words.
struct HistoryFilter {
    std::optional<std::int64_t> sinceMs;
    std::optional<std::int64_t> untilMs;
    std::string user;
    std::string computer;
    FriendFilter friends = FriendFilter::Any;
    std::string text;
    std::optional<engine::EventKind> kind;  // one kind only
};

// A stay of one identity (a session or a TCP/IP row): from its arrival to
// its departure, or to the end of the range while no departure follows.
struct SessionSpan {
    std::string user;  // a TCP/IP row's ports
    std::string computer;
    bool tcp = false;
    bool isFriend = false;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
};

// Where a page ended: the next page starts after this row.
struct PageCursor {
    std::int64_t utcMs = 0;
    std::int64_t id = 0;
};

class HistoryStore {
public:
    enum class Mode { ReadWrite, ReadOnly };

    HistoryStore() = default;
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Opens (a writer: creates) the file at path; false with Error() set.
    // A writer makes the file's folder when it is missing.
    bool Open(const std::string& path, Mode mode);
    void Close();
    bool IsOpen() const { return db_ != nullptr; }
    const std::string& Path() const { return path_; }

    // The events of one emission in one transaction; false (nothing kept)
    // with Error() and ErrorCode() set when it could not be written.
    bool Append(const engine::Events& events);
    // Notes the time of a poll, for the next run's CloseOpenStays; cheap
    // (a small write, not synced to the disk). False with Error() set.
    bool NotePoll(std::int64_t utcMs);
    // For a writer that starts: every identity whose last arrival has no
    // departure or interruption after it (the run that stored it was killed,
    // or stopped while the stay went on) gets an "interrupted" row, its span
    // from that arrival to the last poll the store noted. The rows written,
    // or -1 on a failure.
    std::int64_t CloseOpenStays();
    // Deletes the rows older than beforeUtcMs, at most batch rows a
    // transaction so that readers and the writer's next append never wait
    // long; the number deleted, or -1 on a failure.
    std::int64_t DeleteOlderThan(std::int64_t beforeUtcMs, int batch = 5000);

    // Rows that pass the filter, oldest first (or newest first), starting
    // after the cursor when one is given; at most limit rows (0: all).
    std::vector<HistoryRow> Query(const HistoryFilter& filter, bool newestFirst = false,
                                  std::optional<PageCursor> after = std::nullopt, int limit = 0) const;
    // Calls each for every row that passes, oldest first, without holding
    // them all (an export of a million rows); false when it stopped on an
    // error or when each answered false.
    bool ForEach(const HistoryFilter& filter, const std::function<bool(const HistoryRow&)>& each) const;
    // The stays that overlap the filter's range (which both ends must
    // give) and pass its other conditions: every departure's and
    // interruption's span (of one that ends up to a week after the range),
    // and each identity's last arrival from the day before the range on
    // with no departure or interruption stored after it, open to the
    // range's end or nowMs, whichever comes first.
    std::vector<SessionSpan> Spans(const HistoryFilter& filter, std::int64_t nowMs) const;
    // How many rows pass; -1 on a failure.
    std::int64_t Count(const HistoryFilter& filter) const;

    // Ends the statement running on another thread (a count the user no
    // longer waits for); it fails as interrupted.
    void Interrupt() const;

    // "ok" for a sound file (SQLite's own full check).
    std::string IntegrityCheck() const;

    const std::string& Error() const { return error_; }
    int ErrorCode() const { return errorCode_; }

private:
    // A prepared query over the filter; the caller steps and finalizes it.
    // probeRows > 0: the text looked for among that many first rows of
    // the other conditions only.
    sqlite3_stmt* Select(const HistoryFilter& filter, bool newestFirst, std::optional<PageCursor> after, int limit,
                         bool countOnly = false, int probeRows = 0) const;
    // The same with other columns, one more condition (its own parameters
    // bound by the caller) and a GROUP BY (no order then).
    sqlite3_stmt* Select(const HistoryFilter& filter, bool newestFirst, std::optional<PageCursor> after, int limit,
                         const char* columns, const char* extra, const char* groupBy, int probeRows) const;
    bool Step(sqlite3_stmt* st, HistoryRow& row) const;
    bool Exec(const char* sql);
    void Fail(const char* what) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    std::string path_;
    mutable std::string error_;
    mutable int errorCode_ = 0;
};

}  // namespace vardolin::history
