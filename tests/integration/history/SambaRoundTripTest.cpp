// A real smbd session through the monitor service into the store and out of
// `vardolin --history --json`, asked while the service runs: the client's
// arrival, its file's opening and closing, and its departure with the stay.
// The service killed while the session lasts: its restart ends the stay as
// interrupted and tells the session anew. A store the service cannot
// write: its stop tells how many events it could not keep.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "SambaHarness.h"
#include "history/HistoryStore.h"
#include "history/Timeline.h"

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
    ASSERT_TRUE(Eventually([&] { return fs::exists(dir / "vardolin.sock"); }, 100, 100ms))
        << ReadAll(dir / "service.out");

    // The session starts after this moment, whatever the machine's speed.
    const std::int64_t beforeClientMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count();
    auto client = std::make_unique<Client>("history", "priv", "vardolin-t1", server.port);
    ASSERT_TRUE(client->Ready()) << ReadAll(server.root / "log" / "client-history.out");
    client->Open("f2.txt");
    ASSERT_TRUE(client->Opened(1));

    Json events;
    ASSERT_TRUE(Eventually(
        [&] {
            events = History();
            return Find(events, "arrived", "user", "vardolin-t1") && Find(events, "file-opened", "path", "f2.txt");
        },
        60, 500ms))
        << events.dump(1) << ReadAll(dir / "service.out");
    const Json arrived = *Find(events, "arrived", "user", "vardolin-t1");
    EXPECT_FALSE(arrived["tcp"].get<bool>());
    EXPECT_FALSE(arrived["computer"].get<std::string>().empty());
    EXPECT_TRUE(arrived["start_ms"].is_null());
    const Json opened = *Find(events, "file-opened", "path", "f2.txt");
    EXPECT_NE(opened["user"].get<std::string>().find("vardolin-t1"), std::string::npos) << opened.dump();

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
    EXPECT_EQ(left["start_ms"].get<std::int64_t>(),
              left["end_ms"].get<std::int64_t>() - 1000 * left["duration_s"].get<std::int64_t>());
    // The start the departure carries is the session's own: after the client
    // was made (a second for the whole seconds a stay is counted in) and at
    // most a poll after the one that saw it arrive. How late that poll came
    // depends on the machine, so the start may lie well before it.
    EXPECT_GE(left["start_ms"].get<std::int64_t>(), beforeClientMs - 1000);
    EXPECT_LE(left["start_ms"].get<std::int64_t>(), arrived["utc_ms"].get<std::int64_t>() + 2500);
    // The --user filter left only this user's rows.
    for (const Json& e : events)
        EXPECT_EQ(e["user"], arrived["user"]) << e.dump();
    EXPECT_TRUE(Eventually([&] { return Find(History(), "file-closed", "path", "f2.txt") != nullptr; }, 30, 500ms));

    service.Stop(SIGTERM);
    EXPECT_EQ(service.ExitCode(), 0) << ReadAll(dir / "service.out");
    vardolin::history::HistoryStore s;
    ASSERT_TRUE(s.Open(store, vardolin::history::HistoryStore::Mode::ReadOnly)) << s.Error();
    EXPECT_EQ(s.IntegrityCheck(), "ok");
}

