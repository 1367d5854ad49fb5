// The first half of a poll through scripted server libraries.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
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
// One table row copied out of a TSgS, so that whole tables can be compared with a single
// EXPECT_EQ. The defaulted operator== compares all six fields. What is not carried here, such as
// the text from Local6, has to be checked separately.
struct RowText {
    std::string computer, user, time;
    std::uint32_t opens, conns, key;
    friend bool operator==(const RowText&, const RowText&) = default;
};
// Gathers row i from the table's parallel columns, for i from 0 up to Count. The row order is
// kept, so comparing two results checks the order as well as the contents.
std::vector<RowText> Rows(const engine::TSgS& t)
{
    std::vector<RowText> v;
    for (int i = 0; i < t.Count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        v.push_back({t.Computers[k], t.Users[k], t.Times[k], t.Opens[i], t.Conns[i], t.Keys[i]});
    }
    return v;
}
// GoogleTest finds this operator through the namespace of RowText and uses it to print both sides
// of a failed comparison.
std::ostream& operator<<(std::ostream& o, const RowText& r)
{
    return o << r.computer << "/" << r.user << "/" << r.time << "/" << r.opens << "/" << r.conns << "/" << r.key;
}
}  // namespace

// Tests script the fakes that come with PollTest (net, svr, tcp, winsock), then run the monitor.
// BuildFreshTable gives a new table and sets the counts, while PollSessions also brings
// LiveSessions up to date and logs who came and went.
class SessionPoll : public PollTest {};

TEST_F(SessionPoll, Level502RowsInTheServersOrderWithTheirOpensCounted)
{
    // The times cover both text forms: 3661 s is 1 h 1 min 1 s, "01:01:01", and 90061 s is one day
    // of 86400 s plus the same 3661 s, "1 d. 01:01:01".
    net.sessions502 = {S502("PC7", "bela", 4, 3661), S502("127.0.0.1", "anna", 1, 90061)};
    auto fresh = monitor.BuildFreshTable();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(Rows(*fresh), (std::vector<RowText>{{"PC7", "bela", "01:01:01", 4, 1, 0},
                                                  {"127.0.0.1", "anna", "1 d. 01:01:01", 1, 1, 0}}));
    EXPECT_EQ(monitor.SessionCount, 2u);
    // The sum of the rows' opens, 4 + 1, not a number of rows.
    EXPECT_EQ(monitor.OpenCount, 5u);
    EXPECT_EQ(net.sessionLevels, (std::vector<std::uint32_t>{502}));
    // One enumeration has one buffer to give back, and the library is loaded and released once for
    // the whole poll.
    EXPECT_EQ(net.buffersFreed, 1);
    EXPECT_EQ(net.loaded, 1);
    EXPECT_EQ(net.released, 1);
    EXPECT_FALSE(monitor.Level10Fallback);
}

