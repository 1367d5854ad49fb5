#include "engine/Monitor.h"

#include <algorithm>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

#include <QMetaMethod>
#include <QString>

#include "config/ExceptionList.h"
#include "config/Settings.h"
#include "engine/Duration.h"
#include "engine/FailedReading.h"
#include "engine/PollThread.h"
#include "engine/PollTimer.h"
#include "engine/Resolve.h"
#include "engine/SessionKick.h"
#include "engine/TcpKick.h"
#include "engine/TcpWatch.h"
#include "log/Log.h"
#include "log/LogFormat.h"
#include "platform/Clock.h"
#include "platform/AddressText.h"
#include "platform/Dialogs.h"
#include "platform/SambaServer.h"
#include "platform/Win32Errors.h"
#include "res/EngineTexts.h"
#include "res/Texts.h"

namespace vardolin::engine {

using namespace platform;

MonitorServices MonitorServices::Of()
{
    MonitorServices s;
    s.settings = &config::Settings();
    s.isException = config::IsException;
    s.nameHolds = [](const std::string& computer, const std::string& peer, bool resolvesToPeer) {
        return config::NameHolds(computer, peer, resolvesToPeer);
    };
    s.isExceptionRefusedName = [](const std::string& computer, const std::string& user) {
        return config::IsExceptionClaimed(computer, user, false);
    };
    s.writeLog = [](int kind, const std::string& text, const platform::EventSubject& about) {
        log::WriteLog(kind, text, about);
    };
    s.logError = [](const std::string& name, long code, const std::string& detail) {
        log::LogError(name, code, detail);
    };
    s.samba = &Use<SambaServer>();
    s.clock = &Use<Clock>();
    return s;
}

Monitor::Monitor(MonitorServices services, QObject* parent) : QObject(parent), services_(std::move(services))
{
    // Every change of the exception list reaches the live table's friend
    // flags, for as long as this monitor lives.
    friendSubscription_ = config::SubscribeFriends([this] { RefreshFriends(); });
    errorWatch_ = std::make_unique<log::ErrorEntryWatch>(
        [this](const std::string& call, long code, const std::string& detail) {
            Event e = Stamped(EventKind::Error);
            e.call = call;
            e.code = code;
            e.detail = detail;
            emit eventsHappened(Events{std::move(e)});
        });
}

Event Monitor::Stamped(EventKind kind) const
{
    Event e;
    e.kind = kind;
    platform::Clock& clock = services_.clock ? *services_.clock : Use<Clock>();
    e.local = clock.Now();
    e.utcMs = clock.UtcMs();
    return e;
}

namespace {

// A computer column that holds an address rather than a name: what the
// poll resolves, and what a departure keeps as its address.
bool IsAddressText(const std::string& s) { return (!s.empty() && s[0] >= '0' && s[0] <= '9') || inet_pton6(s); }

// A row as an event: who, from where, and whether a friend.
void DescribeRow(Event& e, const SessionTable& t, int row)
{
    const std::size_t k = std::size_t(row);
    e.computer = t.Computers[k];
    e.address = t.PeerAddress(row);
    if (e.address.empty() && IsAddressText(e.computer))
        e.address = e.computer;
    e.user = t.Users[k];
    e.tcp = IsTcpRow(e.user);
    e.isFriend = t.Friends[row];
    e.nameRefused = t.NameRefused(row);
}

}  // namespace

Monitor::~Monitor()
{
    pollThread_.reset();
    config::UnsubscribeFriends(friendSubscription_);
}

// ---------------------------------------------------------------- start-up

void Monitor::InitializeEngine()
{
    Level10Fallback = false;
    RefreshOn = true;
    PollBusy = false;
    PollPaused = false;
}

// ---------------------------------------------------------------- the poll

namespace {

// Counts are summed in 64 bits and held at the top of 32 bits: a busy server
// with TCP/IP watching may pass 65535, and a count must never wrap to a small
// number.
std::uint32_t Saturate(std::uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v); }

}  // namespace

