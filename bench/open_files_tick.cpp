// One poll tick against a private smbd whose clients hold 100 to 20,000
// files open over 20 sessions, beside one bare `smbstatus -L` of the same
// server (the cheapest run that lists the opens at all), the two taken in
// turns (the order rotating each round), so that both see the same server:
// over_L is the median of the per-round ratios of the time taken, cpu_over_L
// that of the CPU time (the process's own and its children's: on a loaded
// machine the steadier figure), own_share the part of the tick's CPU time
// spent in the program itself rather than in smbstatus. Each size also measures, once and in a process of its own, the
// memory of one tick: the largest child it ran (smbstatus) and the growth
// of its own peak, beside the same for the bare run. A size at which the
// bare run cannot answer within the run's memory limit has the tick timed
// alone, the reason in its label.
//
// Needs root (smbd, users) and the hold_open_files helper; without them every
// size is skipped with the reason. Each size is its own benchmark
// (BM_TickInTurns/<files>), so --benchmark_filter runs one alone; the files
// are opened once per size, growing from the size before.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "LoopbackConnections.h"
#include "ManyOpenFiles.h"
#include "config/Settings.h"
#include "engine/Monitor.h"
#include "fakes/FakeSound.h"
#include "fakes/Fakes.h"
#include "log/Log.h"
#include "platform/Heap.h"
#include "platform/linux/SambaProcess.h"

using namespace vardolin;

