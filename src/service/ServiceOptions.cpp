/*
 * Turns the service's command line into ServiceOptions and supplies the text of its help.
 * RunService parses first but fails on a bad line only after the settings, the language and the
 * system log are up, so the reason is handed back in why and not printed here. The values are kept
 * as plain text: whether an events place or a metrics address can be used shows when RunService
 * opens them.
 */
#include "service/ServiceOptions.h"

#include <QCommandLineParser>
#include <tuple>

#include "config/OptionParse.h"

namespace vardolin::service {

// Fills a local copy and assigns it to into as the last step, so after false the caller's options
// are as they were.
bool ParseServiceOptions(const std::vector<std::string>& args, ServiceOptions& into, std::string& why)
{
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("V"), QStringLiteral("version")});
    const QCommandLineOption service(QStringLiteral("service"));
    const QCommandLineOption events(QStringLiteral("events"), QString(), QStringLiteral("PLACE"));
    const QCommandLineOption metrics(QStringLiteral("metrics"), QString(), QStringLiteral("ADDRESS"));
    parser.addOptions({help, version, service, events, metrics});
    if (!config::ParseOptions(parser, args, {"--events", "--metrics"}, why))
        return false;
    if (!parser.positionalArguments().isEmpty()) {
        why = "unexpected argument " + parser.positionalArguments().first().toStdString();
        return false;
    }
    ServiceOptions o;
    // values() has one entry for each time an option was given, and the last one counts: --events
    // a --events b leaves b.
    for (const auto& [option, field, name] :
         {std::tuple{&events, &o.events, "--events"}, std::tuple{&metrics, &o.metrics, "--metrics"}}) {
        if (!parser.isSet(*option))
            continue;
        *field = parser.values(*option).constLast().toStdString();
        // An empty value, as in --metrics=, is refused because "" in ServiceOptions means the
        // option was not given: RunService would start without the metrics asked for.
        if (field->empty()) {
            why = std::string(name) + " needs a value";
            return false;
        }
    }
    into = o;
    return true;
}

std::string ServiceHelpText()
{
    return "Usage: vardolin --service [--events - | FILE] [--metrics [ADDRESS:]PORT]\n"
           "Runs the monitor service (as root, no window) until SIGTERM: it reads the\n"
           "server, writes the logs and serves the windows of users on its socket.\n"
           "\n"
           "Options:\n"
           "  --events - | FILE          each event as a JSON line, to standard output or\n"
           "                             appended to FILE (docs/events.md)\n"
           "  --metrics [ADDRESS:]PORT   GET /metrics for Prometheus, on loopback unless an\n"
           "                             address is given (docs/metrics.md)\n"
           "  -h, --help                 show this help and exit\n"
           "\n"
           "Environment:\n"
           "  VARDOLIN_REGISTRY       the settings file (default /etc/vardolin/registry.reg)\n"
           "  VARDOLIN_SMB_CONF       the Samba configuration smbstatus and smbcontrol read\n"
           "  VARDOLIN_SERVICE_SOCKET the socket (default /run/vardolin/vardolin.sock)\n"
           "  VARDOLIN_HISTORY        the history store (default /var/lib/vardolin/history.sqlite)\n";
}

}  // namespace vardolin::service
