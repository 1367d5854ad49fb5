#pragma once
// One reading of the Samba server, taken the cheapest way for its size.
//
// `smbstatus --json` costs more than linearly in the open files (its JSON
// writer): on a server with thousands of opens it takes seconds and hundreds
// of megabytes. Its sections cost little apart: the sessions (`--json -p`),
// the tree connections (`--json -S`) and the text listing of the opens
// (`-L`). So a small server is read with one `--json`, a large one with the
// three small runs; a text listing that cannot be read beyond doubt (a name
// with a line break in it, a share path that is not known) is replaced by
// `--json -L` for that reading.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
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
bool ParseLockedFiles(const std::string& text, const std::vector<std::string>& sharePaths, std::vector<Open>& out,
                      std::string& why);

// How a reading was taken, for diagnostics and tests.
enum class ReadingRoute {
    OneJson,        // one `smbstatus --json`
    Sections,       // `-L` text, `--json -p`, `--json -S`
    SectionsJsonL,  // the text did not read: `--json -L` in its place
};

struct ReadingResult {
    std::uint32_t code = 0;  // 0, or the server function's result code
    Snapshot snap;           // set on 0
    std::string diag;        // why, on failure; why the text fell back, on success
    ReadingRoute route = ReadingRoute::OneJson;
};

// One reading. previousOpens, the open count of the last reading, chooses
// the route. Results: 0; 5 when smbstatus refuses for lack of rights;
// 13 (ERROR_INVALID_DATA) when a run was cut off by the runner's limit or its
// answer does not read or is not whole, so that nothing is concluded from
// it; 2140 when smbstatus cannot be started, exits non-zero or dies of a
// signal. None of these says the server has no sessions.
ReadingResult ReadSnapshot(const StatusRunner& run, const std::vector<std::string>& sharePaths,
                           std::size_t previousOpens, bool asRoot);

}  // namespace vardolin::platform::samba
