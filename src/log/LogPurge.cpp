#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QCollator>
#include <QtCore/QLocale>
#include <QtCore/QString>
#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "log/Log.h"
#include "log/LogFile.h"
#include "log/LogFormat.h"
#include "log/LogPolicy.h"
#include "res/LogTexts.h"
#include "res/Texts.h"

namespace vardolin::log {
namespace {

namespace fs = std::filesystem;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Only regular files count and go: a folder named like a log file, a link
// (which might point anywhere), a socket, pipe or device is left alone.
bool IsRegularFile(const fs::directory_entry& entry)
{
    std::error_code ec;
    const fs::file_status st = entry.symlink_status(ec);
    return !ec && st.type() == fs::file_type::regular;
}

// The program's own log files of the folder, the run's own file left out.
std::vector<std::string> ListLogs(const std::string& folder, const std::string& runFile)
{
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder.empty() ? "." : folder), fs::directory_options::skip_permission_denied,
                              ec);
    if (ec)
        return names;  // a missing or unreadable folder is an empty list
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        const std::string name = it->path().filename().string();
        if (IsOwnLogName(name) && name != runFile && IsRegularFile(*it))
            names.push_back(name);
    }
    return names;
}

// Only a regular file is removed, by its name in the folder opened once (a
// folder swapped for a link meanwhile is not followed); one that cannot be
// removed stays, and the outcome is not looked at.
void DeleteLog(int folder, const std::string& name)
{
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return;
    ::unlinkat(folder, name.c_str(), 0);
}

std::vector<std::string> SortNames(std::vector<std::string> names)
{
    QCollator collator(QLocale::system());
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<std::pair<QString, std::string>> keyed;
    keyed.reserve(names.size());
    for (auto& n : names)
        keyed.emplace_back(QString::fromStdString(n), std::move(n));
    // Names equal but for case keep a fixed order, so a run does not depend
    // on the order the folder lists them in.
    std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        const int c = collator.compare(a.first, b.first);
        return c != 0 ? c < 0 : a.second < b.second;
    });
    names.clear();
    for (auto& k : keyed)
        names.push_back(std::move(k.second));
    return names;
}

}  // namespace

bool IsOwnLogName(const std::string& name)
{
    // "Vardolin " + "yymmdd_hhmmss" + ".log": 9 + 13 + 4 characters.
    static constexpr std::string_view kPrefix = "Vardolin ", kSuffix = ".log";
    if (name.size() != kPrefix.size() + 13 + kSuffix.size())
        return false;
    const std::string_view n(name);
    if (n.substr(0, kPrefix.size()) != kPrefix || n.substr(n.size() - kSuffix.size()) != kSuffix)
        return false;
    const std::string_view stamp = n.substr(kPrefix.size(), 13);
    for (std::size_t i = 0; i < stamp.size(); ++i)
        if (i == 6 ? stamp[i] != '_' : !IsDigit(stamp[i]))
            return false;
    return true;
}

std::vector<std::string> SortedLogNames(const std::string& folder) { return SortNames(ListLogs(folder, {})); }

void PurgeLogs()
{
    const LogPolicy policy = CurrentLogPolicy();
    const std::int32_t keep = policy.retention;
    // The service keeps the folder while it writes it.
    if (policy.folder.empty() || keep < 1 || LogIsWrittenElsewhere())
        return;
    // The run's file is named now, so that it is never counted nor deleted,
    // even when it exists already (a second run in the same second).
    MakeLogFileName();
    const std::string folder = LogFolder();
    const std::vector<std::string> names = SortNames(ListLogs(folder, LogFileName()));
    const std::int64_t surplus = std::int64_t(names.size()) - keep;
    if (surplus < 0)
        return;
    // Written before anything goes, so it lands in the new run's file, which
    // is not among the names.
    // Root deletes only where the log writer would write: not through a
    // link, not in a folder others may write in (the writer tells why).
    AppendFailure refused;
    const int dir = OpenLogFolder(folder, LogFileName(), RootChecks(), refused);
    if (dir < 0)
        return;
    WriteLog(lkEvent, FormatArg(res::TrCount(res::sLogsPurged, surplus + 1), std::to_string(surplus + 1)));
    for (std::int64_t i = 0; i <= surplus; ++i)
        DeleteLog(dir, names[std::size_t(i)]);
    ::close(dir);
}

}  // namespace vardolin::log