namespace {

// The real peer of the session just added, beside a computer text that is
// not that address.
void KeepPeer(SessionTable& t, const std::string& computer, const std::string& peer)
{
    if (!peer.empty() && peer != computer)
        t.SetPeerAddress(t.Count - 1, peer);
}

}  // namespace

// The sessions of a full reading, or of a restricted one once the full one
// was refused (for the rest of the run: the right does not come back by
// itself). Touches nothing of the monitor: what it learns goes into the
// reading.
void Monitor::ReadServerSessions(const PollInputs& in, PollReading& r) const
{
    SambaServer& server = *services_.samba;
    r.level10Fallback = in.level10Fallback;
    // One reading of the server per poll: the sessions and the open files of
    // this tick both answer from it.
    auto reading = std::make_shared<Reading>(
        server.Read(r.level10Fallback ? ReadingLevel::Restricted : ReadingLevel::Full));
    if (!r.level10Fallback && reading->result.code == ERROR_ACCESS_DENIED) {
        *reading = server.Read(ReadingLevel::Restricted);
        r.level10Fallback = true;
    }
    r.enumResult = reading->result.code;

    SessionTable& fresh = *r.fresh;
    if (!reading->result.ok()) {
        services_.logError("NetSessionEnumNT", static_cast<long>(reading->result.code), reading->result.detail);
    } else {
        // A restricted reading says nothing of what the sessions have open.
        const bool counted = !r.level10Fallback;
        for (const Session& s : reading->sessions) {
            const std::uint32_t seconds = SecondsConnected(*reading, s);
            const std::uint32_t opens = counted ? s.openCount : 0;
            fresh.AddRow(s.shownName, s.user, FormatDuration(seconds), opens, 1, 0);
            // The server tells how long each session has been connected; its
            // stay is measured on from there on the monotonic clock.
            const int row = fresh.Count - 1;
            fresh.SetStayStart(row, fresh.ReadAt(row) - std::int64_t(seconds) * 1000);
            KeepPeer(fresh, s.shownName, s.peerAddress);
            r.opens += opens;
        }
        r.sessions += reading->sessions.size();
    }
    r.server = std::move(reading);
}

void Monitor::SetCounts(std::uint32_t sessions, std::uint32_t opens)
{
    SessionCount = sessions;
    OpenCount = opens;
    emit countsChanged(sessions, opens);
}

PollInputs Monitor::Inputs() const
{
    const config::ProgramSettings& settings = *services_.settings;
    // Copied here, on the monitor's thread: the reading may run elsewhere
    // while the window edits the port table or the settings.
    TcpReadInputs tcp;
    if (settings.WatchTcpIp) {
        tcp = TcpReadInputs::Now();
        tcp.processes = processNames_;  // the process column is shown with the TCP rows
    }
    PollInputs in{Level10Fallback, settings.WatchTcpIp, settings.ResolveHost, std::move(tcp), {}};
    for (const auto& entry : config::ExceptionTable().Rows())
        if (entry.size() > config::rcAddress && !entry[config::rcAddress].empty())
            in.friendEntries.push_back(entry);
    return in;
}

PollReading Monitor::ReadPoll(const PollInputs& in) const
{
    PollReading r;
    // Whatever the reading's parts would log is kept for the window's
    // thread, which writes it when it applies the reading.
    log::LineCapture capture(r.lines);
    r.fresh = std::make_unique<SessionTable>();
    // The TCP table is dumped while the server is read: the server's answer
    // comes from a child program, and the two waits need not add up.
    std::future<void> tcp;
    if (in.watchTcpIp)
        tcp = tcpDump_.Run([this, owners = in.tcp.processes != nullptr] { FetchTcpTable(tcpRead_, owners); });
    ReadServerSessions(in, r);
    if (in.watchTcpIp) {
        tcp.get();
        r.tcpWatched = true;
        r.tcp = AddTcpRows(*r.fresh, tcpRead_, in.tcp);
        r.sessions += static_cast<std::uint64_t>(r.tcp.v4 + r.tcp.v6);
    }
    // A session name that an exception entry gives another address than
    // the session's peer: whether it resolves to the peer is asked here,
    // off the window's thread; the friend test then only reads the answer.
    if (!in.friendEntries.empty()) {
        const int serverRows = r.fresh->Count - (r.tcp.v4 + r.tcp.v6);
        for (int i = 0; i < serverRows; ++i) {
            const std::string& peer = r.fresh->PeerAddress(i);
            const std::string& name = r.fresh->Computers[std::size_t(i)];
            if (!peer.empty() && config::NameNeedsLookup(in.friendEntries, name, peer))
                r.fresh->SetNameResolvesToPeer(i, NameResolvesTo(name, peer));
        }
    }
    if (in.resolveHost) {
        for (int i = 0; i < r.fresh->Count; ++i) {
            auto& c = r.fresh->Computers[static_cast<std::size_t>(i)];
            if (IsAddressText(c)) {
                std::string name = ResolveAddress(c);
                if (name != c) {
                    r.fresh->SetPeerAddress(i, std::exchange(c, std::move(name)));
                    r.fresh->SetResolvedName(i, true);
                }
            }
        }
    }
    return r;
}

