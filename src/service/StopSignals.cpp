/*
 * Turns process signals into Qt signals: the handlers touch only lock-free atomics, and a timer on
 * the event loop compares these with what it has already reported. The flags are shared by the
 * whole process, so Received() needs no object.
 */
#include "service/StopSignals.h"

#include <atomic>
#include <csignal>

namespace vardolin::service {
namespace {
std::atomic<int> g_stop{0};
std::atomic<int> g_reloads{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");
extern "C" void OnStopSignal(int sig) { g_stop.store(sig, std::memory_order_relaxed); }
extern "C" void OnReloadSignal(int) { g_reloads.fetch_add(1, std::memory_order_relaxed); }
constexpr int kCheckMs = 50;
}  // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent)
{
    // Cleared before the handlers go in, so a signal that arrives right after installation is not
    // wiped out.
    g_stop.store(0);
    g_reloads.store(0);
    std::signal(SIGTERM, OnStopSignal);
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGHUP, OnReloadSignal);
    // A client that goes away while its answer is written must not end the
    // service.
    std::signal(SIGPIPE, SIG_IGN);
    check_.setInterval(kCheckMs);
    connect(&check_, &QTimer::timeout, this, [this] {
        // Counts are compared, so three SIGHUPs between two checks give one reload; after a stop
        // is reported, none follow.
        if (const int reloads = g_reloads.load(std::memory_order_relaxed); reloads != reloadsSeen_ && !emitted_) {
            reloadsSeen_ = reloads;
            emit reloadRequested();
        }
        if (!emitted_ && Received() != 0) {
            emitted_ = true;
            emit stopRequested(Received());
        }
    });
    check_.start();
}

StopSignals::~StopSignals()
{
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
}

int StopSignals::Received() { return g_stop.load(std::memory_order_relaxed); }

}  // namespace vardolin::service
