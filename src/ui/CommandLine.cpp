#include "ui/CommandLine.h"

#include <QString>

#include "ui/VersionText.h"

namespace vardolin::ui {

EarlyAction ParseEarlyOptions(const std::vector<std::string>& args)
{
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--version" || args[i] == "-V")
            return EarlyAction::PrintVersion;
        if (args[i] == "--help" || args[i] == "-h")
            return EarlyAction::PrintHelp;
    }
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--service")
            return EarlyAction::RunService;
        if (args[i] == "--history")
            return EarlyAction::PrintHistory;
    }
    return EarlyAction::Run;
}

std::string VersionLine() { return "Vardolin " + OwnVersionText(); }

std::string HelpText()
{
    return "Usage: vardolin [OPTION]...\n"
           "Watches the sessions other computers hold on this computer's Samba server\n"
           "and, when asked, its TCP connections.\n"
           "\n"
           "Options:\n"
           "  -h, --help       show this help and exit\n"
           "  -V, --version    show the version and exit\n"
           "      --service    run the monitor service (as root, no window): it reads the\n"
           "                   server, writes the logs and serves the windows of users\n"
           "                   on its socket, until SIGTERM\n"
           "      --history [--since TIME] [--until TIME] [--user USER] [--csv|--json]\n"
           "                   print the stored events (arrivals, departures, file opens\n"
           "                   and closes, kicks, errors) and exit; TIME is ISO 8601\n"
           "                   (2026-12-21, 2026-12-21T22:30, ...Z or +01:00); needs no\n"
           "                   display and runs beside a window or the service\n"
           "      --events - | FILE   with --service: each event as a JSON line, to standard\n"
           "                   output or appended to FILE (docs/events.md)\n"
           "      --metrics [ADDRESS:]PORT   with --service: GET /metrics for Prometheus,\n"
           "                   on loopback unless an address is given (docs/metrics.md)\n"
           "\n"
           "Environment:\n"
           "  VARDOLIN_REGISTRY       the settings file (default /etc/vardolin/registry.reg)\n"
           "  VARDOLIN_AUTOSTART_DIR  the autostart folder (default /etc/xdg/autostart)\n"
           "  VARDOLIN_SMB_CONF       the Samba configuration smbstatus and smbcontrol read\n"
           "                          (default: Samba's own)\n"
           "  VARDOLIN_SERVICE_SOCKET the monitor service's socket\n"
           "                          (default /run/vardolin/vardolin.sock)\n"
           "  VARDOLIN_SERVICE_USER   the account the service runs as when not root: a window\n"
           "                          trusts only a socket served by root or by it\n"
           "  VARDOLIN_HISTORY        the history store (default\n"
           "                          /var/lib/vardolin/history.sqlite; a window of an\n"
           "                          ordinary user without the service keeps its own in\n"
           "                          $XDG_STATE_HOME/vardolin/history.sqlite)\n"
           "\n"
           "Seeing and ending Samba sessions and closing TCP connections need root: run\n"
           "the window as root, or run the monitor service and the window as a member\n"
           "of its group (vardolin); other users see who is connected.\n";
}

std::string NoDisplayText(const char* qpaPlatform, const char* display, const char* waylandDisplay)
{
    const auto set = [](const char* v) { return v != nullptr && *v != '\0'; };
    if (set(qpaPlatform) || set(display) || set(waylandDisplay))
        return {};
    return "vardolin: no display to show the window on: neither DISPLAY nor WAYLAND_DISPLAY is set.\n"
           "Vardolin is a desktop program: start it inside a desktop session (X11 or Wayland),\n"
           "or point DISPLAY at an X server you may use (for example DISPLAY=:0).\n";
}

std::string ParameterText(const std::vector<std::string>& args)
{
    std::string s;
    for (std::size_t i = 1; i < args.size(); ++i) {
        s += args[i];
        s += ' ';
        if (QString::fromStdString(s).toUpper().contains(QLatin1String(".EXE")))
            s.clear();
    }
    return s;
}

}  // namespace vardolin::ui
