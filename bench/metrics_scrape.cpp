// What serving /metrics costs the poll: the service's poll over a server of
// 2,000 sessions (200 users) and their open files - the reading, the merge,
// the open files, then the figures counted and rendered and published as
// the service does - timed while a client scrapes the real HTTP server on
// loopback 50 times a second, and while no one scrapes. The two run in
// turns in one run, the order alternating; with_over_without is the median
// of the turns' ratios (the target is at most 1.05).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "config/Settings.h"
#include "engine/Monitor.h"
#include "fakes/FakeSambaServer.h"
#include "fakes/FakeSound.h"
#include "service/MetricsServer.h"
#include "service/MetricsText.h"

using namespace vardolin;

namespace {

// The constants make 10 sessions a user, and 12 turns of 400 polls scraped plus 400 unscraped,
// 9,600 timed polls in all.
constexpr int kSessions = 2000, kUsers = 200, kPollsPerTurn = 400, kTurns = 12;

// True once any bytes came back; the reply's status is not looked at. A refused connection, a
// timeout before the first byte or an empty reply gives false.
bool Scrape(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Bounds each recv at 2 s, so a silent server cannot hold the scraper thread, and the join
    // that waits for it, for good.
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const char request[] = "GET /metrics HTTP/1.0\r\n\r\n";
        ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
        char buf[16384];
        // Reads on until the server closes or a recv fails, so the whole reply is taken; 1,000
        // reads of 16 KiB cap it at about 16 MB.
        for (int i = 0; i < 1000; ++i) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            ok = true;
        }
    }
    ::close(fd);
    return ok;
}

// Takes a copy because nth_element reorders it. v must not be empty; for an even count this is the
// upper middle value, the seventh smallest of 12.
double Median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

void BM_PollWhileScraped(benchmark::State& state)
{
    int argc = 1;
    char name[] = "bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    fakes::FakeSound sound;
    platform::ScopedInstall<platform::Sound> soundGuard(sound);
    config::Settings() = config::ProgramSettings{};
    config::Settings().LogLevel = 0;
    config::Settings().WatchTcpIp = false;

    fakes::FakeSambaServer samba;
    for (int i = 0; i < kSessions; ++i)
        samba.sessions.push_back(
            fakes::SessionOf("PC" + std::to_string(i), "user" + std::to_string(i % kUsers), std::uint32_t(i % 5), 60));
    engine::MonitorServices services = engine::MonitorServices::Of();
    services.samba = &samba;
    engine::Monitor monitor(services);
    monitor.LiveSessions = std::make_unique<engine::SessionTable>();
    monitor.LiveFiles = std::make_unique<engine::FileTable>();

    service::MetricsBoard board;
    service::MetricsServer http(board);
    std::string why;
    if (!http.Start({"127.0.0.1", 0}, why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    const auto port = std::uint16_t(std::stoi(http.Bound().substr(http.Bound().rfind(':') + 1)));
    service::MetricsFigures figures;
    const auto poll = [&] {
        const auto start = std::chrono::steady_clock::now();
        monitor.PollSessions();
        monitor.ReadOpenFiles();
        figures.sessions = monitor.SessionCount;
        figures.openFiles = monitor.OpenCount;
        service::CountRows(monitor.LiveSessions.get(), 50, figures);
        const auto end = std::chrono::steady_clock::now();
        figures.pollDuration.Observe(std::chrono::duration<double>(end - start).count());
        board.Publish(service::ExpositionText(figures), true, end);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    poll();  // the first reading: every row arrives

    std::atomic<bool> scraping{false}, done{false};
    std::atomic<long> scrapes{0}, failed{0};
    std::thread scraper([&] {
        auto next = std::chrono::steady_clock::now();
        while (!done) {
            next += std::chrono::milliseconds(20);  // 50 a second
            if (scraping)
                (Scrape(port) ? scrapes : failed) += 1;
            std::this_thread::sleep_until(next);
        }
    });

    std::vector<double> ratios;
    double with = 0, without = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < kTurns; ++turn) {
            double t[2] = {0, 0};
            for (int k = 0; k < 2; ++k) {
                const bool on = (turn % 2 == 0) == (k == 0);
                scraping = on;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                std::vector<double> polls;
                for (int i = 0; i < kPollsPerTurn; ++i)
                    polls.push_back(poll());
                t[on ? 1 : 0] = Median(polls);
            }
            with += t[1];
            without += t[0];
            ratios.push_back(t[1] / t[0]);
        }
    }
    done = true;
    scraper.join();
    http.Stop();
    state.counters["poll_ms_without"] = without / double(ratios.size()) * 1000;
    state.counters["poll_ms_with"] = with / double(ratios.size()) * 1000;
    state.counters["with_over_without"] = Median(ratios);
    state.counters["sessions"] = double(monitor.SessionCount);
    state.counters["user_series"] = double(figures.users.size());
    state.counters["scrapes"] = double(scrapes);
    state.counters["scrapes_failed"] = double(failed);
}
BENCHMARK(BM_PollWhileScraped)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
