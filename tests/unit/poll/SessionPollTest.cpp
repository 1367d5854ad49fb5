// The first half of a poll through a scripted file server.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <thread>

#include "support/PollerAccess.h"
#include "engine/Poller.h"
#include "engine/SessionTable.h"
#include "PollWorld.h"

using namespace vardolin;
using namespace vardolin::polltest;
using platform::ReadingLevel;

namespace {
struct RowText {
    std::string computer, user, time;
    std::uint32_t opens, conns, key;
    friend bool operator==(const RowText&, const RowText&) = default;
};
std::vector<RowText> Rows(const engine::SessionTable& t)
{
    std::vector<RowText> v;
    for (int i = 0; i < t.Count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        v.push_back({t.Computers[k], t.Users[k], t.Times[k], t.Opens[i], t.Conns[i], t.Keys[i]});
    }
    return v;
}
std::ostream& operator<<(std::ostream& o, const RowText& r)
{
    return o << r.computer << "/" << r.user << "/" << r.time << "/" << r.opens << "/" << r.conns << "/" << r.key;
}
}  // namespace

// Tests script the fakes that come with PollTest (net, svr, tcp, winsock), then run the monitor.
// BuildFreshTable gives a new table and sets the counts, while PollSessions also brings
// LiveSessions up to date and logs who came and went.
class SessionPoll : public PollTest {};

TEST_F(SessionPoll, FullReadingRowsInTheServersOrderWithTheirOpensCounted)
{
    server.sessions = {S("PC7", "bela", 4, 3661), S("127.0.0.1", "anna", 1, 90061)};
    auto fresh = poller.BuildFreshTable();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(Rows(*fresh), (std::vector<RowText>{{"PC7", "bela", "01:01:01", 4, 1, 0},
                                                  {"127.0.0.1", "anna", "1 d. 01:01:01", 1, 1, 0}}));
    EXPECT_EQ(poller.SessionCount(), 2u);
    EXPECT_EQ(poller.OpenCount(), 5u);
    EXPECT_EQ(server.levels, (std::vector<ReadingLevel>{ReadingLevel::Full}));
    EXPECT_FALSE(poller.ListRestricted());
}

TEST_F(SessionPoll, AccessDeniedFallsBackToTheRestrictedReadingForTheRestOfTheRun)
{
    server.fullCode = platform::ERROR_ACCESS_DENIED;
    server.sessions = {S("PC7", "bela", 3, 5)};
    auto first = poller.BuildFreshTable();
    ASSERT_TRUE(first);
    EXPECT_EQ(Rows(*first), (std::vector<RowText>{{"PC7", "bela", "00:00:05", 0, 1, 0}}));
    EXPECT_TRUE(poller.ListRestricted());
    EXPECT_EQ(poller.OpenCount(), 0u);

    server.fullCode = 0;  // never asked again
    auto second = poller.BuildFreshTable();
    ASSERT_TRUE(second);
    EXPECT_EQ(server.levels,
              (std::vector<ReadingLevel>{ReadingLevel::Full, ReadingLevel::Restricted, ReadingLevel::Restricted}));
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(SessionPoll, AFailedEnumerationIsOneErrorEntryAndNoRows)
{
    struct Case {
        std::uint32_t r502, r10;
        std::string line;
    };
    const std::vector<Case> cases = {
        {platform::kServerNotStarted, 0, "Hiba a NetSessionEnumNT függvényben #2114"},
        {platform::kServerInternalError, 0, "Hiba a NetSessionEnumNT függvényben #2140"},
        // The full reading refused and the restricted one failing: the last
        // result is the one logged.
        {platform::ERROR_ACCESS_DENIED, platform::ERROR_INVALID_DATA, "Hiba a NetSessionEnumNT függvényben #13"},
    };
    for (const auto& c : cases) {
        // Each case on a fresh engine and log folder: the last one's goes
        // first, so no folder is left behind.
        TearDown();
        SetUp();
        server.fullCode = c.r502;
        server.restrictedCode = c.r10;
        server.sessions = {S("PC7", "bela", 4, 1)};
        PollerAccess::SessionCount(poller) = 9;
        auto fresh = poller.BuildFreshTable();
        ASSERT_TRUE(fresh);
        EXPECT_EQ(fresh->Count, 0);
        EXPECT_EQ(poller.SessionCount(), 0u);
        EXPECT_EQ(LogLines(), (std::vector<std::string>{c.line})) << c.line;
    }
}

TEST_F(SessionPoll, TheFailingToolsOwnWordsEndTheEntrysLineWithLogDebug)
{
    server.fullCode = platform::kServerInternalError;
    server.detail = "smbstatus: the answer is not JSON";
    poller.BuildFreshTable();
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "Hiba a NetSessionEnumNT függvényben #2140: smbstatus: the answer is not JSON"}));
    config::Settings().LogLevel = config::LogInOut;
    const auto before = LogLines().size();
    poller.BuildFreshTable();
    EXPECT_EQ(LogLines().size(), before);
}

