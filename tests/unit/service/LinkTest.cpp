// A window's engine through the service: the same rows, files and kicks as
// directly, the right of the connection applied, a service that goes away
// and comes back costing no row, and hostile connections refused without
// harm to the rest.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "config/Settings.h"
#include "config/SettingsLine.h"
#include "engine/Monitor.h"
#include "engine/SessionKick.h"
#include "fakes/FakeSound.h"
#include "fakes/Fakes.h"
#include "log/Log.h"
#include "platform/LocalSocket.h"
#include "service/Protocol.h"
#include "service/ServiceClient.h"
#include "service/ServiceLink.h"
#include "ServiceWorld.h"

namespace vardolin::servicetest {
namespace {

using service::Access;
using service::LinkState;
using service::ServiceLink;

// A server that takes its time over each reading, as a real one does.
class SlowServer : public fakes::FakeSambaServer {
public:
    std::atomic<int> slowReadings{0};
    int delayMs = 200;
    platform::Reading Read(platform::ReadingLevel level) override
    {
        ++slowReadings;
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        return FakeSambaServer::Read(level);
    }
};

class LinkTest : public ServiceTest {
protected:
    fakes::FakeClock clock;
    fakes::FakeDialogs dialogs;
    fakes::FakeSound sound;
    fakes::FakeNameLookup resolver;
    platform::ScopedInstall<platform::Clock> g1{clock};
    platform::ScopedInstall<platform::Dialogs> g2{dialogs};
    platform::ScopedInstall<platform::Sound> g3{sound};
    platform::ScopedInstall<platform::NameLookup> g4{resolver};

    void SetUp() override
    {
        ServiceTest::SetUp();
        config::Settings() = config::ProgramSettings{};
        config::Settings().LogPath = dir.string() + "/";
        config::Settings().LogLevel = config::LogInOut | config::LogFiles;
        config::Settings().WatchTcpIp = false;
        config::Settings().UserLanguage = config::kLanguageEnglish;
        log::ClearLogFileName();
        server.sessions = {S("PC1", "anna", 2, 61), S("PC2", "béla", 0, 3700)};
        server.files = {F(11, "/srv/a.txt", "anna"), F(12, "/srv/b.txt", "ANNA")};
    }
    void TearDown() override
    {
        log::ClearLogFileName();
        config::Settings() = config::ProgramSettings{};
        ServiceTest::TearDown();
    }

    std::unique_ptr<engine::Monitor> MonitorOver(platform::SambaServer& samba)
    {
        engine::MonitorServices s = engine::MonitorServices::Of();
        s.samba = &samba;
        auto m = std::make_unique<engine::Monitor>(s);
        m->LiveSessions = std::make_unique<engine::SessionTable>();
        m->LiveFiles = std::make_unique<engine::FileTable>();
        return m;
    }

    // One round, run by hand, so that each test decides what changes between two readings.
    static void Poll(engine::Monitor& m)
    {
        m.PollSessions();
        m.ReadOpenFiles();
    }

