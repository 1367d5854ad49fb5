// What each way of asking smbstatus costs against a private smbd whose
// clients hold 1,000 to 20,000 files open over 20 sessions: every variant
// is run in turns with the others (the order rotating each round), and its
// children's CPU time is printed over that of one `smbstatus -L`, with the
// size of its answer. This is what the reading's choice of runs rests on.
//
// Needs root (smbd, users) and the hold_open_files helper; without them
// every size is skipped with the reason.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "LoopbackConnections.h"
#include "ManyOpenFiles.h"
#include "platform/linux/SambaProcess.h"

using namespace vardolin;

namespace {

sambatest::Server* server = nullptr;
benchsupport::ManyOpenFiles* files = nullptr;

double ChildrenCpu()
{
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

const std::vector<std::vector<std::string>> kVariants = {
    {"-L"},           {"-L", "-f"},     {}, {"-f"}, {"-b"}, {"--json", "-b"}, {"--json", "-b", "-f"},
    {"--json", "-p"}, {"--json", "-S"},
};

std::string Name(const std::vector<std::string>& v)
{
    std::string s;
    for (const auto& a : v)
        s += (s.empty() ? "" : "_") + a;
    return s.empty() ? "plain" : s;
}

void BM_Routes(benchmark::State& state)
{
    if (!server->skip.empty()) {
        state.SkipWithError(server->skip.c_str());
        return;
    }
    const std::size_t n = std::size_t(state.range(0));
    if (std::string why = files->Hold(n); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::vector<std::vector<double>> cpu(kVariants.size());
    std::vector<std::size_t> bytes(kVariants.size());
    int turn = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < kVariants.size(); ++k) {
            const std::size_t which = (k + std::size_t(turn)) % kVariants.size();
            std::vector<std::string> argv = {"smbstatus", "-s", server->Conf().string()};
            argv.insert(argv.end(), kVariants[which].begin(), kVariants[which].end());
            const double before = ChildrenCpu();
            const auto r = platform::samba::RunProcess("/usr/bin/smbstatus", argv, {{"TZ", "UTC"}}, 600000);
            cpu[which].push_back(ChildrenCpu() - before);
            bytes[which] = r.out.size();
        }
        ++turn;
    }
    const auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double l = median(cpu[0]);
    state.counters["L_ms"] = l * 1e3;
    for (std::size_t k = 1; k < kVariants.size(); ++k) {
        state.counters[Name(kVariants[k]) + "_over_L"] = median(cpu[k]) / l;
        state.counters[Name(kVariants[k]) + "_kB"] = double(bytes[k]) / 1024;
    }
}
BENCHMARK(BM_Routes)->Arg(1000)->Arg(5000)->Arg(20000)->Iterations(5)->Unit(benchmark::kMillisecond);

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
    server = &s;
    benchsupport::ManyOpenFiles f(s, 20);
    files = &f;
    benchmark::RunSpecifiedBenchmarks();
    f.Stop();
    s.Teardown();
    return 0;
}
