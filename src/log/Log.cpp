#include "log/Log.h"

#include <functional>
#include <mutex>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "config/Settings.h"
#include "engine/Errors.h"
#include "log/LogFormat.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/EventLog.h"
#include "res/LogTexts.h"
#include "res/Texts.h"
#include "ui/VersionText.h"

namespace vardolin::log {
namespace {

std::string& FileName()
{
    static std::string name;
    return name;
}

platform::EventSourceHandle& EventSource()
{
    static platform::EventSourceHandle handle = 0;
    return handle;
}

// Set while another process (the monitor service) writes the log files and
// the system-log lines of this machine.
// The living error-entry watchers; a recursive lock, as a watcher's own
// work may write an entry.
struct ErrorWatchers {
    std::recursive_mutex lock;
    std::vector<const ErrorEntryWatch::Told*> told;
};
ErrorWatchers& Watchers()
{
    static ErrorWatchers watchers;
    return watchers;
}

void TellErrorEntry(const std::string& call, long code, const std::string& detail)
{
    ErrorWatchers& w = Watchers();
    const std::lock_guard<std::recursive_mutex> hold(w.lock);
    // By index: a watcher may end another (or itself) while it is told.
    for (std::size_t i = 0; i < w.told.size(); ++i)
        (*w.told[i])(call, code, detail);
}

const std::function<bool()>*& WrittenElsewhere()
{
    static const std::function<bool()>* elsewhere = nullptr;
    return elsewhere;
}

std::string TwoDigits(int v)
{
    v %= 100;
    if (v < 0)
        v += 100;
    return std::string{char('0' + v / 10), char('0' + v % 10)};
}

// The file whose lines could not be appended, until a line goes through
// again: one failure is told once, however many lines it costs. Another
// file (a moved LogPath, a new run's name) is a new failure.
std::string& FailingFile()
{
    static std::string path;
    return path;
}

UnattendedLog*& Unattended()
{
    static UnattendedLog* unattended = nullptr;
    return unattended;
}

// A line's copy in the system log, when LogEvent asks for it.
void ReportLine(int kind, const std::string& text, const platform::EventSubject& about)
{
    const auto& settings = config::Settings();
    if ((settings.LogLevel & config::LogEvent) != 0 && EventSource() != 0) {
        const std::uint32_t id =
            settings.UserLanguage == config::kLanguageEnglish ? std::uint32_t(kind) + 4096 : std::uint32_t(kind);
        platform::Use<platform::EventLog>().ReportEventAbout(EventSource(), platform::EVENTLOG_INFORMATION_TYPE, 0,
                                                             id, {text}, about);
    }
}

std::string ErrorText(int code) { return std::system_category().message(code); }

int LastErrno() { return errno != 0 ? errno : EIO; }

// Creates the file when it is missing; the errno of the failure, else 0.
// "ab" never truncates, so a second run of the same second that gets here
// first does not lose the first run's lines.
int EnsureExists(const std::string& path)
{
    std::error_code ec;
    if (std::filesystem::exists(path, ec))
        return 0;
    errno = 0;
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (f == nullptr)
        return LastErrno();
    std::fclose(f);
    return 0;
}

// Appends one line; the errno of the failure, else 0.
int AppendLine(const std::string& path, const std::string& line)
{
    errno = 0;
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (f == nullptr)
        return LastErrno();
    int error = 0;
    if (std::fwrite(line.data(), 1, line.size(), f) != line.size() || std::fflush(f) != 0)
        error = LastErrno();
    errno = 0;
    if (std::fclose(f) != 0 && error == 0)
        error = LastErrno();
    return error;
}

}  // namespace

std::string LogStamp()
{
    const platform::CivilTime c = platform::ToCivil(platform::Now());
    return TwoDigits(c.year) + TwoDigits(c.month) + TwoDigits(c.day) + "_" + TwoDigits(c.hour) +
           TwoDigits(c.minute) + TwoDigits(c.second);
}

void MakeLogFileName()
{
    if (FileName().empty())
        FileName() = "Vardolin " + LogStamp() + ".log";
}

const std::string& LogFileName() { return FileName(); }

std::string LogFolder()
{
    std::string folder = config::Settings().LogPath;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

std::string LogFilePath() { return LogFolder() + FileName(); }

void ClearLogFileName() { FileName().clear(); }

std::string LogKindWord(int kind)
{
    switch (kind) {
    case lkEvent:
        return res::Tr(res::sLogKindEvent);
    case lkArrived:
        return res::Tr(res::sLogKindArrived);
    case lkLeft:
        return res::Tr(res::sLogKindLeft);
    case lkFileOpen:
        return res::Tr(res::sLogKindFileOpen);
    case lkFileClose:
        return res::Tr(res::sLogKindFileClose);
    case lkError:
        return res::Tr(res::sLogKindError);
    default:
        return {};
    }
}

namespace {
CapturedLines*& CaptureOfThisThread()
{
    thread_local CapturedLines* capture = nullptr;
    return capture;
}
}  // namespace

LineCapture::LineCapture(CapturedLines& into) : previous_(CaptureOfThisThread()) { CaptureOfThisThread() = &into; }
LineCapture::~LineCapture() { CaptureOfThisThread() = previous_; }

void WriteCaptured(const CapturedLines& captured)
{
    const bool debug = (config::Settings().LogLevel & config::LogDebug) != 0;
    for (const CapturedLines::Line& line : captured.lines) {
        if (line.errorEntry)
            TellErrorEntry(line.call, line.code, line.detail);
        if (debug || !line.errorEntry)
            WriteLog(line.kind, line.text, line.about);
    }
}

void WriteLog(int kind, const std::string& text, const platform::EventSubject& about)
{
    if (CapturedLines* capture = CaptureOfThisThread()) {
        capture->lines.push_back({kind, text, false, {}, 0, {}, about});
        return;
    }
    if (LogIsWrittenElsewhere())
        return;
    auto& settings = config::Settings();
    if ((settings.LogLevel & (config::LogInOut | config::LogFiles | config::LogDebug)) == 0)
        return;
    MakeLogFileName();
    const std::string path = LogFilePath();
    UnattendedLog* unattended = Unattended();
    if (const int error = EnsureExists(path); error != 0) {
        if (unattended != nullptr) {
            unattended->LineLost(path, error);
            ReportLine(kind, text, about);
            return;
        }
        // Off before the box, in memory only (the next save decides): a line
        // that comes while the box is open must not ask again.
        settings.LogLevel = 0;
        platform::ShowMessage(res::Tr(res::sLogNotWritable) + "\n\r" + path + "\n\r" + ErrorText(error),
                              res::sProgramTitle, platform::MB_OK | platform::MB_ICONERROR);
        return;
    }

    const std::string line = LogStamp() + " " + PadRight(LogKindWord(kind), 9) + " - " + text + "\r\n";
    if (const int error = AppendLine(path, line); error != 0) {
        if (unattended != nullptr) {
            unattended->LineLost(path, error);
            ReportLine(kind, text, about);
            return;
        }
        // The line is lost and the caller's work goes on. The user hears of
        // it once; the lines after it are lost quietly until one goes
        // through again.
        if (FailingFile() != path) {
            FailingFile() = path;
            engine::ReportError(FormatArgs(res::Tr(res::sLogWriteFailed), {path, ErrorText(error)}));
        }
        return;
    }
    FailingFile().clear();
    if (unattended != nullptr && unattended->Failing())
        unattended->Resumed(path);
    ReportLine(kind, text, about);
}

void LogError(const std::string& name, long code, const std::string& detail)
{
    // A reading on the poll's thread keeps every entry: whether it is
    // written is asked of the settings when the window applies the poll.
    CapturedLines* capture = CaptureOfThisThread();
    if (capture == nullptr)
        TellErrorEntry(name, code, detail);
    if (capture == nullptr && (config::Settings().LogLevel & config::LogDebug) == 0)
        return;
    std::string line = FormatArgs(res::Tr(res::sLogErrorLine), {name, std::to_string(static_cast<std::int32_t>(code))});
    // A helper program's complaint usually ends in a line break, which
    // would only show as an escape at the end of the line.
    std::string words = detail;
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' '))
        words.pop_back();
    if (!words.empty())
        line += ": " + EscapeControls(words);
    if (capture != nullptr) {
        capture->lines.push_back({lkError, std::move(line), true, name, code, detail, {}});
        return;
    }
    WriteLog(lkError, line);
}