TEST_F(SessionPoll, CountsBeyond16BitsAndMoreThan513RecordsAreAllKept)
{
    for (int i = 0; i < 600; ++i)
        server.sessions.push_back(S("PC" + std::to_string(i), "u", i < 2 ? 40000 : 0, 0));
    auto fresh = poller.BuildFreshTable();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->Count, 600);
    EXPECT_EQ(fresh->Computers[599], "PC599");
    EXPECT_EQ(poller.SessionCount(), 600u);
    EXPECT_EQ(poller.OpenCount(), 80000u);

    server.sessions.assign(70000, S("PC", "u", 1, 0));
    fresh = poller.BuildFreshTable();
    EXPECT_EQ(poller.SessionCount(), 70000u);
    EXPECT_EQ(poller.OpenCount(), 70000u);
}

TEST_F(SessionPoll, TcpRowsFollowTheSessionsAndCount)
{
    config::Settings().WatchTcpIp = true;
    config::Settings().SmartTcpIp = false;
    tcp.rows = {fakes::TcpRow(platform::TcpState::Established, "10.0.0.1", 445, "10.0.0.5", 50001),
                fakes::TcpRow(platform::TcpState::Established, "10.0.0.1", 22, "10.0.0.6", 50002),
                fakes::TcpRow(platform::TcpState::Established, "10.0.0.1", 80, "10.0.0.7", 50003)};
    server.sessions = {S("PC7", "bela", 4, 0), S("PC8", "anna", 1, 0)};
    auto fresh = poller.BuildFreshTable();
    ASSERT_TRUE(fresh);
    ASSERT_EQ(fresh->Count, 5);
    EXPECT_EQ(fresh->Computers[0], "PC7");
    EXPECT_EQ(fresh->Computers[1], "PC8");
    EXPECT_FALSE(fresh->IsTcp(1));
    EXPECT_TRUE(fresh->IsTcp(2));
    EXPECT_EQ(poller.SessionCount(), 5u);
    EXPECT_EQ(poller.OpenCount(), 5u);

    config::Settings().WatchTcpIp = false;
    fresh = poller.BuildFreshTable();
    EXPECT_EQ(fresh->Count, 2);
    EXPECT_EQ(poller.SessionCount(), 2u);
}

