// The metrics server on loopback: idle connections by the hundred do not
// cost the process a descriptor each (the poll needs its own), and once
// they are gone a scrape is answered again; a thousand hostile connections
// (endless headers, requests trickled a byte at a time) are each cut off,
// cost little memory, and scrapes are answered meanwhile.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "service/MetricsServer.h"
#include "support/Sanitizer.h"

using namespace vardolin;

namespace {

int OpenDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

sockaddr_in Loopback(int port, std::uint32_t address = INADDR_LOOPBACK)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(address);
    return a;
}

// This process's resident memory in KiB.
// The live data the crowd may cost: resident memory, or the heap in use in
// a sanitizer build (whose quarantine keeps what the crowd freed).
long ResidentKiB() { return testsupport::LiveKiB(); }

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
    // The clients' places from this address are free again once the server
    // has seen each of them gone, those still in the kernel's accept queue
    // too; until then a scrape from the same address is turned away at the
    // per-address limit. So the scrapes go on until one is answered, which
    // on a busy machine may take a few rounds.
    const auto closed = std::chrono::steady_clock::now();
    std::string answer;
    int tries = 0;
    while (answer.find("\r\n\r\nvardolin_sessions 3\n") == std::string::npos &&
           std::chrono::steady_clock::now() - closed < std::chrono::seconds(60)) {
        if (tries++ > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        answer = Scrape(port);
    }
    EXPECT_NE(answer.find("\r\n\r\nvardolin_sessions 3\n"), std::string::npos)
        << "no scrape answered in 60 s after the idle clients left (" << tries << " tries)";
    server.Stop();
}

// Hostile clients, each from one of a few loopback addresses of their own
// (not the scraper's): half send header lines without end, half trickle a
// request that never ends. Each runs until the server ends it; while
// Keep() is on, an ended one is opened again at once.
class HostileCrowd {
public:
    enum Kind { kFlood, kTrickle };
    struct Member {
        int fd = -1;
        Kind kind = kFlood;
        std::size_t sent = 0;
        std::chrono::steady_clock::time_point opened;
        int ends = 0;  // connections of this slot the server has ended
    };