TEST_F(SessionPoll, AccessDeniedFallsBackToLevel10ForTheRestOfTheRun)
{
    net.result502 = platform::ERROR_ACCESS_DENIED;
    // The fake hands out a buffer even with the refused call, so the free count below also covers
    // the failure path: one buffer for level 502 and one for level 10.
    net.bufferOnFailure = true;
    net.sessions10 = {S10("PC7", "bela", 5)};
    auto first = monitor.BuildFreshTable();
    ASSERT_TRUE(first);
    // Level 10 brings no open count, so the row shows 0 opens and OpenCount stays 0.
    EXPECT_EQ(Rows(*first), (std::vector<RowText>{{"PC7", "bela", "00:00:05", 0, 1, 0}}));
    EXPECT_TRUE(monitor.Level10Fallback);
    EXPECT_EQ(monitor.OpenCount, 0u);
    EXPECT_EQ(net.buffersFreed, 2);  // the refused one too

    net.result502 = platform::NERR_Success;  // never asked again
    auto second = monitor.BuildFreshTable();
    ASSERT_TRUE(second);
    // The first poll asks 502 and then 10; the second goes straight to 10 although 502 would now
    // succeed, because Level10Fallback stays set.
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
        // GoogleTest calls SetUp before the body and TearDown after it, so a TearDown and SetUp
        // pair in each round keeps the calls balanced.
        SetUp();
        net.result502 = c.r502;
        net.result10 = c.r10;
        net.sessions502 = {S502("PC7", "bela", 4, 1)};
        // Level 10 has a row ready in each case. Were the monitor to fall back on an error other
        // than access denied, that row would appear and the first two cases would fail.
        net.sessions10 = {S10("PC7", "bela", 1)};
        // A count other than 0 beforehand shows that the failed read resets it.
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
    // The entry of the first poll is still in the log, so the check is that the same failure adds
    // nothing at this level.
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
    // The first case fails at loading the library. The other two load it but lack a function: the
    // enumeration itself, or the one that frees its buffer.
    for (const Case c : {Case{false, NetFunction::NetFileEnum}, Case{true, NetFunction::NetSessionEnum},
                         Case{true, NetFunction::NetApiBufferFree}}) {
        net.loads = c.loads;
        net.missing = {c.missing};
        net.loaded = net.released = 0;
        monitor.SessionCount = 7;
        monitor.LiveSessions = std::make_unique<engine::TSgS>();
        monitor.LiveSessions->AddRow("PC1", "x", "", 0, 1, 0);
        // Only watches the table, which LiveSessions still owns. Comparing addresses shows that
        // the table was left in place, not replaced by an equal one.
        const engine::TSgS* live = monitor.LiveSessions.get();
        EXPECT_FALSE(monitor.PollSessions());
        EXPECT_EQ(monitor.LiveSessions.get(), live);
        EXPECT_EQ(monitor.SessionCount, 7u);
        // Holds for the missing NetApiBufferFree too: no enumeration is started when its buffer
        // could not be freed afterwards.
        EXPECT_TRUE(net.sessionLevels.empty());
        // Compared with each other, not with a fixed number, so that one check fits both a failed
        // load and a library that was loaded and must be released.
        EXPECT_EQ(net.loaded, net.released);
        EXPECT_TRUE(LogLines().empty());
    }
}

TEST_F(SessionPoll, CountsBeyond16BitsAndMoreThan513RecordsAreAllKept)
{
    // Only the first two sessions have opens, 40000 each. Their sum of 80000 is beyond the 65535
    // that 16 bits hold, and row 599 lies beyond the 513th record.
    for (int i = 0; i < 600; ++i)
        net.sessions502.push_back(S502("PC" + std::to_string(i), "u", i < 2 ? 40000 : 0, 0));
    auto fresh = monitor.BuildFreshTable();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->Count, 600);
    EXPECT_EQ(fresh->Computers[599], "PC599");
    EXPECT_EQ(monitor.SessionCount, 600u);
    EXPECT_EQ(monitor.OpenCount, 80000u);

    // Now the number of sessions itself passes 16 bits: a 16-bit count would wrap to 70000 - 65536
    // = 4464.
    net.sessions502.assign(70000, S502("PC", "u", 1, 0));
    fresh = monitor.BuildFreshTable();
    EXPECT_EQ(monitor.SessionCount, 70000u);
    EXPECT_EQ(monitor.OpenCount, 70000u);
}

