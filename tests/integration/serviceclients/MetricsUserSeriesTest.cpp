// The real service's /metrics has per-user series only when its settings
// ask for them: by default anyone who reaches the endpoint sees the totals
// and nothing by user.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <regex>

#include "SocketWorld.h"

namespace vardolin::sockettest {
namespace {

// The body of one GET /metrics, "" when none came.
std::string Scrape(std::uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    // The limit holds for each recv, not the whole answer. When it runs out recv returns -1, the
    // loop below ends, and what came so far is used.
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
        // An HTTP/1.0 request without keep-alive has the server close after its answer, so the
        // loop can read to the end without parsing a length.
        const std::string ask = "GET /metrics HTTP/1.0\r\n\r\n";
        send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
        char buffer[8192];
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, std::size_t(n));
    }
    close(fd);
    const auto body = answer.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : answer.substr(body + 4);
}

TEST(MetricsUserSeries, OnlyWhenTheSettingsAskForThem)
{
    const struct {
        const char* setting;
        bool series;
    } cases[] = {{"", false},
                 {"\"MetricsUserSeries\"=dword:00000000\r\n", false},
                 {"\"MetricsUserSeries\"=dword:00000001\r\n", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting[0] != '\0' ? c.setting : "not set");
        // A new folder for each case, so the service.out searched below can't hold an earlier
        // service's port.
        const fs::path dir = ServiceFolder(c.setting);
        ASSERT_FALSE(dir.empty());
        // Port 0 lets the kernel pick a free one; the test learns it from the service's output.
        const auto service = StartService(dir, {"--metrics", "127.0.0.1:0"});
        static const std::regex bound("metrics at http://127\\.0\\.0\\.1:([0-9]+)/metrics");
        std::uint16_t port = 0;
        // Up to 300 tries 100 ms apart. The pattern ends in "/metrics", so a port number only half
        // written is not taken.
        ASSERT_TRUE(Eventually(
            [&] {
                const std::string text = ReadAll(dir / "service.out");
                std::smatch m;
                if (!std::regex_search(text, m, bound) || text.find("service started") == std::string::npos)
                    return false;
                port = std::uint16_t(std::stoi(m[1].str()));
                return true;
            },
            300))
            << ReadAll(dir / "service.out");
        // A poll's text, not the empty page before the first poll.
        std::string text;
        // The leading newline ties the match to the start of a sample line, since HELP and TYPE
        // lines name the metric too. The checks below read this same page.
        ASSERT_TRUE(Eventually(
            [&] { return (text = Scrape(port)).find("\nvardolin_last_poll_success ") != std::string::npos; }, 300))
            << text;
        EXPECT_NE(text.find("\nvardolin_sessions 0\n"), std::string::npos) << text;
        // With no sessions there is no user to show a sample for, so the TYPE line is what tells
        // whether the series is on.
        EXPECT_EQ(text.find("# TYPE vardolin_user_sessions gauge\n") != std::string::npos, c.series) << text;
        EXPECT_EQ(text.find("# TYPE vardolin_user_open_files gauge\n") != std::string::npos, c.series) << text;
        service->Signal(SIGTERM);
        ASSERT_TRUE(service->WaitExit(30s));
        std::error_code ec;
        // HasFailure covers the whole test so far: after one failed case the later folders are
        // kept too.
        if (!::testing::Test::HasFailure())
            fs::remove_all(dir, ec);
    }
}

}  // namespace
}  // namespace vardolin::sockettest
