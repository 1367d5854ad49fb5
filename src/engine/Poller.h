#pragma once
// The poller: the cycle that reads who is connected to this computer, and
// everything the engine knows at one moment (the live session and file
// tables, the flags and counts of the polls). Each poll reads the server and
// the TCP table on the poll thread, merges on the poller's thread, then
// reads the open files from the same reading; the next one starts an
// interval after the last ended. The window, the service, the log, the
// history, the metrics, the notifier and the tray observe its signals and
// call its verbs; nothing outside the engine writes its state. One is made
// by the program's start and handed by reference to who needs it; a test
// makes its own over fakes. Nothing of this is global, so two pollers never
// see each other's tables.
//
// Threads: a poller and all its members belong to the thread that made it
// (the window's or the service's main thread); only ReadPoll runs on the
// poll thread, and it reads nothing but the PollInputs copied before.
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Event.h"
#include "engine/Merge.h"
#include "engine/OpenFiles.h"
#include "engine/PollTimer.h"
#include "engine/SessionTable.h"
#include "platform/OwningThread.h"
#include "platform/WorkThread.h"
#include "engine/TcpWatch.h"
#include "log/Log.h"

namespace vardolin::config {
struct ProgramSettings;
}

namespace vardolin::platform {
class SambaServer;
class Clock;
struct Reading;
}  // namespace vardolin::platform

namespace vardolin::engine {

class PollThread;
struct PollerTestAccess;

// What the poller works with, given when it is made. Of() takes what the
// platform seam and the program's configuration hold at that moment, so a
// test installs its fakes first.
struct PollerServices {
    config::ProgramSettings* settings = nullptr;
    // The exception list's friend test.
    FriendTest isException;
    // A session's computer name is its client's claim: whether it holds
    // against the list (computer, real peer, whether the name resolves to the
    // peer now), and the friend test for a session whose name did not.
    std::function<bool(const std::string& computer, const std::string& peer, bool resolvesToPeer)> nameHolds;
    FriendTest isExceptionRefusedName;
    // The log writer: a line of a kind, and an error entry with its code.
    std::function<void(int kind, const std::string& text, const platform::EventSubject& about)> writeLog;
    std::function<void(const std::string& name, long code, const std::string& detail)> logError;
    platform::SambaServer* samba = nullptr;
    platform::Clock* clock = nullptr;
    // The timer the polls follow; null: the poller's own QTimer.
    TimerControl* timer = nullptr;

    static PollerServices Of();
};

// What a poll needs of the poller's state, copied when it starts, so that
// its reading never touches the poller.
struct PollInputs {
    bool level10Fallback = false;
    bool watchTcpIp = false;
    bool resolveHost = false;
    TcpReadInputs tcp;
    // The exception entries as the poll began: which session names are
    // worth a lookup to see whether they resolve to the session's peer.
    std::vector<std::vector<std::string>> friendEntries;
};

// What one poll read, before it is applied: the fresh table, the counts,
// the server's reading (the open files answer from it), the result of the
// session list and what it would have logged.
struct PollReading {
    std::unique_ptr<SessionTable> fresh;
    std::uint64_t sessions = 0, opens = 0;
    std::shared_ptr<const platform::Reading> server;
    std::uint32_t enumResult = 0;
    bool level10Fallback = false;
    bool tcpWatched = false;
    TcpRowsAdded tcp;  // the TCP rows at the end of fresh, IPv4 then IPv6
    log::CapturedLines lines;
};

// How one poll of the cycle ended: whether an entry that is not on the
// exception list arrived or left, whether the poll was applied (false: it
// was dropped because polling paused meanwhile), and how long it took from
// its start to its end.
struct PollEnd {
    bool result = false;
    bool applied = false;
    std::chrono::steady_clock::duration took{};
};

// Runs a poll's reading somewhere (work), then its application on the
// poller's thread (done). Without one both run at once on the caller's
// thread, as tests want them.
using PollExecutor = std::function<void(std::function<void()> work, std::function<void()> done)>;

class Poller : public QObject {
    Q_OBJECT
public:
    explicit Poller(PollerServices services = PollerServices::Of(), QObject* parent = nullptr);
    ~Poller() override;
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    // ------------------------------------------------ what it knows
    // The live table: every row connected at the last applied poll. Empty
    // before the first one.
    const SessionTable& Sessions() const { return sessions_ ? *sessions_ : noSessions_; }
    // The open files of the last reading, as FilesFilter chose them.
    const FileTable& Files() const { return files_ ? *files_ : noFiles_; }
    // Held in 32 bits: a busy server with TCP/IP watching passes 65535 rows.
    std::uint32_t SessionCount() const { return sessionCount_; }
    std::uint32_t OpenCount() const { return openCount_; }
    // What the last reading of the server's session list returned (0: read);
    // the main window tells the user why a refused list shows no sessions.
    std::uint32_t SessionListResult() const { return listResult_; }
    // The full list was refused: the server is read at the restricted level
    // (no open files) until AskFullListAgain.
    bool ListRestricted() const { return restricted_; }
    // Whose files Files() lists: a user name, compared ignoring case; empty
    // lists every open file. It chooses only what is shown: the opens and
    // closes logged and told are every user's. Kept until the next
    // SetFilesFilter.
    const std::string& FilesFilter() const { return filesFilter_; }
    void SetFilesFilter(std::string user) { filesFilter_ = std::move(user); }
    // The next poll asks for the full list again (a new connection to the
    // service may carry another right than the one that was refused).
    void AskFullListAgain() { restricted_ = false; }