TEST_F(SessionPoll, TcpRowsFollowTheSessionsAndCount)
{
    config::Settings().WatchTcpIp = true;
    // With SmartTcpIp off all three established connections are expected as rows, whatever their
    // local port.
    config::Settings().SmartTcpIp = false;
    tcp.rows = {fakes::TcpRow(platform::MIB_TCP_STATE_ESTAB, "10.0.0.1", 445, "10.0.0.5", 50001),
                fakes::TcpRow(platform::MIB_TCP_STATE_ESTAB, "10.0.0.1", 22, "10.0.0.6", 50002),
                fakes::TcpRow(platform::MIB_TCP_STATE_ESTAB, "10.0.0.1", 80, "10.0.0.7", 50003)};
    net.sessions502 = {S502("PC7", "bela", 4, 0), S502("PC8", "anna", 1, 0)};
    auto fresh = monitor.BuildFreshTable();
    ASSERT_TRUE(fresh);
    ASSERT_EQ(fresh->Count, 5);
    EXPECT_EQ(fresh->Computers[0], "PC7");
    EXPECT_EQ(fresh->Computers[1], "PC8");
    EXPECT_TRUE(engine::IsTcpRow(fresh->Users[2]));
    // The two fives are different sums: 2 sessions + 3 TCP rows here, and 4 + 1 opens below, to
    // which the TCP rows add nothing.
    EXPECT_EQ(monitor.SessionCount, 5u);
    EXPECT_EQ(monitor.OpenCount, 5u);

    // The connections are still scripted, so their absence shows that the setting is read again at
    // each build.
    config::Settings().WatchTcpIp = false;
    fresh = monitor.BuildFreshTable();
    EXPECT_EQ(fresh->Count, 2);
    EXPECT_EQ(monitor.SessionCount, 2u);
}

// The server's answer comes from a child program; the TCP table is dumped
// while it is awaited, and its rows still come after the sessions.
TEST_F(SessionPoll, TheTcpTableIsDumpedWhileTheServerIsRead)
{
    // Fulfils the promise when the TCP table is first asked for. The flag is needed because the
    // table can be asked for more than once in a poll, and a second set_value on the same promise
    // throws.
    struct Signalling : fakes::FakeIpHelper {
        std::promise<void> dumped;
        bool signalled = false;
        std::uint32_t GetTcpTable(platform::MIB_TCPTABLE* table, std::uint32_t* size, int order) override
        {
            if (!signalled) {
                signalled = true;
                dumped.set_value();
            }
            return FakeIpHelper::GetTcpTable(table, size, order);
        }
    } dumping;
    // Holds back the server's answer until the TCP table has been asked for. If the poll read the
    // two one after the other, sessions first, the wait would run out after 10 s and sawDump would
    // stay false, so the test fails instead of hanging.
    struct Waiting : fakes::FakeNetApi32 {
        std::future<void> dumped;
        bool sawDump = false;
        std::uint32_t TakeReading() override
        {
            sawDump = dumped.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
            return FakeNetApi32::TakeReading();
        }
    } waiting;
    // The future has to be taken before the poll starts, since TakeReading waits on it; a promise
    // gives its future only once.
    waiting.dumped = dumping.dumped.get_future();
    dumping.rows = {fakes::TcpRow(platform::MIB_TCP_STATE_ESTAB, "10.0.0.1", 445, "10.0.0.5", 50001)};
    waiting.sessions502 = {S502("PC7", "bela", 1, 0)};
    // Declared after the two fakes and before the monitor, so at the end the monitor goes first,
    // then the guards, and the fakes last.
    platform::ScopedInstall<platform::IpHelper> tcpGuard(dumping);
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
    // A TCP row shows the remote address as its computer, and follows the session even though the
    // table was read first.
    EXPECT_EQ(fresh->Computers[1], "10.0.0.5");
    EXPECT_EQ(own.SessionCount, 2u);
}