// The server's answer comes from a child program; the TCP table is dumped
// while it is awaited, and its rows still come after the sessions.
TEST_F(SessionPoll, TheTcpTableIsDumpedWhileTheServerIsRead)
{
    struct Signalling : fakes::FakeTcpTable {
        std::promise<void> dumped;
        bool signalled = false;
        void Read(platform::TcpReading& reading, bool owners) override
        {
            if (!signalled) {
                signalled = true;
                dumped.set_value();
            }
            FakeTcpTable::Read(reading, owners);
        }
    } dumping;
    struct Waiting : fakes::FakeSambaServer {
        std::future<void> dumped;
        bool sawDump = false;
        platform::Reading Read(platform::ReadingLevel level) override
        {
            sawDump = dumped.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
            return FakeSambaServer::Read(level);
        }
    } waiting;
    waiting.dumped = dumping.dumped.get_future();
    dumping.rows = {fakes::TcpRow(platform::TcpState::Established, "10.0.0.1", 445, "10.0.0.5", 50001)};
    waiting.sessions = {S("PC7", "bela", 1, 0)};
    platform::ScopedInstall<platform::TcpTable> tcpGuard(dumping);
    platform::ScopedInstall<platform::SambaServer> serverGuard(waiting);
    engine::Poller own;
    config::Settings().WatchTcpIp = true;
    config::Settings().SmartTcpIp = false;

    auto fresh = own.BuildFreshTable();
    EXPECT_TRUE(waiting.sawDump);
    ASSERT_TRUE(fresh);
    ASSERT_EQ(fresh->Count, 2);
    EXPECT_EQ(fresh->Computers[0], "PC7");
    EXPECT_EQ(fresh->Computers[1], "10.0.0.5");
    EXPECT_EQ(own.SessionCount(), 2u);
}

TEST_F(SessionPoll, NoSessionsAndNoTcpWatchGivesZeroCounts)
{
    PollerAccess::SessionCount(poller) = PollerAccess::OpenCount(poller) = 3;
    auto fresh = poller.BuildFreshTable();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->Count, 0);
    EXPECT_EQ(poller.SessionCount(), 0u);
    EXPECT_EQ(poller.OpenCount(), 0u);
}

TEST_F(SessionPoll, OnlyComputerTextsStartingWithADigitAreResolved)
{
    config::Settings().ResolveHost = true;
    resolver.addresses = {{platform::inet_addr("192.168.1.20"), "pc20.lan"}};
    server.sessions = {S("192.168.1.20", "a", 0, 0), S("10.0.0.9", "b", 0, 0), S("PC7", "c", 0, 0), S("", "d", 0, 0),
                       S("7pc", "e", 0, 0)};
    auto fresh = poller.BuildFreshTable();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->Computers, (std::vector<std::string>{"pc20.lan", "10.0.0.9", "PC7", "", "7pc"}));
    // Two addresses were looked up; "7pc" is not an address and needs no lookup.
    EXPECT_EQ(resolver.addrLookups,
              (std::vector<std::uint32_t>{platform::inet_addr("192.168.1.20"), platform::inet_addr("10.0.0.9")}));
    EXPECT_TRUE(resolver.nameLookups.empty());

    config::Settings().ResolveHost = false;
    fresh = poller.BuildFreshTable();
    EXPECT_EQ(fresh->Computers[0], "192.168.1.20");
}

// IPv6 partners are resolved like IPv4 ones, whatever their text starts with;
// the poll reads the owners for the process column while TCP/IP is watched.
TEST_F(SessionPoll, Ipv6ComputerTextsAreResolvedAndTheOwnersRead)
{
    config::Settings().WatchTcpIp = true;
    config::Settings().SmartTcpIp = false;
    config::Settings().ResolveHost = true;
    tcp.rows6 = {fakes::Tcp6Row(platform::TcpState::Established, "fe80::1", 22, "fe80::2", 50001, 2),
                 fakes::Tcp6Row(platform::TcpState::Established, "2001:db8::1", 22, "2001:db8::9", 50002)};
    resolver.addresses6 = {{platform::inet_pton6("fe80::2").value(), "laptop.lan"}};
    server.sessions = {S("PC7", "bela", 0, 0)};
    auto fresh = poller.BuildFreshTable();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->Computers, (std::vector<std::string>{"PC7", "laptop.lan", "2001:db8::9"}));
    EXPECT_EQ(fresh->Local6(1), "fe80::1%2");
    EXPECT_EQ(tcp.ownerReadings, 1);
}

