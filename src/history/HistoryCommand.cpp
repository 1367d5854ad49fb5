/*
 * Prints stored events that match the command line. The arguments become a HistoryRequest, its
 * times and user a HistoryFilter, and the store found through ReaderStorePath hands over its rows
 * one at a time, each written before the next is read. Text lines are built here, with network
 * texts passed through Visible; the CSV and JSON forms come from RowCsvRecord and RowJson.
 * Arguments are checked before the store is looked for, so a bad one returns 2 even where no store
 * exists.
 */
#include "history/HistoryCommand.h"

#include <sys/stat.h>

#include <QCommandLineParser>
#include <algorithm>
#include <iterator>
#include <tuple>
#include <QStringList>

#include <cerrno>
#include <cstring>

#include "config/OptionParse.h"
#include "history/Csv.h"
#include "history/HistoryStore.h"
#include "history/RowFields.h"
#include "history/TimeText.h"

namespace vardolin::history {

namespace {

// A network text on a terminal: control characters (an escape sequence a
// hostile client chose) are shown as '?', everything else as it is.
std::string Visible(const std::string& s)
{
    std::string v = s;
    // The cast keeps UTF-8 whole: where char is signed, bytes from 0x80 up would be negative and
    // turn into '?'. CR and LF are replaced too, so a text cannot break its line in two.
    for (char& c : v)
        if ((unsigned char)c < 0x20 || c == 0x7f)
            c = '?';
    return v;
}

std::string TextLine(const HistoryRow& row)
{
    const engine::Event& e = row.event;
    // At most 19 characters are kept, the length of 2026-12-21T22:30:05, which drops a fraction or
    // zone behind them.
    std::string line = FormatIsoLocal(e.utcMs).substr(0, 19) + "  " + std::string(engine::EventKindName(e.kind)) +
                       "  " + Visible(e.computer) + "  " + Visible(e.user);
    if (!e.address.empty() && e.address != e.computer)
        line += "  [" + Visible(e.address) + "]";
    if (e.isFriend)
        line += "  friend";
    // The store sets hasSpan when the row has a start, as departures of known duration and
    // interrupted stays do.
    if (row.hasSpan)
        line += "  " + DurationText(e.durationSeconds);
    if (!e.path.empty())
        line += "  " + Visible(e.path);
    if (!e.call.empty())
        line += "  " + Visible(e.call) + " #" + std::to_string(e.code);
    if (!e.detail.empty())
        line += "  " + Visible(e.detail);
    return line + "\n";
}

}  // namespace

bool ParseHistoryRequest(const std::vector<std::string>& args, HistoryRequest& r, std::string& why)
{
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("V"), QStringLiteral("version")});
    const QCommandLineOption history(QStringLiteral("history"));
    const QCommandLineOption csv(QStringLiteral("csv"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption since(QStringLiteral("since"), QString(), QStringLiteral("TIME"));
    const QCommandLineOption until(QStringLiteral("until"), QString(), QStringLiteral("TIME"));
    const QCommandLineOption user(QStringLiteral("user"), QString(), QStringLiteral("USER"));
    // help, version and history are declared so that the parser knows them; nothing below asks
    // whether they were given.
    parser.addOptions({help, version, history, csv, json, since, until, user});
    if (!config::ParseOptions(parser, args, {"--since", "--until", "--user"}, why))
        return false;
    if (!parser.positionalArguments().isEmpty()) {
        why = "unknown option " + parser.positionalArguments().first().toStdString();
        return false;
    }
    // Each value is written to the request as soon as it passes, so a false return can leave r
    // partly filled: a good --since stays when --until is bad.
    for (const auto& [option, field, name] :
         {std::tuple{&since, &r.since, "--since"}, std::tuple{&until, &r.until, "--until"},
          std::tuple{&user, &r.user, "--user"}}) {
        if (!parser.isSet(*option))
            continue;
        // A repeated option counts once, with its last value; the earlier ones are not even
        // checked.
        const std::string value = parser.values(*option).constLast().toStdString();
        if (option != &user && !ParseIsoTime(value)) {
            why = std::string(name) + ": not an ISO 8601 date or time: " + value;
            return false;
        }
        // An empty user must not get through: the store adds no user condition for "", so every
        // user's events would be printed.
        if (value.empty()) {
            why = std::string(name) + " needs a value";
            return false;
        }
        *field = value;
    }
    if (parser.isSet(csv) && parser.isSet(json)) {
        why = "--csv and --json exclude each other";
        return false;
    }
    r.output = parser.isSet(csv) ? HistoryOutput::Csv : parser.isSet(json) ? HistoryOutput::Json : HistoryOutput::Text;
    return true;
}

std::string HistoryHelpText()
{
    // The default path is spelled out here and has to stay the same as kMachineStorePath.
    return "Usage: vardolin --history [--since TIME] [--until TIME] [--user USER] [--csv|--json]\n"
           "Prints the stored events (arrivals, departures, file opens and closes, kicks,\n"
           "errors) oldest first and exits. It needs no display and runs beside a window\n"
           "or the service.\n"
           "\n"
           "Options:\n"
           "  --since TIME   only events at or after TIME\n"
           "  --until TIME   only events before TIME\n"
           "  --user USER    only the events of USER\n"
           "  --csv          comma-separated values with a header line\n"
           "  --json         one JSON array of the events\n"
           "  -h, --help     show this help and exit\n"
           "TIME is ISO 8601: 2026-12-21, 2026-12-21T22:30, ...Z or +01:00.\n"
           "\n"
           "Environment:\n"
           "  VARDOLIN_HISTORY   the history store (default /var/lib/vardolin/history.sqlite;\n"
           "                     an ordinary user's window without the service keeps its\n"
           "                     own in $XDG_STATE_HOME/vardolin/history.sqlite)\n";
}

int RunHistoryCommand(const std::vector<std::string>& args, const StorePlaces& places, std::FILE* out, std::FILE* err)
{
    HistoryRequest r;
    std::string why;
    if (!ParseHistoryRequest(args, r, why)) {
        std::fprintf(err,
                     "vardolin: %s\nUsage: vardolin --history [--since TIME] [--until TIME] [--user USER] "
                     "[--csv|--json]\n",
                     why.c_str());
        return 2;
    }
    // An option not given leaves its bound unset. The store takes since as inclusive and until as
    // exclusive, so adjoining ranges share no event.
    HistoryFilter filter;
    if (!r.since.empty())
        filter.sinceMs = ParseIsoTime(r.since);
    if (!r.until.empty())
        filter.untilMs = ParseIsoTime(r.until);
    filter.user = r.user;

    const std::string path = ReaderStorePath(places);
    struct stat st {};
    // Asked before SQLite so that errno gives the plain reason, such as a missing file or a folder
    // that may not be searched.
    if (stat(path.c_str(), &st) != 0) {
        std::fprintf(err, "vardolin: no history store at %s: %s (VARDOLIN_HISTORY names another file)\n", path.c_str(),
                     std::strerror(errno));
        return 1;
    }
    HistoryStore store;
    if (!store.Open(path, HistoryStore::Mode::ReadOnly)) {
        std::fprintf(err, "vardolin: cannot read the history store %s: %s\n", path.c_str(), store.Error().c_str());
        return 1;
    }

    // Whole texts, whatever bytes they hold (a NUL a client sent ends no
    // output).
    const auto put = [out](const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); };
    bool first = true;
    if (r.output == HistoryOutput::Csv)
        put(CsvRecord(RowFieldNames()));
    if (r.output == HistoryOutput::Json)
        std::fputs("[", out);
    // Rows come ordered by time, then by id. The callback's false ends the loop and makes ForEach
    // return false, as a read error does.
    const bool ok = store.ForEach(filter, [&](const HistoryRow& row) {
        switch (r.output) {
        case HistoryOutput::Csv: put(RowCsvRecord(row)); break;
        case HistoryOutput::Json:
            // The separator goes before a row because the last row is not known in advance: two
            // rows give "[", a row, ",", a row, "]", and no rows give "[]".
            put(first ? "\n" : ",\n");
            put(RowJson(row));
            break;
        case HistoryOutput::Text: put(TextLine(row)); break;
        }
        first = false;
        // Once a write has failed, for instance on a full disk, the remaining rows are not read.
        return std::ferror(out) == 0;
    });
    // The array is closed even after a failed read, so complete-looking JSON may lack rows; the
    // return value tells.
    if (r.output == HistoryOutput::Json)
        std::fputs(first ? "]\n" : "\n]\n", out);
    // Output may still sit in the stdio buffer; without the flush, a write that fails only then
    // would be reported as success.
    if (!ok || std::fflush(out) != 0) {
        // An empty store error means that the output failed, not the read.
        std::fprintf(err, "vardolin: reading the history store %s failed: %s\n", path.c_str(),
                     store.Error().empty() ? "cannot write the output" : store.Error().c_str());
        return 1;
    }
    return 0;
}

}  // namespace vardolin::history
