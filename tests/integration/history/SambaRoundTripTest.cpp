// A real smbd session through the monitor service into the store and out of
// `vardolin --history --json`, asked while the service runs: the client's
// arrival, its file's opening and closing, and its departure with the stay.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "SambaHarness.h"
#include "history/HistoryStore.h"

namespace {

using namespace vardolin::sambatest;
using Json = nlohmann::json;

// Each test runs a private smbd and keeps the store, settings, socket and logs in a folder under
// the server's root. The service and the command line get the same environment from Env(), so both
// work on one store. History() runs the program once and parses its output, and Find() picks one
// event from the result. The test polls that pair, since events reach the store some time after
// the client acts.
class SambaRoundTrip : public ::testing::Test {
protected:
    Server server;
    fs::path dir;
    std::string store;

    void SetUp() override
    {
        server.Setup(Server::Network::OwnNamespace);
        // Client takes its configuration and output folder from gServer, so this must be set
        // before a Client is built.
        gServer = &server;
        // The skip leaves SetUp here with dir and store empty; the test body does not run, but
        // TearDown still does.
        if (!server.skip.empty())
            GTEST_SKIP() << server.skip;
        dir = server.root / "vlog" / "history";
        // Only the logs folder is made; the store's own parent, state, does not exist until the
        // program runs.
        fs::create_directories(dir / "logs");
        store = (dir / "state" / "history.sqlite").string();
        std::ofstream(dir / "service.reg", std::ios::binary)
            << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\r\n"
               "\"UserLanguage\"=dword:00000409\r\n\"LogPath\"=\""
            << (dir / "logs").string()
            << "/\"\r\n\"LogLevel\"=dword:00000007\r\n\"ReadTimer\"=dword:00000001\r\n"
               "\"WatchTcpIp\"=dword:00000000\r\n";
    }
    void TearDown() override
    {
        // server is a member of the fixture, so the global pointer would dangle after the test.
        gServer = nullptr;
        server.Teardown();
    }
    std::map<std::string, std::string> Env() const
    {
        return {{"VARDOLIN_HISTORY", store},
                {"VARDOLIN_REGISTRY", (dir / "service.reg").string()},
                {"VARDOLIN_SMB_CONF", server.Conf().string()},
                {"VARDOLIN_SERVICE_SOCKET", (dir / "vardolin.sock").string()},
                {"QT_QPA_PLATFORM", ""},
                {"DISPLAY", ""},
                {"WAYLAND_DISPLAY", ""}};
    }
    // The store as the command line prints it; null when it did not answer 0.
    Json History(const std::vector<std::string>& more = {})
    {
        std::vector<std::string> argv = {VARDOLIN_EXE, "--history", "--json"};
        argv.insert(argv.end(), more.begin(), more.end());
        Child cli(argv, dir / "cli.out", {Env()});
        // A timeout or a failed run becomes null, which Find() treats as no match, so a polling
        // caller simply asks again.
        if (!cli.WaitExit(30000ms) || cli.ExitCode() != 0)
            return nullptr;
        try {
            return Json::parse(ReadAll(dir / "cli.out"));
        } catch (const Json::exception&) {
            return nullptr;
        }
    }
    // The result points into events and dies with it or when it is reassigned. The value matches
    // as a substring, so "f2.txt" finds a full path.
    static const Json* Find(const Json& events, const std::string& kind, const std::string& field,
                            const std::string& value)
    {
        if (!events.is_array())
            return nullptr;
        // The kind is tested first, so field is read only from events of that kind; get throws if
        // it holds no string.
        for (const Json& e : events)
            if (e["kind"] == kind && e[field].get<std::string>().find(value) != std::string::npos)
                return &e;
        return nullptr;
    }
};

TEST_F(SambaRoundTrip, ASessionAndItsFileComeOutOfTheCommandLineWhileTheServiceRuns)
{
    Child service({VARDOLIN_EXE, "--service"}, dir / "service.out", {Env()});
    // Waiting up to 10 s for the socket makes the client arrive after the service has started.
    ASSERT_TRUE(Eventually([&] { return fs::exists(dir / "vardolin.sock"); }, 100, 100ms)) << ReadAll(dir / "service.out");

    auto client = std::make_unique<Client>("history", "priv", "vardolin-t1", server.port);
    ASSERT_TRUE(client->Ready()) << ReadAll(server.root / "log" / "client-history.out");
    client->Open("f2.txt");
    ASSERT_TRUE(client->Opened(1));

    Json events;
    ASSERT_TRUE(Eventually(
        [&] {
            // Kept outside the lambda, so the answer that satisfied both lookups is the one
            // dereferenced below.
            events = History();
            return Find(events, "arrived", "user", "vardolin-t1") && Find(events, "file-opened", "path", "f2.txt");
        },
        60, 500ms))
        << events.dump(1) << ReadAll(dir / "service.out");
    // A copy, because events is overwritten by the later filtered query.
    const Json arrived = *Find(events, "arrived", "user", "vardolin-t1");
    EXPECT_FALSE(arrived["tcp"].get<bool>());
    EXPECT_FALSE(arrived["computer"].get<std::string>().empty());
    EXPECT_TRUE(arrived["start_ms"].is_null());
    const Json opened = *Find(events, "file-opened", "path", "f2.txt");
    EXPECT_NE(opened["user"].get<std::string>().find("vardolin-t1"), std::string::npos) << opened.dump();

    // The arrival is already stored, so even a stay cut to whole seconds reaches the 2 expected
    // below.
    std::this_thread::sleep_for(2s);  // a stay of some seconds
    client.reset();                   // ends its session, and so its file
    ASSERT_TRUE(Eventually(
        [&] {
            events = History({"--user", arrived["user"].get<std::string>()});
            return Find(events, "left", "user", "vardolin-t1") != nullptr;
        },
        60, 500ms))
        << events.dump(1);
    const Json left = *Find(events, "left", "user", "vardolin-t1");
    EXPECT_EQ(left["computer"], arrived["computer"]);
    EXPECT_GE(left["duration_s"].get<std::int64_t>(), 2);
    EXPECT_EQ(left["end_ms"], left["utc_ms"]);
    // With end_ms 9500 and duration_s 4, start_ms must be 5500.
    EXPECT_EQ(left["start_ms"].get<std::int64_t>(),
              left["end_ms"].get<std::int64_t>() - 1000 * left["duration_s"].get<std::int64_t>());
    // The arrival's instant and the start the departure carries agree to a
    // poll.
    EXPECT_NEAR(double(left["start_ms"].get<std::int64_t>()), double(arrived["utc_ms"].get<std::int64_t>()), 2500.0);
    // The --user filter left only this user's rows.
    for (const Json& e : events)
        EXPECT_EQ(e["user"], arrived["user"]) << e.dump();
    // Polled separately, as the closing need not be stored together with the departure.
    EXPECT_TRUE(Eventually([&] { return Find(History(), "file-closed", "path", "f2.txt") != nullptr; }, 30, 500ms));

    // The service ends before the store is opened, so the integrity check sees what it left
    // behind.
    service.Stop(SIGTERM);
    EXPECT_EQ(service.ExitCode(), 0) << ReadAll(dir / "service.out");
    vardolin::history::HistoryStore s;
    ASSERT_TRUE(s.Open(store, vardolin::history::HistoryStore::Mode::ReadOnly)) << s.Error();
    EXPECT_EQ(s.IntegrityCheck(), "ok");
}

}  // namespace
