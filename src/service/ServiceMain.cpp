#include "service/ServiceMain.h"

#include <QCoreApplication>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>
#include <string>

#include "config/Language.h"
#include "config/PortNames.h"
#include "config/Settings.h"
#include "config/SettingsLine.h"
#include "engine/LanguageSwitch.h"
#include "engine/Monitor.h"
#include "engine/PollTimer.h"
#include "engine/ResolveLookup.h"
#include "history/HistoryPath.h"
#include "history/HistoryThread.h"
#include "log/Log.h"
#include "log/LogFormat.h"
#include "platform/EventLog.h"
#include "platform/TcpTable.h"
#include "platform/LocalSocket.h"
#include "platform/ReadingSkip.h"
#include "platform/SambaServer.h"
#include "platform/Registry.h"
#include "platform/Sound.h"
#include "res/LogTexts.h"
#include "res/ServiceTexts.h"
#include "engine/SessionTable.h"
#include "config/ExceptionList.h"
#include "service/EventStream.h"
#include "service/GridRows.h"
#include "service/MetricsServer.h"
#include "service/MetricsText.h"
#include "service/ReadingBroker.h"
#include "service/Rights.h"
#include "service/ServiceOptions.h"
#include "service/ServiceServer.h"
#include "service/SettingsSave.h"
#include "service/SocketPath.h"
#include "service/StopSignals.h"
#include "service/SystemdNotify.h"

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

// What the service's table knows of a kicked row: its user (a session's) or
// its computer (a connection's), and whether it is a friend.
void DescribeKick(const engine::SessionTable* live, engine::Event& e)
{
    if (live == nullptr)
        return;
    for (int i = 0; i < live->Count; ++i) {
        const auto row = std::size_t(i);
        const bool tcp = engine::IsTcpRow(live->Users[row]);
        if (tcp != e.tcp)
            continue;
        const bool same = tcp ? live->Users[row] == e.user
                              : QString::fromStdString(live->Computers[row])
                                        .compare(QString::fromStdString(e.computer), Qt::CaseInsensitive) == 0;
        if (!same)
            continue;
        if (tcp)
            e.computer = live->Computers[row];
        else
            e.user = live->Users[row];
        e.isFriend = live->Friends[row];
        return;
    }
}

// A kick a client asked for, with who asked, in the service's log and
// always in the system log: through the log line's own way when the
// settings send log lines there, else told to it directly.
void RecordKick(const engine::Event& e)
{
    const std::string what = e.tcp ? e.computer + " " + e.user : e.computer;
    const std::string line = log::FormatArgs(
        res::Tr(res::sServiceKick),
        {log::EscapeControls(what), log::EscapeControls(e.byUser), std::to_string(e.byUid), std::to_string(e.code)});
    const int level = config::Settings().LogLevel;
    const bool linesGoThere = (level & config::LogEvent) != 0 &&
                              (level & (config::LogInOut | config::LogFiles | config::LogDebug)) != 0;
    log::WriteLog(log::lkEvent, line);
    if (!linesGoThere)
        log::ReportToSystemLog(platform::EVENTLOG_INFORMATION_TYPE, line);
}

}  // namespace

