// What the monitor tells as events: the same arrivals, departures, file
// changes, kicks and errors the log tells, whatever the log settings keep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Event.h"
#include "engine/Monitor.h"
#include "PollWorld.h"

using namespace vardolin;
using namespace vardolin::polltest;
using engine::EventKind;

namespace {

// What the tests compare of an event; the clock's fields are checked apart.
struct Told {
    EventKind kind;
    std::string computer, address, user;
    bool tcp, isFriend;
    std::int64_t duration;
    friend bool operator==(const Told&, const Told&) = default;
};
std::ostream& operator<<(std::ostream& o, const Told& t)
{
    return o << engine::EventKindName(t.kind) << " " << t.computer << " [" << t.address << "] " << t.user
             << (t.tcp ? " tcp" : "") << (t.isFriend ? " friend" : "") << " " << t.duration;
}

class Events : public PollTest {
protected:
    std::vector<engine::Event> told;
    std::vector<std::size_t> batches;  // the size of each emission

    // A monitor of its own, so that the friend test is the test's.
    std::unique_ptr<engine::Monitor> Watched(engine::FriendTest friends)
    {
        engine::MonitorServices s = engine::MonitorServices::Of();
        s.isException = std::move(friends);
        auto m = std::make_unique<engine::Monitor>(s);
        m->LiveFiles = std::make_unique<engine::FileTable>();
        QObject::connect(m.get(), &engine::Monitor::eventsHappened, [this](const engine::Events& events) {
            batches.push_back(events.size());
            told.insert(told.end(), events.begin(), events.end());
        });
        return m;
    }
    std::vector<Told> Said() const
    {
        std::vector<Told> v;
        for (const auto& e : told)
            v.push_back({e.kind, e.computer, e.address, e.user, e.tcp, e.isFriend, e.durationSeconds});
        return v;
    }
};

}  // namespace

TEST_F(Events, APollsDeparturesThenArrivalsOneBatchWhateverTheLogKeeps)
{
    config::Settings().LogLevel = 0;  // nothing into the log: the events are told all the same
    config::Settings().ResolveHost = true;
    resolver.addresses = {{platform::inet_addr("192.168.1.20"), "pc20.lan"}};
    auto m = Watched([](const std::string&, const std::string& user) { return user == "anna"; });

    server.sessions = {S("PC7", "bela", 0, 100), S("192.168.1.20", "anna", 0, 5), S("PC7", "bela", 0, 40)};
    m->PollSessions();
    EXPECT_EQ(Said(), (std::vector<Told>{{EventKind::Arrived, "PC7", "", "bela", false, false, -1},
                                         {EventKind::Arrived, "pc20.lan", "192.168.1.20", "anna", false, true, -1}}));
    EXPECT_EQ(batches, (std::vector<std::size_t>{2}));
    EXPECT_EQ(told[0].utcMs, told[0].local.ms - clock.utcOffsetMs);

    // Both of bela's rows go: one departure, with the longer of their times;
    // the newcomer arrives after it.
    told.clear();
    clock.Advance(60'000);
    server.sessions = {S("192.168.1.20", "anna", 0, 65), S("10.0.0.9", "cili", 0, 1)};
    m->PollSessions();
    EXPECT_EQ(Said(), (std::vector<Told>{{EventKind::Left, "PC7", "", "bela", false, false, 100},
                                         {EventKind::Arrived, "10.0.0.9", "10.0.0.9", "cili", false, false, -1}}));
    EXPECT_TRUE(LogLines().empty());

    // A poll that changes nothing tells nothing.
    told.clear();
    m->PollSessions();
    m->PollSessions();
    EXPECT_TRUE(told.empty());
}

TEST_F(Events, TcpRowsAreToldWithTheirPortsAndTimeSinceFirstSeen)
{
    config::Settings().WatchTcpIp = true;
    config::Settings().SmartTcpIp = false;
    auto m = Watched([](const std::string&, const std::string&) { return false; });
    tcp.rows = {fakes::TcpRow(platform::TcpState::Established, "127.0.0.1", 445, "127.0.0.2", 50001)};
    m->PollSessions();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, EventKind::Arrived);
    EXPECT_TRUE(told[0].tcp);
    EXPECT_EQ(told[0].computer, "127.0.0.2");
    EXPECT_EQ(told[0].address, "127.0.0.2");
    EXPECT_NE(told[0].user.find(engine::kPortSeparator), std::string::npos);

    told.clear();
    clock.Advance(90'000);
    tcp.rows.clear();
    m->PollSessions();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, EventKind::Left);
    EXPECT_EQ(told[0].durationSeconds, 90);
}

