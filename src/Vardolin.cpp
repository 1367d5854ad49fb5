// The program's entry: the early options, the engine's start-up, then the
// windows in their fixed order and the message loop.
#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/State.h"
#include "platform/Dialogs.h"
#include "res/Texts.h"
#include "ui/CommandLine.h"
#include "ui/widgets/QtDialogs.h"

using namespace vardolin;

int main(int argc, char** argv)
{
    // --version and --help come before anything else starts: no display,
    // no settings, no log.
    const std::vector<std::string> args(argv, argv + argc);
    switch (ui::ParseEarlyOptions(args)) {
    case ui::EarlyAction::PrintVersion:
        std::printf("%s\n", ui::VersionLine().c_str());
        return 0;
    case ui::EarlyAction::PrintHelp:
        std::fputs(ui::HelpText().c_str(), stdout);
        return 0;
    case ui::EarlyAction::Run:
        break;
    }

    std::string startupError;
    try {
        engine::InitializeEngine();
    } catch (const engine::ESocketError& e) {
        startupError = e.what();
    }

    QApplication app(argc, argv);
    ui::QtDialogs dialogs;
    platform::ScopedInstall<platform::Dialogs> windowDialogs(dialogs);

    if (!startupError.empty()) {
        platform::ShowMessage(startupError, res::sProgramTitle, platform::MB_OK | platform::MB_ICONERROR);
        return 1;
    }
    if (!engine::Engine().PlatformDetected) {
        platform::ShowMessage(res::Tr(res::sPlatformUnknown), res::sProgramTitle,
                              platform::MB_OK | platform::MB_ICONERROR);
        return 0;
    }

    QApplication::setApplicationName("Vardolin");
    QApplication::setApplicationDisplayName("0/0 - Vardolin");
    return 0;
}
