#pragma once
#include <string>
#include <vector>

namespace vardolin::log {

enum LogKind : int {
    lkEvent = 1,
    lkArrived = 2,
    lkLeft = 3,
    lkFileOpen = 4,
    lkFileClose = 5,
    lkError = 6,
};

// One line to the run's log file (and the system log when asked), gated on
// the LogLevel bits.
void WriteLog(int kind, const std::string& text);
// An error entry for a failed platform call, visible only with LogDebug.
void LogError(const std::string& name, long code);
// The settings line, written at start-up and after each save.
void LogSettings();
// Sets the run's log file name from LogPath and the current time.
void MakeLogFileName();
// The run's log file: LogPath + "Vardolin yymmdd_hhmmss.log".
const std::string& LogFileName();

// Empties the run's file name; the main window does this when it is created,
// so the next line that passes the gate names a new file.
void ClearLogFileName();

// The kind word of a log line in the current language ("" for other kinds).
std::string LogKindWord(int kind);

// The start of every log line: "yymmdd_hhmmss" of the current local time.
std::string LogStamp();

// The system-log source "Vardolin": registered by the main window when it is
// created (on the NT family only, which Linux reports itself as) and released
// when it closes. Without a source no event is reported.
void OpenEventSource();
void CloseEventSource();
bool HasEventSource();

// Log retention, once per start after the settings are loaded: deletes the
// "*.log" entries of LogPath that sort first, so that with the new run's file
// at most LogPurge remain, and logs how many it deleted.
void PurgeLogs();
// The "*.log" entries of a folder that retention counts, in its order (the
// user's collation, ignoring case); for the log viewer and the tests.
std::vector<std::string> SortedLogNames(const std::string& folder);

}  // namespace vardolin::log