    HostileCrowd(int port, int size, int addresses) : port_(port), addresses_(addresses), members_(std::size_t(size))
    {
        for (std::size_t i = 0; i < members_.size(); ++i) {
            members_[i].kind = i % 2 == 0 ? kFlood : kTrickle;
            Open(i);
        }
        thread_ = std::thread([this] { Run(); });
    }
    ~HostileCrowd()
    {
        stop_ = true;
        thread_.join();
        for (const Member& m : members_)
            if (m.fd >= 0)
                close(m.fd);
    }
    void Reopen(bool on) { reopen_ = on; }
    // Connections still open (once reopening is off, each ends for good).
    int Open() const { return open_; }
    int Ended() const { return ended_; }
    std::size_t MostSent() const { return mostSent_; }

private:
    void Open(std::size_t i)
    {
        Member& m = members_[i];
        m.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m.fd < 0)
            return;
        // 127.0.1.1, 127.0.1.2, ...: loopback addresses the scraper does not use.
        const sockaddr_in from = Loopback(0, 0x7f000101u + std::uint32_t(i % std::size_t(addresses_)));
        bind(m.fd, reinterpret_cast<const sockaddr*>(&from), sizeof from);
        const sockaddr_in to = Loopback(port_);
        connect(m.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        m.sent = 0;
        m.opened = std::chrono::steady_clock::now();
        ++open_;
    }
    void End(Member& m)
    {
        close(m.fd);
        m.fd = -1;
        ++m.ends;
        --open_;
        ++ended_;
    }
    // False once the server has ended the connection.
    bool Alive(Member& m)
    {
        char buffer[4096];
        const ssize_t got = recv(m.fd, buffer, sizeof buffer, 0);
        return got > 0 || (got < 0 && (errno == EAGAIN || errno == ENOTCONN));
    }
    void Send(Member& m, std::string_view what)
    {
        const ssize_t n = send(m.fd, what.data(), what.size(), MSG_NOSIGNAL);
        if (n > 0)
            m.sent += std::size_t(n);
    }
    void Run()
    {
        const std::string head = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        const std::string slow = head + "X-Slow: ";
        std::string lines;
        while (lines.size() < 16 * 1024)
            lines += "X-Flood-" + std::to_string(lines.size()) + ": " + std::string(40, 'a') + "\r\n";
        // Bounded in time whatever the server does: a minute at most.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int tick = 0; !stop_ && std::chrono::steady_clock::now() < until; ++tick) {
            for (std::size_t i = 0; i < members_.size(); ++i) {
                Member& m = members_[i];
                if (m.fd < 0) {
                    if (reopen_)
                        Open(i);
                    continue;
                }
                if (!Alive(m)) {
                    End(m);
                    continue;
                }
                if (m.kind == kFlood)
                    Send(m, m.sent == 0 ? head + lines : lines);
                else if (tick % 10 == 0)  // a byte every 200 ms or so, a header value without end
                    Send(m, m.sent < slow.size() ? std::string_view(slow).substr(m.sent, 1) : "a");
                mostSent_ = std::max(mostSent_.load(), m.sent);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    const int port_;
    const int addresses_;
    std::vector<Member> members_;
    std::atomic<bool> stop_{false}, reopen_{true};
    std::atomic<int> open_{0}, ended_{0};
    std::atomic<std::size_t> mostSent_{0};
    std::thread thread_;
};

TEST(MetricsServer, AThousandHostileConnectionsAreCutOffCostLittleAndScrapesAreAnsweredMeanwhile)
{
    // A thousand of the crowd's and the server's own for them.
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
    setrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 2500)
        GTEST_SKIP() << "needs 2500 descriptors";

    service::MetricsBoard board;
    board.Publish("vardolin_sessions 3\n", true, std::chrono::steady_clock::now());
    service::MetricsServer server(board);
    std::string why;
    ASSERT_TRUE(server.Start({"127.0.0.1", 0}, why)) << why;
    const std::string bound = server.Bound();
    const int port = std::stoi(bound.substr(bound.rfind(':') + 1));
    ASSERT_NE(Scrape(port).find("vardolin_sessions 3\n"), std::string::npos);

    const long before = ResidentKiB();
    long most = before;
    {
        HostileCrowd crowd(port, 1000, 25);
        // Scrapes while the crowd keeps at it, each answered whole.
        for (int i = 0; i < 5; ++i) {
            const std::string answer = Scrape(port);
            EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << "scrape " << i << " answered: " << answer.substr(0, 40);
            EXPECT_NE(answer.find("\r\n\r\nvardolin_sessions 3\n"), std::string::npos) << "scrape " << i;
            most = std::max(most, ResidentKiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        EXPECT_GT(crowd.Ended(), 1000) << "the server ended the crowd's connections";
        // No more new ones: every one left is ended by the server, the
        // trickling ones too, though each sends a byte well within the
        // server's idle time.
        crowd.Reopen(false);
        bool allEnded = false;
        for (int i = 0; i < 300 && !allEnded; ++i) {
            most = std::max(most, ResidentKiB());
            allEnded = crowd.Open() == 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(allEnded) << crowd.Open() << " hostile connections still open after 30 s";
        // A flood past the request limit is never read on: what the kernel's
        // buffers hold is all a client could send.
        EXPECT_LT(crowd.MostSent(), 32u * 1024 * 1024);
    }
    EXPECT_LT(most - before, 64 * 1024) << "KiB grown under the crowd";
    EXPECT_NE(Scrape(port).find("\r\n\r\nvardolin_sessions 3\n"), std::string::npos);
    server.Stop();
}

}  // namespace
