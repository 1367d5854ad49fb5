// The monitor service alone on a server without a display, beside a real
// smbd with real clients: its log file and its JSON events tell the same
// arrivals and departures, and Debian's Prometheus scrapes its /metrics and
// answers the session count smbstatus shows.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "integration/desktop/Desktop.h"
#include "integration/samba/SambaHarness.h"
#include "SambaSuite.h"
#include "TestUsers.h"
#include "support/TempFolder.h"

namespace desktop {
namespace {

namespace st = vardolin::sambatest;

// One HTTP/1.0 exchange on loopback: the whole answer, "" when none came.
std::string Http(std::uint16_t port, const std::string& method, const std::string& target)
{
    // The socket is closed on exec, so the child programs the test starts don't inherit it.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    // Each send or receive may block for five seconds at most. Without this a silent server would
    // hold up the call, and a WaitFor around it could not get back to look at its deadline.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        // HTTP/1.0 with no keep-alive has the server close the connection after its answer. That
        // close ends the read loop, so no length needs parsing.
        const std::string request = method + " " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" +
                                    (method == "GET" ? "" : "Content-Length: 0\r\n") + "\r\n";
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; SIGPIPE would end the
        // whole test process. A short send counts as no answer.
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
            char buf[8192];
            // Bounds an endless answer: 10000 reads of up to 8192 bytes, about 82 MB.
            for (int i = 0; i < 10000; ++i) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                // Zero is the peer's close, a negative value an error or timeout. Both keep what
                // has arrived, so the answer may be cut short.
                if (n <= 0)
                    break;
                answer.append(buf, std::size_t(n));
            }
        }
    }
    ::close(fd);
    return answer;
}