    // Reads the file afresh on each call, so counts from before and after a step can be compared.
    // No file name, or a file that can't be opened, gives an empty list.
    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> v;
        if (log::LogFileName().empty())
            return v;
        std::ifstream in(dir / log::LogFileName(), std::ios::binary);
        for (std::string line; std::getline(in, line);)
            v.push_back(line);
        return v;
    }
};

struct Row {
    std::string computer, user, time;
    std::uint32_t opens;
    friend bool operator==(const Row&, const Row&) = default;
};

std::vector<Row> Rows(const engine::SessionTable& t)
{
    std::vector<Row> v;
    for (int i = 0; i < t.Count; ++i) {
        const auto k = std::size_t(i);
        v.push_back({t.Computers[k], t.Users[k], t.Times[k], t.Opens[i]});
    }
    return v;
}

TEST_F(LinkTest, AMemberReadsThroughTheServiceWhatRootReadsDirectly)
{
    RunningService svc(server, tcp, socket, Access::Full);
    ASSERT_TRUE(svc.Start());
    ServiceLink link(socket, server, tcp, false);
    link.Probe();
    ASSERT_EQ(link.State(), LinkState::Attached);

    auto direct = MonitorOver(server);
    auto through = MonitorOver(link.Server());
    Poll(*direct);
    Poll(*through);

    EXPECT_EQ(Rows(*through->LiveSessions), Rows(*direct->LiveSessions));
    EXPECT_EQ(through->OpenCount, 2u);
    EXPECT_FALSE(through->Level10Fallback);
    ASSERT_TRUE(through->LiveFiles);
    EXPECT_EQ(through->LiveFiles->Ids, direct->LiveFiles->Ids);
    EXPECT_EQ(through->LiveFiles->Paths, direct->LiveFiles->Paths);

    // The open-files window's filter: the user's files, ignoring case.
    through->OpenFilesFilter = "Anna";
    through->ReadOpenFiles();
    EXPECT_EQ(through->LiveFiles->Count, 2);
    through->OpenFilesFilter = "béla";
    through->ReadOpenFiles();
    EXPECT_EQ(through->LiveFiles->Count, 0);
}

TEST_F(LinkTest, AnotherUserSeesWhoIsConnectedWithNoOpensAndNoFiles)
{
    RunningService svc(server, tcp, socket, Access::Restricted);
    ASSERT_TRUE(svc.Start());
    ServiceLink link(socket, server, tcp, false);
    auto through = MonitorOver(link.Server());
    Poll(*through);

    EXPECT_TRUE(through->Level10Fallback);
    EXPECT_EQ(Rows(*through->LiveSessions),
              (std::vector<Row>{{"PC1", "anna", "00:01:01", 0}, {"PC2", "béla", "01:01:40", 0}}));
    EXPECT_EQ(through->OpenCount, 0u);
    EXPECT_EQ(through->LiveFiles->Count, 0);
}

TEST_F(LinkTest, KicksGoToTheServiceWhichChecksTheRight)
{
    struct Case {
        Access access;
        std::uint32_t serverAnswer;
        long want;
        std::size_t deleted;
        std::size_t boxes;
    };
    const Case cases[] = {
        {Access::Full, 0, 0, 1, 0},
        {Access::Full, platform::kClientNotFound, 2312, 1, 0},  // gone already: no box
        {Access::Restricted, 0, 5, 0, 1},
    };
    for (const Case& c : cases) {
        server.ended.clear();
        server.endCode = c.serverAnswer;
        tcp.closed.clear();
        tcp.closed6.clear();
        dialogs.shown.clear();
        RunningService svc(server, tcp, socket, c.access);
        ASSERT_TRUE(svc.Start());
        ServiceLink link(socket, server, tcp, false);
        link.Probe();
        EXPECT_EQ(engine::KickServerSession(link.Server(), "PC\"1"), c.want);
        EXPECT_EQ(server.ended.size(), c.deleted);
        if (c.deleted) {
            EXPECT_EQ(server.ended[0], "PC\"1");
        }
        ASSERT_EQ(dialogs.shown.size(), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(dialogs.shown[0].text, "Access is denied!");
        }

        const platform::Connection row = fakes::TcpRow(platform::TcpState::Established, "10.0.0.1", 445, "10.0.0.2",
                                                       50123);
        const platform::Result tcpRc = link.Tcp().Close(row);
        EXPECT_EQ(tcpRc.code, c.access == Access::Full ? platform::NO_ERROR : platform::ERROR_ACCESS_DENIED);
        ASSERT_EQ(tcp.closed.size(), c.access == Access::Full ? 1u : 0u);
        if (!tcp.closed.empty()) {
            EXPECT_TRUE(tcp.closed[0].SameEndpoints(row));
        }
        // The one change the service makes to a connection is closing it: a
        // request for another state is refused and closes nothing.
        service::ServiceClient raw(socket);
        const auto other = raw.Call(
            [](std::int64_t id) {
                return "{\"v\":1,\"id\":" + std::to_string(id) +
                       ",\"op\":\"tcp-del\",\"row\":{\"state\":5,\"localAddr\":16777226,\"localPort\":48385,"
                       "\"remoteAddr\":33554442,\"remotePort\":52163}}\n";
            },
            5000);
        ASSERT_TRUE(other && other->code);
        EXPECT_EQ(*other->code,
                  c.access == Access::Full ? platform::ERROR_INVALID_PARAMETER : platform::ERROR_ACCESS_DENIED);
        EXPECT_EQ(tcp.closed.size(), c.access == Access::Full ? 1u : 0u);

        // An IPv6 connection the same way, with its scopes.
        const platform::Connection row6 = fakes::Tcp6Row(platform::TcpState::Established, "fe80::1", 445, "fe80::2:3",
                                                         50124, 2);
        EXPECT_EQ(link.Tcp().Close(row6).code,
                  c.access == Access::Full ? platform::NO_ERROR : platform::ERROR_ACCESS_DENIED);
        ASSERT_EQ(tcp.closed6.size(), c.access == Access::Full ? 1u : 0u);
        if (!tcp.closed6.empty()) {
            const platform::Connection& got = tcp.closed6[0];
            EXPECT_EQ(got.family, platform::AddressFamily::IPv6);
            EXPECT_EQ(got.local, row6.local);
            EXPECT_EQ(got.remote, row6.remote);
            EXPECT_EQ(got.remote.scope, 2u);
        }
    }
}

TEST_F(LinkTest, AServiceThatRestartsCostsNoRowAndNoDepartureLine)
{
    auto svc = std::make_unique<RunningService>(server, tcp, socket, Access::Full);
    ASSERT_TRUE(svc->Start());
    ServiceLink link(socket, server, tcp, false);
    auto through = MonitorOver(link.Server());
    Poll(*through);
    const auto before = Rows(*through->LiveSessions);
    ASSERT_EQ(before.size(), 2u);
    const std::size_t linesBefore = LogLines().size();

    svc.reset();  // gone
    Poll(*through);
    EXPECT_EQ(link.State(), LinkState::Lost);
    EXPECT_EQ(Rows(*through->LiveSessions), before);
    EXPECT_EQ(through->LiveFiles->Count, 2);
    EXPECT_EQ(through->SessionEnumResult, platform::ERROR_INVALID_DATA);
    // A kick meanwhile says the service is not there, and ends nothing.
    EXPECT_EQ(link.Server().EndClientSessions("PC1").code, platform::ERROR_SERVICE_NOT_ACTIVE);

    svc = std::make_unique<RunningService>(server, tcp, socket, Access::Full);  // back
    ASSERT_TRUE(svc->Start());
    Poll(*through);
    EXPECT_EQ(link.State(), LinkState::Attached);
    EXPECT_EQ(Rows(*through->LiveSessions), before);
    EXPECT_EQ(LogLines().size(), linesBefore) << "no departure or arrival for a restart";
    EXPECT_TRUE(server.ended.empty());
}

TEST_F(LinkTest, WithoutAServiceRootReadsDirectlyAndOthersAreTold)
{
    ServiceLink asRoot(socket, server, tcp, true);
    auto direct = MonitorOver(asRoot.Server());
    Poll(*direct);
    EXPECT_EQ(asRoot.State(), LinkState::Direct);
    EXPECT_EQ(direct->LiveSessions->Count, 2);
    EXPECT_FALSE(asRoot.ServiceWrites());

    const int readingsBefore = server.Readings();
    ServiceLink asUser(socket, server, tcp, false);
    auto none = MonitorOver(asUser.Server());
    Poll(*none);
    EXPECT_EQ(asUser.State(), LinkState::NotRunning);
    EXPECT_EQ(none->SessionEnumResult, platform::ERROR_SERVICE_NOT_ACTIVE);
    EXPECT_FALSE(none->Level10Fallback) << "a service that starts later still gives the full list";
    EXPECT_EQ(none->LiveSessions->Count, 0);
    EXPECT_EQ(server.Readings(), readingsBefore) << "the user's window never reads the server itself";

    // The service starts: the next poll finds it.
    RunningService svc(server, tcp, socket, Access::Full);
    ASSERT_TRUE(svc.Start());
    Poll(*none);
    EXPECT_EQ(asUser.State(), LinkState::Attached);
    EXPECT_EQ(none->LiveSessions->Count, 2);
    EXPECT_EQ(none->OpenCount, 2u);
}

// A window's save reaches the service's saver only on a full connection,
// with the values and the window's uid; a restricted one is answered 5 and
// nothing is saved; without a service the window is told to save itself.
TEST_F(LinkTest, ASettingsSaveReachesTheSaverOnlyWithTheFullRight)
{
    service::SettingsValues sent;
    // In name order, as a JSON object keeps its members.
    sent.settings = {{"LogPath", std::string("/elsewhere/")}, {"ReadTimer", std::int64_t(30)}};
    sent.exceptions = std::vector<config::TextTable::Row>{{"PC1", "10.0.0.1"}};
    {
        ServiceLink link(socket, server, tcp, false);
        EXPECT_FALSE(link.SaveSettings(sent)) << "no service: the window saves the files itself";
    }
    struct Case {
        Access access;
        std::uint32_t saverCode;
        std::uint32_t answered;
        bool saved;
    };
    for (const Case& c :
         {Case{Access::Restricted, 0, platform::ERROR_ACCESS_DENIED, false}, Case{Access::Full, 0, 0, true},
          Case{Access::Full, platform::ERROR_ACCESS_DENIED, platform::ERROR_ACCESS_DENIED, true}}) {
        SCOPED_TRACE(int(c.access) * 10 + int(c.saverCode));
        RunningService svc(server, tcp, socket, c.access);
        std::mutex m;
        std::optional<std::pair<service::SettingsValues, std::uint32_t>> got;
        svc.SaveWith([&](const service::SettingsValues& v, std::uint32_t uid) {
            std::lock_guard lock(m);
            got.emplace(v, uid);
            return service::SaveOutcome{c.saverCode, c.saverCode ? "LogPath is root's to change" : ""};
        });
        ASSERT_TRUE(svc.Start());
        ServiceLink link(socket, server, tcp, false);
        const auto outcome = link.SaveSettings(sent);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->code, c.answered);
        std::lock_guard lock(m);
        ASSERT_EQ(got.has_value(), c.saved);
        if (!got)
            continue;
        EXPECT_EQ(got->second, ::geteuid());
        EXPECT_EQ(got->first.settings, sent.settings);
        EXPECT_EQ(got->first.exceptions, sent.exceptions);
        EXPECT_FALSE(got->first.ports);
    }
}

