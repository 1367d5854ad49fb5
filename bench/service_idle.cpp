// The monitor service idle against a private smbd whose clients hold their
// files and do nothing else: 250 sessions of 12 files, and 20 sessions of
// 1,000. The real `vardolin --service` polls once a second for a minute
// while, in the same minute, this program runs `smbstatus --json` once a
// second (each run right after the one before when one takes longer): the
// service's CPU time (its own and its children's, from /proc) over the
// loop's is over_json_loop (the target is at most 0.02). The service's word
// on how it reads the server is the label. At 20,000 files the loop's runs
// take gigabytes, and the page reclaim they force lands on the service in
// bursts of seconds: service_median_ms_per_s, the median of the service's
// CPU over each second of the minute, is its cost between those bursts.
//
// Needs root (smbd, users) and the hold_open_files helper; without them
// every case is skipped with the reason.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackConnections.h"
#include "ManyOpenFiles.h"
#include "platform/linux/SambaProcess.h"

using namespace vardolin;

namespace {

sambatest::Server* server = nullptr;

// utime + stime + cutime + cstime of a process, in seconds.
double ProcessCpu(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    double ticks = 0;
    for (int i = 3; i <= 17 && fields >> f; ++i)
        if (i >= 14)
            ticks += std::stod(f);
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// The same to the nanosecond for the process's own threads (their on-CPU
// time from /proc's schedstat; the clock ticks of stat are too coarse for a
// second's worth), plus its reaped children's ticks.
double PreciseCpu(pid_t pid)
{
    const std::filesystem::path base = "/proc/" + std::to_string(pid);
    double seconds = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(base / "task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (in >> ns)
            seconds += double(ns) / 1e9;
    }
    std::ifstream in(base / "stat");
    std::string stat;
    std::getline(in, stat);
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return seconds;
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    double ticks = 0;
    for (int i = 3; i <= 17 && fields >> f; ++i)
        if (i >= 16)
            ticks += std::stod(f);
    return seconds + ticks / double(sysconf(_SC_CLK_TCK));
}

double ChildrenCpu()
{
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

std::filesystem::path Program()
{
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return self.parent_path().parent_path() / "vardolin";
}

void BM_ServiceIdle(benchmark::State& state)
{
    if (!server->skip.empty()) {
        state.SkipWithError(server->skip.c_str());
        return;
    }
    const int sessions = int(state.range(0));
    const std::size_t perSession = std::size_t(state.range(1));
    benchsupport::ManyOpenFiles files(*server, sessions);
    if (std::string why = files.Hold(std::size_t(sessions) * perSession); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    const auto root = server->root;
    std::ofstream(root / "service.reg", std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\r\n"
           "\"LogPath\"=\""
        << (root / "vlog").string()
        << "/\"\r\n\"LogLevel\"=dword:00000003\r\n\"ReadTimer\"=dword:00000001\r\n\"WatchTcpIp\"=dword:00000000\r\n";
    testsupport::ChildOptions options;
    options.env = {{"VARDOLIN_SERVICE_SOCKET", (root / "vardolin.sock").string()},
                   {"VARDOLIN_REGISTRY", (root / "service.reg").string()},
                   {"VARDOLIN_SMB_CONF", server->Conf().string()},
                   {"QT_QPA_PLATFORM", ""}};
    options.dieWithParent = true;
    const auto out = root / "log" / "service-idle.out";
    double serviceCpu = 0, loopCpu = 0, medianMs = 0;
    int loopRuns = 0;
    for (auto _ : state) {
        sambatest::Child service({Program().string(), "--service"}, out, options);
        // Settled: its first readings taken (the first after the start
        // logs every arrival and opening).
        std::this_thread::sleep_for(std::chrono::seconds(10));
        // setpriv runs the service by exec: the pid is the service's.
        const double service0 = ProcessCpu(service.Pid()), loop0 = ChildrenCpu();
        const auto start = std::chrono::steady_clock::now(), end = start + std::chrono::seconds(60);
        // The service's CPU second by second, beside the loop (which waits
        // for each run of smbstatus).
        std::vector<double> perSecond;
        std::thread sampler([&] {
            double last = PreciseCpu(service.Pid());
            for (auto at = start + std::chrono::seconds(1); at <= end; at += std::chrono::seconds(1)) {
                std::this_thread::sleep_until(at);
                const double now = PreciseCpu(service.Pid());
                perSecond.push_back(now - last);
                last = now;
            }
        });
        for (auto next = start; next < end; ++loopRuns) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - next).count();
            platform::samba::RunProcess("/usr/bin/smbstatus", {"smbstatus", "--json", "-s", server->Conf().string()},
                                        {{"TZ", "UTC"}}, int(std::max<long>(left, 1)));
            next = std::max(next + std::chrono::seconds(1), std::chrono::steady_clock::now());
            std::this_thread::sleep_until(std::min(next, end));
        }
        sampler.join();
        serviceCpu = ProcessCpu(service.Pid()) - service0;
        loopCpu = ChildrenCpu() - loop0;
        if (!perSecond.empty()) {
            std::nth_element(perSecond.begin(), perSecond.begin() + std::ptrdiff_t(perSecond.size() / 2),
                             perSecond.end());
            medianMs = 1000 * perSecond[perSecond.size() / 2];
        }
        state.SetIterationTime(60);
        service.Stop();
    }
    files.Stop();
    state.counters["service_cpu_s"] = serviceCpu;
    state.counters["json_loop_cpu_s"] = loopCpu;
    state.counters["json_runs"] = loopRuns;
    state.counters["over_json_loop"] = loopCpu > 0 ? serviceCpu / loopCpu : 0;
    state.counters["service_median_ms_per_s"] = medianMs;
    std::string word = sambatest::ReadAll(out);
    const auto at = word.find("Samba readings: ");
    state.SetLabel(std::to_string(sessions) + " x " + std::to_string(perSession) + "; " +
                   (at == std::string::npos ? "no word on the readings" : word.substr(at, word.find('\n', at) - at)));
}
BENCHMARK(BM_ServiceIdle)->Args({250, 12})->Args({20, 1000})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!benchsupport::EnterOwnNamespace())
        std::fprintf(stderr, "note: no network namespace of its own; the server listens on the machine's loopback\n");
    benchsupport::RaiseFileLimit(65536);
    sambatest::Server s;
    s.Setup();
    sambatest::gServer = &s;
    server = &s;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    s.Teardown();
    return 0;
}