// What follows the first blank line of an answer. With no blank line, as when Http returned "",
// the body is empty and a polling caller simply finds no match.
std::string Body(const std::string& answer)
{
    const auto at = answer.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

// The events of one kind, in file order, which the comparison with the log relies on. The file is
// read afresh on each call and may be caught with its last line half written; such a line fails to
// parse and is skipped until a later call.
std::vector<nlohmann::json> EventsOf(const fs::path& file, const std::string& kind)
{
    std::vector<nlohmann::json> out;
    std::istringstream lines(ReadAll(file));
    for (std::string line; std::getline(lines, line);) {
        auto j = nlohmann::json::parse(line, nullptr, false);
        // The discarded check has to come first, as value() throws on anything but an object.
        if (!j.is_discarded() && j.value("kind", "") == kind)
            out.push_back(std::move(j));
    }
    return out;
}

std::vector<std::string> LogLinesOf(const fs::path& folder, const std::string& kindWord)
{
    std::vector<std::string> out;
    // getline removes only the \n, so the pattern itself demands the \r and leaves it out of the
    // captured text: "240131_120000 Left    - abc\r" yields "abc". The word goes into the pattern
    // unescaped and must hold no regex characters.
    const std::regex line("^[0-9]{6}_[0-9]{6} " + kindWord + " +- (.*)\r$");
    // directory_iterator would throw on a missing folder.
    if (!fs::exists(folder))
        return out;
    for (const auto& e : fs::directory_iterator(folder)) {
        std::istringstream lines(ReadAll(e.path()));
        for (std::string l; std::getline(lines, l);)
            if (std::smatch m; std::regex_match(l, m, line))
                out.push_back(m[1]);
    }
    return out;
}

class ServiceHeadlessTest : public SambaSuite {
protected:
    // Stays empty when SetUp skips early; TearDown runs even then.
    fs::path dir;

    void SetUp() override
    {
        // The skips come before the ASSERT, so a machine lacking root, a namespace or the tools
        // reports a skip and not a failure.
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root";
        if (!InOwnNetworkNamespace())
            GTEST_SKIP() << "needs a network namespace of its own";
        if (!st::Have("/usr/bin/prometheus") || !st::Have("/usr/bin/promtool"))
            GTEST_SKIP() << "needs Debian's prometheus (scripts/install-deps.sh)";
        ASSERT_TRUE(setupProblem.empty()) << setupProblem;
        // mkdtemp overwrites the X's in place, hence the writable string; afterwards t holds the
        // real folder name.
        std::string t = (fs::temp_directory_path() / "vardolin-headless-XXXXXX").string();
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        dir = t;
        fs::create_directories(dir / "slogs");
        // LogPath names the folder LogLinesOf reads later. The temporary stream closes at the end
        // of the statement, so the file is complete before the service starts.
        std::ofstream(dir / "service.reg", std::ios::binary)
            << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\r\n"
               "\"UserLanguage\"=dword:00000409\r\n\"LogPath\"=\""
            << (dir / "slogs").string()
            << "/\"\r\n\"LogLevel\"=dword:00000007\r\n\"LogPurge\"=dword:00000000\r\n"
               "\"ReadTimer\"=dword:00000001\r\n\"WatchTcpIp\"=dword:00000000\r\n"
               "\"MetricsUserSeries\"=dword:00000001\r\n";
    }
    void TearDown() override { vardolin::testsupport::RemoveTestFolder(dir, HasFailure()); }

    // The number of sessions in smbstatus' JSON, or -1 when the output doesn't parse or has no
    // "sessions", which keeps a failure apart from a true 0.
    int SmbstatusSessions() const
    {
        const auto j = nlohmann::json::parse(Capture({"smbstatus", "-s", server.Conf().string(), "--json"}, {}, dir),
                                             nullptr, false);
        return j.is_object() && j.contains("sessions") ? int(j["sessions"].size()) : -1;
    }
};

TEST_F(ServiceHeadlessTest, LogAndEventsAgreeAndPrometheusScrapesTheSessionCount)
{
    const fs::path out = dir / "service.out", events = dir / "events.jsonl";
    // No display at all: the variables are taken out of its environment.
    Child service({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", VARDOLIN_EXE, "--service", "--events",
                   events.string(), "--metrics", "127.0.0.1:0"},
                  {{"VARDOLIN_SERVICE_SOCKET", (dir / "vardolin.sock").string()},
                   {"VARDOLIN_REGISTRY", (dir / "service.reg").string()},
                   {"VARDOLIN_SMB_CONF", server.Conf().string()},
                   {"QT_QPA_PLATFORM", ""}},
                  out);
    // Port 0 on the command line lets the kernel choose, so the real port is known only from this
    // line of the service's output.
    static const std::regex bound("metrics at http://127\\.0\\.0\\.1:([0-9]+)/metrics");
    // The port is taken while the text it was found in lives.
    std::uint16_t metricsPort = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string text = ReadAll(out);
            std::smatch m;
            if (!std::regex_search(text, m, bound) || text.find("The monitor service started") == std::string::npos)
                return false;
            metricsPort = std::uint16_t(std::stoi(m[1].str()));
            return true;
        },
        120s))
        << ReadAll(out);
    // Exactly mode 0640; a bit for others would fail it.
    EXPECT_EQ((fs::status(events).permissions() & fs::perms::all),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    st::Client staying("stay", "priv", "vardolin-t1", server.port);
    st::Client leaving("leave", "priv", "vardolin-t2", server.port);
    ASSERT_TRUE(staying.Ready());
    ASSERT_TRUE(leaving.Ready());
    staying.Open("f1.txt");
    ASSERT_TRUE(staying.Opened(1));
    ASSERT_EQ(SmbstatusSessions(), 2);
    const auto scraped = [&] { return Body(Http(metricsPort, "GET", "/metrics")); };
    // The newlines on both sides make this a whole sample line: without the last one, a count of
    // 20 would match as well.
    ASSERT_TRUE(WaitFor([&] { return scraped().find("\nvardolin_sessions 2\n") != std::string::npos; }, 120s))
        << scraped();
    EXPECT_TRUE(WaitFor([&] { return scraped().find("\nvardolin_open_files 1\n") != std::string::npos; }, 60s))
        << scraped();
    // One snapshot, so the checks below and the linter judge the same text.
    const std::string text = scraped();
    EXPECT_NE(text.find("vardolin_user_sessions{user=\"vardolin-t2\"} 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nvardolin_last_poll_success 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nvardolin_enemies_present 2\n"), std::string::npos) << text;

    // The text passes Prometheus' own linter.
    {
        // promtool reads the metrics from standard input and reports only at its end, so the input
        // must be closed before the wait.
        Child lint({"/usr/bin/promtool", "check", "metrics"}, {}, dir / "promtool-metrics.out");
        lint.Send(text);
        lint.CloseInput();
        ASSERT_TRUE(lint.WaitExit(30000ms));
        EXPECT_EQ(lint.ExitCode(), 0) << ReadAll(dir / "promtool-metrics.out");
    }
    // Only GET /metrics.
    EXPECT_EQ(Http(metricsPort, "GET", "/").substr(0, 12), "HTTP/1.1 404");
    EXPECT_EQ(Http(metricsPort, "POST", "/metrics").substr(0, 12), "HTTP/1.1 405");

    // Prometheus itself, on loopback with storage of its own, scraping every
    // second; its query API answers what smbstatus shows.
    const std::uint16_t promPort = st::FreePort();
    std::ofstream(dir / "prometheus.yml") << "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                                             "scrape_configs:\n  - job_name: vardolin\n    static_configs:\n"
                                             "      - targets: ['127.0.0.1:"
                                          << metricsPort << "']\n";
    // Checking the configuration first makes a mistake in it fail here, not as a long wait for
    // Prometheus. The -1 fails the check if no status is stored.
    int rc = -1;
    Capture({"/usr/bin/promtool", "check", "config", (dir / "prometheus.yml").string()}, {}, dir, &rc);
    ASSERT_EQ(rc, 0);
    Child prometheus({"/usr/bin/prometheus", "--config.file=" + (dir / "prometheus.yml").string(),
                      "--storage.tsdb.path=" + (dir / "tsdb").string(),
                      "--web.listen-address=127.0.0.1:" + std::to_string(promPort)},
                     {}, dir / "prometheus.out");
    // Prometheus gives a sample as a time and a string, such as [1700000000, "2"], from which this
    // returns 2. It returns -1 while the server doesn't answer or has scraped nothing yet.
    const auto queried = [&]() -> int {
        const auto j = nlohmann::json::parse(Body(Http(promPort, "GET", "/api/v1/query?query=vardolin_sessions")),
                                             nullptr, false);
        if (!j.is_object() || j.value("status", "") != "success" || j["data"]["result"].empty())
            return -1;
        return std::stoi(j["data"]["result"][0]["value"][1].get<std::string>());
    };
    EXPECT_TRUE(WaitFor([&] { return queried() == SmbstatusSessions(); }, 180s))
        << queried() << " vs " << SmbstatusSessions() << "\n"
        << ReadAll(dir / "prometheus.out");
    // Both sides of the comparison above use -1 for failure and would then be equal; the fixed
    // number rules that out.
    EXPECT_EQ(queried(), 2);

    // One client leaves; the service sees it go.
    leaving.Process().Stop();
    ASSERT_TRUE(WaitFor([&] { return !EventsOf(events, "left").empty(); }, 120s)) << ReadAll(events);
    // The new count reaches Prometheus only with a scrape after the service has noticed the
    // departure, so this too has to wait.
    EXPECT_TRUE(WaitFor([&] { return queried() == 1; }, 120s)) << queried();
    prometheus.Signal(SIGTERM);
    EXPECT_TRUE(prometheus.WaitExit(30000ms));
    service.Signal(SIGTERM);
    // An ASSERT, as the comparison below needs files that the service has finished writing.
    ASSERT_TRUE(service.WaitExit(10000ms));
    EXPECT_EQ(service.ExitCode(), 0) << ReadAll(out);

    // The same arrivals and departures, in the same order, in both.
    const auto arrived = EventsOf(events, "arrived"), left = EventsOf(events, "left");
    const auto arrivedLines = LogLinesOf(dir / "slogs", "Arrived"), leftLines = LogLinesOf(dir / "slogs", "Left");
    ASSERT_EQ(arrived.size(), 2u) << ReadAll(events);
    // The staying client is still connected when the service stops, so a second entry here would
    // mean the stop itself was recorded as a departure.
    ASSERT_EQ(left.size(), 1u) << ReadAll(events);
    // Equal sizes let the loop below use one index for both lists.
    ASSERT_EQ(arrivedLines.size(), arrived.size());
    ASSERT_EQ(leftLines.size(), left.size());
    // Pairs the i-th event with the i-th log line, so a different order fails as surely as a
    // missing entry. The pairs hold pointers, which avoids copying the vectors.
    for (const auto& [json, lines] : {std::pair{&arrived, &arrivedLines}, std::pair{&left, &leftLines}})
        for (std::size_t i = 0; i < json->size(); ++i) {
            const auto& e = (*json)[i];
            const std::string& line = (*lines)[i];
            EXPECT_NE(line.find(e["computer"].get<std::string>()), std::string::npos) << line << " / " << e.dump();
            EXPECT_NE(line.find(e["user"].get<std::string>()), std::string::npos) << line << " / " << e.dump();
            EXPECT_EQ(e["friend"], false);
            // UTC with milliseconds, for example 2024-01-31T12:00:00.250Z.
            EXPECT_TRUE(
                std::regex_match(e["time"].get<std::string>(),
                                 std::regex("20[0-9]{2}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z")))
                << e.dump();
        }
    EXPECT_EQ(left[0]["user"], "vardolin-t2");
    EXPECT_GE(left[0]["duration"].get<int>(), 0);
    // The file the staying client opened came as an event too.
    const auto opened = EventsOf(events, "file-opened");
    // Must stop the test when empty, because opened[0] is read next.
    ASSERT_FALSE(opened.empty()) << ReadAll(events);
    EXPECT_NE(opened[0]["path"].get<std::string>().find("f1.txt"), std::string::npos) << opened[0].dump();
}

}  // namespace
}  // namespace desktop