TEST_F(LinkTest, WhileTheServiceAnswersTheWindowWritesNoLine)
{
    RunningService svc(server, tcp, socket, Access::Full);
    ASSERT_TRUE(svc.Start());
    ServiceLink link(socket, server, tcp, false);
    link.Probe();
    log::LogWrittenElsewhere elsewhere([&link] { return link.ServiceWrites(); });
    auto through = MonitorOver(link.Server());
    Poll(*through);
    config::LogSettings();
    EXPECT_EQ(through->LiveSessions->Count, 2);
    EXPECT_TRUE(LogLines().empty());
    EXPECT_FALSE(sound.calls.empty()) << "the window still sounds";
}

TEST_F(LinkTest, ClientsAskingAtOnceShareOneReading)
{
    SlowServer slow;
    slow.sessions = server.sessions;
    RunningService svc(slow, tcp, socket, Access::Full);
    ASSERT_TRUE(svc.Start());
    std::vector<std::unique_ptr<ServiceLink>> links;
    for (int i = 0; i < 6; ++i)
        links.push_back(std::make_unique<ServiceLink>(socket, slow, tcp, false));
    std::vector<std::thread> asking;
    std::atomic<int> answered{0};
    for (auto& l : links)
        asking.emplace_back([&] {
            if (l->Read(platform::ReadingLevel::Full).result.ok())
                ++answered;
        });
    for (auto& t : asking)
        t.join();
    EXPECT_EQ(answered.load(), 6);
    // Six at once: the one in flight when they asked, and at most one more.
    EXPECT_LE(slow.slowReadings.load(), 2);
}