void LogSettings()
{
    const auto& s = config::Settings();
    std::string line = FormatArg(res::Tr(res::sLogOptions), std::to_string(int(s.LogLevel)));
    if (s.WatchTcpIp) {
        line += res::Tr(res::sOn);
        line = FormatArg(res::Tr(s.SmartTcpIp ? res::sTcpSmart : res::sTcpFull), line);
    } else {
        line += res::Tr(res::sOff);
    }
    line = FormatArg(res::Tr(res::sLogResolve), line);
    line += res::Tr(s.ResolveHost ? res::sOn : res::sOff);
    line += ",";
    line += FormatArg(res::Tr(res::sLogVersion), ui::OwnVersionText());
    WriteLog(lkEvent, line);
}

void OpenEventSource(bool isNT)
{
    if (EventSource() == 0 && isNT)
        EventSource() = platform::Use<platform::EventLog>().RegisterEventSourceA("Vardolin");
}

void CloseEventSource()
{
    if (EventSource() != 0)
        platform::Use<platform::EventLog>().DeregisterEventSource(EventSource());
    EventSource() = 0;
}

bool HasEventSource() { return EventSource() != 0; }

bool ReportToSystemLog(std::uint16_t type, const std::string& text)
{
    if (EventSource() == 0)
        return false;
    const std::uint32_t kind = lkEvent;
    const std::uint32_t id = config::Settings().UserLanguage == config::kLanguageEnglish ? 4096u + kind : kind;
    return platform::Use<platform::EventLog>().ReportEventA(EventSource(), type, 0, id, {text});
}