int RunService(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ServiceOptions options;
    std::string optionProblem;
    const bool optionsOk = ParseServiceOptions(std::vector<std::string>(argv, argv + argc), options, optionProblem);
    Silence silence;
    platform::ScopedInstall<platform::Sound> noSound(silence);

    ReadingBroker broker(platform::Use<platform::SambaServer>());
    engine::MonitorServices services = engine::MonitorServices::Of();
    services.samba = &broker;
    engine::Monitor monitor(services);
    monitor.InitializeEngine();
    monitor.PausePolling();
    config::LoadSettings(engine::ResolveLookup());
    engine::SwitchLanguage(monitor, config::Settings().UserLanguage == config::kLanguageHungarian
                                        ? config::kLanguageHungarian
                                        : config::kLanguageEnglish);
    log::OpenEventSource(true);
    platform::RaiseDescriptorLimit();
    if (!optionsOk)
        return Fail(optionProblem);

    // The events as data and the figures for a scraper, when asked for.
    EventStream events;
    if (std::string why; !options.events.empty() && !events.Open(options.events, why))
        return Fail(why);
    MetricsBoard board;
    std::unique_ptr<MetricsServer> metrics;
    if (!options.metrics.empty()) {
        MetricsAddress address;
        std::string why;
        if (!ParseMetricsAddress(options.metrics, address, why))
            return Fail(why);
        metrics = std::make_unique<MetricsServer>(board);
        if (!metrics->Start(address, why))
            return Fail(why);
        std::fprintf(stderr, "vardolin: metrics at http://%s/metrics\n", metrics->Bound().c_str());
    }
    MetricsFigures figures;
    QObject::connect(&monitor, &engine::Monitor::eventsHappened, &app, [&](const engine::Events& happened) {
        events.Write(happened);
        CountEvents(happened, figures);
    });
    bool pollFailed = false;
    QObject::connect(&monitor, &engine::Monitor::pollFailed, &app, [&](std::uint32_t) { pollFailed = true; });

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
    // A client's `reading` within a poll interval of the last reading is
    // answered from it: asking back to back costs the server nothing more.
    ServerLimits limits;
    limits.readingMaxAge = [] {
        return std::chrono::milliseconds(
            std::max(kMinServiceIntervalMs, engine::PollIntervalMs(config::Settings().ReadTimer)));
    };
    ServiceServer server(
        broker, platform::Use<platform::TcpTable>(),
        [group](const platform::PeerCredentials& peer) { return AccessOfPeer(peer, group); }, limits);
    // The windows' kicks end sessions here, not in this monitor.
    QObject::connect(&server, &ServiceServer::kickDone, &app, [&](const engine::Event& done) {
        engine::Event e = done;
        e.local = platform::Now();
        e.utcMs = platform::UtcMs();
        DescribeKick(monitor.LiveSessions.get(), e);
        RecordKick(e);
        // Told as the monitor's own, so that every keeper of its events
        // (the event stream, the figures, the history) has it.
        emit monitor.eventsHappened(engine::Events{std::move(e)});
    });
    if (std::string why; !server.Listen(fd, why)) {
        if (ownSocket)
            platform::RemoveSocketFile(path);
        return Fail(why);
    }

    // No one answers a box here: a log folder that cannot be written is
    // tried again at every poll instead of switching logging off.
    log::UnattendedLog unattended;
    log::ClearLogFileName();
    log::PurgeLogs();
    config::LoadPortTable();
    monitor.PollOnOwnThread();
    config::LogSettings();
    // The one writer of the machine's history store while it runs.
    history::WriterOptions historyOptions;
    historyOptions.retentionDays = config::Settings().HistoryDays;
    historyOptions.group = config::Settings().ServiceGroup;
    history::HistoryThread historyWriter(monitor, history::WriterStorePath(history::StorePlaces::Of(), true),
                                         std::move(historyOptions));
    log::ReportToSystemLog(platform::EVENTLOG_INFORMATION_TYPE, Filled(res::sServiceStarted, path));
    std::fprintf(stderr, "vardolin: %s\n", Filled(res::sServiceStarted, path).c_str());
    // How the server is read, told once its first reading was taken.
    bool readingTold = &platform::Use<platform::SambaServer>() != &platform::SystemInstance<platform::SambaServer>();

    // One poll at a time, the next one an interval after the last ended.
    QTimer tick;
    tick.setSingleShot(true);
    tick.setInterval(std::max(kMinServiceIntervalMs, engine::PollIntervalMs(config::Settings().ReadTimer)));
    bool stopping = false;
    SystemdNotify systemd;
    const auto poll = [&] {
        if (stopping || monitor.PollBusy)
            return;
        unattended.Retry();
        monitor.PollBusy = true;
        pollFailed = false;
        const auto started = std::chrono::steady_clock::now();
        monitor.StartPoll([&, started](bool, bool applied) {
            if (applied)
                monitor.ReadOpenFiles();
            if (!readingTold) {
                const platform::ReadingSkipState reading = platform::SambaReadingSkip();
                if (reading.known) {
                    readingTold = true;
                    const std::string line = platform::DescribeReadingSkip(reading);
                    log::ReportToSystemLog(platform::EVENTLOG_INFORMATION_TYPE, line);
                    std::fprintf(stderr, "vardolin: %s\n", line.c_str());
                }
            }
            monitor.PollBusy = false;
            const auto ended = std::chrono::steady_clock::now();
            systemd.PollEnded(std::chrono::milliseconds(tick.interval()),
                              std::chrono::duration_cast<std::chrono::milliseconds>(ended - started));
            if (applied && metrics) {
                const bool worked = !pollFailed && monitor.SessionEnumResult == 0;
                figures.sessions = monitor.SessionCount;
                figures.openFiles = monitor.OpenCount;
                figures.readingsSkipped = platform::SambaReadingSkip().skipped;
                CountRows(monitor.LiveSessions.get(), config::Settings().MetricsUserLimit, figures);
                figures.perUser = config::Settings().MetricsUserSeries;
                figures.pollDuration.Observe(std::chrono::duration<double>(ended - started).count());
                figures.lastPollSuccess = worked;
                board.Publish(ExpositionText(figures), worked, ended);
            }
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
    // A store that cannot be read now changes nothing: the running settings
    // go on, and one error entry says which file and why. Polling is paused
    // by the caller.
    const auto reloadStored = [&] {
        platform::Use<platform::Registry>().RegReload();
        if (const auto refused = config::ReloadRefused()) {
            const std::string line = log::FormatArgs(res::Tr(res::sSettingsKept), {refused->file, refused->reason});
            log::WriteLog(log::lkError, line);
            log::ReportToSystemLog(platform::EVENTLOG_ERROR_TYPE, line);
            std::fprintf(stderr, "vardolin: %s\n", line.c_str());
            return;
        }
        config::LoadSettings(engine::ResolveLookup());
        config::LoadPortTable();
        monitor.RefreshFriends();
        historyWriter.SetRetentionDays(config::Settings().HistoryDays);
        tick.setInterval(std::max(kMinServiceIntervalMs, engine::PollIntervalMs(config::Settings().ReadTimer)));
        config::LogSettings();
    };
    // The events file is opened again at its name, as after a rotation.
    QObject::connect(&stops, &StopSignals::reloadRequested, &app, [&] {
        systemd.Reloading();
        engine::PollPause paused(monitor);
        events.Reopen();
        reloadStored();
        systemd.Reloaded();
    });
    // A window's save: stored here, as root, then applied as on SIGHUP.
    server.SetSettingsSaver([&](const SettingsValues& values, std::uint32_t peerUid) {
        engine::PollPause paused(monitor);
        return SaveSettingsValues(values, peerUid, reloadStored);
    });
    // A page's view of the live table and of the settings it shows.
    server.SetViewSource([&](const Request& r, Access access) {
        if (r.op == Op::Settings)
            return SettingsAnswer(r.id, config::Settings(), config::ExceptionTable(), access);
        return GridAnswer(r.id, monitor.LiveSessions.get(),
                          {monitor.SessionCount, monitor.OpenCount, monitor.SessionEnumResult}, access,
                          platform::Now());
    });
    QObject::connect(&stops, &StopSignals::stopRequested, &app, [&](int) {
        systemd.Stopping();
        stopping = true;
        tick.stop();
        app.quit();
    });
    // The socket listens and the first poll is on its way.
    systemd.Ready();
    const int rc = app.exec();

    if (metrics)
        metrics->Stop();
    monitor.DropPollInFlight();
    // While the log, the system log and the event stream still take what
    // it tells of events it could not write.
    historyWriter.Stop();
    log::WriteLog(log::lkEvent, res::Tr(res::sLogEnd));
    log::ReportToSystemLog(platform::EVENTLOG_INFORMATION_TYPE, res::Tr(res::sServiceStopped));
    if (ownSocket)
        platform::RemoveSocketFile(path);
    log::CloseEventSource();
    return rc;
}

}  // namespace vardolin::service