TEST_F(SessionPoll, NoSessionsAndNoTcpWatchGivesZeroCounts)
{
    // Both start at 3, so the zeros below can only come from the poll.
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
    winsock.addresses = {{platform::inet_addr("192.168.1.20"), "pc20.lan"}};
    net.sessions502 = {S502("192.168.1.20", "a", 0, 0), S502("10.0.0.9", "b", 0, 0), S502("PC7", "c", 0, 0),
                       S502("", "d", 0, 0), S502("7pc", "e", 0, 0)};
    auto fresh = monitor.BuildFreshTable();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->Computers, (std::vector<std::string>{"pc20.lan", "10.0.0.9", "PC7", "", "7pc"}));
    // Two addresses were looked up; "7pc" is not an address and needs no lookup.
    EXPECT_EQ(winsock.addrLookups,
              (std::vector<std::uint32_t>{platform::inet_addr("192.168.1.20"), platform::inet_addr("10.0.0.9")}));
    EXPECT_TRUE(winsock.nameLookups.empty());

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
    // The last argument of the first row shows up as the "%2" in its local address; the second row
    // does without one. The partner fe80::2 begins with a letter, so a test for a leading digit
    // would miss it.
    tcp.rows6 = {fakes::Tcp6Row(platform::MIB_TCP_STATE_ESTAB, "fe80::1", 22, "fe80::2", 50001, 2),
                 fakes::Tcp6Row(platform::MIB_TCP_STATE_ESTAB, "2001:db8::1", 22, "2001:db8::9", 50002)};
    winsock.addresses6 = {{platform::inet_pton6("fe80::2").value(), "laptop.lan"}};
    net.sessions502 = {S502("PC7", "bela", 0, 0)};
    auto fresh = monitor.BuildFreshTable();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->Computers, (std::vector<std::string>{"PC7", "laptop.lan", "2001:db8::9"}));
    // Row 0 is the session of PC7, so the first IPv6 connection is row 1.
    EXPECT_EQ(fresh->Local6(1), "fe80::1%2");
    EXPECT_EQ(tcp.ownerCalls, 4);  // a size query and the table, for each family
}

TEST_F(SessionPoll, Windows9xRowsCarryKeyConnectionsAndOpens)
{
    // Sends the poll to the svr fake instead of net, which the empty sessionLevels below confirms.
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
    // One call with a buffer of fixed size; no call asks for the size first.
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
    // A row that is already live, so that its departure can be seen in the log.
    monitor.LiveSessions->AddRow("PC9", "GUEST", "", 0, 1, 4);
    // More than the buffer holds is a failure like any other.
    svr.sessions.assign(600, platform::session_info_50{});
    // True because the live table changed: its only row went, even though the read itself failed.
    EXPECT_TRUE(monitor.PollSessions());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Nincs elindítva a szerver szolgáltatás!");
    EXPECT_EQ(dialogs.shown[0].flags, platform::MB_OK | platform::MB_ICONERROR);
    EXPECT_FALSE(monitor.ServerRunning);
    EXPECT_EQ(window.closes, 1);
    EXPECT_EQ(svr.released, 1);  // once, before the message
    ASSERT_TRUE(monitor.LiveSessions);
    // The table is emptied, not dropped: the pointer stays set and Count is 0.
    EXPECT_EQ(monitor.LiveSessions->Count, 0);
    const auto lines = LogLines();
    // The error comes first, then the departure it caused.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Hiba a NetSessionEnum függvényben #234");
    EXPECT_NE(lines[1].find("PC9/GUEST"), std::string::npos) << lines[1];
}

TEST_F(SessionPoll, Windows9xWithoutItsLibraryDoesNothing)
{
    monitor.IsNT = false;
    // First the library does not load, then it loads but lacks the enumeration. Both give a null
    // table, and neither counts as a stopped server: no message is shown and ServerRunning stays
    // true.
    for (bool loads : {false, true}) {
        svr.loads = loads;
        svr.missing = {NetFunction::NetSessionEnum};
        EXPECT_FALSE(monitor.BuildFreshTable());
        EXPECT_TRUE(dialogs.shown.empty());
        EXPECT_TRUE(monitor.ServerRunning);
        EXPECT_EQ(svr.loaded, svr.released);
    }
}

