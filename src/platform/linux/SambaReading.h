#pragma once
// One reading of the Samba server, taken the cheapest way for its size.
//
// `smbstatus --json` costs more than linearly in the open files (its JSON
// writer): on a server with thousands of opens it takes seconds and hundreds
// of megabytes. A small server is read with one `--json`. A large one is read
// with one plain text run (`-f`: sessions, tree connections and the opens in
// one process start, without smbstatus's check of each entry's process,
// which costs more than the rest at thousands of opens; the processes are
// checked here, once each). The text names sessions without their ids, so
// those come from `--json -p -f` and `--json -S -f`, run only when the text's
// session and tree-connection lines differ from the reading before. A text
// listing that cannot be read beyond doubt (a name with a line break in it,
// a share path that is not known) is replaced by `--json -L` for that
// reading.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/SambaConfig.h"
#include "platform/linux/SambaProcess.h"
#include "platform/linux/SambaStatus.h"

namespace vardolin::platform::samba {

// Runs smbstatus with these arguments (after the program name and the
// configuration), with TZ=UTC.
using StatusRunner = std::function<ProcessResult(const std::vector<std::string>& args)>;

// From this many opens in the previous reading on, the opens come from the
// text listing. Below it one `--json` is cheaper than three process starts.
constexpr std::size_t kTextListingFrom = 500;

// The paths of the shares in a configuration text (following include lines
// from disk), without a trailing slash. A path with a substitution (%U, ...)
// or a share without one ([homes]) is not known here: opens under it make
// the text listing fall back to JSON.
std::vector<std::string> SharePathsFromText(const std::string& text, const std::string& configPath, int depth = 0);
// The same from the configuration as Samba takes it (ReadConfig), and from
// the configuration file ("" is Samba's default one) read so.
std::vector<std::string> SharePaths(const ConfigText& config);
std::vector<std::string> SharePaths(const std::string& configPath);

// Reads the text of `smbstatus -L` (run with TZ=UTC). Each line is the fixed
// columns (pid, uid, deny mode, access mask, read/write, oplock), one of the
// known share paths, three blanks, the name, three blanks and the opening
// time in asctime's form. The share path is matched against sharePaths and
// the time taken from the end, so a name may hold blanks of any kind and
// number. False, with why, for any line that does not read so or could be
// read in two ways: that text is not trusted at all. Opens carry pid, uid,
// path and opening second; the unique id is the caller's to fill in.
bool ParseLockedFiles(std::string_view text, const std::vector<std::string>& sharePaths, std::vector<Open>& out,
                      std::string& why);

// How a reading was taken, for diagnostics and tests.
enum class ReadingRoute {
    OneJson,        // one `smbstatus --json`
    Text,           // one `-f` text; sessions as the last JSON said them
    Sections,       // `-f` text, `--json -p -f`, `--json -S -f`
    SectionsJsonL,  // the text did not read: `--json -L -f` in its place
};

// The part of the plain text before the opens: its session and tree
// connection lines. Split at the line "Locked files:"; a text without one
// has no opens and is all head.
void SplitPlainText(const std::string& text, std::string_view& head, std::string_view& listing);

// Whether the head of a plain text run tells of exactly these sessions and
// tree connections: per smbd process as many session lines as sessions,
// each session's "(hostname)" on one of them, and as many tree connection
// lines as tree connections, each naming its process. A head and JSON
// answers taken some milliseconds apart that pass this describe one state
// of the server.
bool HeadTellsOf(std::string_view head, const std::vector<Session>& sessions, const std::vector<Tcon>& tcons);

// What a series of large readings carries from one to the next: the head of
// the last text that the JSON answers were checked against, and those
// answers. While a text's head is the same, its sessions and tree
// connections are those.
struct TextReading {
    TextReading() = default;
    explicit TextReading(std::function<bool(std::uint64_t pid)> isAlive) : alive(std::move(isAlive)) {}
    // Whether smbd process pid still runs (the text run does not check);
    // unset, every process counts as running.
    std::function<bool(std::uint64_t pid)> alive;
    // The time of a reading in Unix seconds (the text carries none).
    std::function<std::int64_t()> now;
    // Kept between readings.
    bool known = false;
    std::string head;
    std::vector<Session> sessions;
    std::vector<Tcon> tcons;
};

// Whether pid is a live smbd process (by /proc).
bool SmbdProcessAlive(std::uint64_t pid);

struct ReadingResult {
    std::uint32_t code = 0;  // 0, or the server function's result code
    Snapshot snap;           // set on 0
    std::string diag;        // why, on failure; why the text fell back, on success
    ReadingRoute route = ReadingRoute::OneJson;
    // Which answer of the server this is, as the readings answered again
    // (SambaChange.h) number them: 0 when not numbered or failed.
    std::uint64_t serial = 0;
};

// One reading. previousOpens, the open count of the last reading, chooses
// the route. Results: 0; 5 when smbstatus refuses for lack of rights;
// 13 (ERROR_INVALID_DATA) when a run was cut off by the runner's limit or its
// answer does not read or is not whole, so that nothing is concluded from
// it; 2140 when smbstatus cannot be started, exits non-zero or dies of a
// signal. None of these says the server has no sessions.
ReadingResult ReadSnapshot(const StatusRunner& run, const std::vector<std::string>& sharePaths,
                           std::size_t previousOpens, bool asRoot, TextReading& carried);
// The same with nothing carried from a reading before: processes checked by
// /proc, the time the wall clock's.
ReadingResult ReadSnapshot(const StatusRunner& run, const std::vector<std::string>& sharePaths,
                           std::size_t previousOpens, bool asRoot);

}  // namespace vardolin::platform::samba
