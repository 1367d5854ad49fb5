// The start-up read of the settings and a save, through the real registry
// store on a real file, with a long exception list: the file read and
// parsed, every RobList value looked up, the list sorted; the save removes
// and rewrites every value and writes the file. BM_*InTurns takes the two
// sizes in turns, so that both see the same machine, and reports the time of
// the large one over the small one: ten times the values should cost about
// ten times as much.
#include <benchmark/benchmark.h>

#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "config/ExceptionList.h"
#include "config/Settings.h"
#include "engine/ResolveLookup.h"
#include "fakes/Fakes.h"
#include "platform/linux/LinuxRegistry.h"

using namespace vardolin;

namespace {

// The product key and n exception-list entries whose names are not in byte
// order (a hand-edited or merged file), so the check has real sorting to do.
std::string StoreText(int n)
{
    std::string t = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\n"
                    "\"UserLanguage\"=dword:0000040e\n\"LogPath\"=\"/var/log/vardolin/\"\n\"LogLevel\"=dword:00000007\n"
                    "\"ReadTimer\"=dword:00000002\n\"WatchTcpIp\"=dword:00000001\n"
                    "\n[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin\\Robinson]\n";
    std::vector<int> order(std::size_t(n), 0);
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 rng(8);
    std::shuffle(order.begin(), order.end(), rng);
    for (int i = 0; i < n; ++i) {
        const int k = order[std::size_t(i)];
        t += "\"RobList" + std::to_string(i) + "\"=\"PC" + std::to_string(k) + ",10." +
             std::to_string(k / 65536 % 256) + "." + std::to_string(k / 256 % 256) + "." + std::to_string(k % 256) +
             "\"\n";
    }
    return t;
}

struct Bench {
    QTemporaryDir dir;
    fakes::FakeOs os;
    fakes::FakeDialogs dialogs;
    fakes::FakeNameLookup resolver;
    platform::ScopedInstall<platform::Os> osGuard{os};
    platform::ScopedInstall<platform::Dialogs> dialogsGuard{dialogs};
    platform::ScopedInstall<platform::NameLookup> wsGuard{resolver};

    Bench() { os.exePath = dir.path().toStdString() + "/vardolin"; }
    platform::RegistryPlaces Places(int n) const
    {
        const std::string base = dir.path().toStdString() + "/" + std::to_string(n);
        return {base + ".reg", base + "-autostart", base + "-sounds"};
    }
    void Seed(int n) const { std::ofstream(Places(n).file, std::ios::binary) << StoreText(n); }
};

// One start-up read: a fresh store reads its file, the settings and the
// list come out of it. False when it did not load as it should.
bool Load(const Bench& b, int n)
{
    auto store = platform::MakeFileRegistry(b.Places(n));
    platform::ScopedInstall<platform::Registry> guard(*store);
    config::LoadSettings(engine::ResolveLookup());
    return b.dialogs.shown.empty() && config::ExceptionTable().RowCount() == n && config::Settings().ReadTimer == 2;
}

// One save of what a load gave, into the same file.
bool LoadAndSave(const Bench& b, int n, double& saveSeconds)
{
    auto store = platform::MakeFileRegistry(b.Places(n));
    platform::ScopedInstall<platform::Registry> guard(*store);
    config::LoadSettings(engine::ResolveLookup());
    const auto start = std::chrono::steady_clock::now();
    const bool ok = config::SaveSettings();
    saveSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ok && config::ExceptionTable().RowCount() == n;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

void BM_SettingsLoad(benchmark::State& state)
{
    const int n = int(state.range(0));
    Bench b;
    b.Seed(n);
    for (auto _ : state)
        if (!Load(b, n)) {
            state.SkipWithError("the store did not load as written");
            return;
        }
    state.SetComplexityN(n);
}

// small and large in turns, the order rotating; save == 1 times the save
// that follows a load, else the load.
void InTurns(benchmark::State& state, bool save)
{
    const int sizes[2] = {int(state.range(0)), int(state.range(1))};
    Bench b;
    for (int n : sizes)
        b.Seed(n);
    std::vector<double> times[2], ratios;
    int turn = 0;
    for (auto _ : state) {
        double t[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            const int which = (turn + k) % 2;
            const auto start = std::chrono::steady_clock::now();
            const bool ok = save ? LoadAndSave(b, sizes[which], t[which]) : Load(b, sizes[which]);
            if (!save)
                t[which] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!ok) {
                state.SkipWithError(save ? "the save failed" : "the store did not load as written");
                return;
            }
            times[which].push_back(t[which]);
        }
        ratios.push_back(t[1] / t[0]);
        turn ^= 1;
        state.SetIterationTime(t[1]);
    }
    state.counters["small_ms"] = Median(times[0]) * 1e3;
    state.counters["large_ms"] = Median(times[1]) * 1e3;
    state.counters["ratio"] = Median(ratios);  // of the rounds, each taken side by side
}

void BM_SettingsLoadInTurns(benchmark::State& state) { InTurns(state, false); }
void BM_SettingsSaveInTurns(benchmark::State& state) { InTurns(state, true); }

}  // namespace

BENCHMARK(BM_SettingsLoad)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// A fixed count: with manual time the library would stop after a few turns.
BENCHMARK(BM_SettingsLoadInTurns)
    ->Args({10000, 100000})
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsSaveInTurns)
    ->Args({10000, 100000})
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
