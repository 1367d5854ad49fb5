#pragma once
// The monitor: everything the engine knows at one moment (the live session
// and file tables, the flags and counts of the polls) and the work that
// changes it. One is made by the program's start and handed by reference to
// the windows; a test makes its own over fakes. Nothing of this is global,
// so two monitors never see each other's tables.
#include <QObject>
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
#include "engine/SessionTable.h"
#include "engine/SideThread.h"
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
class PollTimer;

// What the monitor works with, given when it is made. Of() takes what the
// platform seam and the program's configuration hold at that moment, so a
// test installs its fakes first.
struct MonitorServices {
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

    static MonitorServices Of();
};

// What a poll needs of the monitor's state, copied when it starts, so that
// its reading never touches the monitor.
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

// Runs a poll's reading somewhere (work), then its application on the
// monitor's thread (done). Without one both run at once on the caller's
// thread, as tests want them.
using PollExecutor = std::function<void(std::function<void()> work, std::function<void()> done)>;

class Monitor : public QObject {
    Q_OBJECT
public:
    explicit Monitor(MonitorServices services = MonitorServices::Of(), QObject* parent = nullptr);
    ~Monitor() override;
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    // ------------------------------------------------ the engine's flags
    bool Level10Fallback = false;
    bool RefreshOn = true;
    bool PollBusy = false;
    bool PollPaused = false;
    std::unique_ptr<SessionTable> LiveSessions;
    // Held in 32 bits: a busy server with TCP/IP watching passes 65535 rows.
    std::uint32_t SessionCount = 0;
    std::uint32_t OpenCount = 0;
    // What the last reading of the server's session list returned (0: read);
    // the main window tells the user why a refused list shows no sessions.
    std::uint32_t SessionEnumResult = 0;

    // The table the open-files window shows. The window makes it (empty);
    // each ReadOpenFiles replaces it; the main window releases it when it
    // closes.
    std::unique_ptr<FileTable> LiveFiles;
    // Whose files are listed: a user name, compared ignoring case; empty
    // lists every open file. Kept until the next request sets it.
    std::string OpenFilesFilter;

    // ------------------------------------------------ start-up
    // Sets every flag to its initial value.
    void InitializeEngine();

    // ------------------------------------------------ the poll
    // A whole poll at once, on the caller's thread: ReadPoll, then
    // ApplyPoll.
    // One poll: the server's sessions, the TCP connections when watched, the
    // counts, name resolution, then the merge. True when an entry that is
    // not on the exception list arrived or left.
    bool PollSessions();
    // The two halves. ReadPoll touches nothing of the monitor but its side
    // thread (which takes calls from any thread) and may run on any thread:
    // the server's reading, the TCP table, name lookups.
    // ApplyPoll runs on the monitor's thread: the flags, the captured error
    // entries, the counts and the merge.
    PollInputs Inputs() const;
    PollReading ReadPoll(const PollInputs& in) const;
    bool ApplyPoll(PollReading reading);
    // A poll through the executor: done(result, applied) on the monitor's
    // thread once it is applied, or with applied false when it was dropped
    // because polling paused (or DropPollInFlight was called) meanwhile.
    void StartPoll(std::function<void(bool result, bool applied)> done);
    void SetPollExecutor(PollExecutor executor);
    // Polls from now on read on a thread of this monitor's own (the program
    // does this; tests keep the inline polls).
    void PollOnOwnThread();
    // The poll in flight, if any, will not be applied.
    void DropPollInFlight();
    void SetCounts(std::uint32_t sessions, std::uint32_t opens);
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
    // by id alone, and makes the new table LiveFiles. In the restricted mode (Level10Fallback)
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
    // Around actions that edit lists the poll reads. They act on the main
    // window's poll timer once one is attached, else on the flags alone.
    void PausePolling();
    void ResumePolling();
    // The poll timer rule of the main window; null detaches it.
    void AttachPollTimer(PollTimer* timer);
    PollTimer* AttachedPollTimer() const { return pollTimer_; }

    const MonitorServices& Services() const { return services_; }

    // What the last merge matched: for each row of its result (the live
    // table while it stays so) the row of the table before it that it
    // continues, or -1. Null unless table is that result and base the table
    // it was compared with (a pointer only compared, never read).
    const std::vector<int>* CarriedFrom(const SessionTable* table, const SessionTable* base) const
    {
        return table != nullptr && table == carriedResult_ && base == carriedBase_ && table == LiveSessions.get()
                   ? &carried_
                   : nullptr;
    }
    const SessionTable* MergedFrom() const { return carriedBase_; }

signals:
    // A merge made a new live table: what it found.
    void sessionsMerged(const vardolin::engine::MergeOutcome& outcome);
    // The counts of the last poll.
    void countsChanged(std::uint32_t sessions, std::uint32_t opens);
    // A reading of the server failed with this code.
    void pollFailed(std::uint32_t code);
    // LiveFiles was replaced.
    void filesRead();
    // What happened, in the order the log tells it: a poll's departures and
    // arrivals once it is applied, a files reading's closes and opens, a
    // kick's result, an error entry. Told whatever the log settings keep.
    void eventsHappened(const vardolin::engine::Events& events);

private:
    void ReadServerSessions(const PollInputs& in, PollReading& r) const;
    std::unique_ptr<SessionTable> TakeReadingResult(PollReading& r);
    void KeepUnreadParts(PollReading& r, bool server, bool tcp4, bool tcp6) const;

    // An event of this kind stamped with the monitor's clock.
    Event Stamped(EventKind kind) const;
    // Marks the sessions of t whose computer name does not hold against the
    // exception list as it is now (NameRefused).
    void CheckNames(SessionTable& t) const;
    // The friend test for rows of these tables: the list's, with the name
    // entries left out for identities that have a refused name.
    FriendTest FriendTestOf(std::initializer_list<const SessionTable*> tables) const;

    MonitorServices services_;
    // Every error entry written while this monitor lives is also an event.
    std::unique_ptr<log::ErrorEntryWatch> errorWatch_;
    // The process column's names, kept from one poll to the next.
    std::shared_ptr<ProcessNames> processNames_ = std::make_shared<ProcessNames>();
    // The latest reading of the server, which the open files answer from.
    std::shared_ptr<const platform::Reading> latest_;
    PollTimer* pollTimer_ = nullptr;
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
    mutable SideThread tcpDump_;
    // Last, so that it goes first: its reading in flight ends before the
    // rest of the monitor does.
    std::unique_ptr<PollThread> pollThread_;
};

// Polling held for a span that runs a nested event loop (a modal box): no
// tick may run inside it. The end restores what was there before, so a box
// inside a paused action leaves the action paused, and a box inside a tick
// leaves the timer to the tick's end.
class PollHold {
public:
    explicit PollHold(Monitor& monitor);
    ~PollHold();
    PollHold(const PollHold&) = delete;
    PollHold& operator=(const PollHold&) = delete;

private:
    Monitor& monitor_;
    bool wasPaused_;
};

// Pauses polling for the span of an action; resumes on every path out, an
// escaping error included.
class PollPause {
public:
    explicit PollPause(Monitor& monitor) : monitor_(monitor) { monitor_.PausePolling(); }
    ~PollPause() { monitor_.ResumePolling(); }
    PollPause(const PollPause&) = delete;
    PollPause& operator=(const PollPause&) = delete;

private:
    Monitor& monitor_;
};

}  // namespace vardolin::engine
