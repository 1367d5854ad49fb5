// The first half of a poll through scripted server libraries.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <thread>

#include "engine/Monitor.h"
#include "engine/SessionTable.h"
#include "PollWorld.h"

using namespace vardolin;
using namespace vardolin::polltest;
using platform::NetFunction;

namespace {
struct RowText {
    std::string computer, user, time;
    std::uint32_t opens, conns, key;
    friend bool operator==(const RowText&, const RowText&) = default;
};
std::vector<RowText> Rows(const engine::TSgS& t)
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

class SessionPoll : public PollTest {};

TEST_F(SessionPoll, Level502RowsInTheServersOrderWithTheirOpensCounted)
{
    net.sessions502 = {S502("PC7", "bela", 4, 3661), S502("127.0.0.1", "anna", 1, 90061)};
    auto fresh = monitor.BuildFreshTable();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(Rows(*fresh), (std::vector<RowText>{{"PC7", "bela", "01:01:01", 4, 1, 0},
                                                  {"127.0.0.1", "anna", "1 d. 01:01:01", 1, 1, 0}}));
    EXPECT_EQ(monitor.SessionCount, 2u);
    EXPECT_EQ(monitor.OpenCount, 5u);
    EXPECT_EQ(net.sessionLevels, (std::vector<std::uint32_t>{502}));
    EXPECT_EQ(net.buffersFreed, 1);
    EXPECT_EQ(net.loaded, 1);
    EXPECT_EQ(net.released, 1);
    EXPECT_FALSE(monitor.Level10Fallback);
}

TEST_F(SessionPoll, AccessDeniedFallsBackToLevel10ForTheRestOfTheRun)
{
    net.result502 = platform::ERROR_ACCESS_DENIED;
    net.bufferOnFailure = true;
    net.sessions10 = {S10("PC7", "bela", 5)};
    auto first = monitor.BuildFreshTable();
    ASSERT_TRUE(first);
    EXPECT_EQ(Rows(*first), (std::vector<RowText>{{"PC7", "bela", "00:00:05", 0, 1, 0}}));
    EXPECT_TRUE(monitor.Level10Fallback);
    EXPECT_EQ(monitor.OpenCount, 0u);
    EXPECT_EQ(net.buffersFreed, 2);  // the refused one too

    net.result502 = platform::NERR_Success;  // never asked again
    auto second = monitor.BuildFreshTable();
    ASSERT_TRUE(second);
    EXPECT_EQ(net.sessionLevels, (std::vector<std::uint32_t>{502, 10, 10}));
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(SessionPoll, AFailedEnumerationIsOneErrorEntryAndNoRows)
{
    struct Case {
        std::uint32_t r502, r10;
        std::string line;
    };
    const std::vector<Case> cases = {
        {platform::NERR_ServerNotStarted, 0, "Hiba a NetSessionEnumNT függvényben #2114"},
        {platform::NERR_InternalError, 0, "Hiba a NetSessionEnumNT függvényben #2140"},
        // 502 refused and 10 failing: the last result is the one logged.
        {platform::ERROR_ACCESS_DENIED, platform::ERROR_ACCESS_DENIED, "Hiba a NetSessionEnumNT függvényben #5"},
    };
    for (const auto& c : cases) {
        // Each case on a fresh engine and log folder: the last one's goes
        // first, so no folder is left behind.
        TearDown();
        SetUp();
        net.result502 = c.r502;
        net.result10 = c.r10;
        net.sessions502 = {S502("PC7", "bela", 4, 1)};
        net.sessions10 = {S10("PC7", "bela", 1)};
        monitor.SessionCount = 9;
        auto fresh = monitor.BuildFreshTable();
        ASSERT_TRUE(fresh);
        EXPECT_EQ(fresh->Count, 0);
        EXPECT_EQ(monitor.SessionCount, 0u);
        EXPECT_EQ(LogLines(), (std::vector<std::string>{c.line})) << c.line;
    }
}

TEST_F(SessionPoll, TheFailingToolsOwnWordsEndTheEntrysLineWithLogDebug)
{
    net.result502 = platform::NERR_InternalError;
    net.diagnostic = "smbstatus: the answer is not JSON";
    monitor.BuildFreshTable();
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"Hiba a NetSessionEnumNT függvényben #2140: smbstatus: the answer is not JSON"}));
    config::Settings().LogLevel = config::LogInOut;
    const auto before = LogLines().size();
    monitor.BuildFreshTable();
    EXPECT_EQ(LogLines().size(), before);
}

