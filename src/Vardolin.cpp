// The program's entry: the early options, the engine's start-up, then the
// windows in their fixed order and the message loop.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "config/SettingsLine.h"
#include "config/widgets/SetupWindow.h"
#include "engine/PollTimer.h"
#include "engine/Monitor.h"
#include "history/HistoryCommand.h"
#include "history/HistoryPath.h"
#include "history/HistoryThread.h"
#include "log/Log.h"
#include "log/widgets/LogViewWindow.h"
#include "platform/Dialogs.h"
#include "platform/Heap.h"
#include "platform/TcpTable.h"
#include "platform/LocalSocket.h"
#include "platform/SambaServer.h"
#include "res/Texts.h"
#include "service/ServiceLink.h"
#include "service/ServiceMain.h"
#include "service/SocketPath.h"
#include "ui/CommandLine.h"
#include "ui/widgets/AboutWindow.h"
#include "ui/widgets/Application.h"
#include "ui/widgets/DesktopNotifier.h"
#include "ui/widgets/MainInstance.h"
#include "ui/widgets/MainWindow.h"
#include "ui/widgets/OpenFilesWindow.h"
#include "ui/widgets/QtDialogs.h"
#include "ui/widgets/SignalBridge.h"
#include "ui/widgets/Windows.h"

using namespace vardolin;

int main(int argc, char** argv)
{
    platform::KeepFreedMemory();
    // --version and --help come before anything else starts: no display,
    // no settings, no log.
    const std::vector<std::string> args(argv, argv + argc);
    const ui::EarlyOptions early = ui::ParseEarlyOptions(args);
    switch (early.action) {
    case ui::EarlyAction::PrintVersion: std::printf("%s\n", ui::VersionLine().c_str()); return 0;
    case ui::EarlyAction::PrintHelp: std::fputs(ui::HelpText(early.mode).c_str(), stdout); return 0;
    case ui::EarlyAction::BadUsage: std::fputs(ui::UsageText(early).c_str(), stderr); return 2;
    case ui::EarlyAction::Run: break;
    }
    if (early.mode == ui::RunMode::Service)
        return service::RunService(argc, argv);
    if (early.mode == ui::RunMode::History) {
        // A reader of the store: no display, no guard, no engine.
        return history::RunHistoryCommand(args, history::StorePlaces::Of(), stdout, stderr);
    }
    // Without a display Qt would abort with a misleading hint; say what is
    // missing instead, before anything else starts.
    const std::string noDisplay = ui::NoDisplayText(std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"),
                                                    std::getenv("WAYLAND_DISPLAY"));
    if (!noDisplay.empty()) {
        std::fputs(noDisplay.c_str(), stderr);
        return 1;
    }

    // The server through the monitor service when one answers, else directly
    // (root) or not at all; the engine below is made over it. While the
    // service answers, it is the one that writes the logs.
    service::ServiceLink link(service::SocketPath(), platform::Use<platform::SambaServer>(),
                              platform::Use<platform::TcpTable>(), platform::EffectiveUid() == 0);
    platform::ScopedInstall<platform::SambaServer> serverViaLink(link.Server());
    platform::ScopedInstall<platform::TcpTable> tcpViaLink(link.Tcp());
    link.Probe();
    log::LogWrittenElsewhere serviceWritesLog([&link] { return link.ServiceWrites(); });

    // The engine of this run: made over the system's services, handed to
    // every window that shows or acts on it.
    engine::Monitor monitor;
    monitor.InitializeEngine();

    ui::Application app(argc, argv);
    // The server is read off the window's thread: a slow smbstatus never
    // holds up a menu, a dialog or a scroll.
    monitor.PollOnOwnThread();
    ui::QtDialogs dialogs;
    engine::PollHoldingDialogs heldDialogs(dialogs, monitor);
    platform::ScopedInstall<platform::Dialogs> windowDialogs(heldDialogs);

    QApplication::setApplicationName("Vardolin");
    QApplication::setDesktopFileName("io.github.vardolin.Vardolin");  // the installed desktop entry's name
    ui::SetApplicationTitle("0/0 - Vardolin");

    // The guard acts while the main window is being built, before anything
    // is logged or registered: a second start ends here.
    ui::SingleInstance instance;
    if (!instance.Claim(args))
        return 0;

    // The windows, each complete before the next. The settings window loads
    // the settings, so the poll interval is set after it.
    ui::AppWindows& w = ui::Windows();
    auto mainWindow = std::make_unique<ui::MainWindow>(monitor);
    w.Main = mainWindow.get();
    mainWindow->AttachInstance(&instance);
    mainWindow->AttachServiceLink(&link);
    // Arrivals and departures also as desktop notifications, when the
    // session has a notification service.
    ui::DesktopNotifier notifier;
    QObject::connect(&monitor, &engine::Monitor::eventsHappened, &notifier, &ui::DesktopNotifier::Show);
    mainWindow->AttachNotifier(&notifier);
    // The main window's timer runs from its creation; start-up (settings,
    // log purge, port table, the settings line) is finished before the
    // first poll, whatever boxes it shows on the way.
    monitor.PausePolling();
    auto setup = std::make_unique<config::SettingsWindow>(monitor, mainWindow.get());
    mainWindow->FollowSettingsWindow(*setup);
    w.Setup = setup.get();
    auto about = std::make_unique<ui::AboutWindow>(mainWindow.get());
    w.About = about.get();
    auto files = std::make_unique<ui::OpenFilesWindow>(monitor, mainWindow.get());
    w.Files = files.get();
    auto logView = std::make_unique<log::LogViewWindow>(mainWindow.get());
    w.LogView = logView.get();

    mainWindow->Poll().SetReadTimer(config::Settings().ReadTimer);
    config::LogSettings();
    // The window keeps the history only while no service does; it reads
    // the store it writes, or the service's while the service writes.
    const history::StorePlaces places = history::StorePlaces::Of();
    const std::string ownHistory = history::WriterStorePath(places, false);
    history::WriterOptions historyOptions;
    historyOptions.retentionDays = config::Settings().HistoryDays;
    historyOptions.group = config::Settings().ServiceGroup;
    historyOptions.writtenElsewhere = [&link] { return link.ServiceWrites(); };
    history::HistoryThread historyWriter(monitor, ownHistory, std::move(historyOptions));
    mainWindow->AttachHistoryStore(
        [&link, places, ownHistory] { return link.ServiceWrites() ? history::ReaderStorePath(places) : ownHistory; });
    monitor.ResumePolling();

    // The system asking the program to end closes it like the user would,
    // without the question.
    ui::SignalBridge bridge;
    QObject::connect(&bridge, &ui::SignalBridge::quitRequested, mainWindow.get(), &ui::MainWindow::CloseWithoutAsking);
    // However the loop is asked to end, the close (and its closing line)
    // happens first.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, mainWindow.get(), [&] {
        if (!mainWindow->Closed())
            mainWindow->CloseWithoutAsking();
    });
    QObject::connect(mainWindow.get(), &ui::MainWindow::closedForGood, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // The loop ends with the main window's close alone: hidden in the tray,
    // closing the last dialog shown must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);

    mainWindow->show();
    const int rc = app.exec();

    w = ui::AppWindows{};
    logView.reset();
    files.reset();
    about.reset();
    setup.reset();
    mainWindow.reset();
    return rc;
}
