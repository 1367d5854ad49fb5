#include "log/Log.h"

#include <functional>
#include <mutex>

#include <cstdio>
#include <vector>

#include "log/Errors.h"
#include "log/LogFile.h"
#include "log/LogFormat.h"
#include "log/LogPolicy.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/EventLog.h"
#include "res/LogTexts.h"
#include "res/Texts.h"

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
    const LogPolicy policy = CurrentLogPolicy();
    if ((policy.levels & LogEvent) != 0 && EventSource() != 0) {
        const std::uint32_t id = policy.englishEventIds ? std::uint32_t(kind) + 4096 : std::uint32_t(kind);
        platform::Use<platform::EventLog>().ReportEventAbout(EventSource(), platform::EVENTLOG_INFORMATION_TYPE, 0, id,
                                                             {text}, about);
    }
}

// The run's line as the file holds it.
std::string LineOf(int kind, const std::string& text)
{
    return LogStamp() + " " + PadRight(LogKindWord(kind), 9) + " - " + text + "\r\n";
}

}  // namespace

std::string LogStamp()
{
    const platform::CivilTime c = platform::ToCivil(platform::Now());
    return TwoDigits(c.year) + TwoDigits(c.month) + TwoDigits(c.day) + "_" + TwoDigits(c.hour) + TwoDigits(c.minute) +
           TwoDigits(c.second);
}

void MakeLogFileName()
{
    if (FileName().empty())
        FileName() = "Vardolin " + LogStamp() + ".log";
}

const std::string& LogFileName() { return FileName(); }

std::string LogFolder()
{
    std::string folder = CurrentLogPolicy().folder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

std::string LogFilePath() { return LogFolder() + FileName(); }

void ClearLogFileName() { FileName().clear(); }

std::string LogKindWord(int kind)
{
    switch (kind) {
    case lkEvent: return res::Tr(res::sLogKindEvent);
    case lkArrived: return res::Tr(res::sLogKindArrived);
    case lkLeft: return res::Tr(res::sLogKindLeft);
    case lkFileOpen: return res::Tr(res::sLogKindFileOpen);
    case lkFileClose: return res::Tr(res::sLogKindFileClose);
    case lkError: return res::Tr(res::sLogKindError);
    default: return {};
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
    const bool debug = (CurrentLogPolicy().levels & LogDebug) != 0;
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
    if ((CurrentLogPolicy().levels & (LogInOut | LogFiles | LogDebug)) == 0)
        return;
    MakeLogFileName();
    const std::string path = LogFilePath();
    UnattendedLog* unattended = Unattended();
    // The gap is told in the file before the next line that goes there.
    if (unattended != nullptr && unattended->Failing())
        unattended->Retry();
    const auto failure = AppendWholeLine(LogFolder(), FileName(), LineOf(kind, text), RootChecks());
    if (failure && unattended != nullptr) {
        unattended->LineLost(failure->where, failure->reason);
        ReportLine(kind, text, about);
        return;
    }
    if (failure && failure->notMade) {
        // Off before the box, in memory only (the next save decides): a line
        // that comes while the box is open must not ask again.
        TurnLoggingOff();
        platform::ShowMessage(res::Tr(res::sLogNotWritable) + "\n\r" + failure->where + "\n\r" + failure->reason,
                              res::sProgramTitle, platform::MB_OK | platform::MB_ICONERROR);
        return;
    }
    if (failure) {
        // The line is lost and the caller's work goes on. The user hears of
        // it once; the lines after it are lost quietly until one goes
        // through again.
        if (FailingFile() != path) {
            FailingFile() = path;
            ReportError(FormatArgs(res::Tr(res::sLogWriteFailed), {failure->where, failure->reason}));
        }
        return;
    }
    FailingFile().clear();
    ReportLine(kind, text, about);
}

void LogError(const std::string& name, long code, const std::string& detail)
{
    // A reading on the poll's thread keeps every entry: whether it is
    // written is asked of the settings when the window applies the poll.
    CapturedLines* capture = CaptureOfThisThread();
    if (capture == nullptr)
        TellErrorEntry(name, code, detail);
    if (capture == nullptr && (CurrentLogPolicy().levels & LogDebug) == 0)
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
    const std::uint32_t id = CurrentLogPolicy().englishEventIds ? 4096u + kind : kind;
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

void UnattendedLog::LineLost(const std::string& where, const std::string& reason)
{
    ++lost_;
    if (failing_)
        return;
    failing_ = true;
    const std::string why = FormatArgs(res::Tr(res::sLogFolderUnwritable), {where, reason});
    std::fprintf(stderr, "vardolin: %s\n", why.c_str());
    ReportToSystemLog(platform::EVENTLOG_ERROR_TYPE, why);
}

void UnattendedLog::Retry()
{
    if (!failing_ || LogIsWrittenElsewhere())
        return;
    if ((CurrentLogPolicy().levels & (LogInOut | LogFiles | LogDebug)) == 0)
        return;
    MakeLogFileName();
    const std::string path = LogFilePath();
    // The probe is the line that tells the gap, written as every line is:
    // an empty append or a look for the file would pass on a full disk or
    // in a file that still refuses lines. Only when the file took it is
    // logging said to go on.
    const std::string line = FormatArgs(res::Tr(res::sLogResumed), {path, std::to_string(lost_)});
    if (AppendWholeLine(LogFolder(), LogFileName(), LineOf(lkEvent, line), RootChecks()))
        return;
    failing_ = false;
    lost_ = 0;
    std::fprintf(stderr, "vardolin: %s\n", line.c_str());
    ReportToSystemLog(platform::EVENTLOG_WARNING_TYPE, line);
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
