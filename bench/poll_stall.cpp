// The window thread's longest stall while the server takes 10 s to answer:
// a timer on the window thread fires every 5 ms, and the largest gap between
// two of its firings is the stall. The server is a stand-in smbstatus (a
// script of this benchmark's own, on an absolute PATH folder) that sleeps
// 10 s at the reading's first question, then gives real answers (fixtures of
// a server with 134 opens) to each, beside a process named smbd
// whose pid is in the configuration's pid file, as the real server leaves it.
// BM_SlowServerStall takes the two ways of polling in turns in one run: the
// poll read on the monitor's own thread (the program's way) and the same
// poll read on the window thread; the counters give both stalls and their
// ratio. BM_RealServerStall is the real case: a private smbd whose clients
// hold 10,000 files open over 20 sessions (root and the hold_open_files
// helper; skipped without them), the poll on the monitor's own thread, the
// first (a full reading of every session and open) and the ones after it;
// the longest stall is the figure (the aim is at most 50 ms).
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "LoopbackConnections.h"
#include "ManyOpenFiles.h"
#include "config/Settings.h"
#include "engine/Monitor.h"
#include "fakes/FakeSound.h"
#include "fakes/Fakes.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace vardolin;

namespace {

constexpr int kServerSeconds = 10;

// PATH before the stand-in put its folder first.
const std::optional<std::string> originalPath = [] {
    const char* p = std::getenv("PATH");
    return p ? std::optional<std::string>(p) : std::nullopt;
}();

// The stand-in server, set up once and taken down at exit.
struct SlowServer {
    fs::path dir;
    pid_t smbd = 0;
    std::string skip;

