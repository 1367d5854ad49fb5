#include <QtCore/QCollator>
#include <QtCore/QLocale>
#include <QtCore/QString>
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "config/Settings.h"
#include "log/Log.h"
#include "log/LogFormat.h"
#include "res/LogTexts.h"
#include "res/Texts.h"

namespace vardolin::log {
namespace {

namespace fs = std::filesystem;

// "*.log" as a Windows folder listing matches it: the extension without
// regard to case.
bool MatchesLogPattern(const std::string& name)
{
    if (name.size() < 4)
        return false;
    const std::string ext = name.substr(name.size() - 4);
    return ext[0] == '.' && (ext[1] | 0x20) == 'l' && (ext[2] | 0x20) == 'o' && (ext[3] | 0x20) == 'g';
}

// Regular files and folders take part, as ordinary files and folders do in a
// Windows listing; links, sockets, pipes and devices are left out and never
// deleted (a Windows reparse point falls outside the attributes that count).
bool TakesPart(const fs::directory_entry& entry)
{
    std::error_code ec;
    const fs::file_status st = entry.symlink_status(ec);
    return !ec && (st.type() == fs::file_type::regular || st.type() == fs::file_type::directory);
}

std::vector<std::string> ListLogs(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return names;  // a missing or unreadable folder is an empty list
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        const std::string name = it->path().filename().string();
        if (MatchesLogPattern(name) && TakesPart(*it))
            names.push_back(name);
    }
    return names;
}

// The way a Windows delete of a file treats the entry: a folder is never
// removed, a file that cannot be removed stays. The outcome is not looked at.
void DeleteLog(const std::string& path)
{
    std::error_code ec;
    if (fs::symlink_status(path, ec).type() != fs::file_type::regular)
        return;
    fs::remove(path, ec);
}

}  // namespace

std::vector<std::string> SortedLogNames(const std::string& folder)
{
    std::vector<std::string> names = ListLogs(folder);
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

void PurgeLogs()
{
    const auto& settings = config::Settings();
    const std::string folder = settings.LogPath;
    const std::int32_t keep = settings.LogPurge;
    if (folder.empty() || keep < 1)
        return;
    const std::vector<std::string> names = SortedLogNames(folder);
    const std::int64_t surplus = std::int64_t(names.size()) - keep;
    if (surplus < 0)
        return;
    // Written before anything goes, so it lands in the new run's file, which
    // is not among the names.
    WriteLog(lkEvent, FormatArg(res::Tr(res::sLogsPurged), std::to_string(surplus + 1)));
    // Joined as a path: a LogPath without its final separator must not turn
    // a listed name into another file's name.
    for (std::int64_t i = 0; i <= surplus; ++i)
        DeleteLog((fs::path(folder) / names[std::size_t(i)]).string());
}

}  // namespace vardolin::log