namespace {

constexpr int kSessions = 20;

sambatest::Server* server = nullptr;
long memoryLimitMb = 0;
benchsupport::ManyOpenFiles* files = nullptr;
engine::Monitor* monitor = nullptr;

// What the program runs per poll tick for the sessions and the open files
// (the main window's tick without its grid): the session poll, with TCP/IP
// watching off, then the open-files reading.
void OneTick()
{
    monitor->PollSessions();
    monitor->ReadOpenFiles();
}

// Empty when it answered, else how it failed.
std::string BareSmbstatus()
{
    const auto r = platform::samba::RunProcess("/usr/bin/smbstatus", {"smbstatus", "-L", "-s", server->Conf().string()},
                                               {{"TZ", "UTC"}}, 600000);
    benchmark::DoNotOptimize(r.out.data());
    if (r.started && !r.timedOut && r.exitStatus == 0)
        return {};
    return !r.started   ? "did not start"
           : r.timedOut ? "ran over 600 s"
                        : "exit status " + std::to_string(r.exitStatus) + ", " + r.err.substr(0, r.err.find('\n'));
}

struct Memory {
    bool ok = false;        // measured
    std::string failure;    // what the work returned: empty when it worked
    double childrenMb = 0;  // the largest child process's peak
    double ownMb = 0;       // the growth of the process's own peak
};

// Runs work (which returns why it failed, empty when it did not) once in a
// forked copy of this process, so that its children and its own peak are
// measured apart from everything run before. Bounded: after limit the copy
// and what it started are killed, as one process group.
template <class Work>
Memory MeasureApart(Work work, std::chrono::seconds limit)
{
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        close(p[0]);
        rusage before{}, after{}, children{};
        getrusage(RUSAGE_SELF, &before);
        std::string failure = work();
        getrusage(RUSAGE_SELF, &after);
        getrusage(RUSAGE_CHILDREN, &children);
        const long kb[2] = {children.ru_maxrss, after.ru_maxrss - before.ru_maxrss};
        failure.resize(std::min<std::size_t>(failure.size(), 400));
        (void)!write(p[1], kb, sizeof kb);
        (void)!write(p[1], failure.data(), failure.size());
        _exit(0);
    }
    close(p[1]);
    Memory m;
    if (pid > 0) {
        setpgid(pid, pid);  // either side may come first
        long kb[2] = {0, 0};
        pollfd f{p[0], POLLIN, 0};
        if (poll(&f, 1, int(limit.count() * 1000)) == 1 && read(p[0], kb, sizeof kb) == sizeof kb) {
            m.ok = true;
            m.childrenMb = double(kb[0]) / 1024;
            m.ownMb = double(kb[1]) / 1024;
            char text[400];
            for (ssize_t got; (got = read(p[0], text, sizeof text)) > 0;)
                m.failure.append(text, std::size_t(got));
        } else {
            m.failure = "no answer within " + std::to_string(limit.count()) + " s";
        }
        kill(-pid, SIGKILL);  // gone already when it answered; else it overran
        waitpid(pid, nullptr, 0);
    }
    close(p[0]);
    return m;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

void BM_TickInTurns(benchmark::State& state)
{
    if (!server->skip.empty()) {
        state.SkipWithError(server->skip.c_str());
        return;
    }
    const std::size_t n = std::size_t(state.range(0));
    if (std::string why = files->Hold(n); !why.empty()) {
        state.SkipWithError(("cannot hold " + std::to_string(n) + " files open: " + why).c_str());
        return;
    }
    // The first tick after a change logs every arrival and opening: the
    // rounds measure the steady state.
    OneTick();

    // The bare run first: where smbstatus cannot answer at all (it needs
    // memory growing with the square of the open files), there is no ratio,
    // but the tick is still timed alone, for its growth with the size.
    const Memory bareMemory = MeasureApart(BareSmbstatus, std::chrono::seconds(600));
    std::string bareOut;
    if (!bareMemory.ok || !bareMemory.failure.empty())
        bareOut = "a bare smbstatus -L does not answer within this run's memory limit of " +
                  std::to_string(memoryLimitMb) + " MB (" +
                  (bareMemory.ok ? "peak " + std::to_string(long(bareMemory.childrenMb)) + " MB, " : "") +
                  bareMemory.failure + ")";
    const Memory tickMemory = MeasureApart(
        [] {
            OneTick();
            return std::string();
        },
        std::chrono::seconds(600));

    std::vector<double> tick, bare, ratio, cpuRatio, ownCpu, ownShare;
    int turn = 0;
    const auto cpuSeconds = [](int who) {
        rusage r{};
        getrusage(who, &r);
        return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    };
    for (auto _ : state) {
        double t[2] = {0, 0}, own[2] = {0, 0}, children[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            const int which = (turn + k) % 2;
            const double self0 = cpuSeconds(RUSAGE_SELF), children0 = cpuSeconds(RUSAGE_CHILDREN);
            const auto start = std::chrono::steady_clock::now();
            if (which == 0) {
                OneTick();
            } else if (!bareOut.empty()) {
                continue;
            } else if (const std::string why = BareSmbstatus(); !why.empty()) {
                state.SkipWithError(("bare smbstatus -L failed: " + why).c_str());
                return;
            }
            t[which] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            own[which] = cpuSeconds(RUSAGE_SELF) - self0;
            children[which] = cpuSeconds(RUSAGE_CHILDREN) - children0;
        }
        turn ^= 1;
        tick.push_back(t[0]);
        bare.push_back(t[1]);
        if (t[1] > 0)
            ratio.push_back(t[0] / t[1]);
        if (own[1] + children[1] > 0)
            cpuRatio.push_back((own[0] + children[0]) / (own[1] + children[1]));
        ownCpu.push_back(own[0]);
        if (own[0] + children[0] > 0)
            ownShare.push_back(own[0] / (own[0] + children[0]));
        state.SetIterationTime(t[0]);
    }
    const engine::Monitor& e = *monitor;
    state.counters["files"] = double(n);
    state.counters["tick_ms"] = Median(tick) * 1e3;
    if (bareOut.empty()) {
        state.counters["L_ms"] = Median(bare) * 1e3;
        state.counters["over_L"] = Median(ratio);
        state.counters["cpu_over_L"] = Median(cpuRatio);
    }
    state.counters["own_cpu_ms"] = Median(ownCpu) * 1e3;
    state.counters["own_share"] = Median(ownShare);
    state.counters["tick_us_per_file"] = n ? Median(tick) * 1e6 / double(n) : 0;
    // What the last tick saw: a failed reading shows here as missing rows.
    state.counters["sessions_seen"] = e.LiveSessions ? e.LiveSessions->Count : 0;
    state.counters["files_seen"] = e.LiveFiles ? e.LiveFiles->Count : 0;
    if (tickMemory.ok) {
        state.counters["tick_child_MB"] = tickMemory.childrenMb;
        state.counters["tick_own_MB"] = tickMemory.ownMb;
        // Its children run one after the other: the peak is the largest
        // one beside the process's own growth.
        state.counters["tick_MB"] = tickMemory.childrenMb + tickMemory.ownMb;
    }
    if (bareMemory.ok)
        state.counters["L_MB"] = bareMemory.childrenMb;
    state.SetLabel(std::to_string(files->Sessions()) + " sessions" + (bareOut.empty() ? "" : "; " + bareOut));
}

// 1,000 sessions holding one file each, logged in in batches: the first
// tick after they came (a full reading of every session) and the steady
// ticks after it, beside one `smbstatus --json` (the run that gives all
// sessions at once), in turns.
void BM_ThousandSessions(benchmark::State& state)
{
    if (!server->skip.empty()) {
        state.SkipWithError(server->skip.c_str());
        return;
    }
    files->Stop();
    benchsupport::ManyOpenFiles many(*server, int(state.range(0)));
    if (std::string why = many.Hold(std::size_t(state.range(0)), std::chrono::seconds(600)); !why.empty()) {
        state.SkipWithError(("cannot start the sessions: " + why).c_str());
        return;
    }
    const auto cpu = [] {
        rusage self{}, children{};
        getrusage(RUSAGE_SELF, &self);
        getrusage(RUSAGE_CHILDREN, &children);
        const auto s = [](const rusage& r) {
            return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
                   double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
        };
        return s(self) + s(children);
    };
    const double first0 = cpu();
    const auto firstStart = std::chrono::steady_clock::now();
    OneTick();
    const double firstMs = std::chrono::duration<double>(std::chrono::steady_clock::now() - firstStart).count() * 1e3;
    const double firstCpu = cpu() - first0;
    std::vector<double> tick, json;
    int turn = 0;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const int which = (turn + k) % 2;
            const double c0 = cpu();
            if (which == 0) {
                OneTick();
            } else {
                const auto r = platform::samba::RunProcess("/usr/bin/smbstatus",
                                                           {"smbstatus", "--json", "-s", server->Conf().string()},
                                                           {{"TZ", "UTC"}}, 600000);
                benchmark::DoNotOptimize(r.out.data());
            }
            (which == 0 ? tick : json).push_back(cpu() - c0);
        }
        turn ^= 1;
        state.SetIterationTime(tick.back());
    }
    const double jsonCpu = Median(json);
    state.counters["sessions_seen"] = monitor->LiveSessions ? monitor->LiveSessions->Count : 0;
    state.counters["first_tick_ms"] = firstMs;
    state.counters["first_tick_cpu_ms"] = firstCpu * 1e3;
    state.counters["tick_cpu_ms"] = Median(tick) * 1e3;
    state.counters["json_cpu_ms"] = jsonCpu * 1e3;
    state.counters["first_over_json"] = jsonCpu > 0 ? firstCpu / jsonCpu : 0;
    state.counters["tick_over_json"] = jsonCpu > 0 ? Median(tick) / jsonCpu : 0;
    many.Stop();
}