TEST_F(SessionPoll, AMissingLibraryOrFunctionEndsThePollChangingNothing)
{
    struct Case {
        bool loads;
        NetFunction missing;
    };
    for (const Case c : {Case{false, NetFunction::NetFileEnum}, Case{true, NetFunction::NetSessionEnum},
                         Case{true, NetFunction::NetApiBufferFree}}) {
        net.loads = c.loads;
        net.missing = {c.missing};
        net.loaded = net.released = 0;
        monitor.SessionCount = 7;
        monitor.LiveSessions = std::make_unique<engine::TSgS>();
        monitor.LiveSessions->AddRow("PC1", "x", "", 0, 1, 0);
        const engine::TSgS* live = monitor.LiveSessions.get();
        EXPECT_FALSE(monitor.PollSessions());
        EXPECT_EQ(monitor.LiveSessions.get(), live);
        EXPECT_EQ(monitor.SessionCount, 7u);
        EXPECT_TRUE(net.sessionLevels.empty());
        EXPECT_EQ(net.loaded, net.released);
        EXPECT_TRUE(LogLines().empty());
    }
}

TEST_F(SessionPoll, CountsBeyond16BitsAndMoreThan513RecordsAreAllKept)
{
    for (int i = 0; i < 600; ++i)
        net.sessions502.push_back(S502("PC" + std::to_string(i), "u", i < 2 ? 40000 : 0, 0));
    auto fresh = monitor.BuildFreshTable();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->Count, 600);
    EXPECT_EQ(fresh->Computers[599], "PC599");
    EXPECT_EQ(monitor.SessionCount, 600u);
    EXPECT_EQ(monitor.OpenCount, 80000u);

    net.sessions502.assign(70000, S502("PC", "u", 1, 0));
    fresh = monitor.BuildFreshTable();
    EXPECT_EQ(monitor.SessionCount, 70000u);
    EXPECT_EQ(monitor.OpenCount, 70000u);
}

TEST_F(SessionPoll, TcpRowsFollowTheSessionsAndCount)
{
    config::Settings().WatchTcpIp = true;
    config::Settings().SmartTcpIp = false;
    tcp.rows = {fakes::TcpRow(platform::TcpState::Established, "10.0.0.1", 445, "10.0.0.5", 50001),
                fakes::TcpRow(platform::TcpState::Established, "10.0.0.1", 22, "10.0.0.6", 50002),
                fakes::TcpRow(platform::TcpState::Established, "10.0.0.1", 80, "10.0.0.7", 50003)};
    net.sessions502 = {S502("PC7", "bela", 4, 0), S502("PC8", "anna", 1, 0)};
    auto fresh = monitor.BuildFreshTable();
    ASSERT_TRUE(fresh);
    ASSERT_EQ(fresh->Count, 5);
    EXPECT_EQ(fresh->Computers[0], "PC7");
    EXPECT_EQ(fresh->Computers[1], "PC8");
    EXPECT_TRUE(engine::IsTcpRow(fresh->Users[2]));
    EXPECT_EQ(monitor.SessionCount, 5u);
    EXPECT_EQ(monitor.OpenCount, 5u);

    config::Settings().WatchTcpIp = false;
    fresh = monitor.BuildFreshTable();
    EXPECT_EQ(fresh->Count, 2);
    EXPECT_EQ(monitor.SessionCount, 2u);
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
    struct Waiting : fakes::FakeNetApi32 {
        std::future<void> dumped;
        bool sawDump = false;
        std::uint32_t TakeReading() override
        {
            sawDump = dumped.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
            return FakeNetApi32::TakeReading();
        }
    } waiting;
    waiting.dumped = dumping.dumped.get_future();
    dumping.rows = {fakes::TcpRow(platform::TcpState::Established, "10.0.0.1", 445, "10.0.0.5", 50001)};
    waiting.sessions502 = {S502("PC7", "bela", 1, 0)};
    platform::ScopedInstall<platform::TcpTable> tcpGuard(dumping);
    platform::ScopedInstall<platform::NetApi32> netGuard(waiting);
    engine::Monitor own;
    own.IsNT = true;
    config::Settings().WatchTcpIp = true;
    config::Settings().SmartTcpIp = false;

    auto fresh = own.BuildFreshTable();
    EXPECT_TRUE(waiting.sawDump);
    ASSERT_TRUE(fresh);
    ASSERT_EQ(fresh->Count, 2);
    EXPECT_EQ(fresh->Computers[0], "PC7");
    EXPECT_EQ(fresh->Computers[1], "10.0.0.5");
    EXPECT_EQ(own.SessionCount, 2u);
}

