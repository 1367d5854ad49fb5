// One TCP/IP poll (ReadTcpTable) over 1,000 and 10,000 established loopback
// connections (and 30,000 and 100,000 for the reading alone), beside the bare netlink dump it rests on and `ss -tn`, the
// tool a user would reach for; and the poll with the process column beside
// `ss -tnp`. BM_ReadingInTurns and BM_ProcessesInTurns take them in turns
// and give the readings' ratios to their peers; those are the figures to
// compare, as the separate benchmarks run apart on a kernel whose dump time
// drifts.
// BM_OwnersFirstSearch is the cost of finding every socket's process from
// nothing known, spread over the polls that the bound on each poll's work
// makes it take. The program's heap setting is in force, as in the program.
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
#include "platform/TcpTable.h"
#include "platform/Heap.h"
#include "engine/ProcessNames.h"
#include "platform/linux/SockDiag.h"
#include "platform/linux/SocketOwners.h"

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

// ipv6: the connections over ::1 (the in-turns benchmarks' second argument
// 6; 4 is IPv4).
bool Prepare(benchmark::State& state, bool ipv6 = false)
{
    if (!World().Make(int(state.range(0)), ipv6)) {
        state.SkipWithError("could not open the connections (file limit, ports)");
        return false;
    }
    state.SetLabel(std::string(ownNamespace ? "own namespace" : "machine's table") + (ipv6 ? ", IPv6" : ", IPv4"));
    return true;
}

