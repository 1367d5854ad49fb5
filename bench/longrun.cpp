// The long run: thousands of session polls with TCP/IP watching on, against
// a private smbd whose clients come and go and open and close files, and a
// loopback TCP table that changes under it. Run by scripts/longrun.sh under
// LeakSanitizer; it fails on a leak (the sanitizer's exit code), when the
// live data (every block given out and not taken back, counted by the
// sanitizer's hooks) grows with the polls beyond what the tables shown at
// the moment explain, or when the resident memory grew by more than the
// live data's peak and the allocator's slack.
//   VARDOLIN_LONGRUN_POLLS    polls to run (10000)
//   VARDOLIN_LONGRUN_SECONDS  time limit; running out of it is a failure (2400)
//   VARDOLIN_LONGRUN_PROFILE  1: under AddressSanitizer, the live data at the end
//                             by the call stacks that made it
// Not a benchmark of Google Benchmark: it has a main of its own.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <malloc.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <random>
#include <string>

#include "config/Settings.h"
#include "engine/OpenFiles.h"
#include "engine/Monitor.h"
#include "platform/Dialogs.h"
#include "platform/Heap.h"
#include "platform/Sound.h"
#include "integration/samba/SambaHarness.h"
#include "support/LoopbackUp.h"
#include "log/Log.h"

using namespace vardolin;
using namespace vardolin::sambatest;

// The sanitizer allocator's hooks, which see every block given and taken
// back, and its size of a block; absent in a build without a sanitizer.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*)) __attribute__((weak));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void*) __attribute__((weak));
// AddressSanitizer's list of the live data by the call stacks that made it.
extern "C" void __sanitizer_print_memory_profile(std::size_t top_percent, std::size_t max_number_of_contexts)
    __attribute__((weak));

namespace {

// The bytes of the blocks given out and not yet taken back, counted by the
// hooks (plain functions, so the count lives here); only differences of it
// mean anything, as blocks from before the hooks are taken back too.
std::atomic<long long>& LiveBytes()
{
    static std::atomic<long long> bytes{0};
    return bytes;
}
void CountMalloc(const volatile void*, std::size_t size)
{
    LiveBytes().fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
}
void CountFree(const volatile void* p)
{
    if (p != nullptr)
        LiveBytes().fetch_sub(static_cast<long long>(__sanitizer_get_allocated_size(p)), std::memory_order_relaxed);
}

}  // namespace

// The sanitizer's realloc runs no hooks: a block grown by it would be
// counted at its first size and taken back at its last, and the count would
// drift down with every such block (Qt's strings grow this way). This
// program's realloc, found before the sanitizer's, counts the change and
// hands the call on.
extern "C" void* realloc(void* p, std::size_t size)
{
    using Realloc = void* (*)(void*, std::size_t);
    static const Realloc next = reinterpret_cast<Realloc>(::dlsym(RTLD_NEXT, "realloc"));
    const bool counting = __sanitizer_get_allocated_size != nullptr;
    const long long before = counting && p != nullptr ? static_cast<long long>(__sanitizer_get_allocated_size(p)) : 0;
    void* q = next(p, size);
    if (counting && (q != nullptr || size == 0))
        LiveBytes().fetch_add((q != nullptr ? static_cast<long long>(__sanitizer_get_allocated_size(q)) : 0) - before,
                              std::memory_order_relaxed);
    return q;
}

namespace {

// True when the live data can be counted from here on.
bool CountLiveData()
{
    return __sanitizer_install_malloc_and_free_hooks != nullptr && __sanitizer_get_allocated_size != nullptr &&
           __sanitizer_install_malloc_and_free_hooks(CountMalloc, CountFree) != 0;
}

// The C library's own heap in use, in kB. Under a sanitizer the program's
// blocks come from the sanitizer's allocator; what still lands here (some
// megabytes, at one moment of a run) passes it by.
long LibcHeapKb() { return long(mallinfo2().uordblks / 1024); }

// What the program's allocations hold now, in kB: live data only, without
// the pages an allocator keeps for later or the slack between blocks; under
// a sanitizer its count and what still lands in the C library's heap.
long AllHeapsKb(bool counted)
{
    return (counted ? long(LiveBytes().load(std::memory_order_relaxed) / 1024) : 0) + LibcHeapKb();
}

long RssKb()
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// A network namespace of the run's own with its loopback up: the TCP table
// it watches is then its own connections and its smbd's, not every socket
// of the machine (other programs' connections and their TIME-WAIT ends,
// whose number would make the memory measured go up and down with them).
bool OwnNetwork() { return ::geteuid() == 0 && ::unshare(CLONE_NEWNET) == 0 && testsupport::LoopbackUp(); }

long EnvNumber(const char* name, long fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::atol(v) : fallback;
}

// A loopback connection: a listener's accepted end and the client end.
struct Connection {
    int client = -1, server = -1;
    ~Connection()
    {
        if (client >= 0)
            ::close(client);
        if (server >= 0)
            ::close(server);
    }
};

class Loopback {
public:
    Loopback()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 64);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        addr_ = a;
    }
    ~Loopback() { ::close(listener_); }
    void Open()
    {
        auto& c = conns_.emplace_back();
        c.client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(c.client, reinterpret_cast<sockaddr*>(&addr_), sizeof addr_) == 0)
            c.server = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    void CloseOldest()
    {
        if (!conns_.empty())
            conns_.pop_front();
    }
    std::size_t Count() const { return conns_.size(); }