    // ------------------------------------------------ the cycle
    // Polls from now on: the first an interval from now, each next one an
    // interval after the last ended, while refresh is on and nothing pauses.
    void Start();
    // No poll from now on; the one in flight, if any, is not applied.
    void Stop();
    // One poll of the cycle now, unless one is in progress, polling is
    // paused or the poller stopped: pollStarting, the reading (on the poll
    // thread once PollOnOwnThread), its merge and the open files, pollEnded.
    void PollNow();
    // ReadTimer seconds as the interval (see PollIntervalMs), never below
    // the floor.
    void SetReadTimer(std::int64_t readTimer);
    void SetIntervalMs(std::int32_t ms);
    void SetIntervalFloorMs(std::int32_t ms) { intervalFloorMs_ = ms; }
    std::int32_t IntervalMs() const { return tick_.interval(); }
    // The refresh switch of the window's menu.
    void SetRefresh(bool on) { rule_.SetRefresh(on); }
    bool Refreshing() const { return rule_.RefreshOn(); }
    // Whether the next poll will come by itself: refresh on, not paused,
    // not stopped (an interval of 0 counts as running but never polls).
    bool Ticking() const { return !stopped_ && rule_.RefreshChecked(); }
    bool Busy() const { return rule_.Busy(); }
    bool Paused() const { return rule_.Paused(); }

    // ------------------------------------------------ the poll
    // One poll: the server's sessions, the TCP connections when watched, the
    // counts, name resolution, then the merge. True when an entry that is
    // not on the exception list arrived or left.
    bool PollSessions();
    // The two halves. ReadPoll touches nothing of the poller but its TCP
    // dump's work thread (which takes calls from any thread) and may run on
    // any thread:
    // the server's reading, the TCP table, name lookups.
    // ApplyPoll runs on the poller's thread: the flags, the captured error
    // entries, the counts and the merge.
    PollInputs Inputs() const;
    PollReading ReadPoll(const PollInputs& in) const;
    bool ApplyPoll(PollReading reading);
    // A poll through the executor: done(result, applied) on the poller's
    // thread once it is applied, or with applied false when it was dropped
    // because polling paused (or DropPollInFlight was called) meanwhile.
    void StartPoll(std::function<void(bool result, bool applied)> done);
    void SetPollExecutor(PollExecutor executor);
    // Polls from now on read on a thread of this poller's own (the program
    // does this; tests keep the inline polls).
    void PollOnOwnThread();
    // The poll in flight, if any, will not be applied.
    void DropPollInFlight();
    // The first half of a poll: the fresh table with the server's sessions,
    // the TCP rows when watched, the counts stored and numeric computer
    // texts resolved when asked.
    std::unique_ptr<SessionTable> BuildFreshTable();
    // Merges a poll's fresh table into the live one: logs departures and
    // arrivals, carries friend flags and first-seen times over, makes the
    // fresh table the live one and plays the sounds. True when an entry
    // that is not on the exception list arrived or left.
    bool MergeSessions(std::unique_ptr<SessionTable> fresh);
    // Reads the open files from the latest reading of the server (the last
    // poll's or TakeReading's; without one, the server as it is now), logs
    // (with LogFiles) each one closed or opened since the last call, matched
    // by id alone, and makes the new table Files(). In the restricted mode
    // it does nothing. A failed reading writes its error entry and leaves the
    // table as it was, unless the server does not run: then every file is
    // logged closed.
    void ReadOpenFiles();
    // A reading of the server outside a poll, from which the next
    // ReadOpenFiles answers (a poll takes its own); its result.
    std::uint32_t TakeReading();
    // Recomputes every live row's friend flag from the exception list.
    void RefreshFriends();

    // Ends a client's server sessions from a session row (see SessionKick.h).
    long KickServerSession(const std::string& computer);
    // Ends what a live row stands for, a server session or a TCP
    // connection, and tells it as a kick event with the result: 0 when it
    // ended, -1 when the row is not there or the means are missing.
    long KickRow(int row);

    // ------------------------------------------------ polling control
    // Around actions that edit lists the poll reads (see PollPause). A pause
    // drops the poll in flight.
    void PausePolling();
    void ResumePolling();

    const PollerServices& Services() const { return services_; }

