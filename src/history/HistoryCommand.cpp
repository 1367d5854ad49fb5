#include "history/HistoryCommand.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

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
    for (char& c : v)
        if ((unsigned char)c < 0x20 || c == 0x7f)
            c = '?';
    return v;
}

std::string TextLine(const HistoryRow& row)
{
    const engine::Event& e = row.event;
    std::string line = FormatIsoLocal(e.utcMs).substr(0, 19) + "  " + std::string(engine::EventKindName(e.kind)) +
                       "  " + Visible(e.computer) + "  " + Visible(e.user);
    if (!e.address.empty() && e.address != e.computer)
        line += "  [" + Visible(e.address) + "]";
    if (e.isFriend)
        line += "  friend";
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
    bool csv = false, json = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string a = args[i], value;
        bool inlineValue = false;
        if (const auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
            inlineValue = true;
        }
        if (a == "--history" && !inlineValue)
            continue;
        if (a == "--csv" && !inlineValue) {
            csv = true;
            continue;
        }
        if (a == "--json" && !inlineValue) {
            json = true;
            continue;
        }
        std::string* field = a == "--since" ? &r.since : a == "--until" ? &r.until : a == "--user" ? &r.user : nullptr;
        if (field == nullptr) {
            why = "unknown option " + a;
            return false;
        }
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                why = a + " needs a value";
                return false;
            }
            value = args[++i];
        }
        if (field != &r.user && !ParseIsoTime(value)) {
            why = a + ": not an ISO 8601 date or time: " + value;
            return false;
        }
        if (value.empty()) {
            why = a + " needs a value";
            return false;
        }
        *field = value;
    }
    if (csv && json) {
        why = "--csv and --json exclude each other";
        return false;
    }
    r.output = csv ? HistoryOutput::Csv : json ? HistoryOutput::Json : HistoryOutput::Text;
    return true;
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
    HistoryFilter filter;
    if (!r.since.empty())
        filter.sinceMs = ParseIsoTime(r.since);
    if (!r.until.empty())
        filter.untilMs = ParseIsoTime(r.until);
    filter.user = r.user;

    const std::string path = ReaderStorePath(places);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        std::fprintf(err, "vardolin: no history store at %s: %s (VARDOLIN_HISTORY names another file)\n",
                     path.c_str(), std::strerror(errno));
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
    const bool ok = store.ForEach(filter, [&](const HistoryRow& row) {
        switch (r.output) {
        case HistoryOutput::Csv: put(RowCsvRecord(row)); break;
        case HistoryOutput::Json:
            put(first ? "\n" : ",\n");
            put(RowJson(row));
            break;
        case HistoryOutput::Text: put(TextLine(row)); break;
        }
        first = false;
        return std::ferror(out) == 0;
    });
    if (r.output == HistoryOutput::Json)
        std::fputs(first ? "]\n" : "\n]\n", out);
    if (!ok || std::fflush(out) != 0) {
        std::fprintf(err, "vardolin: reading the history store %s failed: %s\n", path.c_str(),
                     store.Error().empty() ? "cannot write the output" : store.Error().c_str());
        return 1;
    }
    return 0;
}

}  // namespace vardolin::history