TEST_F(SessionPoll, AFailedReadingKeepsTheServersRowsAndFilesOnlyAStoppedServerEmptiesThem)
{
    struct Case {
        const char* what;
        std::uint32_t r502, r10;
        const char* code;
        bool filesRead;  // the restricted mode that a refused 502 turns on reads no files
    };
    const Case cases[] = {
        {"cut off, not JSON, {} or timed out", platform::ERROR_INVALID_DATA, 0, "13", true},
        {"non-zero exit, a signal, a failed start", platform::kServerInternalError, 0, "2140", true},
        {"both levels refused", platform::ERROR_ACCESS_DENIED, platform::ERROR_ACCESS_DENIED, "5", false},
    };
    config::Settings().WatchTcpIp = true;
    config::Settings().SmartTcpIp = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.fullCode = server.restrictedCode = 0;
        server.detail.clear();
        server.sessions = {S("PC7", "bela", 2, 61), S("PC8", "anna", 1, 5)};
        server.files = {F(1, "/a", "bela"), F(2, "/b", "anna")};
        tcp.rows = {fakes::TcpRow(platform::TcpState::Established, "10.0.0.1", 445, "10.0.0.5", 50001)};
        engine::Poller own;
        engine::Events events;
        QObject::connect(&own, &engine::Poller::eventsHappened,
                         [&](const engine::Events& e) { events.insert(events.end(), e.begin(), e.end()); });
        const auto told = [&](engine::EventKind kind, bool tcpRow) {
            std::vector<std::string> v;
            for (const engine::Event& e : events)
                if (e.kind == kind && e.tcp == tcpRow)
                    v.push_back(e.computer + "/" + (e.kind == engine::EventKind::Error ? e.call : e.user));
            return v;
        };
        ASSERT_TRUE(own.PollSessions());
        own.ReadOpenFiles();
        ASSERT_EQ(own.Files().Count, 2);
        const std::size_t before = LogLines().size();
        events.clear();

        server.fullCode = c.r502;
        server.restrictedCode = c.r10;
        server.detail = "why";
        tcp.rows = {fakes::TcpRow(platform::TcpState::Established, "10.0.0.1", 445, "10.0.0.9", 50009)};
        EXPECT_TRUE(own.PollSessions());  // the TCP rows changed
        own.ReadOpenFiles();
        ASSERT_TRUE(PollerAccess::Sessions(own));
        const engine::SessionTable& live = own.Sessions();
        ASSERT_EQ(live.Count, 3);
        EXPECT_EQ(Rows(live)[0], (RowText{"PC7", "bela", "00:01:01", 2, 1, 0}));
        EXPECT_EQ(Rows(live)[1], (RowText{"PC8", "anna", "00:00:05", 1, 1, 0}));
        EXPECT_EQ(live.Computers[2], "10.0.0.9");
        EXPECT_EQ(own.SessionCount(), 3u);
        EXPECT_EQ(own.OpenCount(), 3u);
        EXPECT_EQ(own.Files().Count, 2);
        const std::vector<std::string> all = LogLines();
        std::vector<std::string> lines = {std::string("Hiba a NetSessionEnumNT függvényben #") + c.code + ": why",
                                          "/10.0.0.5/50001»445 >00:00:00", "/10.0.0.9/50009»445"};
        std::vector<std::string> errors = {"/NetSessionEnumNT"};
        if (c.filesRead) {
            lines.push_back(std::string("Hiba a NetFileEnumNT függvényben #") + c.code + ": why");
            errors.push_back("/NetFileEnumNT");
        }
        EXPECT_EQ(std::vector<std::string>(all.begin() + std::ptrdiff_t(before), all.end()), lines);
        EXPECT_TRUE(told(engine::EventKind::Left, false).empty());
        EXPECT_TRUE(told(engine::EventKind::Arrived, false).empty());
        EXPECT_TRUE(told(engine::EventKind::FileClosed, false).empty());
        EXPECT_EQ(told(engine::EventKind::Error, false), errors);

        // The server answers again: nobody arrives who was there all along.
        events.clear();
        server.fullCode = server.restrictedCode = 0;
        EXPECT_FALSE(own.PollSessions());
        own.ReadOpenFiles();
        EXPECT_EQ(own.Sessions().Count, 3);
        EXPECT_EQ(own.Files().Count, 2);
        EXPECT_TRUE(events.empty());

        // smbd stopped is the server saying nobody is there: they all leave.
        server.fullCode = server.restrictedCode = platform::kServerNotStarted;
        EXPECT_TRUE(own.PollSessions());
        own.ReadOpenFiles();
        EXPECT_EQ(own.Sessions().Count, 1);
        EXPECT_EQ(own.Files().Count, c.filesRead ? 0 : 2);
        EXPECT_EQ(told(engine::EventKind::Left, false), (std::vector<std::string>{"PC7/bela", "PC8/anna"}));
        EXPECT_EQ(told(engine::EventKind::FileClosed, false).size(), c.filesRead ? 2u : 0u);
    }
}