std::unique_ptr<SessionTable> Monitor::TakeReadingResult(PollReading& r)
{
    log::WriteCaptured(r.lines);
    Level10Fallback = r.level10Fallback;
    SessionEnumResult = r.enumResult;
    if (r.server)
        latest_ = r.server;
    if (r.enumResult != 0)
        emit pollFailed(r.enumResult);
    const bool keepServer = FailureKeepsWhatWasRead(r.enumResult);
    const bool keep4 = r.tcpWatched && !r.tcp.v4Read, keep6 = r.tcpWatched && !r.tcp.v6Read;
    if (LiveSessions && (keepServer || keep4 || keep6))
        KeepUnreadParts(r, keepServer, keep4, keep6);
    SetCounts(Saturate(r.sessions), Saturate(r.opens));
    return std::move(r.fresh);
}

namespace {

enum class RowPart { Server, Tcp4, Tcp6 };
RowPart PartOf(const SessionTable& t, int row)
{
    if (!IsTcpRow(t.Users[std::size_t(row)]))
        return RowPart::Server;
    return t.Local6(row).empty() ? RowPart::Tcp4 : RowPart::Tcp6;
}

void CopyRow(SessionTable& to, const SessionTable& from, int i)
{
    const std::size_t k = std::size_t(i);
    to.AddRow(from.Computers[k], from.Users[k], from.Times[k], from.Opens[i], from.Conns[i], from.Keys[i]);
    const int row = to.Count - 1;
    to.SetStayStart(row, from.StayStart(i));
    to.SetReadAt(row, from.ReadAt(i));
    to.SetProcess(row, from.Process(i));
    to.SetLocal6(row, from.Local6(i));
    if (const platform::Connection* c = from.Connection(i))
        to.SetConnection(row, *c);
    to.SetPeerAddress(row, from.PeerAddress(i));
    to.SetNameResolvesToPeer(row, from.NameResolvesToPeer(i));
    to.SetResolvedName(row, from.ResolvedName(i));
}

}  // namespace

// A part of the table that could not be read (the server's sessions, the
// IPv4 or the IPv6 connections) says nothing about who is there: its rows
// stay as the live table has them, with their times, and the parts that
// were read are the fresh ones. The merge then sees no change in the part
// that failed, so nobody leaves or arrives because of it.
void Monitor::KeepUnreadParts(PollReading& r, bool server, bool tcp4, bool tcp6) const
{
    const SessionTable& live = *LiveSessions;
    const SessionTable& fresh = *r.fresh;
    const int tcpStart = fresh.Count - r.tcp.v4 - r.tcp.v6;
    auto kept = std::make_unique<SessionTable>();
    kept->Reserve(std::max(live.Count, fresh.Count));
    std::uint64_t opens = 0;
    for (const RowPart part : {RowPart::Server, RowPart::Tcp4, RowPart::Tcp6}) {
        const bool fromLive = part == RowPart::Server ? server : part == RowPart::Tcp4 ? tcp4 : tcp6;
        if (fromLive) {
            for (int i = 0; i < live.Count; ++i)
                if (PartOf(live, i) == part)
                    CopyRow(*kept, live, i);
        } else {
            const int begin = part == RowPart::Server ? 0 : part == RowPart::Tcp4 ? tcpStart : tcpStart + r.tcp.v4;
            const int end = part == RowPart::Server ? tcpStart
                            : part == RowPart::Tcp4 ? tcpStart + r.tcp.v4
                                                    : fresh.Count;
            for (int i = begin; i < end; ++i)
                CopyRow(*kept, fresh, i);
        }
    }
    for (int i = 0; i < kept->Count; ++i)
        if (PartOf(*kept, i) == RowPart::Server)
            opens += kept->Opens[i];
    r.sessions = std::uint64_t(kept->Count);
    r.opens = opens;
    r.fresh = std::move(kept);
}

