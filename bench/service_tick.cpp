// One poll tick of a window through the monitor service beside the same
// tick read in the window's own process, against a private smbd with 1 and
// 20 sessions holding 1 and 1,000 files open (TCP/IP watching on, as the
// program's default). Through the service the tick asks the service for a
// reading over its Unix socket: the service reads the server, sends the
// reading as JSON, and the window's enumerations answer from it. The two
// run in turns in the same rounds, the order alternating; over_in_process
// is the median of the per-round ratios (the target is at most 1.1).
//
// Needs root (smbd, users, a network namespace of the run's own); without it
// every case is skipped. The service is the real server code on a thread of
// this process, over the real Samba library.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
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
#include "platform/TcpTable.h"
#include "platform/LocalSocket.h"
#include "platform/SambaServer.h"
#include "service/ReadingBroker.h"
#include "service/ServiceLink.h"
#include "service/ServiceServer.h"

using namespace vardolin;

namespace {

sambatest::Server* server = nullptr;
std::string socketPath;
std::unique_ptr<benchsupport::ManyOpenFiles> sessions;

std::unique_ptr<engine::Monitor> MonitorOver(platform::SambaServer& samba)
{
    engine::MonitorServices s = engine::MonitorServices::Of();
    s.samba = &samba;
    auto m = std::make_unique<engine::Monitor>(s);
    m->LiveSessions = std::make_unique<engine::SessionTable>();
    m->LiveFiles = std::make_unique<engine::FileTable>();
    return m;
}

// The window's tick: the session poll (sessions, TCP table, merge), then the
// open files.
void Tick(engine::Monitor& m)
{
    m.SessionCount = std::uint32_t(m.LiveSessions->Count);
    m.PollSessions();
    m.ReadOpenFiles();
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

double Seconds(const std::function<void()>& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_TickThroughTheService(benchmark::State& state)
{
    if (!server->skip.empty()) {
        state.SkipWithError(server->skip.c_str());
        return;
    }
    const int sessionCount = int(state.range(0));
    const auto files = std::size_t(state.range(1));
    if (!sessions || sessions->Sessions() != sessionCount)
        sessions = std::make_unique<benchsupport::ManyOpenFiles>(*server, sessionCount);
    if (std::string why = sessions->Hold(files); !why.empty()) {
        state.SkipWithError(("cannot hold the files: " + why).c_str());
        return;
    }

    platform::SambaServer& samba = platform::Use<platform::SambaServer>();
    platform::TcpTable& tcp = platform::Use<platform::TcpTable>();
    service::ReadingBroker broker(samba);
    std::string why;
    const int fd = platform::ListenAt(socketPath, why);
    if (fd < 0) {
        state.SkipWithError(why.c_str());
        return;
    }
    QThread thread;
    auto* svc = new service::ServiceServer(broker, tcp,
                                           [](const platform::PeerCredentials&) { return service::Access::Full; });
    svc->moveToThread(&thread);
    thread.start();
    bool listening = false;
    QMetaObject::invokeMethod(
        svc, [&] { listening = svc->Listen(fd, why); }, Qt::BlockingQueuedConnection);

    service::ServiceLink link(socketPath, samba, tcp, false);
    auto direct = MonitorOver(samba);
    auto through = MonitorOver(link.Server());
    // The first ticks log and sound every arrival: the rounds measure the
    // steady state.
    Tick(*direct);
    Tick(*through);
    const bool attached = link.State() == service::LinkState::Attached;

    std::vector<double> inProcess, viaService, ratio;
    int turn = 0;
    for (auto _ : state) {
        if (!listening || !attached) {
            state.SkipWithError(listening ? "the window did not attach to the service" : why.c_str());
            break;
        }
        double t[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            const int which = (turn + k) % 2;
            t[which] = Seconds([&] { Tick(which == 0 ? *direct : *through); });
        }
        turn ^= 1;
        inProcess.push_back(t[0]);
        viaService.push_back(t[1]);
        if (t[0] > 0)
            ratio.push_back(t[1] / t[0]);
        state.SetIterationTime(t[1]);
    }
    state.counters["in_process_ms"] = Median(inProcess) * 1e3;
    state.counters["via_service_ms"] = Median(viaService) * 1e3;
    state.counters["over_in_process"] = Median(ratio);
    state.counters["rows"] = through->LiveSessions->Count;
    state.counters["files_seen"] = through->LiveFiles ? through->LiveFiles->Count : 0;
    state.counters["same_files"] = direct->LiveFiles && through->LiveFiles &&
                                   direct->LiveFiles->Ids == through->LiveFiles->Ids;

    QMetaObject::invokeMethod(
        svc, [&] { delete svc; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    platform::RemoveSocketFile(socketPath);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!benchsupport::EnterOwnNamespace())
        std::fprintf(stderr, "note: not root; measuring in the machine's own TCP table\n");
    benchsupport::RaiseFileLimit(65536);

    sambatest::Server s;
    s.Setup();
    sambatest::gServer = &s;
    server = &s;
    if (!s.skip.empty())
        std::fprintf(stderr, "note: %s; every case is skipped\n", s.skip.c_str());
    socketPath = (s.root / "vardolin.sock").string();

    fakes::FakeSound sound;
    fakes::FakeDialogs dialogs;
    platform::ScopedInstall<platform::Sound> soundGuard{sound};
    platform::ScopedInstall<platform::Dialogs> dialogsGuard{dialogs};
    setenv("VARDOLIN_SMB_CONF", s.Conf().c_str(), 1);
    config::Settings().LogPath = (s.root / "vlog").string() + "/";
    config::Settings().LogLevel = config::LogInOut | config::LogFiles;
    config::Settings().WatchTcpIp = true;
    config::Settings().SmartTcpIp = false;
    log::ClearLogFileName();

    for (const auto& [n, f] : std::vector<std::pair<int, int>>{{1, 1}, {20, 20}, {20, 1000}})
        benchmark::RegisterBenchmark("BM_TickThroughTheService", BM_TickThroughTheService)
            ->Args({n, f})
            ->ArgNames({"sessions", "files"})
            ->Iterations(30)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sessions.reset();
    s.Teardown();
    return 0;
}
