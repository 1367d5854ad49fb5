#include "log/Log.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "config/Settings.h"
#include "engine/Errors.h"
#include "engine/State.h"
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

std::string TwoDigits(int v)
{
    v %= 100;
    if (v < 0)
        v += 100;
    return std::string{char('0' + v / 10), char('0' + v % 10)};
}

std::string ErrorText(int code) { return std::system_category().message(code); }

// Creates the file when it is missing; false when it can be neither found nor
// made. "ab" never truncates, so a second run of the same second that gets
// here first does not lose the first run's lines.
bool EnsureExists(const std::string& path)
{
    std::error_code ec;
    if (std::filesystem::exists(path, ec))
        return true;
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (f == nullptr)
        return false;
    std::fclose(f);
    return true;
}

// Appends one line; on failure the system's description of the error, else "".
std::string AppendLine(const std::string& path, const std::string& line)
{
    errno = 0;
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (f == nullptr)
        return ErrorText(errno ? errno : EIO);
    int error = 0;
    if (std::fwrite(line.data(), 1, line.size(), f) != line.size() || std::fflush(f) != 0)
        error = errno ? errno : EIO;
    if (std::fclose(f) != 0 && error == 0)
        error = errno ? errno : EIO;
    return error ? ErrorText(error) : std::string();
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

void WriteLog(int kind, const std::string& text)
{
    auto& settings = config::Settings();
    if ((settings.LogLevel & (config::LogInOut | config::LogFiles | config::LogDebug)) == 0)
        return;
    MakeLogFileName();
    const std::string path = settings.LogPath + FileName();
    if (!EnsureExists(path)) {
        platform::ShowMessage(res::Tr(res::sLogNotWritable), res::sProgramTitle,
                              platform::MB_OK | platform::MB_ICONERROR);
        settings.LogLevel = 0;  // in memory only: the next save decides
        return;
    }

    const std::string line = LogStamp() + " " + PadRight(LogKindWord(kind), 9) + " - " + text + "\r\n";
    const std::string error = AppendLine(path, line);
    if (!error.empty()) {
        // The line is lost; the caller's work goes on after the report.
        engine::ReportError(error);
        return;
    }

    if ((settings.LogLevel & config::LogEvent) != 0 && engine::Engine().IsNT && EventSource() != 0) {
        const std::uint32_t id =
            settings.UserLanguage == config::kLanguageEnglish ? std::uint32_t(kind) + 4096 : std::uint32_t(kind);
        platform::Use<platform::EventLog>().ReportEventA(EventSource(), platform::EVENTLOG_INFORMATION_TYPE, 0, id,
                                                         {text});
    }
}

void LogError(const std::string& name, long code)
{
    if ((config::Settings().LogLevel & config::LogDebug) == 0)
        return;
    WriteLog(lkError, FormatArgs(res::Tr(res::sLogErrorLine), {name, std::to_string(static_cast<std::int32_t>(code))}));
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

void OpenEventSource()
{
    if (EventSource() == 0 && engine::Engine().IsNT)
        EventSource() = platform::Use<platform::EventLog>().RegisterEventSourceA("Vardolin");
}

void CloseEventSource()
{
    if (EventSource() != 0)
        platform::Use<platform::EventLog>().DeregisterEventSource(EventSource());
    EventSource() = 0;
}

bool HasEventSource() { return EventSource() != 0; }

}  // namespace vardolin::log