void Register()
{
    for (const auto& [size, rounds] :
         std::vector<std::pair<int, int>>{{100, 15}, {1000, 11}, {3000, 9}, {5000, 9}, {10000, 7}, {20000, 7}})
        benchmark::RegisterBenchmark("BM_TickInTurns", BM_TickInTurns)
            ->Arg(size)
            ->Iterations(rounds)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ThousandSessions", BM_ThousandSessions)
        ->Arg(1000)
        ->Iterations(7)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

// Caps the address space of this process and of what it starts from now on
// (smbstatus, the helpers; smbd already runs) at 8 GB or three quarters of
// the memory available, whichever is less, so that a size too large for the
// machine fails its smbstatus instead of pressing the machine out of
// memory: smbstatus --json took 6.6 GB at 10,000 open files here. Returns
// the cap in MB.
long LimitMemory()
{
    long availableKb = 0;
    std::ifstream meminfo("/proc/meminfo");
    for (std::string key; meminfo >> key;) {
        long value = 0;
        meminfo >> value;
        if (key == "MemAvailable:") {
            availableKb = value;
            break;
        }
        meminfo.ignore(1 << 10, '\n');
    }
    long capMb = 8 * 1024;
    if (availableKb > 0)
        capMb = std::min(capMb, availableKb / 1024 * 3 / 4);
    rlimit rl{};
    rl.rlim_cur = rl.rlim_max = rlim_t(capMb) << 20;
    if (setrlimit(RLIMIT_AS, &rl) != 0)
        std::fprintf(stderr, "note: cannot cap the memory; the largest sizes may press the machine\n");
    return capMb;
}

}  // namespace

int main(int argc, char** argv)
{
    platform::KeepFreedMemory();  // as the program does
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!benchsupport::EnterOwnNamespace())
        std::fprintf(stderr, "note: no network namespace of its own; the server listens on the machine's loopback\n");
    // smbd opens one descriptor per file its clients hold, in the process
    // that serves the session: each of the 20 holds 1,000 files at most. It
    // and the helpers inherit this limit.
    const rlim_t limit = benchsupport::RaiseFileLimit(65536);
    if (limit < 20000 / kSessions + 1024)
        std::fprintf(stderr, "note: only %llu files may be open; the largest sizes may not run\n",
                     static_cast<unsigned long long>(limit));

    sambatest::Server s;
    s.Setup();
    sambatest::gServer = &s;
    server = &s;
    memoryLimitMb = LimitMemory();
    benchsupport::ManyOpenFiles many(s, kSessions);
    files = &many;

    fakes::FakeSound sound;
    fakes::FakeDialogs dialogs;
    platform::ScopedInstall<platform::Sound> soundGuard{sound};
    platform::ScopedInstall<platform::Dialogs> dialogsGuard{dialogs};
    engine::Monitor m;  // after the fakes: it takes the seam's parts when made
    monitor = &m;
    if (s.skip.empty()) {
        setenv("VARDOLIN_SMB_CONF", s.Conf().c_str(), 1);
        config::Settings().LogPath = (s.root / "vlog").string() + "/";
        config::Settings().LogLevel = config::LogInOut | config::LogFiles;
        config::Settings().WatchTcpIp = false;
        m.Level10Fallback = false;
        m.LiveFiles = std::make_unique<engine::FileTable>();
        log::ClearLogFileName();
    } else {
        std::fprintf(stderr, "note: %s; every size is skipped\n", s.skip.c_str());
    }

    Register();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    many.Stop();
    monitor = nullptr;
    s.Teardown();
    return 0;
}
