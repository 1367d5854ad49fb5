#pragma once
#include <string>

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

}  // namespace vardolin::log
