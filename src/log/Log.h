#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "log/LogPolicy.h"
#include "platform/EventLog.h"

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
// the policy's LogLevel bits. `about` says what an arrival's, a departure's or a
// file's line is about, for a system log that keeps fields.
void WriteLog(int kind, const std::string& text, const platform::EventSubject& about = {});
// An error entry for a failed platform call, visible only with LogDebug.
// The call's own words, when it gave any (a helper program's complaint),
// end the same line after a colon, made safe like any network text.
void LogError(const std::string& name, long code, const std::string& detail = {});
// Sets the run's log file name from the current time (the folder is the
// policy's).
void MakeLogFileName();
// The run's log file name, "Vardolin yymmdd_hhmmss.log" (empty until made).
const std::string& LogFileName();
// The policy's folder as a folder to put names in: a stored path without its final
// separator gets one, so the log never lands beside the folder under a
// name that begins with the folder's own name. An empty folder stays empty
// (the current folder).
std::string LogFolder();
// LogFolder() + LogFileName(): where the run's lines go.
std::string LogFilePath();

// Empties the run's file name; the main window does this when it is created,
// so the next line that passes the gate names a new file.
void ClearLogFileName();

// The kind word of a log line in the current language ("" for other kinds).
std::string LogKindWord(int kind);

// The start of every log line: "yymmdd_hhmmss" of the current local time.
std::string LogStamp();

// Lines held back instead of written: a poll that reads the server on its
// own thread keeps its error entries here, and the window's thread writes
// them when it applies the poll, in their order and before the poll's
// arrivals and departures. While a LineCapture lives, every WriteLog of its
// thread lands in it (the log's gate is asked when the lines are written).
struct CapturedLines {
    struct Line {
        int kind;
        std::string text;
        // An error entry, written only while debug logging is on: that is
        // decided when it is written, on the thread that owns the settings.
        bool errorEntry = false;
        // An error entry's call, code and the call's own words, for the
        // error-entry watchers when the line is written.
        std::string call;
        long code = 0;
        std::string detail;
        platform::EventSubject about;
    };
    std::vector<Line> lines;
};
class LineCapture {
public:
    explicit LineCapture(CapturedLines& into);
    ~LineCapture();
    LineCapture(const LineCapture&) = delete;
    LineCapture& operator=(const LineCapture&) = delete;

private:
    CapturedLines* previous_;
};
// Writes captured lines as WriteLog would have, in order.
void WriteCaptured(const CapturedLines& captured);

// The system-log source "Vardolin": registered by the main window when it is
// created (on the NT family only, which Linux reports itself as) and released
// when it closes. Without a source no event is reported.
void OpenEventSource(bool isNT);
void CloseEventSource();
bool HasEventSource();
// A line of the program's own (the service's start, end and failures) to
// the system log through the open source, whatever LogLevel says; false
// without a source.
bool ReportToSystemLog(std::uint16_t type, const std::string& text);

// While one lives, another process writes this machine's log files and
// system-log lines (a window attached to the monitor service): every line
// is dropped while elsewhere() answers true. Nests like a scope.
class LogWrittenElsewhere {
public:
    explicit LogWrittenElsewhere(std::function<bool()> elsewhere);
    ~LogWrittenElsewhere();
    LogWrittenElsewhere(const LogWrittenElsewhere&) = delete;
    LogWrittenElsewhere& operator=(const LogWrittenElsewhere&) = delete;

private:
    std::function<bool()> elsewhere_;
    const std::function<bool()>* previous_;
};
bool LogIsWrittenElsewhere();

// The monitor service's way with a log file it cannot write: no one sits at
// it to answer a box, and its logging must not end for the rest of a run of
// months. While one lives, a line the file does not take is counted lost
// (its system-log copy still goes) and logging stays on; the first failure
// is told to the system log and standard error once. Retry() - at every
// poll, and before each line while failing - writes the line that says how
// many lines were lost into the run's file; only when the file takes that
// whole line does the system log hear that logging resumed, once.
class UnattendedLog {
public:
    UnattendedLog();
    ~UnattendedLog();
    UnattendedLog(const UnattendedLog&) = delete;
    UnattendedLog& operator=(const UnattendedLog&) = delete;

    void Retry();
    // Lines lost since the file last took one.
    std::uint64_t Lost() const { return lost_; }
    bool Failing() const { return failing_; }

    // For the log writer: a line that did not go, where (the file or its
    // folder) and why.
    void LineLost(const std::string& where, const std::string& reason);

private:
    std::uint64_t lost_ = 0;
    bool failing_ = false;
    UnattendedLog* previous_;
};

// Told of every error entry when it is written (a captured one when the
// capture is written), on the writing thread, whatever debug logging lets
// into the log file: the entries as data for the event writers. Any number
// may live at once, each made and ended in any order.
class ErrorEntryWatch {
public:
    using Told = std::function<void(const std::string& call, long code, const std::string& detail)>;
    explicit ErrorEntryWatch(Told told);
    ~ErrorEntryWatch();
    ErrorEntryWatch(const ErrorEntryWatch&) = delete;
    ErrorEntryWatch& operator=(const ErrorEntryWatch&) = delete;

private:
    Told told_;
};

// Log retention, once per start after the settings are loaded: deletes the
// program's own log files in the policy's folder that sort first, so that with the new
// run's file at most LogPurge remain, and logs how many it deleted. Other
// programs' "*.log" files, folders and the run's own file are never counted
// nor deleted.
void PurgeLogs();
// True for a name this program gives its log files: "Vardolin ", six
// digits, "_", six digits, ".log", exactly.
bool IsOwnLogName(const std::string& name);
// The program's own log files of a folder (regular files only), in
// retention's order (the user's collation, ignoring case); for the log
// viewer and the tests.
std::vector<std::string> SortedLogNames(const std::string& folder);

}  // namespace vardolin::log
