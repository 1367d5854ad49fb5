#pragma once
// What the log writes and where: the levels, the folder, the system log's
// event ids and the retention. The log does not know where these are kept;
// their owner (the settings) answers through a LogPolicySource, asked at
// every line, so a change of the settings counts from the next line on.
#include <cstdint>
#include <string>

namespace vardolin::log {

// The LogLevel bits.
enum LogLevelBit : std::uint8_t {
    LogInOut = 1,    // arrivals and departures
    LogFriends = 2,  // with LogInOut: exception-list entries too
    LogFiles = 4,    // file openings and closings
    LogDebug = 8,    // failures of network calls as error entries
    LogEvent = 16,   // also report each line to the system log
};

struct LogPolicy {
    std::uint8_t levels = 0;  // LogLevelBit; 0 writes nothing
    std::string folder;       // as stored; "" is the current folder
    // System-log event ids 4096 + kind (a run in English) or kind alone
    // (Hungarian); English as the settings' own default.
    bool englishEventIds = true;
    std::int32_t retention = 0;  // log files kept by PurgeLogs; below 1 keeps all
};

class LogPolicySource {
public:
    virtual ~LogPolicySource() = default;
    virtual LogPolicy Policy() const = 0;
    // The log folder cannot be made: logging is off from here on, in memory
    // only (what the settings save next decides).
    virtual void TurnLoggingOff() = 0;
};

// The source every line asks; nullptr (as before any is set) is the default
// policy, which writes nothing. The caller keeps the source alive while it
// is set.
void SetLogPolicySource(LogPolicySource* source);
// The policy the next line follows.
LogPolicy CurrentLogPolicy();
// Tells the source to turn logging off (nothing without a source).
void TurnLoggingOff();

}  // namespace vardolin::log