TEST_F(Events, FileChangesAreToldWithoutLogFilesToo)
{
    config::Settings().LogLevel = config::LogInOut;
    auto m = Watched([](const std::string&, const std::string&) { return false; });
    server.files = {F(1, "/srv/a", "anna"), F(2, "/srv/b", "bela")};
    m->ReadOpenFiles();
    told.clear();
    server.files = {F(2, "/srv/b", "bela"), F(3, "/srv/c\xE2\x80\xAE.txt", "cili")};
    m->TakeReading();
    m->ReadOpenFiles();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].kind, EventKind::FileClosed);
    EXPECT_EQ(told[0].path, "/srv/a");
    EXPECT_EQ(told[0].user, "anna");
    EXPECT_EQ(told[0].fileId, "1");
    EXPECT_EQ(told[1].kind, EventKind::FileOpened);
    EXPECT_EQ(told[1].path, "/srv/c\xE2\x80\xAE.txt");  // the network's text, unescaped
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(Events, ErrorEntriesAreToldBeforeThePollsChangesEvenWithoutDebugLogging)
{
    config::Settings().LogLevel = config::LogInOut;
    auto m = Watched([](const std::string&, const std::string&) { return false; });
    server.sessions = {S("PC7", "bela", 0, 1)};
    m->PollSessions();
    told.clear();

    // The one failure that empties the server: its sessions leave after it.
    server.fullCode = platform::kServerNotStarted;
    server.detail = "smbd is not running\n";
    m->PollSessions();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].kind, EventKind::Error);
    EXPECT_EQ(told[0].call, "NetSessionEnumNT");
    EXPECT_EQ(told[0].code, long(platform::kServerNotStarted));
    EXPECT_EQ(told[0].detail, "smbd is not running\n");
    EXPECT_EQ(told[1].kind, EventKind::Left);

    // A poll that fails again tells its entry again, once, and nothing left.
    told.clear();
    m->PollSessions();
    EXPECT_EQ(told.size(), 1u);
}

TEST_F(Events, AKickIsToldWithItsResult)
{
    auto m = Watched([](const std::string&, const std::string& user) { return user == "anna"; });
    server.sessions = {S("PC7", "anna", 0, 1)};
    m->PollSessions();
    told.clear();

    EXPECT_EQ(m->KickRow(0), 0);
    server.endCode = platform::kClientNotFound;
    EXPECT_EQ(m->KickRow(0), 2312);
    EXPECT_EQ(m->KickRow(1), -1);  // no such row: nothing done, nothing told
    EXPECT_EQ(server.ended, (std::vector<std::string>{"PC7", "PC7"}));
    // The failed kick's error entry, then the kick itself.
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[0].kind, EventKind::Kicked);
    EXPECT_EQ(told[0].code, 0);
    EXPECT_TRUE(told[0].isFriend);
    EXPECT_EQ(told[0].computer, "PC7");
    EXPECT_EQ(told[1].kind, EventKind::Error);
    EXPECT_EQ(told[2].kind, EventKind::Kicked);
    EXPECT_EQ(told[2].code, 2312);
    EXPECT_EQ(told[2].call, "NetSessionDelNT");
}
