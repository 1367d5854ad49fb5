#include "ui/widgets/SignalBridge.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <atomic>
#include <csignal>

namespace vardolin::ui {
namespace {
std::atomic<int> g_received{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void OnSignal(int sig) { g_received.store(sig, std::memory_order_relaxed); }

// A signal handler may only set a flag; the GUI thread looks at it this often.
constexpr int kCheckMs = 100;
}  // namespace

SignalBridge::SignalBridge(QObject* parent) : QObject(parent)
{
    g_received.store(0);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGHUP, OnSignal);
    poll_.setInterval(kCheckMs);
    connect(&poll_, &QTimer::timeout, this, &SignalBridge::Check);
    poll_.start();
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The session is ending: the program ends with it, without asking.
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
            if (!emitted_) {
                emitted_ = true;
                emit quitRequested();
            }
        });
    }
}

SignalBridge::~SignalBridge()
{
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
}

int SignalBridge::Received() { return g_received.load(std::memory_order_relaxed); }

void SignalBridge::Check()
{
    if (emitted_ || Received() == 0)
        return;
    emitted_ = true;
    emit quitRequested();
}

}  // namespace vardolin::ui