LogWrittenElsewhere::LogWrittenElsewhere(std::function<bool()> elsewhere)
    : elsewhere_(std::move(elsewhere)), previous_(WrittenElsewhere())
{
    WrittenElsewhere() = &elsewhere_;
}

LogWrittenElsewhere::~LogWrittenElsewhere() { WrittenElsewhere() = previous_; }

UnattendedLog::UnattendedLog() : previous_(Unattended()) { Unattended() = this; }
UnattendedLog::~UnattendedLog() { Unattended() = previous_; }

void UnattendedLog::LineLost(const std::string& path, int error)
{
    ++lost_;
    if (failing_)
        return;
    failing_ = true;
    const std::string why = FormatArgs(res::Tr(res::sLogFolderUnwritable), {path, ErrorText(error)});
    std::fprintf(stderr, "vardolin: %s\n", why.c_str());
    ReportToSystemLog(platform::EVENTLOG_ERROR_TYPE, why);
}

void UnattendedLog::Resumed(const std::string& path)
{
    const std::string line = FormatArgs(res::Tr(res::sLogResumed), {path, std::to_string(lost_)});
    failing_ = false;
    lost_ = 0;
    std::fprintf(stderr, "vardolin: %s\n", line.c_str());
    ReportToSystemLog(platform::EVENTLOG_WARNING_TYPE, line);
}

void UnattendedLog::Retry()
{
    if (!failing_ || LogIsWrittenElsewhere())
        return;
    if ((config::Settings().LogLevel & (config::LogInOut | config::LogFiles | config::LogDebug)) == 0)
        return;
    MakeLogFileName();
    const std::string path = LogFilePath();
    // Opened for appending, not only looked for: a file that is there but
    // cannot be written is still failing.
    if (AppendLine(path, {}) == 0)
        Resumed(path);
}

ErrorEntryWatch::ErrorEntryWatch(Told told) : told_(std::move(told))
{
    ErrorWatchers& w = Watchers();
    const std::lock_guard<std::recursive_mutex> hold(w.lock);
    w.told.push_back(&told_);
}

ErrorEntryWatch::~ErrorEntryWatch()
{
    ErrorWatchers& w = Watchers();
    const std::lock_guard<std::recursive_mutex> hold(w.lock);
    std::erase(w.told, &told_);
}

bool LogIsWrittenElsewhere()
{
    const auto* elsewhere = WrittenElsewhere();
    return elsewhere != nullptr && (*elsewhere)();
}

}  // namespace vardolin::log