TEST_F(SessionPoll, NoSessionsAndNoTcpWatchGivesZeroCounts)
{
    monitor.SessionCount = monitor.OpenCount = 3;
    auto fresh = monitor.BuildFreshTable();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->Count, 0);
    EXPECT_EQ(monitor.SessionCount, 0u);
    EXPECT_EQ(monitor.OpenCount, 0u);
}

TEST_F(SessionPoll, OnlyComputerTextsStartingWithADigitAreResolved)
{
    config::Settings().ResolveHost = true;
    resolver.addresses = {{platform::inet_addr("192.168.1.20"), "pc20.lan"}};
    net.sessions502 = {S502("192.168.1.20", "a", 0, 0), S502("10.0.0.9", "b", 0, 0), S502("PC7", "c", 0, 0),
                       S502("", "d", 0, 0), S502("7pc", "e", 0, 0)};
    auto fresh = monitor.BuildFreshTable();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->Computers, (std::vector<std::string>{"pc20.lan", "10.0.0.9", "PC7", "", "7pc"}));
    // Two addresses were looked up; "7pc" is not an address and needs no lookup.
    EXPECT_EQ(resolver.addrLookups,
              (std::vector<std::uint32_t>{platform::inet_addr("192.168.1.20"), platform::inet_addr("10.0.0.9")}));
    EXPECT_TRUE(resolver.nameLookups.empty());

    config::Settings().ResolveHost = false;
    fresh = monitor.BuildFreshTable();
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
    net.sessions502 = {S502("PC7", "bela", 0, 0)};
    auto fresh = monitor.BuildFreshTable();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->Computers, (std::vector<std::string>{"PC7", "laptop.lan", "2001:db8::9"}));
    EXPECT_EQ(fresh->Local6(1), "fe80::1%2");
    EXPECT_EQ(tcp.ownerReadings, 1);
}