// A TCP table that could not be read says nothing about the connections:
// its rows stay as they were, each family on its own, and the other rows
// are read as always.
TEST_F(SessionPoll, ATcpTableThatCouldNotBeReadKeepsItsRows)
{
    config::Settings().WatchTcpIp = true;
    config::Settings().SmartTcpIp = false;
    config::Settings().IncomingTcpIp = false;
    const auto v6 = [](const char* remote, std::uint16_t port) {
        return fakes::Tcp6Row(platform::TcpState::Established, "2001:db8::1", 445, remote, port);
    };
    struct Case {
        const char* what;
        std::deque<std::uint32_t> results, results6;
        std::vector<std::string> entries;
        std::vector<std::string> computers;  // the live rows after the failed poll
    };
    const Case cases[] = {
        {"IPv4 refused",
         {platform::ERROR_ACCESS_DENIED},
         {},
         {"getTcpTable #5"},
         {"PC7", "10.0.0.5", "10.0.0.6", "2001:db8::20"}},
        {"IPv6 refused", {}, {platform::ERROR_ACCESS_DENIED}, {"getTcp6Table #5"}, {"PC7", "10.0.0.7", "2001:db8::9"}},
        {"both refused",
         {platform::ERROR_NOT_SUPPORTED},
         {platform::ERROR_NOT_SUPPORTED},
         {"getTcpTable #50", "getTcp6Table #50"},
         {"PC7", "10.0.0.5", "10.0.0.6", "2001:db8::9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.sessions = {S("PC7", "bela", 1, 61)};
        tcp.rows = {fakes::TcpRow(platform::TcpState::Established, "10.0.0.1", 445, "10.0.0.5", 50001),
                    fakes::TcpRow(platform::TcpState::Established, "10.0.0.1", 22, "10.0.0.6", 50002)};
        tcp.rows6 = {v6("2001:db8::9", 50003)};
        engine::Poller own;
        engine::Events events;
        QObject::connect(&own, &engine::Poller::eventsHappened,
                         [&](const engine::Events& e) { events.insert(events.end(), e.begin(), e.end()); });
        ASSERT_TRUE(own.PollSessions());
        ASSERT_EQ(own.Sessions().Count, 4);
        events.clear();

        // Meanwhile one IPv4 and one IPv6 connection were replaced.
        tcp.rows = {fakes::TcpRow(platform::TcpState::Established, "10.0.0.1", 80, "10.0.0.7", 50004)};
        tcp.rows6 = {v6("2001:db8::20", 50005)};
        tcp.results = c.results;
        tcp.results6 = c.results6;
        own.PollSessions();
        std::vector<std::string> computers, entries;
        for (int i = 0; i < own.Sessions().Count; ++i)
            computers.push_back(own.Sessions().Computers[std::size_t(i)]);
        EXPECT_EQ(computers, c.computers);
        EXPECT_EQ(own.SessionCount(), std::uint32_t(c.computers.size()));
        for (const engine::Event& e : events) {
            if (e.kind == engine::EventKind::Error) {
                entries.push_back(e.call + " #" + std::to_string(e.code));
            } else if (e.kind == engine::EventKind::Left) {
                // Only what the table that was read no longer holds.
                EXPECT_TRUE(std::find(c.computers.begin(), c.computers.end(), e.computer) == c.computers.end())
                    << e.computer;
            }
        }
        EXPECT_EQ(entries, c.entries);
        tcp.results.clear();
        tcp.results6.clear();
    }
}

// How long a stay lasted is measured on the monotonic clock: a step of the
// wall clock while a session and a connection are there changes neither
// duration (nor what the server then says of the session's time), while
// the events are still stamped with the wall clock as it reads.
TEST_F(SessionPoll, AStayIsMeasuredOnTheMonotonicClockWhateverTheWallClockDoes)
{
    config::Settings().WatchTcpIp = true;
    config::Settings().SmartTcpIp = false;
    const struct {
        const char* what;
        std::int64_t stepMs;
    } cases[] = {{"no step", 0}, {"+2 h", 2 * 3600 * 1000}, {"-1 day", -24 * 3600 * 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine::Poller own;
        engine::Events left;
        QObject::connect(&own, &engine::Poller::eventsHappened, [&](const engine::Events& e) {
            for (const engine::Event& x : e)
                if (x.kind == engine::EventKind::Left)
                    left.push_back(x);
        });
        server.sessions = {S("PC7", "bela", 0, 10)};
        tcp.rows = {fakes::TcpRow(platform::TcpState::Established, "10.0.0.1", 445, "10.0.0.5", 50001)};
        ASSERT_TRUE(own.PollSessions());

        clock.Advance(1000);
        clock.now.ms += c.stepMs;
        // smbstatus measures on the wall clock: its time for the session
        // jumps with the step (and stops at 0 before the session's start).
        server.sessions = {S("PC7", "bela", 0, std::uint32_t(std::max<std::int64_t>(0, 11 + c.stepMs / 1000)))};
        EXPECT_FALSE(own.PollSessions());

        clock.Advance(1000);
        server.sessions.clear();
        tcp.rows.clear();
        EXPECT_TRUE(own.PollSessions());
        ASSERT_EQ(left.size(), 2u);
        EXPECT_EQ(left[0].computer, "PC7");
        EXPECT_EQ(left[0].durationSeconds, 11);  // connected 10 s when first read, seen 1 s later
        EXPECT_EQ(left[1].computer, "10.0.0.5");
        EXPECT_EQ(left[1].durationSeconds, 2);
        EXPECT_EQ(left[0].local, clock.now);
        const std::vector<std::string> lines = LogLines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "/PC7/bela >00:00:11");
        EXPECT_EQ(lines.back(), "/10.0.0.5/50001»445 >00:00:02");
    }
}

// The program's polls read on the poller's own thread and are applied on
// the thread that started them.
TEST_F(SessionPoll, OnItsOwnThreadThePollReadsThereAndIsAppliedHere)
{
    struct ThreadNoting : fakes::FakeSambaServer {
        std::thread::id readOn;
        platform::Reading Read(platform::ReadingLevel level) override
        {
            readOn = std::this_thread::get_id();
            return FakeSambaServer::Read(level);
        }
    } threadNet;
    // The event loop of this thread, which brings the result back.
    static int argc = 1;
    static char name[] = "unit_poll";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (QCoreApplication::instance() == nullptr)
        app = std::make_unique<QCoreApplication>(argc, argv);
    threadNet.sessions = {S("PC7", "bela", 0, 1)};
    platform::ScopedInstall<platform::SambaServer> guard(threadNet);
    engine::Poller own;
    own.PollOnOwnThread();
    bool finished = false, applied = false;
    std::thread::id appliedOn;
    own.StartPoll([&](bool, bool wasApplied) {
        finished = true;
        applied = wasApplied;
        appliedOn = std::this_thread::get_id();
    });
    // The result comes back through the event loop of this thread.
    for (int i = 0; i < 500 && !finished; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(finished);
    EXPECT_TRUE(applied);
    EXPECT_NE(threadNet.readOn, std::this_thread::get_id());
    EXPECT_EQ(appliedOn, std::this_thread::get_id());
    ASSERT_TRUE(PollerAccess::Sessions(own));
    EXPECT_EQ(own.Sessions().Count, 1);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"/PC7/bela"});
}