std::unique_ptr<SessionTable> Monitor::BuildFreshTable()
{
    PollReading r = ReadPoll(Inputs());
    return TakeReadingResult(r);
}

bool Monitor::ApplyPoll(PollReading reading)
{
    std::unique_ptr<SessionTable> fresh = TakeReadingResult(reading);
    if (!fresh)
        return false;
    return MergeSessions(std::move(fresh));
}

bool Monitor::PollSessions() { return ApplyPoll(ReadPoll(Inputs())); }

void Monitor::SetPollExecutor(PollExecutor executor) { executor_ = std::move(executor); }

void Monitor::StartPoll(std::function<void(bool result, bool applied)> done)
{
    const PollInputs in = Inputs();
    const std::uint64_t generation = generation_;
    auto reading = std::make_shared<PollReading>();
    auto apply = [this, reading, generation, done = std::move(done)] {
        // A pause since the reading began (a kick, an exception-list edit, a
        // box) may have changed what the reading would be compared with: it
        // is dropped, and the next tick reads afresh.
        if (generation != generation_) {
            done(false, false);
            return;
        }
        done(ApplyPoll(std::move(*reading)), true);
    };
    auto work = [this, in, reading] { *reading = ReadPoll(in); };
    if (executor_)
        executor_(std::move(work), std::move(apply));
    else {
        work();
        apply();
    }
}

void Monitor::DropPollInFlight() { ++generation_; }

void Monitor::PollOnOwnThread()
{
    pollThread_ = std::make_unique<PollThread>(*this);
    executor_ = pollThread_->Executor();
}

bool Monitor::MergeSessions(std::unique_ptr<SessionTable> fresh)
{
    if (!fresh)
        fresh = std::make_unique<SessionTable>();
    // Before the main window has made the live table, every row is new.
    const SessionTable empty;
    const SessionTable& live = LiveSessions ? *LiveSessions : empty;

    std::vector<int> carried;
    std::vector<MergeChange> changes;
    CheckNames(*fresh);
    const FriendTest friends = FriendTestOf({&live, fresh.get()});
    // Each line's system-log fields say who it is about, as its event does.
    const MergeLog writeLog = [this](int kind, const std::string& text, const SessionTable& table, int row) {
        Event e;
        DescribeRow(e, table, row);
        services_.writeLog(kind, text,
                           {std::string(EventKindName(kind == log::lkArrived ? EventKind::Arrived : EventKind::Left)),
                            e.computer, e.tcp ? std::string() : e.user, e.address, e.tcp ? e.user : std::string()});
    };
    const MergeOutcome outcome = Merge(live, *fresh, friends, services_.settings->LogLevel, writeLog, &carried,
                                       &changes);
    // A continuing identity keeps its flag, but not past a refused name: a
    // session naming itself after a friend who is already here makes the
    // identity answer to the list again.
    for (int i = 0; i < fresh->Count; ++i)
        if (fresh->NameRefused(i) && fresh->Friends[i]) {
            const std::string& computer = fresh->Computers[std::size_t(i)];
            const std::string& user = fresh->Users[std::size_t(i)];
            const bool isFriend = friends(computer, user);
            for (int k = 0; k < fresh->Count; ++k)
                if (fresh->Computers[std::size_t(k)] == computer && fresh->Users[std::size_t(k)] == user)
                    fresh->SetFriend(isFriend, k);
        }
    Events events;
    events.reserve(changes.size());
    for (const MergeChange& c : changes) {
        Event e = Stamped(c.arrived ? EventKind::Arrived : EventKind::Left);
        DescribeRow(e, c.arrived ? *fresh : live, c.row);
        e.isFriend = c.isFriend;
        if (c.refusedRow >= 0) {
            // The identity's arrival: told with the session whose name did
            // not hold, wherever in its rows it is.
            e.nameRefused = true;
            e.address = fresh->PeerAddress(c.refusedRow);
        }
        if (!c.arrived)
            e.durationSeconds = c.seconds;
        events.push_back(std::move(e));
    }

    carried_ = std::move(carried);
    carriedBase_ = LiveSessions.get();
    LiveSessions = std::move(fresh);  // the old table goes here
    carriedResult_ = LiveSessions.get();
    PlayMergeSounds(outcome);
    emit sessionsMerged(outcome);
    if (!events.empty())
        emit eventsHappened(events);
    return outcome.result;
}

