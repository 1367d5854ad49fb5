// The metrics server on loopback: idle connections by the hundred do not
// cost the process a descriptor each (the poll needs its own), and once
// they are gone a scrape is answered again.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "service/MetricsServer.h"

using namespace vardolin;

namespace {

int OpenDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

sockaddr_in Loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A whole answer to one GET /metrics, or "" when none came in 10 s.
std::string Scrape(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const sockaddr_in a = Loopback(port);
    std::string answer;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
        const std::string ask = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (send(fd, ask.data(), ask.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ask.size())) {
            char buffer[4096];
            for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;)
                answer.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(fd);
    return answer;
}

TEST(MetricsServer, HundredsOfIdleClientsHoldFewDescriptorsAndScrapesGoOnAfterThem)
{
    service::MetricsBoard board;
    board.Publish("vardolin_sessions 3\n", true, std::chrono::steady_clock::now());
    service::MetricsServer server(board);
    std::string why;
    ASSERT_TRUE(server.Start({"127.0.0.1", 0}, why)) << why;
    const std::string bound = server.Bound();
    const int port = std::stoi(bound.substr(bound.rfind(':') + 1));
    ASSERT_NE(Scrape(port).find("\r\n\r\nvardolin_sessions 3\n"), std::string::npos);

    const int before = OpenDescriptors();
    constexpr int kClients = 300;
    std::vector<int> clients;
    for (int i = 0; i < kClients; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        const sockaddr_in a = Loopback(port);
        // In progress is fine: the kernel finishes the handshake as the
        // server's listen queue has room.
        connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
        clients.push_back(fd);
    }
    // The idle clients send nothing. Watch the process's descriptors for a
    // few seconds, long enough for the kernel's connect retries, and keep
    // the most the server side held at once.
    int most = 0;
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        most = std::max(most, OpenDescriptors() - before - kClients);
    }
    // Four workers, sixteen waiting and the one the accepting thread
    // serves itself; a few more for what the kernel and libraries open.
    EXPECT_LE(most, 30) << "server-side descriptors held for " << kClients << " idle clients";

    for (const int fd : clients)
        close(fd);
    EXPECT_NE(Scrape(port).find("\r\n\r\nvardolin_sessions 3\n"), std::string::npos);
    server.Stop();
}

}  // namespace