    // What the last merge matched: for each row of its result (the live
    // table while it stays so) the row of the table before it that it
    // continues, or -1. Null unless table is that result and base the table
    // it was compared with (a pointer only compared, never read).
    const std::vector<int>* CarriedFrom(const SessionTable* table, const SessionTable* base) const
    {
        return table != nullptr && table == carriedResult_ && base == carriedBase_ && table == sessions_.get()
                   ? &carried_
                   : nullptr;
    }
    const SessionTable* MergedFrom() const { return carriedBase_; }

signals:
    // A poll of the cycle begins (PollNow passed its rule).
    void pollStarting();
    // A poll of the cycle ended: its merge, events and open files are done
    // (or it was dropped); the timer runs again once every observer returned.
    void pollEnded(const vardolin::engine::PollEnd& end);
    // A merge made a new live table: what it found.
    void sessionsMerged(const vardolin::engine::MergeOutcome& outcome);
    // The counts of the last poll.
    void countsChanged(std::uint32_t sessions, std::uint32_t opens);
    // A reading of the server failed with this code.
    void pollFailed(std::uint32_t code);
    // Files() was replaced.
    void filesRead();
    // What happened, in the order the log tells it: a poll's departures and
    // arrivals once it is applied, a files reading's closes and opens, a
    // kick's result, an error entry. Told whatever the log settings keep.
    void eventsHappened(const vardolin::engine::Events& events);

private:
    friend struct PollerTestAccess;

    void SetCounts(std::uint32_t sessions, std::uint32_t opens);
    // Logs and makes events of the files closed (in before, not in now) and
    // opened (the other way), closes first, matched by id.
    Events TellFileChanges(const FileTable& before, const FileTable& now);
    void ReadServerSessions(const PollInputs& in, PollReading& r) const;
    std::unique_ptr<SessionTable> TakeReadingResult(PollReading& r);
    void KeepUnreadParts(PollReading& r, bool server, bool tcp4, bool tcp6) const;

    // An event of this kind stamped with the poller's clock.
    Event Stamped(EventKind kind) const;
    // Marks the sessions of t whose computer name does not hold against the
    // exception list as it is now (NameRefused).
    void CheckNames(SessionTable& t) const;
    // The friend test for rows of these tables: the list's, with the name
    // entries left out for identities that have a refused name.
    FriendTest FriendTestOf(std::initializer_list<const SessionTable*> tables) const;

    // Every member that changes the poller's state checks it runs here.
    [[no_unique_address]] platform::OwningThread owner_;
    PollerServices services_;
    // Every error entry written while this poller lives is also an event.
    std::unique_ptr<log::ErrorEntryWatch> errorWatch_;
    // The process column's names, kept from one poll to the next.
    std::shared_ptr<ProcessNames> processNames_ = std::make_shared<ProcessNames>();
    // The latest reading of the server, which the open files answer from.
    std::shared_ptr<const platform::Reading> latest_;
    std::unique_ptr<SessionTable> sessions_ = std::make_unique<SessionTable>();
    // Every open file of the last reading, which opens and closes are told
    // against, and the view Files() gives (the same table without a filter).
    std::shared_ptr<FileTable> allFiles_ = std::make_shared<FileTable>();
    std::shared_ptr<FileTable> files_ = allFiles_;
    const SessionTable noSessions_;
    const FileTable noFiles_;
    std::uint32_t sessionCount_ = 0, openCount_ = 0, listResult_ = 0;
    bool restricted_ = false;
    std::string filesFilter_;
    // The reading and the filter Files() was made from (serial 0: none).
    std::uint64_t filesSerial_ = 0;
    std::string filesFilterRead_;
    // The cycle: its timer, the rule over it, and whether it stopped.
    QTimer tick_;
    IntervalTimer ownTimer_{tick_};
    PollTimer rule_;
    std::int32_t intervalFloorMs_ = 0;
    bool stopped_ = false;
    int friendSubscription_ = 0;
    PollExecutor executor_;
    std::uint64_t generation_ = 0;
    std::vector<int> carried_;
    const SessionTable* carriedBase_ = nullptr;
    const SessionTable* carriedResult_ = nullptr;
    // Where a reading dumps the TCP table while the server is read, and
    // what it read: written there, read by the reading once it is done; one
    // reading at a time.
    mutable TcpTableRead tcpRead_;
    mutable platform::WorkThread tcpDump_{"tcp dump"};
    // Last, so that it goes first: its reading in flight ends before the
    // rest of the poller does.
    std::unique_ptr<PollThread> pollThread_;
};

// Polling held for a span that runs a nested event loop (a modal box): no
// tick may run inside it. The end restores what was there before, so a box
// inside a paused action leaves the action paused, and a box inside a tick
// leaves the timer to the tick's end.
class PollHold {
public:
    explicit PollHold(Poller& poller);
    ~PollHold();
    PollHold(const PollHold&) = delete;
    PollHold& operator=(const PollHold&) = delete;

private:
    Poller& poller_;
    bool wasPaused_;
};

// Pauses polling for the span of an action; resumes on every path out, an
// escaping error included.
class PollPause {
public:
    explicit PollPause(Poller& poller) : poller_(poller) { poller_.PausePolling(); }
    ~PollPause() { poller_.ResumePolling(); }
    PollPause(const PollPause&) = delete;
    PollPause& operator=(const PollPause&) = delete;

private:
    Poller& poller_;
};

}  // namespace vardolin::engine
