// One session poll against a private smbd with 0, 1 and 20 clients, beside a
// bare `smbstatus --json` of the same server in the same run (its process
// start is the floor). Needs root; without it every case is skipped.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/Settings.h"
#include "engine/Monitor.h"
#include "fakes/FakeSound.h"
#include "platform/linux/SambaProcess.h"
#include "support/Child.h"

namespace fs = std::filesystem;
using namespace vardolin;

namespace {

using Proc = testsupport::Child;

std::uint16_t FreePort()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

struct BenchServer {
    fs::path root;
    std::uint16_t port = 0;
    std::unique_ptr<Proc> smbd;
    std::vector<std::unique_ptr<Proc>> clients;

    bool Start()
    {
        if (geteuid() != 0)
            return false;
        std::string t = (fs::temp_directory_path() / "vardolin-bench-XXXXXX").string();
        if (!mkdtemp(t.data()))
            return false;
        root = t;
        for (const char* d : {"lock", "state", "cache", "pid", "private", "ncalrpc", "binddns", "log", "share"})
            fs::create_directories(root / d);
        fs::permissions(root / "share", fs::perms::all);
        port = FreePort();
        const std::string r = root.string();
        std::ofstream(root / "smb.conf")
            << "[global]\n server role = standalone server\n interfaces = 127.0.0.1\n bind interfaces only = yes\n"
            << " smb ports = " << port << "\n disable netbios = yes\n lock directory = " << r
            << "/lock\n state directory = " << r << "/state\n cache directory = " << r
            << "/cache\n pid directory = " << r << "/pid\n private dir = " << r << "/private\n ncalrpc dir = " << r
            << "/ncalrpc\n binddns dir = " << r << "/binddns\n log file = " << r
            << "/log/log.%m\n map to guest = Bad User\n guest account = nobody\n load printers = no\n"
            << " printing = bsd\n printcap name = /dev/null\n disable spoolss = yes\n"
            << "[pub]\n path = " << r << "/share\n read only = no\n guest ok = yes\n";
        for (int i = 0; i < 20; ++i)
            std::ofstream(root / "share" / ("f" + std::to_string(i))) << i;
        setenv("VARDOLIN_SMB_CONF", (root / "smb.conf").c_str(), 1);
        smbd = std::make_unique<Proc>(std::vector<std::string>{"/usr/sbin/smbd", "-s", (root / "smb.conf").string(), "-F"},
                                      root / "log" / "smbd.out");
        for (int i = 0; i < 100 && !fs::exists(root / "pid" / "smbd.pid"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return fs::exists(root / "pid" / "smbd.pid");
    }

    // Clients that each hold a session and one file open.
    void Clients(std::size_t n)
    {
        while (clients.size() > n)
            clients.pop_back();
        while (clients.size() < n) {
            const std::string i = std::to_string(clients.size());
            clients.push_back(std::make_unique<Proc>(
                std::vector<std::string>{"smbclient", "-N", "-p", std::to_string(port), "-s",
                                         (root / "smb.conf").string(), "//127.0.0.1/pub"},
                root / "log" / ("c" + i)));
            clients.back()->Send("open f" + i + "\n");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + 50 * static_cast<int>(n)));
    }

    ~BenchServer()
    {
        clients.clear();
        smbd.reset();
        unsetenv("VARDOLIN_SMB_CONF");
        if (!root.empty()) {
            std::error_code ec;
            fs::remove_all(root, ec);
        }
    }
};

BenchServer& Server()
{
    static BenchServer s;
    static bool started = s.Start();
    (void)started;
    return s;
}

void BareSmbstatus(benchmark::State& state)
{
    BenchServer& s = Server();
    if (!s.smbd) {
        state.SkipWithError("needs root and smbd");
        return;
    }
    s.Clients(static_cast<std::size_t>(state.range(0)));
    const std::vector<std::string> argv = {"smbstatus", "--json", "-s", (s.root / "smb.conf").string()};
    for (auto _ : state) {
        auto r = platform::samba::RunProcess("/usr/bin/smbstatus", argv, {{"TZ", "UTC"}}, 15000);
        benchmark::DoNotOptimize(r.out);
    }
}

void SessionPoll(benchmark::State& state)
{
    BenchServer& s = Server();
    if (!s.smbd) {
        state.SkipWithError("needs root and smbd");
        return;
    }
    s.Clients(static_cast<std::size_t>(state.range(0)));
    fakes::FakeSound sound;
    platform::ScopedInstall<platform::Sound> g{sound};
    config::Settings().LogLevel = 0;
    config::Settings().WatchTcpIp = false;
    engine::Monitor monitor;
    monitor.IsNT = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(monitor.PollSessions());
    state.counters["rows"] = monitor.LiveSessions ? monitor.LiveSessions->Count : 0;
}

}  // namespace

// Interleaved per client count, so both see the same server state.
BENCHMARK(BareSmbstatus)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SessionPoll)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareSmbstatus)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SessionPoll)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareSmbstatus)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SessionPoll)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();
