#include "engine/Poller.h"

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

PollerServices PollerServices::Of()
{
    PollerServices s;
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

Poller::Poller(PollerServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), rule_(services_.timer ? *services_.timer : ownTimer_)
{
    tick_.setInterval(2000);
    connect(&tick_, &QTimer::timeout, this, &Poller::PollNow);
    // Every change of the exception list reaches the live table's friend
    // flags, for as long as this poller lives.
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

Event Poller::Stamped(EventKind kind) const
{
    Event e;
    e.kind = kind;
    platform::Clock& clock = services_.clock ? *services_.clock : Use<Clock>();
    e.local = clock.Now();
    e.utcMs = clock.UtcMs();
    return e;
}

namespace {

// A row as an event: who, from where, and whether a friend.
void DescribeRow(Event& e, const SessionTable& t, int row)
{
    const std::size_t k = std::size_t(row);
    e.computer = t.Computers[k];
    e.address = t.PeerAddress(row);
    if (e.address.empty() && IsAddressText(e.computer))
        e.address = e.computer;
    e.user = t.Users[k];
    e.tcp = t.IsTcp(row);
    e.isFriend = t.Friends[row];
    e.nameRefused = t.NameRefused(row);
}

}  // namespace

Poller::~Poller()
{
    pollThread_.reset();
    config::UnsubscribeFriends(friendSubscription_);
}

void Poller::SetPollExecutor(PollExecutor executor) { executor_ = std::move(executor); }

void Poller::StartPoll(std::function<void(bool result, bool applied)> done)
{
    owner_.Check();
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

void Poller::DropPollInFlight()
{
    owner_.Check();
    ++generation_;
}

void Poller::PollOnOwnThread()
{
    pollThread_ = std::make_unique<PollThread>(*this);
    executor_ = pollThread_->Executor();
}

bool Poller::MergeSessions(std::unique_ptr<SessionTable> fresh)
{
    owner_.Check();
    if (!fresh)
        fresh = std::make_unique<SessionTable>();
    // Before the first poll every row is new.
    const SessionTable& live = Sessions();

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
    carriedBase_ = sessions_.get();
    sessions_ = std::move(fresh);  // the old table goes here
    carriedResult_ = sessions_.get();
    PlayMergeSounds(outcome);
    emit sessionsMerged(outcome);
    if (!events.empty())
        emit eventsHappened(events);
    return outcome.result;
}

std::uint32_t Poller::TakeReading()
{
    owner_.Check();
    latest_ = std::make_shared<const Reading>(
        services_.samba->Read(restricted_ ? ReadingLevel::Restricted : ReadingLevel::Full));
    return latest_->result.code;
}

void Poller::RefreshFriends()
{
    owner_.Check();
    if (!sessions_)
        return;
    // The list changed: so may whether each session's name holds.
    CheckNames(*sessions_);
    sessions_->RefreshFriends(FriendTestOf({sessions_.get()}));
}

void Poller::CheckNames(SessionTable& t) const
{
    if (!services_.nameHolds)
        return;
    for (int i = 0; i < t.Count; ++i) {
        const std::string& peer = t.PeerAddress(i);
        t.SetNameRefused(i, !peer.empty() && !t.IsTcp(i) &&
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

FriendTest Poller::FriendTestOf(std::initializer_list<const SessionTable*> tables) const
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

long Poller::KickServerSession(const std::string& computer)
{
    owner_.Check();
    return engine::KickServerSession(*services_.samba, computer);
}

long Poller::KickRow(int row)
{
    owner_.Check();
    const SessionTable& t = Sessions();
    if (row < 0 || row >= t.Count)
        return -1;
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

// ---------------------------------------------------------------- the cycle

void Poller::Start()
{
    owner_.Check();
    stopped_ = false;
    ownTimer_.Run(true);
}

void Poller::Stop()
{
    owner_.Check();
    stopped_ = true;
    ownTimer_.Run(false);
    DropPollInFlight();
}

void Poller::SetReadTimer(std::int64_t readTimer) { SetIntervalMs(PollIntervalMs(readTimer)); }

void Poller::SetIntervalMs(std::int32_t ms) { rule_.SetIntervalMs(std::max(intervalFloorMs_, ms)); }

void Poller::PollNow()
{
    owner_.Check();
    if (stopped_ || !rule_.Begin())
        return;
    emit pollStarting();
    if (stopped_) {  // an observer ended the run (a close) as the poll began
        rule_.End();
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    StartPoll([this, started](bool result, bool applied) {
        // The timer runs again however the rest of the poll ends, an
        // escaping error included, and only once every observer returned.
        struct Done {
            PollTimer& rule;
            ~Done() { rule.End(); }
        } done{rule_};
        if (applied)
            ReadOpenFiles();
        emit pollEnded(PollEnd{result, applied, std::chrono::steady_clock::now() - started});
    });
}

// ---------------------------------------------------------------- polling control

void Poller::PausePolling()
{
    owner_.Check();
    DropPollInFlight();
    rule_.Pause();
}

void Poller::ResumePolling()
{
    owner_.Check();
    rule_.Resume();
}

PollHold::PollHold(Poller& poller) : poller_(poller), wasPaused_(poller.Paused()) { poller_.PausePolling(); }

PollHold::~PollHold()
{
    if (!wasPaused_)
        poller_.ResumePolling();
}

}  // namespace vardolin::engine
