/*
 * Decides from the arguments what a start of the program is to do, and words what it prints before
 * any window exists. ParseEarlyOptions picks the mode, lets that mode's parser judge the line,
 * then picks the action; its result, with the reason in `why`, is what UsageText turns into an
 * error message. The help, no-display and parameter texts are worked out from their arguments
 * alone. Nothing here prints or exits, so that is left to the caller.
 */
#include "ui/CommandLine.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include "history/HistoryCommand.h"
#include "service/ServiceOptions.h"

#include "res/VersionText.h"

namespace vardolin::ui {

namespace {

// Looks for the whole argument, exactly as written, and skips the program's name at index 0.
// "--service=1" therefore does not count as "--service": the line stays in window mode, where it
// is refused as an unknown option.
bool Given(const std::vector<std::string>& args, const char* name)
{
    for (std::size_t i = 1; i < args.size(); ++i)
        if (args[i] == name)
            return true;
    return false;
}

// The window's options: --help and --version; any other "--" argument is
// one it does not know.
bool ParseWindowOptions(const std::vector<std::string>& args, std::string& why)
{
    // parse() is used rather than process(), which would print a message and end the program
    // itself; here the reason has to travel back in `why`.
    QCommandLineParser parser;
    parser.addOptions({QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}),
                       QCommandLineOption(QStringList{QStringLiteral("V"), QStringLiteral("version")})});
    // The parser takes the first entry for the program's name and does not check it, so there must
    // be one even when args is empty, or the first option would be swallowed.
    QStringList options{QString::fromStdString(args.empty() ? std::string("vardolin") : args[0])};
    // Only what should be judged is passed on. A bare "--" is left out, because the parser would
    // take all that follows it as plain text, and so are words such as "-x" or "file", which count
    // as parameters. From "vardolin --foo -x file" the parser sees "vardolin --foo" and the reason
    // becomes "unknown option --foo".
    for (std::size_t i = 1; i < args.size(); ++i)
        if ((args[i].size() > 2 && args[i].rfind("--", 0) == 0) || args[i] == "-h" || args[i] == "-V")
            options << QString::fromStdString(args[i]);
    if (parser.parse(options))
        return true;
    const QStringList unknown = parser.unknownOptionNames();
    // A parse can fail with no unknown name, as for "--help=1", where a known option is given a
    // value it does not take; then the parser's own words are used. Of several unknown options
    // only the first is told.
    why = unknown.isEmpty() ? parser.errorText().toStdString() : "unknown option --" + unknown.first().toStdString();
    return false;
}

}  // namespace

// The order matters: the mode chooses the parser, and the action depends on whether that parser
// was content. A line that asks for nothing special and parses well keeps the default action.
EarlyOptions ParseEarlyOptions(const std::vector<std::string>& args)
{
    EarlyOptions o;
    // With both given, --service wins over --history.
    o.mode = Given(args, "--service")   ? RunMode::Service
             : Given(args, "--history") ? RunMode::History
                                        : RunMode::Window;
    bool ok = true;
    switch (o.mode) {
    case RunMode::Window: ok = ParseWindowOptions(args, o.why); break;
    case RunMode::Service: {
        // Filled only to learn whether the line is valid. The options read here are dropped at the
        // end of the case, as is the history request below; just ok and o.why outlast the switch.
        service::ServiceOptions service;
        ok = service::ParseServiceOptions(args, service, o.why);
        break;
    }
    case RunMode::History: {
        history::HistoryRequest request;
        ok = history::ParseHistoryRequest(args, request, o.why);
        break;
    }
    }
    // Version is asked first, so "--help --version" prints the version. It does not excuse a bad
    // line, though: "--version --foo" ends as BadUsage, while "--help --foo" still prints the
    // help.
    if (Given(args, "--version") || Given(args, "-V"))
        o.action = EarlyAction::PrintVersion;
    else if (Given(args, "--help") || Given(args, "-h"))
        o.action = EarlyAction::PrintHelp;
    // A bad command line is told before anything is done for it, --help
    // excepted: asking how is always answered.
    if (!ok && o.action != EarlyAction::PrintHelp)
        o.action = EarlyAction::BadUsage;
    return o;
}

// Meant for a result whose `why` is filled, since that text opens the message. For the window and
// "unknown option --foo" it gives "vardolin: unknown option --foo", the usage line and "Try
// 'vardolin --help' for more information.", each ending in a newline.
std::string UsageText(const EarlyOptions& options)
{
    const char* usage = options.mode == RunMode::Service
                            ? "Usage: vardolin --service [--events - | FILE] [--metrics [ADDRESS:]PORT]\n"
                        : options.mode == RunMode::History
                            ? "Usage: vardolin --history [--since TIME] [--until TIME] [--user USER] "
                              "[--csv|--json]\n"
                            : "Usage: vardolin [--service | --history] [OPTION]... [PARAMETER]...\n";
    const char* more = options.mode == RunMode::Service   ? "vardolin --service --help"
                       : options.mode == RunMode::History ? "vardolin --history --help"
                                                          : "vardolin --help";
    return "vardolin: " + options.why + "\n" + usage + "Try '" + more + "' for more information.\n";
}

std::string VersionLine() { return "Vardolin " + res::OwnVersionText(); }

// The service and history modes bring their own help; the text below is the window's and also sums
// up the other two. It lists --events and --metrics although ParseWindowOptions knows neither, so
// without --service both are refused as unknown. An option added to a parser has to be added to
// this text by hand.
std::string HelpText(RunMode mode)
{
    if (mode == RunMode::Service)
        return service::ServiceHelpText();
    if (mode == RunMode::History)
        return history::HistoryHelpText();
    return "Usage: vardolin [--service | --history] [OPTION]... [PARAMETER]...\n"
           "Watches the sessions other computers hold on this computer's Samba server\n"
           "and, when asked, its TCP connections. A PARAMETER (anything that does not\n"
           "begin with --) is handed to a copy that is running already.\n"
           "\n"
           "Options:\n"
           "  -h, --help       show this help and exit (with --service or --history: the\n"
           "                   help of that mode)\n"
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

// An empty result means that a window may be tried. One of the three values is enough, so a Qt
// platform chosen by name passes without a display. A variable that is set but empty counts as not
// set, and null is allowed for each. Whether the display named can be reached is not tested.
std::string NoDisplayText(const char* qpaPlatform, const char* display, const char* waylandDisplay)
{
    const auto set = [](const char* v) { return v != nullptr && *v != '\0'; };
    if (set(qpaPlatform) || set(display) || set(waylandDisplay))
        return {};
    return "vardolin: no display to show the window on: neither DISPLAY nor WAYLAND_DISPLAY is set.\n"
           "Vardolin is a desktop program: start it inside a desktop session (X11 or Wayland),\n"
           "or point DISPLAY at an X server you may use (for example DISPLAY=:0).\n";
}

// Joins the arguments after the program's name, each followed by a blank, so a result that is not
// empty ends in one. No arguments give "".
std::string ParameterText(const std::vector<std::string>& args)
{
    std::string s;
    for (std::size_t i = 1; i < args.size(); ++i) {
        s += args[i];
        s += ' ';
        // Drops everything gathered so far, this argument included, once it contains ".exe" in
        // upper or lower case; only what follows the last such argument is kept. From "vardolin a
        // Tool.exe b c" the text grows to "a Tool.exe ", is cleared, and ends as "b c ". The match
        // may be anywhere in the argument, so "my.executable" clears it too.
        if (QString::fromStdString(s).toUpper().contains(QLatin1String(".EXE")))
            s.clear();
    }
    return s;
}

}  // namespace vardolin::ui