private:
    int listener_ = -1;
    sockaddr_in addr_{};
    std::deque<Connection> conns_;
};

struct NullSound : platform::Sound {
    long calls = 0;
    bool sndPlaySoundA(const char*, unsigned) override { return ++calls, true; }
};

struct NullDialogs : platform::Dialogs {
    long shown = 0;
    int MessageBox(const std::string& text, const std::string&, unsigned) override
    {
        if (shown++ < 5)
            std::printf("longrun: message: %s\n", text.c_str());
        return 1;  // IDOK
    }
};

}  // namespace

int main()
{
    const bool counted = CountLiveData();
    vardolin::platform::KeepFreedMemory();  // as the program does
    const long polls = EnvNumber("VARDOLIN_LONGRUN_POLLS", 10000);
    const long seconds = EnvNumber("VARDOLIN_LONGRUN_SECONDS", 2400);
    // The memory is measured from the end of a warm-up long enough for the
    // world to have shown its largest tables and for the caches that follow
    // the connections (their owners, the process names) to have filled: a
    // tenth of the polls (a thousand at most), and at least the minute and a
    // half in which the TCP table's closed connections, a minute each in
    // TIME-WAIT, reach their number at the polls' pace.
    const long warmupPolls = std::min(1000L, polls / 10);
    const auto warmupTime = std::chrono::seconds(90);

    if (!OwnNetwork()) {
        std::printf("longrun: cannot run: no network namespace of its own (needs root)\n");
        return 77;
    }
    Server server;
    gServer = &server;
    server.Setup();
    if (!server.skip.empty()) {
        std::printf("longrun: cannot run: %s\n", server.skip.c_str());
        server.Teardown();
        return 77;
    }
    setenv("VARDOLIN_SMB_CONF", server.Conf().c_str(), 1);

    // Sinks that keep nothing: the recording fakes would grow with every
    // poll and hide the program's own memory behaviour.
    NullSound sound;
    NullDialogs dialogs;
    platform::ScopedInstall<platform::Sound> soundGuard(sound);
    platform::ScopedInstall<platform::Dialogs> dialogsGuard(dialogs);
    const fs::path logDir = server.root / "vlog" / "longrun";
    fs::create_directories(logDir);
    config::Settings() = config::ProgramSettings{};
    config::Settings().LogPath = logDir.string() + "/";
    config::Settings().LogLevel = config::LogInOut | config::LogFriends | config::LogFiles | config::LogDebug;
    config::Settings().WatchTcpIp = true;
    config::Settings().SmartTcpIp = false;
    engine::Monitor monitor;
    monitor.LiveFiles = std::make_unique<engine::FileTable>();

    std::mt19937 rng(12345);
    std::deque<std::unique_ptr<Client>> clients;
    std::vector<int> openFiles;  // per client: files it holds open
    Loopback tcp;
    int started = 0;
    auto startClient = [&] {
        const bool priv = started % 2 == 0;
        clients.push_back(std::make_unique<Client>("lr" + std::to_string(started % 8), priv ? "priv" : "pub",
                                                   priv ? (started % 4 == 0 ? "vardolin-t1" : "vardolin-t2") : "",
                                                   server.port));
        ++started;
    };
    for (int i = 0; i < 3; ++i)
        startClient();

    const auto t0 = std::chrono::steady_clock::now();
    const auto deadline = t0 + std::chrono::seconds(seconds);
    long warmup = -1, startRss = 0, startHeaps = 0, peakHeaps = 0, maxRows = 0, maxFiles = 0, run = 0;
    // The live data against the rows shown and the polls run, sampled every
    // tenth poll after the warm-up: what grows with the polls, whatever the
    // tables hold at the moment, is the trend of a least-squares fit
    // heap = a + b * rows + c * poll (sums for its normal equations).
    double n = 0, sr = 0, sp = 0, sh = 0, srr = 0, spp = 0, srp = 0, srh = 0, sph = 0;
    for (; run < polls && std::chrono::steady_clock::now() < deadline; ++run) {
        if (warmup < 0 && run >= warmupPolls && std::chrono::steady_clock::now() - t0 >= warmupTime) {
            warmup = run;
            startRss = RssKb();
            startHeaps = AllHeapsKb(counted);
        }
        if (warmup >= 0 && run % 10 == 0) {
            const long heaps = AllHeapsKb(counted);
            peakHeaps = std::max(peakHeaps, heaps);
            const double r = double(monitor.LiveSessions ? monitor.LiveSessions->Count : 0) + monitor.LiveFiles->Count,
                         p = double(run), h = double(heaps);
            n += 1, sr += r, sp += p, sh += h, srr += r * r, spp += p * p, srp += r * p, srh += r * h, sph += p * h;
        }
        monitor.PollSessions();
        if (run % 10 == 0)
            monitor.ReadOpenFiles();
        maxRows = std::max<long>(maxRows, monitor.LiveSessions ? monitor.LiveSessions->Count : 0);
        maxFiles = std::max<long>(maxFiles, monitor.LiveFiles->Count);

        // The world changes between polls.
        switch (rng() % 8) {
        case 0:  // a client leaves, another comes
            if (clients.size() > 1) {
                clients.front()->Process().Stop();
                clients.pop_front();
            }
            if (clients.size() < 5)
                startClient();
            break;
        case 1:
        case 2:  // a file opened (smbclient says whether it could)
            clients.back()->Open("f" + std::to_string(1 + rng() % 3) + ".txt");
            break;
        case 3:  // a file closed; fnums smbclient hands out start at 1
            clients.back()->Close(int(1 + rng() % 4));
            break;
        default: break;
        }
        if (tcp.Count() < 40 && rng() % 2)
            tcp.Open();
        else
            tcp.CloseOldest();
        if (run % 1000 == 0)
            std::printf("longrun: %ld polls, rss %ld kB, heap %ld kB, rows %d, files %d\n", run, RssKb(),
                        AllHeapsKb(counted), monitor.LiveSessions ? monitor.LiveSessions->Count : 0,
                        monitor.LiveFiles->Count);
        std::fflush(stdout);
    }
    const long endRss = RssKb(), endHeaps = AllHeapsKb(counted);
    // VARDOLIN_LONGRUN_PROFILE=1 in a build under AddressSanitizer: where
    // the live data at the end was allocated, the largest first.
    if (EnvNumber("VARDOLIN_LONGRUN_PROFILE", 0) == 1 && __sanitizer_print_memory_profile != nullptr)
        __sanitizer_print_memory_profile(90, 30);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    clients.clear();
    server.Teardown();
    gServer = nullptr;
    monitor.LiveSessions.reset();
    monitor.LiveFiles.reset();

    // The trend c of the fit, by Cramer's rule on its normal equations.
    const auto det3 = [](double a, double b, double c, double d, double e, double f, double g, double h, double i) {
        return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    };
    const double det = det3(n, sr, sp, sr, srr, srp, sp, srp, spp);
    const double trend = det != 0 ? det3(n, sr, sh, sr, srr, srh, sp, srp, sph) / det : 0;  // kB per poll
    const long measured = warmup >= 0 ? run - warmup : 0;
    const long trendKb = long(trend * double(measured));

    // The live data may grow with the polls by 512 kB over the whole run,
    // whatever the tables held: more is growth without bound. The resident
    // memory also holds the pages an allocator keeps once the live data has
    // been at its peak (the TCP table's TIME-WAIT rows) and what each size
    // of block keeps apart: it may grow by that peak and 2 MB; anything
    // beyond is memory outside the heap.
    const long allowedTrendKb = 512;
    const long allowedRssKb = 2048 + std::max(0L, peakHeaps - startHeaps);
    std::printf(
        "longrun: polls run %ld of %ld in %.0f s; most rows %ld, most open files %ld; %ld sounds, %ld messages\n"
        "longrun: live heap (%s) after the warm-up of %ld polls %ld kB, at most %ld kB, at end %ld kB; its "
        "growth with the polls, the rows aside, %ld kB over %ld polls (allowed %ld)\n"
        "longrun: rss after the warm-up %ld kB, at end %ld kB: growth %ld kB (allowed %ld)\n",
        run, polls, took, maxRows, maxFiles, sound.calls, dialogs.shown,
        counted ? "the sanitizer's count and the C library's heap" : "the C library's heap", warmup, startHeaps,
        peakHeaps, endHeaps, trendKb, measured, allowedTrendKb, startRss, endRss, endRss - startRss, allowedRssKb);
    if (run < polls) {
        std::printf("longrun: FAILED: ran out of time\n");
        return 1;
    }
    if (warmup < 0 || n < 10) {
        std::printf("longrun: FAILED: too few polls after the warm-up to measure\n");
        return 1;
    }
    if (trendKb > allowedTrendKb) {
        std::printf("longrun: FAILED: the live data grew with the polls\n");
        return 1;
    }
    if (endRss - startRss > allowedRssKb) {
        std::printf("longrun: FAILED: the resident memory grew\n");
        return 1;
    }
    std::printf("longrun: passed (leaks are reported by LeakSanitizer at exit)\n");
    return 0;
}
