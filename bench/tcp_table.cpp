// One TCP/IP poll (ReadTcpTable) over 1,000 and 10,000 established loopback
// connections, beside the bare netlink dump it rests on and `ss -tn`, the
// tool a user would reach for. BM_ReadingInTurns takes them in turns and
// gives the reading's ratios to the other two; those are the figures to
// compare, as the separate benchmarks run apart on a kernel whose dump time
// drifts. The program's heap setting is in force, as in the program.
// As root the run gets a network namespace of its own, so the table holds
// the benchmark's connections and nothing else.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "LoopbackConnections.h"
#include "config/PortNames.h"
#include "config/Settings.h"
#include "engine/TcpWatch.h"
#include "platform/IpHelper.h"
#include "platform/Heap.h"
#include "platform/linux/SockDiag.h"

extern char** environ;

namespace {

namespace sd = vardolin::platform::sockdiag;
using vardolin::benchsupport::Connections;
using vardolin::benchsupport::EnterOwnNamespace;

bool ownNamespace = false;

void RaiseFileLimit(rlim_t wanted)
{
    rlimit rl{};
    ::getrlimit(RLIMIT_NOFILE, &rl);
    if (rl.rlim_cur >= wanted)
        return;
    rl.rlim_cur = std::min(wanted, rl.rlim_max);
    if (rl.rlim_max < wanted && ::geteuid() == 0)
        rl.rlim_cur = rl.rlim_max = wanted;
    if (::setrlimit(RLIMIT_NOFILE, &rl) != 0) {
        ::getrlimit(RLIMIT_NOFILE, &rl);
        rl.rlim_cur = rl.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &rl);
    }
    ::getrlimit(RLIMIT_NOFILE, &rl);
    if (rl.rlim_cur < wanted)
        std::fprintf(stderr, "note: only %llu files may be open; the larger sizes will not run\n",
                     static_cast<unsigned long long>(rl.rlim_cur));
}

Connections& World()
{
    static Connections c;
    return c;
}

bool Prepare(benchmark::State& state)
{
    if (!World().Make(int(state.range(0)))) {
        state.SkipWithError("could not open the connections (file limit, ports)");
        return false;
    }
    state.SetLabel(ownNamespace ? "own namespace" : "machine's table");
    return true;
}