TEST_F(LinkTest, HostileConnectionsAreRefusedAndTheServiceGoesOnServing)
{
    SlowServer slow;
    slow.sessions = server.sessions;
    service::ServerLimits limits;
    limits.maxInFlight = 2;
    limits.maxPerUser = 8;
    RunningService svc(slow, tcp, socket, Access::Full, limits);
    ASSERT_TRUE(svc.Start());

    // Many requests at once: those past the limit are refused "busy".
    platform::LocalStream flood;
    ASSERT_TRUE(flood.Connect(socket, 1000));
    std::string burst;
    for (int i = 1; i <= 10; ++i)
        burst += service::ReadingRequest(i);
    ASSERT_TRUE(flood.SendAll(burst, 1000));
    int busy = 0, readings = 0;
    for (int i = 0; i < 10; ++i) {
        const auto line = flood.ReadLine(service::kMaxAnswerBytes, 5000);
        ASSERT_TRUE(line);
        const auto a = service::ParseAnswer(*line);
        ASSERT_TRUE(a);
        busy += a->error == "busy";
        readings += a->reading.has_value();
    }
    EXPECT_EQ(readings, 2);
    EXPECT_EQ(busy, 8);

    // Garbage: an error answer, the connection stays.
    ASSERT_TRUE(flood.SendAll("\x01\x02 not json {{{\n", 1000));
    auto a = service::ParseAnswer(flood.ReadLine(4096, 2000).value_or(""));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->error, "malformed");

    // A frame past the limit: refused, and the connection closed.
    ASSERT_TRUE(flood.SendAll(std::string(service::kMaxRequestBytes + 10, 'x'), 2000));
    a = service::ParseAnswer(flood.ReadLine(4096, 2000).value_or(""));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->error, "too-large");
    EXPECT_FALSE(flood.ReadLine(4096, 2000));

    // Connections past one user's limit are refused at once.
    std::vector<std::unique_ptr<platform::LocalStream>> many;
    int refused = 0;
    for (int i = 0; i < 12; ++i) {
        auto s = std::make_unique<platform::LocalStream>();
        ASSERT_TRUE(s->Connect(socket, 1000));
        // A refused connection is told so and closed at once: the hello
        // may not even get out.
        if (!s->SendAll(service::HelloRequest(1), 1000)) {
            ++refused;
            continue;
        }
        const auto answer = service::ParseAnswer(s->ReadLine(4096, 2000).value_or(""));
        ASSERT_TRUE(answer);
        refused += answer->error == "too-many-connections";
        EXPECT_TRUE(answer->error.empty() || answer->error == "too-many-connections") << answer->error;
        many.push_back(std::move(s));
    }
    EXPECT_EQ(refused, 12 - limits.maxPerUser);
    many.clear();

    // Once they are gone, a window is served as before.
    ServiceLink link(socket, slow, tcp, false);
    bool served = false;
    for (int attempt = 0; attempt < 50 && !served; ++attempt) {
        served = link.Read(platform::ReadingLevel::Full).result.ok();
        if (!served)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(served);
    EXPECT_EQ(link.State(), LinkState::Attached);
}

// An administrator's socat sends its lines and ends its side: what it asked
// is still answered before the service closes.
TEST_F(LinkTest, RequestsSentBeforeTheClientEndsItsSideAreAnswered)
{
    RunningService svc(server, tcp, socket, Access::Full);
    ASSERT_TRUE(svc.Start());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string asked = service::HelloRequest(1) + service::ReadingRequest(2);
    ASSERT_EQ(::send(fd, asked.data(), asked.size(), MSG_NOSIGNAL), ssize_t(asked.size()));
    ASSERT_EQ(::shutdown(fd, SHUT_WR), 0);
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string got;
    char buf[4096];
    for (int i = 0; i < 1000; ++i) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        got.append(buf, std::size_t(n));
    }
    ::close(fd);
    ASSERT_EQ(std::count(got.begin(), got.end(), '\n'), 2) << got;
    const auto second = service::ParseAnswer(got.substr(got.find('\n') + 1, got.rfind('\n') - got.find('\n') - 1));
    ASSERT_TRUE(second && second->reading) << got;
    EXPECT_EQ(second->reading->sessions.size(), 2u);
}

}  // namespace
}  // namespace vardolin::servicetest