    SlowServer()
    {
        dir = fs::temp_directory_path() / ("vardolin-bench-stall-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "bin");
        fs::create_directories(dir / "run");
        // A real server's answers, each to the question smbstatus was
        // asked; the reading's first question is the slow one.
        const fs::path fixtures = fs::path(VARDOLIN_SOURCE_DIR) / "tests/fixtures/smbstatus";
        const std::string answers = (fixtures / "22_busier_134_opens").string();
        if (!fs::exists(answers + ".L.txt") || !fs::exists(fixtures / "20_21_22.smb.conf")) {
            skip = "no fixture in " + fixtures.string();
            return;
        }
        {
            std::ofstream script(dir / "bin" / "smbstatus");
            script << "#!/bin/sh\n"
                      "json=; part=\n"
                      "for a in \"$@\"; do case \"$a\" in --json) json=1;; -p|-S|-L) part=$a;; esac; done\n"
                      "f='"
                   << answers
                   << "'\n"
                      "case \"$json$part\" in\n"
                      "  1-p) exec cat \"$f.p.json\";;\n"
                      "  1-S) exec cat \"$f.S.json\";;\n"
                      "  1-L) exec cat \"$f.L.json\";;\n"
                      "  -L) sleep "
                   << kServerSeconds
                   << "; exec cat \"$f.L.txt\";;\n"
                      "  1) sleep "
                   << kServerSeconds
                   << "; exec cat \"$f.json\";;\n"
                      // The plain text of all sections: the listing alone
                      // stands for it (its session lines then never match).
                      "  *) sleep "
                   << kServerSeconds
                   << "; exec cat \"$f.L.txt\";;\n"
                      "esac\n";
        }
        ::chmod((dir / "bin" / "smbstatus").c_str(), 0755);
        // The fixtures' shares, for the text listing's paths, and a pid
        // folder of this run's own.
        {
            std::ifstream in(fixtures / "20_21_22.smb.conf");
            std::ofstream conf(dir / "smb.conf");
            bool shares = false;
            for (std::string line; std::getline(in, line);) {
                shares = shares || (line.starts_with("[") && line != "[global]");
                if (shares)
                    conf << line << "\n";
                else if (line == "[global]")
                    conf << line << "\n    pid directory = " << (dir / "run").string() << "\n";
            }
        }
        // A process whose name is smbd: a copy of sleep, started by path.
        fs::copy_file("/bin/sleep", dir / "bin" / "smbd");
        const std::string prog = (dir / "bin" / "smbd").string();
        char arg0[] = "smbd";
        char arg1[] = "3600";
        char* argv[] = {arg0, arg1, nullptr};
        if (::posix_spawn(&smbd, prog.c_str(), nullptr, nullptr, argv, environ) != 0) {
            skip = "cannot start the stand-in smbd";
            return;
        }
        std::ofstream(dir / "run" / "smbd.pid") << smbd << "\n";
        ::setenv("VARDOLIN_SMB_CONF", (dir / "smb.conf").c_str(), 1);
        const char* path = std::getenv("PATH");
        ::setenv("PATH", ((dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    }
    ~SlowServer()
    {
        if (smbd > 0) {
            ::kill(smbd, SIGTERM);
            ::waitpid(smbd, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

SlowServer& Server()
{
    static SlowServer server;
    return server;
}

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_poll_stall";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// One poll of the monitor, the window thread's event loop running with a
// 5 ms timer meanwhile; the longest gap between its firings in ms.
double LongestStall(engine::Monitor& monitor)
{
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    bool done = false;
    clock.start();
    tick.start();
    monitor.StartPoll([&](bool, bool) { done = true; });
    // The gap up to the poll's end counts too: an inline poll blocks before
    // the first firing.
    longest = std::max(longest, clock.elapsed() - last);
    last = clock.elapsed();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3 * kServerSeconds);
    while (!done && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    tick.stop();
    return double(longest);
}

void BM_SlowServerStall(benchmark::State& state)
{
    SlowServer& server = Server();
    if (!server.skip.empty()) {
        state.SkipWithError(server.skip.c_str());
        return;
    }
    App();
    fakes::FakeSound sound;
    fakes::FakeDialogs dialogs;
    platform::ScopedInstall<platform::Sound> soundGuard(sound);
    platform::ScopedInstall<platform::Dialogs> dialogsGuard(dialogs);
    config::Settings().LogLevel = 0;
    config::Settings().WatchTcpIp = false;
    double threaded = 0, inline_ = 0;
    int rows = 0;  // the rows of the reading on the monitor's thread: -1 if it failed
    for (auto _ : state) {
        engine::Monitor own;
        own.PollOnOwnThread();
        threaded = std::max(threaded, LongestStall(own));
        engine::Monitor plain;  // no executor: the poll runs where it starts
        inline_ = std::max(inline_, LongestStall(plain));
        rows = own.LiveSessions ? own.LiveSessions->Count : -1;
    }
    state.counters["stall_ms_own_thread"] = threaded;
    state.counters["stall_ms_window_thread"] = inline_;
    state.counters["stall_ratio"] = inline_ > 0 ? threaded / inline_ : 0;
    state.counters["rows"] = rows;
}
BENCHMARK(BM_SlowServerStall)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_RealServerStall(benchmark::State& state)
{
    // The stand-in's folder off the path, a network namespace of this run's
    // own for the real server.
    if (Server().skip.empty() && originalPath)
        ::setenv("PATH", originalPath->c_str(), 1);
    if (!benchsupport::EnterOwnNamespace()) {
        state.SkipWithError("needs root: a network namespace and a private smbd");
        return;
    }
    benchsupport::RaiseFileLimit(20000);
    sambatest::Server real;
    real.Setup();
    sambatest::gServer = &real;
    const struct Down {
        sambatest::Server& s;
        ~Down()
        {
            s.Teardown();
            sambatest::gServer = nullptr;
        }
    } down{real};
    if (!real.skip.empty()) {
        state.SkipWithError(real.skip.c_str());
        return;
    }
    benchsupport::ManyOpenFiles files(real, 20);
    const std::size_t n = std::size_t(state.range(0));
    if (std::string why = files.Hold(n); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    ::setenv("VARDOLIN_SMB_CONF", real.Conf().c_str(), 1);
    App();
    fakes::FakeSound sound;
    fakes::FakeDialogs dialogs;
    platform::ScopedInstall<platform::Sound> soundGuard(sound);
    platform::ScopedInstall<platform::Dialogs> dialogsGuard(dialogs);
    config::Settings().LogLevel = 0;
    config::Settings().WatchTcpIp = false;
    double first = 0, after = 0;
    int rows = 0;
    for (auto _ : state) {
        engine::Monitor own;
        own.Level10Fallback = false;
        own.PollOnOwnThread();
        first = std::max(first, LongestStall(own));
        for (int i = 0; i < 5; ++i)
            after = std::max(after, LongestStall(own));
        rows = own.LiveSessions ? own.LiveSessions->Count : -1;
    }
    files.Stop();
    state.counters["files"] = double(n);
    state.counters["stall_ms_first"] = first;
    state.counters["stall_ms_after"] = after;
    state.counters["rows"] = rows;
}
BENCHMARK(BM_RealServerStall)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