// The installed port table, with the listener named as a server port would be.
void LoadPortTable()
{
    std::vector<vardolin::config::TTextTable::Row> rows;
    std::string source = __FILE__;
    source = source.substr(0, source.rfind("/bench/"));
    std::ifstream in(source + "/src/res/Ports.dat", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rows = vardolin::config::ParsePortsFile(bytes);
    if (rows.empty())
        std::fprintf(stderr, "note: no Ports.dat beside the sources; the port table holds only the listener\n");
    rows.push_back({std::to_string(World().Port()), "bench", ""});
    vardolin::config::PortTable().Assign(rows);
}

void BM_ReadTcpTable(benchmark::State& state)
{
    if (!Prepare(state))
        return;
    // range(1): 0 all connections, 1 restricted mode, 2 all with an empty
    // port table (the reading without the name lookups' cost).
    LoadPortTable();
    if (state.range(1) == 2)
        vardolin::config::PortTable().Clear();
    vardolin::config::Settings().SmartTcpIp = state.range(1) == 1;
    std::size_t rows = 0;
    for (auto _ : state) {
        vardolin::engine::TSgS t;
        vardolin::engine::ReadTcpTable(t);
        rows = std::size_t(t.Count);
        benchmark::DoNotOptimize(t.Count);
    }
    state.counters["rows"] = double(rows);
}

// The two dumps a reading of the table needs, parsed into sockets and
// nothing more; false if either failed.
bool BareDump(sd::SockDiag& diag, std::vector<sd::DiagSocket>& sockets)
{
    sockets.clear();
    const bool ok = diag.Dump(sd::kAfInet, sockets) == 0 && diag.Dump(sd::kAfInet6, sockets) == 0;
    benchmark::DoNotOptimize(sockets.data());
    return ok;
}

void BM_BareDump(benchmark::State& state)
{
    if (!Prepare(state))
        return;
    sd::SockDiag diag;
    std::vector<sd::DiagSocket> sockets;
    for (auto _ : state)
        if (!BareDump(diag, sockets)) {
            state.SkipWithError("dump failed");
            return;
        }
    state.counters["sockets"] = double(sockets.size());
}

// One run of `ss -tn`, its output thrown away; false if it could not start.
bool RunSsTn()
{
    static posix_spawn_file_actions_t* actions = [] {
        auto* a = new posix_spawn_file_actions_t;
        posix_spawn_file_actions_init(a);
        posix_spawn_file_actions_addopen(a, 1, "/dev/null", O_WRONLY, 0);
        return a;
    }();
    char ss[] = "ss", tn[] = "-tn";
    char* argv[] = {ss, tn, nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "ss", actions, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The reading, the bare dump, `ss -tn` and the platform's table call alone
// (size query and fill: the reading without its rows) taken in turns, the
// order rotating, so that all see the same machine: the kernel's dump time
// drifts by a quarter between runs on a busy host, which makes separate
// benchmarks' ratios meaningless. The iteration time reported is the
// reading's.
void BM_ReadingInTurns(benchmark::State& state)
{
    if (!Prepare(state))
        return;
    LoadPortTable();
    vardolin::config::Settings().SmartTcpIp = false;
    sd::SockDiag diag;
    std::vector<sd::DiagSocket> sockets;
    std::vector<double> times[4];  // reading, dump, ss, the table call alone
    auto timed = [&](int which) {
        const auto start = std::chrono::steady_clock::now();
        bool ok = true;
        if (which == 0) {
            vardolin::engine::TSgS t;
            vardolin::engine::ReadTcpTable(t);
            benchmark::DoNotOptimize(t.Count);
        } else if (which == 1) {
            ok = BareDump(diag, sockets);
        } else if (which == 2) {
            ok = RunSsTn();
        } else {
            auto& helper = vardolin::platform::Use<vardolin::platform::IpHelper>();
            std::uint32_t size = 0;
            helper.GetTcpTable(nullptr, &size, -1);
            vardolin::platform::TcpTableBuffer buffer(size);
            ok = helper.GetTcpTable(buffer.Table(), &size, -1) == 0;
            benchmark::DoNotOptimize(buffer.Table());
        }
        times[which].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        return ok;
    };
    int turn = 0;
    for (auto _ : state) {
        for (int k = 0; k < 4; ++k) {
            const int which = (turn + k) % 4;
            if (!timed(which)) {
                state.SkipWithError(which == 1 ? "dump failed" : which == 2 ? "ss -tn failed" : "table call failed");
                return;
            }
        }
        turn = (turn + 1) % 4;
        state.SetIterationTime(times[0].back());
    }
    auto median = [](std::vector<double> v) {
        if (v.empty())
            return 0.0;
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    // Each ratio is the median of the ratios within one round, whose turns
    // ran next to each other.
    auto ratio = [&](int over) {
        std::vector<double> v;
        for (std::size_t i = 0; i < times[0].size() && i < times[over].size(); ++i)
            if (times[over][i] > 0)
                v.push_back(times[0][i] / times[over][i]);
        return median(v);
    };
    state.counters["reading_ms"] = median(times[0]) * 1e3;
    state.counters["dump_ms"] = median(times[1]) * 1e3;
    state.counters["ss_ms"] = median(times[2]) * 1e3;
    state.counters["gettable_ms"] = median(times[3]) * 1e3;
    state.counters["over_dump"] = ratio(1);
    state.counters["over_ss"] = ratio(2);
}

void BM_SsTn(benchmark::State& state)
{
    if (!Prepare(state))
        return;
    for (auto _ : state)
        if (!RunSsTn()) {
            state.SkipWithError("ss -tn failed");
            break;
        }
}

// Grouped by size, so each set of connections is made once.
void Register()
{
    for (int n : {1000, 10000}) {
        benchmark::RegisterBenchmark("BM_ReadTcpTable/all", BM_ReadTcpTable)->Args({n, 0})->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_ReadTcpTable/restricted", BM_ReadTcpTable)
            ->Args({n, 1})
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_ReadTcpTable/no_port_names", BM_ReadTcpTable)
            ->Args({n, 2})
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_BareDump", BM_BareDump)->Arg(n)->Unit(benchmark::kMillisecond);
        // A fixed count: with manual time the library's own estimate stops
        // after a dozen turns, too few for steady medians.
        benchmark::RegisterBenchmark("BM_ReadingInTurns", BM_ReadingInTurns)
            ->Arg(n)
            ->Iterations(90)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_SsTn", BM_SsTn)->Arg(n)->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    vardolin::platform::KeepFreedMemory();  // as the program does
    ownNamespace = EnterOwnNamespace();
    if (!ownNamespace)
        std::fprintf(stderr, "note: not root; measuring in the machine's own TCP table\n");
    RaiseFileLimit(10000 + 256);
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