std::uint32_t Monitor::TakeReading()
{
    latest_ = std::make_shared<const Reading>(
        services_.samba->Read(Level10Fallback ? ReadingLevel::Restricted : ReadingLevel::Full));
    return latest_->result.code;
}

void Monitor::RefreshFriends()
{
    if (!LiveSessions)
        return;
    // The list changed: so may whether each session's name holds.
    CheckNames(*LiveSessions);
    LiveSessions->RefreshFriends(FriendTestOf({LiveSessions.get()}));
}

void Monitor::CheckNames(SessionTable& t) const
{
    if (!services_.nameHolds)
        return;
    for (int i = 0; i < t.Count; ++i) {
        const std::string& peer = t.PeerAddress(i);
        t.SetNameRefused(i, !peer.empty() && !IsTcpRow(t.Users[std::size_t(i)]) &&
                                !services_.nameHolds(t.Computers[std::size_t(i)], peer, t.NameResolvesToPeer(i)));
    }
}

namespace {
std::string IdentityKey(const std::string& computer, const std::string& user)
{
    std::string key = computer;
    key += '\0';
    key += user;
    return key;
}
}  // namespace

FriendTest Monitor::FriendTestOf(std::initializer_list<const SessionTable*> tables) const
{
    // The friend flag belongs to an identity (computer, user): one whose
    // rows include a session whose name did not hold is no friend by that
    // name, whichever of its rows is asked.
    auto refused = std::make_shared<std::unordered_set<std::string>>();
    for (const SessionTable* t : tables)
        for (int i = 0; i < t->Count; ++i)
            if (t->NameRefused(i))
                refused->insert(IdentityKey(t->Computers[std::size_t(i)], t->Users[std::size_t(i)]));
    if (refused->empty() || !services_.isExceptionRefusedName)
        return services_.isException;
    return [refused, trusted = services_.isException,
            checked = services_.isExceptionRefusedName](const std::string& computer, const std::string& user) {
        return refused->count(IdentityKey(computer, user)) ? checked(computer, user) : trusted(computer, user);
    };
}

long Monitor::KickServerSession(const std::string& computer)
{
    return engine::KickServerSession(*services_.samba, computer);
}

long Monitor::KickRow(int row)
{
    if (!LiveSessions || row < 0 || row >= LiveSessions->Count)
        return -1;
    const SessionTable& t = *LiveSessions;
    const std::size_t k = std::size_t(row);
    Event e = Stamped(EventKind::Kicked);
    DescribeRow(e, t, row);
    // A TCP/IP row is closed by the endpoints it was read with: its texts
    // may show a name, and a fresh lookup of it may point elsewhere.
    const platform::Connection* connection = e.tcp ? t.Connection(row) : nullptr;
    // A session shown by the name its address resolved to is kicked by that
    // address, for the same reason.
    const std::string& client = t.ResolvedName(row) ? t.PeerAddress(row) : t.Computers[k];
    // A TCP/IP row that came without its connection is none to close.
    e.code = connection ? KickConnection(*connection) : e.tcp ? -1 : KickServerSession(client);
    const bool v6 = connection && connection->family == platform::AddressFamily::IPv6;
    e.call = e.tcp ? (v6 ? "setTcp6Entry" : "setTcpEntry") : "NetSessionDelNT";
    const long code = e.code;
    emit eventsHappened(Events{std::move(e)});
    return code;
}

