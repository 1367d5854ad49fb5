#include "service/ServiceMain.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <string>

#include "config/PortNames.h"
#include "config/Settings.h"
#include "engine/Monitor.h"
#include "engine/PollTimer.h"
#include "log/Log.h"
#include "log/LogFormat.h"
#include "platform/EventLog.h"
#include "platform/IpHelper.h"
#include "platform/LocalSocket.h"
#include "platform/NetApi.h"
#include "platform/Registry.h"
#include "platform/Sound.h"
#include "res/LogTexts.h"
#include "res/ServiceTexts.h"
#include "service/ReadingBroker.h"
#include "service/Rights.h"
#include "service/ServiceServer.h"
#include "service/SocketPath.h"
#include "service/StopSignals.h"
#include "ui/Language.h"

namespace vardolin::service {

namespace {

// The service plays nothing: no one sits at it. The windows sound.
class Silence final : public platform::Sound {
public:
    bool sndPlaySoundA(const char*, unsigned) override { return false; }
};

// A service polls no faster than this whatever ReadTimer says: a window's
// interval of 0 is "as fast as it can", which a server-wide reader must not
// take up.
constexpr int kMinServiceIntervalMs = 1000;

std::string Filled(const char* text, const std::string& arg) { return log::FormatArg(res::Tr(text), arg); }

int Fail(const std::string& why)
{
    const std::string line = Filled(res::sServiceFailed, why);
    std::fprintf(stderr, "vardolin: %s\n", line.c_str());
    log::ReportToSystemLog(platform::EVENTLOG_ERROR_TYPE, line);
    log::CloseEventSource();
    return 1;
}

}  // namespace

int RunService(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Silence silence;
    platform::ScopedInstall<platform::Sound> noSound(silence);

    ReadingBroker broker(platform::Use<platform::NetApi32>());
    engine::MonitorServices services = engine::MonitorServices::Of();
    services.net = &broker;
    engine::Monitor monitor(services);
    try {
        monitor.InitializeEngine();
    } catch (const engine::ESocketError& e) {
        log::OpenEventSource(true);
        return Fail(e.what());
    }
    monitor.PausePolling();
    config::LoadSettings(monitor.SocketsUsable);
    ui::SwitchLanguage(monitor, config::Settings().UserLanguage == config::kLanguageHungarian
                                    ? config::kLanguageHungarian
                                    : config::kLanguageEnglish);
    log::OpenEventSource(monitor.IsNT);
    platform::RaiseDescriptorLimit();

    // A socket handed over by systemd is systemd's to remove; one made here
    // goes when the service ends.
    std::string path = SocketPath();
    bool ownSocket = false;
    int fd = -1;
    if (const auto handed = platform::HandedOverSockets(); !handed.empty()) {
        fd = handed.front();
        path = "systemd socket";
    } else {
        std::string why;
        fd = platform::ListenAt(path, why);
        if (fd < 0)
            return Fail(why);
        ownSocket = true;
    }
    const std::string group = config::Settings().ServiceGroup;
    ServiceServer server(broker, platform::Use<platform::IpHelper>(),
                         [group](const platform::PeerCredentials& peer) { return AccessOfPeer(peer, group); });
    if (std::string why; !server.Listen(fd, why)) {
        if (ownSocket)
            platform::RemoveSocketFile(path);
        return Fail(why);
    }

    log::ClearLogFileName();
    log::PurgeLogs();
    config::sgPort_BeTolt();
    monitor.PollOnOwnThread();
    log::LogSettings();
    log::ReportToSystemLog(platform::EVENTLOG_INFORMATION_TYPE, Filled(res::sServiceStarted, path));
    std::fprintf(stderr, "vardolin: %s\n", Filled(res::sServiceStarted, path).c_str());

    // One poll at a time, the next one an interval after the last ended.
    QTimer tick;
    tick.setSingleShot(true);
    tick.setInterval(std::max(kMinServiceIntervalMs, engine::PollIntervalMs(config::Settings().ReadTimer)));
    bool stopping = false;
    const auto poll = [&] {
        if (stopping || monitor.PollBusy)
            return;
        monitor.PollBusy = true;
        monitor.StartPoll([&](bool, bool applied) {
            if (applied)
                monitor.ReadOpenFiles();
            monitor.PollBusy = false;
            if (!stopping)
                tick.start();
        });
    };
    QObject::connect(&tick, &QTimer::timeout, &app, poll);
    monitor.ResumePolling();
    QTimer::singleShot(0, &app, poll);

    StopSignals stops;
    // SIGHUP (systemctl reload): the settings, the exception list and the
    // port names as they are stored now, with polling paused around it as
    // the window pauses it around its edits. The socket and the group stay.
    QObject::connect(&stops, &StopSignals::reloadRequested, &app, [&] {
        engine::PollPause paused(monitor);
        platform::Use<platform::Registry>().RegReload();
        config::LoadSettings(monitor.SocketsUsable);
        config::sgPort_BeTolt();
        monitor.RefreshFriends();
        tick.setInterval(std::max(kMinServiceIntervalMs, engine::PollIntervalMs(config::Settings().ReadTimer)));
        log::LogSettings();
    });
    QObject::connect(&stops, &StopSignals::stopRequested, &app, [&](int) {
        stopping = true;
        tick.stop();
        app.quit();
    });
    const int rc = app.exec();

    monitor.DropPollInFlight();
    log::WriteLog(log::lkEvent, res::Tr(res::sLogEnd));
    log::ReportToSystemLog(platform::EVENTLOG_INFORMATION_TYPE, res::Tr(res::sServiceStopped));
    if (ownSocket)
        platform::RemoveSocketFile(path);
    log::CloseEventSource();
    return rc;
}

}  // namespace vardolin::service