// A reply cut off, timed out or unreadable says nothing about who is there:
// a real error (no server) makes everyone leave, an unreadable one keeps the
// server's rows with their times while the TCP rows are read as always.
TEST_F(SessionPoll, AnUnreadableReplyKeepsTheServersRowsAndTheFilesButNotARealError)
{
    config::Settings().WatchTcpIp = true;
    config::Settings().SmartTcpIp = false;
    tcp.rows = {fakes::TcpRow(platform::MIB_TCP_STATE_ESTAB, "10.0.0.1", 445, "10.0.0.5", 50001)};
    net.sessions502 = {S502("PC7", "bela", 2, 61), S502("PC8", "anna", 1, 5)};
    net.files = {F3(1, "/a", "bela"), F3(2, "/b", "anna")};
    ASSERT_TRUE(monitor.PollSessions());
    monitor.ReadOpenFiles();
    // Leaves the entries of the first poll out of the comparison further down.
    const std::size_t before = LogLines().size();

    net.result502 = net.fileResult = platform::ERROR_INVALID_DATA;
    net.diagnostic = "smbstatus did not answer in time";
    // Another partner than before, so the poll has one TCP departure and one arrival to report
    // while the server's rows stand still.
    tcp.rows = {fakes::TcpRow(platform::MIB_TCP_STATE_ESTAB, "10.0.0.1", 445, "10.0.0.9", 50009)};
    EXPECT_TRUE(monitor.PollSessions());  // the TCP rows changed
    monitor.ReadOpenFiles();
    const engine::TSgS& live = *monitor.LiveSessions;
    ASSERT_EQ(live.Count, 3);
    EXPECT_EQ(Rows(live)[0], (RowText{"PC7", "bela", "00:01:01", 2, 1, 0}));
    EXPECT_EQ(Rows(live)[1], (RowText{"PC8", "anna", "00:00:05", 1, 1, 0}));
    EXPECT_EQ(live.Computers[2], "10.0.0.9");
    // Two kept sessions and one TCP row; the 3 opens below are the kept 2 + 1.
    EXPECT_EQ(monitor.SessionCount, 3u);
    EXPECT_EQ(monitor.OpenCount, 3u);
    EXPECT_EQ(monitor.LiveFiles->Count, 2);
    const std::vector<std::string> all = LogLines();
    const std::vector<std::string> lines(all.begin() + std::ptrdiff_t(before), all.end());
    // The order follows the calls: the session error, the old connection leaving with its
    // duration, the new one arriving, then the file error from ReadOpenFiles. The literals are
    // split before "445" because a hex escape takes in every hex digit after it, so "\xBB445"
    // would be read as one escape.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Hiba a NetSessionEnumNT függvényben #13: smbstatus did not answer in time",
                         "/10.0.0.5/50001\xC2\xBB" "445 >00:00:00", "/10.0.0.9/50009\xC2\xBB" "445",
                         "Hiba a NetFileEnumNT függvényben #13: smbstatus did not answer in time"}));

    // smbd stopped is the server saying nobody is there: they all leave.
    net.result502 = net.fileResult = platform::NERR_ServerNotStarted;
    net.diagnostic.clear();
    EXPECT_TRUE(monitor.PollSessions());
    monitor.ReadOpenFiles();
    EXPECT_EQ(monitor.LiveSessions->Count, 1);
    EXPECT_EQ(monitor.LiveFiles->Count, 0);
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
    // Qt allows only one application object per process, so one that exists already is used.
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
        // At most 500 rounds, each sleeping at least 2 ms, so a result that never arrives ends in
        // a failed ASSERT instead of an endless wait.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(finished);
    EXPECT_TRUE(applied);
    // An unset readOn would differ from this thread too; the row counted below shows that the
    // reading did take place.
    EXPECT_NE(threadNet.readOn, std::this_thread::get_id());
    EXPECT_EQ(appliedOn, std::this_thread::get_id());
    ASSERT_TRUE(own.LiveSessions);
    EXPECT_EQ(own.LiveSessions->Count, 1);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"/PC7/bela"});
}