// The installed port table, with the listener named as a server port would be.
void LoadPortTable()
{
    std::vector<vardolin::config::TextTable::Row> rows;
    std::string source = __FILE__;
    source = source.substr(0, source.rfind("/bench/"));
    std::ifstream in(source + "/src/res/Ports.dat", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rows = vardolin::config::ParsePortsFile(bytes);
    if (rows.empty())
        std::fprintf(stderr, "note: no Ports.dat beside the sources; the port table holds only the listener\n");
    for (std::uint16_t port : World().Ports())
        rows.push_back({std::to_string(port), "bench", ""});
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
        vardolin::engine::SessionTable t;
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

// One run of `ss -tn` (with processes: `ss -tnp`), its output thrown away;
// false if it could not start.
bool RunSsTn(bool processes = false)
{
    static posix_spawn_file_actions_t* actions = [] {
        auto* a = new posix_spawn_file_actions_t;
        posix_spawn_file_actions_init(a);
        posix_spawn_file_actions_addopen(a, 1, "/dev/null", O_WRONLY, 0);
        return a;
    }();
    char ss[] = "ss", tn[] = "-tn", tnp[] = "-tnp";
    char* argv[] = {ss, processes ? tnp : tn, nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "ss", actions, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Each pair of peers below is timed in turns, the order rotating, so that
// both see the same machine: the kernel's dump time drifts by a quarter
// between runs on a busy host, which makes separate benchmarks' ratios
// meaningless. A ratio is the median of the ratios within one round, whose
// turns ran next to each other; the iteration time reported is the first
// kind's.
template <int kKinds, class Turn>
void InTurns(benchmark::State& state, Turn turn, std::vector<double> (&times)[kKinds])
{
    int first = 0;
    for (auto _ : state) {
        for (int k = 0; k < kKinds; ++k) {
            const int which = (first + k) % kKinds;
            const auto start = std::chrono::steady_clock::now();
            const char* failed = turn(which);
            times[which].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (failed != nullptr) {
                state.SkipWithError(failed);
                return;
            }
        }
        first = (first + 1) % kKinds;
        state.SetIterationTime(times[0].back());
    }
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

double Ratio(const std::vector<double>& of, const std::vector<double>& over)
{
    std::vector<double> v;
    for (std::size_t i = 0; i < of.size() && i < over.size(); ++i)
        if (over[i] > 0)
            v.push_back(of[i] / over[i]);
    return Median(v);
}

// The reading (no process column), the bare dump, `ss -tn` and the
// platform's reading of the table alone (the dumps made connections,
// sorted: the reading without its rows).
void BM_ReadingInTurns(benchmark::State& state)
{
    if (!Prepare(state, state.range(1) == 6))
        return;
    LoadPortTable();
    vardolin::config::Settings().SmartTcpIp = false;
    sd::SockDiag diag;
    std::vector<sd::DiagSocket> sockets;
    vardolin::platform::TcpReading reading;
    std::vector<double> times[4];  // reading, dump, ss, the table call alone
    InTurns<4>(
        state,
        [&](int which) -> const char* {
            if (which == 0) {
                vardolin::engine::SessionTable t;
                vardolin::engine::ReadTcpTable(t);
                benchmark::DoNotOptimize(t.Count);
            } else if (which == 1) {
                if (!BareDump(diag, sockets))
                    return "dump failed";
            } else if (which == 2) {
                if (!RunSsTn())
                    return "ss -tn failed";
            } else {
                reading.v4.clear();
                vardolin::platform::Use<vardolin::platform::TcpTable>().Read(reading, false);
                if (!reading.v4Result.ok())
                    return "table call failed";
                benchmark::DoNotOptimize(reading.v4.data());
            }
            return nullptr;
        },
        times);
    state.counters["reading_ms"] = Median(times[0]) * 1e3;
    state.counters["dump_ms"] = Median(times[1]) * 1e3;
    state.counters["ss_ms"] = Median(times[2]) * 1e3;
    state.counters["gettable_ms"] = Median(times[3]) * 1e3;
    state.counters["over_dump"] = Ratio(times[0], times[1]);
    state.counters["over_ss"] = Ratio(times[0], times[2]);
}

// The reading with the process column beside `ss -tnp`, which also names
// each socket's process. The column's first search is done before the turns
// (BM_OwnersFirstSearch measures it): the turns are the polls after it, as
// in a running program.
void BM_ProcessesInTurns(benchmark::State& state)
{
    if (!Prepare(state, state.range(1) == 6))
        return;
    LoadPortTable();
    vardolin::config::Settings().SmartTcpIp = false;
    vardolin::engine::TcpReadInputs in = vardolin::engine::TcpReadInputs::Now();
    in.processes = std::make_shared<vardolin::engine::ProcessNames>();
    std::size_t owned = 0, rows = 0;
    auto read = [&] {
        vardolin::engine::SessionTable t;
        vardolin::engine::ReadTcpTable(t, in);
        owned = 0;
        for (int i = 0; i < t.Count; ++i)
            owned += !t.Process(i).empty();
        rows = std::size_t(t.Count);
    };
    for (int i = 0; i < 50 && (rows == 0 || owned < rows); ++i)
        read();
    std::vector<double> times[2];  // reading with processes, ss -tnp
    InTurns<2>(
        state,
        [&](int which) -> const char* {
            if (which == 0)
                read();
            else if (!RunSsTn(true))
                return "ss -tnp failed";
            return nullptr;
        },
        times);
    state.counters["processes_ms"] = Median(times[0]) * 1e3;
    state.counters["ssp_ms"] = Median(times[1]) * 1e3;
    state.counters["over_ssp"] = Ratio(times[0], times[1]);
    state.counters["rows_owned"] = double(owned) / double(std::max<std::size_t>(rows, 1));
}

// Finding the process of every socket with nothing known yet, as the first
// polls after the start do: the polls it takes under the bound on each
// poll's work, the whole search's time and the longest poll's share of it.
void BM_OwnersFirstSearch(benchmark::State& state)
{
    if (!Prepare(state))
        return;
    sd::SockDiag diag;
    std::vector<sd::DiagSocket> sockets;
    if (!BareDump(diag, sockets)) {
        state.SkipWithError("dump failed");
        return;
    }
    std::vector<std::uint32_t> inodes;
    for (const sd::DiagSocket& s : sockets)
        if (s.inode != 0)
            inodes.push_back(s.inode);
    double polls = 0, longest = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        vardolin::platform::SocketOwners owners;
        std::vector<std::uint32_t> pids;
        const auto start = std::chrono::steady_clock::now();
        int n = 0;
        double slowest = 0;
        for (; n < 1000; ++n) {
            const auto t0 = std::chrono::steady_clock::now();
            owners.Owners(inodes, pids);
            slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            found = std::size_t(std::count_if(pids.begin(), pids.end(), [](std::uint32_t p) { return p != 0; }));
            if (found == inodes.size())
                break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        polls = n + 1;
        longest = slowest;
    }
    state.counters["polls"] = polls;
    state.counters["longest_poll_ms"] = longest * 1e3;
    state.counters["found"] = double(found) / double(std::max<std::size_t>(inodes.size(), 1));
}

// The bare dump of both families asking the kernel for every state, beside
// the same asking only for the states the table shows (listeners and
// established connections), and `ss -tn`, in turns.
void BM_DumpStatesInTurns(benchmark::State& state)
{
    if (!Prepare(state))
        return;
    sd::SockDiag diag;
    std::vector<sd::DiagSocket> sockets;
    std::vector<double> times[3];  // every state, the listed states, ss
    InTurns<3>(
        state,
        [&](int which) -> const char* {
            if (which == 2)
                return RunSsTn() ? nullptr : "ss -tn failed";
            const std::uint32_t states = which == 0 ? sd::kEveryState : sd::kListedStates;
            sockets.clear();
            if (diag.Dump(sd::kAfInet, sockets, states) != 0 || diag.Dump(sd::kAfInet6, sockets, states) != 0)
                return "dump failed";
            benchmark::DoNotOptimize(sockets.data());
            return nullptr;
        },
        times);
    state.counters["every_ms"] = Median(times[0]) * 1e3;
    state.counters["listed_ms"] = Median(times[1]) * 1e3;
    state.counters["ss_ms"] = Median(times[2]) * 1e3;
    state.counters["listed_over_every"] = Ratio(times[1], times[0]);
    state.counters["listed_over_ss"] = Ratio(times[1], times[2]);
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

// Grouped by size, so each set of connections is made once; the IPv6 sets
// after them.
void Register()
{
    for (int n : {1000, 10000}) {
        benchmark::RegisterBenchmark("BM_ReadTcpTable/all", BM_ReadTcpTable)
            ->Args({n, 0})
            ->Unit(benchmark::kMillisecond);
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
            ->Args({n, 4})
            ->Iterations(90)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_ProcessesInTurns", BM_ProcessesInTurns)
            ->Args({n, 4})
            ->Iterations(60)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_SsTn", BM_SsTn)->Arg(n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_OwnersFirstSearch", BM_OwnersFirstSearch)
            ->Arg(n)
            ->Iterations(5)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    // The large tables: 30,000 and 100,000 connections (60,000 and 200,000
    // sockets), their ends spread over processes.
    for (int n : {30000, 100000}) {
        benchmark::RegisterBenchmark("BM_ReadingInTurns", BM_ReadingInTurns)
            ->Args({n, 4})
            ->Iterations(25)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_DumpStatesInTurns", BM_DumpStatesInTurns)
            ->Arg(n)
            ->Iterations(25)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (int n : {1000, 10000}) {
        benchmark::RegisterBenchmark("BM_ReadingInTurns", BM_ReadingInTurns)
            ->Args({n, 6})
            ->Iterations(90)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_ProcessesInTurns", BM_ProcessesInTurns)
            ->Args({n, 6})
            ->Iterations(60)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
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