TEST_F(SessionPoll, Windows9xRowsCarryKeyConnectionsAndOpens)
{
    monitor.IsNT = false;
    platform::session_info_50 s;
    s.sesi50_cname = "PC9";
    s.sesi50_username = "GUEST";
    s.sesi50_key = 17;
    s.sesi50_num_conns = 2;
    s.sesi50_num_opens = 3;
    s.sesi50_time = 59;
    svr.sessions = {s};
    auto fresh = monitor.BuildFreshTable();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(Rows(*fresh), (std::vector<RowText>{{"PC9", "GUEST", "00:00:59", 3, 2, 17}}));
    EXPECT_EQ(svr.bufferSizes, (std::vector<std::uint16_t>{13338}));
    EXPECT_EQ(monitor.OpenCount, 3u);
    EXPECT_EQ(svr.loaded, 1);
    EXPECT_EQ(svr.released, 1);
    EXPECT_TRUE(net.sessionLevels.empty());
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(SessionPoll, Windows9xServerStoppedTellsTheUserClosesAndEveryLiveRowDeparts)
{
    monitor.IsNT = false;
    monitor.LiveSessions = std::make_unique<engine::TSgS>();
    monitor.LiveSessions->AddRow("PC9", "GUEST", "", 0, 1, 4);
    // More than the buffer holds is a failure like any other.
    svr.sessions.assign(600, platform::session_info_50{});
    EXPECT_TRUE(monitor.PollSessions());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Nincs elindítva a szerver szolgáltatás!");
    EXPECT_EQ(dialogs.shown[0].flags, platform::MB_OK | platform::MB_ICONERROR);
    EXPECT_FALSE(monitor.ServerRunning);
    EXPECT_EQ(window.closes, 1);
    EXPECT_EQ(svr.released, 1);  // once, before the message
    ASSERT_TRUE(monitor.LiveSessions);
    EXPECT_EQ(monitor.LiveSessions->Count, 0);
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Hiba a NetSessionEnum függvényben #234");
    EXPECT_NE(lines[1].find("PC9/GUEST"), std::string::npos) << lines[1];
}

TEST_F(SessionPoll, Windows9xWithoutItsLibraryDoesNothing)
{
    monitor.IsNT = false;
    for (bool loads : {false, true}) {
        svr.loads = loads;
        svr.missing = {NetFunction::NetSessionEnum};
        EXPECT_FALSE(monitor.BuildFreshTable());
        EXPECT_TRUE(dialogs.shown.empty());
        EXPECT_TRUE(monitor.ServerRunning);
        EXPECT_EQ(svr.loaded, svr.released);
    }
}

// A reading that failed or is not whole says nothing about who is there:
// the server's rows (with their times) and its open files stay as they were
// and the error entries are written, while the TCP rows are read as always;
// the next good reading finds nobody new. Only a server that does not run
// has nobody: then everyone leaves.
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
        {"non-zero exit, a signal, a failed start", platform::NERR_InternalError, 0, "2140", true},
        {"both levels refused", platform::ERROR_ACCESS_DENIED, platform::ERROR_ACCESS_DENIED, "5", false},
        {"more data than was handed over", platform::ERROR_MORE_DATA, 0, "234", true},
    };
    config::Settings().WatchTcpIp = true;
    config::Settings().SmartTcpIp = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        net.result502 = net.result10 = net.fileResult = platform::NERR_Success;
        net.diagnostic.clear();
        net.sessions502 = {S502("PC7", "bela", 2, 61), S502("PC8", "anna", 1, 5)};
        net.sessions10 = {S10("PC7", "bela", 61), S10("PC8", "anna", 5)};
        net.files = {F3(1, "/a", "bela"), F3(2, "/b", "anna")};
        tcp.rows = {fakes::TcpRow(platform::TcpState::Established, "10.0.0.1", 445, "10.0.0.5", 50001)};
        engine::Monitor own;
        own.IsNT = true;
        own.LiveFiles = std::make_unique<engine::TSgF>();
        engine::Events events;
        QObject::connect(&own, &engine::Monitor::eventsHappened,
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
        ASSERT_EQ(own.LiveFiles->Count, 2);
        const std::size_t before = LogLines().size();
        events.clear();

        net.result502 = net.fileResult = c.r502;
        net.result10 = c.r10;
        net.diagnostic = "why";
        tcp.rows = {fakes::TcpRow(platform::TcpState::Established, "10.0.0.1", 445, "10.0.0.9", 50009)};
        EXPECT_TRUE(own.PollSessions());  // the TCP rows changed
        own.ReadOpenFiles();
        ASSERT_TRUE(own.LiveSessions);
        const engine::TSgS& live = *own.LiveSessions;
        ASSERT_EQ(live.Count, 3);
        EXPECT_EQ(Rows(live)[0], (RowText{"PC7", "bela", "00:01:01", 2, 1, 0}));
        EXPECT_EQ(Rows(live)[1], (RowText{"PC8", "anna", "00:00:05", 1, 1, 0}));
        EXPECT_EQ(live.Computers[2], "10.0.0.9");
        EXPECT_EQ(own.SessionCount, 3u);
        EXPECT_EQ(own.OpenCount, 3u);
        EXPECT_EQ(own.LiveFiles->Count, 2);
        const std::vector<std::string> all = LogLines();
        std::vector<std::string> lines = {std::string("Hiba a NetSessionEnumNT függvényben #") + c.code + ": why",
                                          "/10.0.0.5/50001\xC2\xBB" "445 >00:00:00", "/10.0.0.9/50009\xC2\xBB" "445"};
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
        net.result502 = net.result10 = net.fileResult = platform::NERR_Success;
        EXPECT_FALSE(own.PollSessions());
        own.ReadOpenFiles();
        EXPECT_EQ(own.LiveSessions->Count, 3);
        EXPECT_EQ(own.LiveFiles->Count, 2);
        EXPECT_TRUE(events.empty());

        // smbd stopped is the server saying nobody is there: they all leave.
        net.result502 = net.result10 = net.fileResult = platform::NERR_ServerNotStarted;
        EXPECT_TRUE(own.PollSessions());
        own.ReadOpenFiles();
        EXPECT_EQ(own.LiveSessions->Count, 1);
        EXPECT_EQ(own.LiveFiles->Count, c.filesRead ? 0 : 2);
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
        {"IPv4 refused", {platform::ERROR_ACCESS_DENIED}, {}, {"getTcpTable #5"},
         {"PC7", "10.0.0.5", "10.0.0.6", "2001:db8::20"}},
        {"IPv6 refused", {}, {platform::ERROR_ACCESS_DENIED}, {"getTcp6Table #5"},
         {"PC7", "10.0.0.7", "2001:db8::9"}},
        {"both refused", {platform::ERROR_NOT_SUPPORTED}, {platform::ERROR_NOT_SUPPORTED},
         {"getTcpTable #50", "getTcp6Table #50"}, {"PC7", "10.0.0.5", "10.0.0.6", "2001:db8::9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        net.sessions502 = {S502("PC7", "bela", 1, 61)};
        tcp.rows = {fakes::TcpRow(platform::TcpState::Established, "10.0.0.1", 445, "10.0.0.5", 50001),
                    fakes::TcpRow(platform::TcpState::Established, "10.0.0.1", 22, "10.0.0.6", 50002)};
        tcp.rows6 = {v6("2001:db8::9", 50003)};
        engine::Monitor own;
        own.IsNT = true;
        engine::Events events;
        QObject::connect(&own, &engine::Monitor::eventsHappened,
                         [&](const engine::Events& e) { events.insert(events.end(), e.begin(), e.end()); });
        ASSERT_TRUE(own.PollSessions());
        ASSERT_EQ(own.LiveSessions->Count, 4);
        events.clear();

        // Meanwhile one IPv4 and one IPv6 connection were replaced.
        tcp.rows = {fakes::TcpRow(platform::TcpState::Established, "10.0.0.1", 80, "10.0.0.7", 50004)};
        tcp.rows6 = {v6("2001:db8::20", 50005)};
        tcp.results = c.results;
        tcp.results6 = c.results6;
        own.PollSessions();
        std::vector<std::string> computers, entries;
        for (int i = 0; i < own.LiveSessions->Count; ++i)
            computers.push_back(own.LiveSessions->Computers[std::size_t(i)]);
        EXPECT_EQ(computers, c.computers);
        EXPECT_EQ(own.SessionCount, std::uint32_t(c.computers.size()));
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
        engine::Monitor own;
        own.IsNT = true;
        engine::Events left;
        QObject::connect(&own, &engine::Monitor::eventsHappened, [&](const engine::Events& e) {
            for (const engine::Event& x : e)
                if (x.kind == engine::EventKind::Left)
                    left.push_back(x);
        });
        net.sessions502 = {S502("PC7", "bela", 0, 10)};
        tcp.rows = {fakes::TcpRow(platform::TcpState::Established, "10.0.0.1", 445, "10.0.0.5", 50001)};
        ASSERT_TRUE(own.PollSessions());

        clock.Advance(1000);
        clock.now.ms += c.stepMs;
        // smbstatus measures on the wall clock: its time for the session
        // jumps with the step (and stops at 0 before the session's start).
        net.sessions502 = {S502("PC7", "bela", 0, std::uint32_t(std::max<std::int64_t>(0, 11 + c.stepMs / 1000)))};
        EXPECT_FALSE(own.PollSessions());

        clock.Advance(1000);
        net.sessions502.clear();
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
        EXPECT_EQ(lines.back(), "/10.0.0.5/50001\xC2\xBB" "445 >00:00:02");
    }
}

// The program's polls read on the monitor's own thread and are applied on
// the thread that started them.
TEST_F(SessionPoll, OnItsOwnThreadThePollReadsThereAndIsAppliedHere)
{
    struct ThreadNoting : fakes::FakeNetApi32 {
        std::thread::id readOn;
        std::uint32_t TakeReading() override
        {
            readOn = std::this_thread::get_id();
            return FakeNetApi32::TakeReading();
        }
    } threadNet;
    // The event loop of this thread, which brings the result back.
    static int argc = 1;
    static char name[] = "unit_poll";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (QCoreApplication::instance() == nullptr)
        app = std::make_unique<QCoreApplication>(argc, argv);
    threadNet.sessions502 = {S502("PC7", "bela", 0, 1)};
    platform::ScopedInstall<platform::NetApi32> guard(threadNet);
    engine::Monitor own;
    own.IsNT = true;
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
    ASSERT_TRUE(own.LiveSessions);
    EXPECT_EQ(own.LiveSessions->Count, 1);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"/PC7/bela"});
}
