// Everything one poll tick runs, against a private smbd with 0, 1 and 20
// sessions (each holding a file open), the last also with 10,000 loopback
// TCP connections: the session poll (server sessions, TCP table, counts,
// merge), the main window's grid filled from the merged table, and the
// open-files reading. Beside it, in the same run and in turns (the order
// rotating each round), what the tick cannot do without: one bare
// `smbstatus --json` of the same server and one bare netlink dump of the
// TCP table. over_floor is the median of the per-round ratios of the tick to
// the two together.
//
// Needs root (smbd, users, a network namespace of the run's own, so that the
// TCP table holds the run's connections alone); without it every case is
// skipped. The grid is the real window's, drawn off screen.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "LoopbackConnections.h"
#include "ManyOpenFiles.h"
#include "config/PortNames.h"
#include "config/Settings.h"
#include "engine/Monitor.h"
#include "fakes/FakeSound.h"
#include "fakes/Fakes.h"
#include "log/Log.h"
#include "platform/Heap.h"
#include "platform/linux/SambaProcess.h"
#include "platform/linux/SockDiag.h"
#include "ui/widgets/MainWindow.h"

using namespace vardolin;

namespace {

namespace sd = platform::sockdiag;

sambatest::Server* server = nullptr;
ui::MainWindow* window = nullptr;
engine::Monitor* monitor = nullptr;
bool ownNamespace = false;

// One poll tick as the main window runs it (its TickWork): the session poll,
// which with TCP/IP watching on also reads the TCP table and merges, the
// grid refilled from the merged table, then the open-files reading.
void OneTick()
{
    monitor->SessionCount = std::uint32_t(monitor->LiveSessions->Count);
    monitor->PollSessions();
    window->ShowSessions(*monitor->LiveSessions);
    monitor->ReadOpenFiles();
}

bool BareSmbstatus()
{
    const auto r = platform::samba::RunProcess(
        "/usr/bin/smbstatus", {"smbstatus", "--json", "-s", server->Conf().string()}, {{"TZ", "UTC"}}, 600000);
    benchmark::DoNotOptimize(r.out.data());
    return r.started && !r.timedOut && r.exitStatus == 0;
}

// The two dumps a reading of the TCP table needs, parsed into sockets.
bool BareDump(sd::SockDiag& diag, std::vector<sd::DiagSocket>& sockets)
{
    sockets.clear();
    const bool ok = diag.Dump(sd::kAfInet, sockets) == 0 && diag.Dump(sd::kAfInet6, sockets) == 0;
    benchmark::DoNotOptimize(sockets.data());
    return ok;
}

// The installed port table, with the connections' listener named as a
// server port would be.
void LoadPortTable(std::uint16_t listenerPort)
{
    std::string source = __FILE__;
    source = source.substr(0, source.rfind("/bench/"));
    std::ifstream in(source + "/src/res/Ports.dat", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<config::TextTable::Row> rows = config::ParsePortsFile(bytes);
    if (listenerPort != 0)
        rows.push_back({std::to_string(listenerPort), "bench", ""});
    config::PortTable().Assign(rows);
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Held between cases of the same counts, remade when they change.
std::unique_ptr<benchsupport::ManyOpenFiles> sessions;
benchsupport::Connections connections;

void BM_TickInTurns(benchmark::State& state)
{
    if (!server->skip.empty()) {
        state.SkipWithError(server->skip.c_str());
        return;
    }
    const int sessionCount = int(state.range(0)), connectionCount = int(state.range(1));
    if (sessionCount == 0) {
        sessions.reset();  // no helper, so no session at all
    } else {
        if (!sessions || sessions->Sessions() != sessionCount)
            sessions = std::make_unique<benchsupport::ManyOpenFiles>(*server, sessionCount);
        if (std::string why = sessions->Hold(std::size_t(sessionCount)); !why.empty()) {
            state.SkipWithError(("cannot hold the sessions: " + why).c_str());
            return;
        }
    }
    if (!connections.Make(connectionCount)) {
        state.SkipWithError("could not open the connections (file limit, ports)");
        return;
    }
    LoadPortTable(connectionCount ? connections.Port() : 0);
    // The first tick after a change logs and shows every arrival: the
    // rounds measure the steady state.
    OneTick();

    sd::SockDiag diag;
    std::vector<sd::DiagSocket> sockets;
    std::vector<double> times[3];  // the tick, smbstatus, the dump
    std::vector<double> ratio;
    int turn = 0;
    for (auto _ : state) {
        double t[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            const int which = (turn + k) % 3;
            const auto start = std::chrono::steady_clock::now();
            bool ok = true;
            if (which == 0)
                OneTick();
            else if (which == 1)
                ok = BareSmbstatus();
            else
                ok = BareDump(diag, sockets);
            t[which] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!ok) {
                state.SkipWithError(which == 1 ? "bare smbstatus --json failed" : "netlink dump failed");
                return;
            }
        }
        turn = (turn + 1) % 3;
        for (int w = 0; w < 3; ++w)
            times[w].push_back(t[w]);
        if (t[1] + t[2] > 0)
            ratio.push_back(t[0] / (t[1] + t[2]));
        state.SetIterationTime(t[0]);
    }
    const engine::Monitor& e = *monitor;
    state.counters["tick_ms"] = Median(times[0]) * 1e3;
    state.counters["smbstatus_ms"] = Median(times[1]) * 1e3;
    state.counters["dump_ms"] = Median(times[2]) * 1e3;
    state.counters["over_floor"] = Median(ratio);
    state.counters["rows"] = e.LiveSessions ? e.LiveSessions->Count : 0;
    state.counters["files_seen"] = e.LiveFiles ? e.LiveFiles->Count : 0;
    state.counters["sockets"] = double(sockets.size());
    state.SetLabel(ownNamespace ? "own namespace" : "machine's table");
}

void Register()
{
    for (const auto& [s, c] : std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {20, 0}, {20, 10000}})
        benchmark::RegisterBenchmark("BM_TickInTurns", BM_TickInTurns)
            ->Args({s, c})
            ->ArgNames({"sessions", "connections"})
            ->Iterations(30)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv)
{
    platform::KeepFreedMemory();  // as the program does
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ownNamespace = benchsupport::EnterOwnNamespace();
    if (!ownNamespace)
        std::fprintf(stderr, "note: not root; measuring in the machine's own TCP table\n");
    const rlim_t limit = benchsupport::RaiseFileLimit(65536);
    if (limit < 10000 + 1024)
        std::fprintf(stderr, "note: only %llu files may be open; the 10,000 connections will not run\n",
                     static_cast<unsigned long long>(limit));

    sambatest::Server s;
    s.Setup();
    sambatest::gServer = &s;
    server = &s;
    if (!s.skip.empty())
        std::fprintf(stderr, "note: %s; every case is skipped\n", s.skip.c_str());

    fakes::FakeSound sound;
    fakes::FakeDialogs dialogs;
    platform::ScopedInstall<platform::Sound> soundGuard{sound};
    platform::ScopedInstall<platform::Dialogs> dialogsGuard{dialogs};
    setenv("VARDOLIN_SMB_CONF", s.Conf().c_str(), 1);
    config::Settings().LogPath = (s.root / "vlog").string() + "/";
    config::Settings().LogLevel = config::LogInOut | config::LogFiles;
    config::Settings().WatchTcpIp = true;  // the program's default
    config::Settings().SmartTcpIp = false;
    log::ClearLogFileName();
    {
        engine::Monitor m;
        m.Level10Fallback = false;
        m.LiveFiles = std::make_unique<engine::FileTable>();
        monitor = &m;
        ui::MainWindow w(m);   // makes an empty live table and fills the grid from it
        w.tmrSession->stop();  // the benchmark runs the ticks itself
        w.resize(640, 480);
        w.show();
        QApplication::processEvents();
        window = &w;
        Register();
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        w.CloseWithoutAsking();
        window = nullptr;
        monitor = nullptr;
    }
    sessions.reset();
    s.Teardown();
    return 0;
}