// ---------------------------------------------------------------- open files

namespace {

bool SameUser(const std::string& a, const std::string& b)
{
    return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
               .compare(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())), Qt::CaseInsensitive) == 0;
}

}  // namespace

void Monitor::ReadOpenFiles()
{
    if (Level10Fallback)
        return;
    // Without a reading of a poll (a caller that never polls), the server as
    // it is now, not kept.
    const std::shared_ptr<const Reading> held =
        latest_ ? latest_ : std::make_shared<const Reading>(services_.samba->Read(ReadingLevel::Full));
    const Reading& reading = *held;
    auto fresh = std::make_unique<FileTable>();
    if (!reading.result.ok()) {
        services_.logError("NetFileEnumNT", static_cast<long>(reading.result.code), reading.result.detail);
        if (FailureKeepsWhatWasRead(reading.result.code))
            return;
    } else {
        const std::string& filter = OpenFilesFilter;
        for (const OpenFile& f : reading.files)
            if (filter.empty() || SameUser(f.user, filter))
                fresh->Add(f.id, f.path, f.user);
    }

    std::unique_ptr<FileTable>& live = LiveFiles;
    if (!live)
        live = std::make_unique<FileTable>();
    const bool logs = (services_.settings->LogLevel & config::LogFiles) != 0;
    const bool tells = isSignalConnected(QMetaMethod::fromSignal(&Monitor::eventsHappened));
    Events events;
    if (logs || tells) {
        // Matched by id text alone: a file whose id stays while its path or
        // user changes is not reported.
        const std::unordered_set<std::string> now(fresh->Ids.begin(), fresh->Ids.end());
        const std::unordered_set<std::string> before(live->Ids.begin(), live->Ids.end());
        const auto change = [&](const FileTable& t, int i, int kind) {
            const std::size_t k = static_cast<std::size_t>(i);
            const EventKind what = kind == log::lkFileOpen ? EventKind::FileOpened : EventKind::FileClosed;
            if (logs)
                services_.writeLog(
                    kind, log::EscapeControls(t.Users[k]) + res::sFileLogSeparator + log::EscapeControls(t.Paths[k]),
                    {std::string(EventKindName(what)), {}, t.Users[k], {}, {}});
            if (!tells)
                return;
            Event e = Stamped(what);
            e.user = t.Users[k];
            e.path = t.Paths[k];
            e.fileId = t.Ids[k];
            events.push_back(std::move(e));
        };
        for (int i = 0; i < live->Count; ++i)
            if (!now.count(live->Ids[static_cast<std::size_t>(i)]))
                change(*live, i, log::lkFileClose);
        for (int i = 0; i < fresh->Count; ++i)
            if (!before.count(fresh->Ids[static_cast<std::size_t>(i)]))
                change(*fresh, i, log::lkFileOpen);
    }
    live = std::move(fresh);
    emit filesRead();
    if (!events.empty())
        emit eventsHappened(events);
}

// ---------------------------------------------------------------- polling control

void Monitor::AttachPollTimer(PollTimer* timer) { pollTimer_ = timer; }

void Monitor::PausePolling()
{
    DropPollInFlight();
    if (pollTimer_)
        pollTimer_->Pause();
    else
        PollPaused = true;
}

void Monitor::ResumePolling()
{
    if (pollTimer_)
        pollTimer_->Resume();
    else
        PollPaused = false;
}

PollHold::PollHold(Monitor& monitor)
    : monitor_(monitor),
      wasPaused_(monitor.AttachedPollTimer() ? monitor.AttachedPollTimer()->Paused() : monitor.PollPaused)
{
    monitor_.PausePolling();
}

PollHold::~PollHold()
{
    if (!wasPaused_)
        monitor_.ResumePolling();
}

}  // namespace vardolin::engine