TEST_F(SambaRoundTrip, ARestartAfterAKillEndsTheStayAtTheKilledRunsLastPollAndTellsTheSessionAnew)
{
    auto service = std::make_unique<Child>(std::vector<std::string>{VARDOLIN_EXE, "--service"}, dir / "service.out",
                                           vardolin::testsupport::ChildOptions{Env()});
    ASSERT_TRUE(Eventually([&] { return fs::exists(dir / "vardolin.sock"); }, 100, 100ms))
        << ReadAll(dir / "service.out");
    auto client = std::make_unique<Client>("history", "priv", "vardolin-t1", server.port);
    ASSERT_TRUE(client->Ready()) << ReadAll(server.root / "log" / "client-history.out");
    Json events;
    ASSERT_TRUE(
        Eventually([&] { return Find(events = History(), "arrived", "user", "vardolin-t1") != nullptr; }, 60, 500ms))
        << events.dump(1) << ReadAll(dir / "service.out");
    const Json arrived = *Find(events, "arrived", "user", "vardolin-t1");
    // A few more polls of the session, then the kill.
    const std::int64_t seenMs = arrived["utc_ms"].get<std::int64_t>();
    std::this_thread::sleep_for(2s);
    service->Stop(SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(service->Status())) << service->Status();
    const std::int64_t killedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count();

    service = std::make_unique<Child>(std::vector<std::string>{VARDOLIN_EXE, "--service"}, dir / "service2.out",
                                      vardolin::testsupport::ChildOptions{Env()});
    const auto count = [](const Json& all, const std::string& kind) {
        return std::count_if(all.begin(), all.end(), [&](const Json& e) {
            return e["kind"] == kind && e["user"].get<std::string>().find("vardolin-t1") != std::string::npos;
        });
    };
    ASSERT_TRUE(Eventually(
        [&] {
            events = History();
            return events.is_array() && count(events, "arrived") == 2;
        },
        60, 500ms))
        << events.dump(1) << ReadAll(dir / "service2.out");
    ASSERT_EQ(count(events, "interrupted"), 1) << events.dump(1);
    EXPECT_EQ(count(events, "left"), 0) << events.dump(1);
    const Json ended = *Find(events, "interrupted", "user", "vardolin-t1");
    EXPECT_EQ(ended["computer"], arrived["computer"]);
    EXPECT_EQ(ended["start_ms"].get<std::int64_t>(), seenMs);
    // The killed run's last poll: after the arrival (it polled on for two
    // seconds at an interval of one), before the kill.
    const std::int64_t lastPoll = ended["end_ms"].get<std::int64_t>();
    EXPECT_GT(lastPoll, seenMs);
    EXPECT_LE(lastPoll, killedMs);
    EXPECT_EQ(ended["utc_ms"].get<std::int64_t>(), lastPoll);
    EXPECT_EQ(ended["duration_s"].get<std::int64_t>(), (lastPoll - seenMs) / 1000);

    // The session ends: its time by user is one stay, with no part counted
    // twice.
    client.reset();
    ASSERT_TRUE(
        Eventually([&] { return Find(events = History(), "left", "user", "vardolin-t1") != nullptr; }, 60, 500ms))
        << events.dump(1);
    const Json left = *Find(events, "left", "user", "vardolin-t1");
    service->Stop(SIGTERM);
    EXPECT_EQ(service->ExitCode(), 0) << ReadAll(dir / "service2.out");
    vardolin::history::HistoryStore s;
    ASSERT_TRUE(s.Open(store, vardolin::history::HistoryStore::Mode::ReadOnly)) << s.Error();
    vardolin::history::HistoryFilter range;
    range.sinceMs = seenMs - 3'600'000;
    range.untilMs = seenMs + 3'600'000;
    range.user = arrived["user"].get<std::string>();
    const auto users = vardolin::history::TimeByUser(s.Spans(range, killedMs + 3'600'000), *range.sinceMs,
                                                     *range.untilMs);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].seconds, (left["end_ms"].get<std::int64_t>() - seenMs) / 1000);
}

TEST_F(SambaRoundTrip, AStopTellsTheEventsItCouldNotKeepInTheEventStream)
{
    // A file where the store's folder should be: nothing can be written.
    fs::create_directories(dir);
    std::ofstream(dir / "state") << "not a folder";
    const fs::path stream = dir / "events.jsonl";
    Child service({VARDOLIN_EXE, "--service", "--events", stream.string()}, dir / "service.out", {Env()});
    ASSERT_TRUE(Eventually([&] { return fs::exists(dir / "vardolin.sock"); }, 100, 100ms))
        << ReadAll(dir / "service.out");
    auto client = std::make_unique<Client>("history", "priv", "vardolin-t1", server.port);
    ASSERT_TRUE(client->Ready()) << ReadAll(server.root / "log" / "client-history.out");
    ASSERT_TRUE(Eventually([&] { return ReadAll(stream).find("\"arrived\"") != std::string::npos; }, 60, 500ms))
        << ReadAll(stream) << ReadAll(dir / "service.out");
    service.Stop(SIGTERM);
    EXPECT_EQ(service.ExitCode(), 0) << ReadAll(dir / "service.out");

    // Every event the service told before it stopped waited for the store
    // (the error entry of the failing store among them): the count says
    // each.
    std::size_t told = 0, lost = 0, before = 0;
    std::istringstream lines(ReadAll(stream));
    for (std::string line; std::getline(lines, line);) {
        const Json e = Json::parse(line, nullptr, false);
        if (e.is_discarded() || e.value("kind", "") != "error" || e.value("call", "") != "history store" ||
            e.value("detail", "").find(" events were not written at the stop") == std::string::npos) {
            before += told == 0 ? 1 : 0;
            continue;
        }
        const std::string detail = e.value("detail", "");
        const auto at = detail.find(" events were not written at the stop");
        ++told;
        const auto from = detail.rfind(' ', at - 1);
        lost = std::stoul(detail.substr(from + 1, at - from - 1));
        EXPECT_NE(detail.find(store), std::string::npos) << detail;
    }
    EXPECT_EQ(told, 1u) << ReadAll(stream);
    EXPECT_GE(before, 2u) << ReadAll(stream);  // the store's failure and the arrival at least
    EXPECT_EQ(lost, before) << ReadAll(stream);
}

}  // namespace
