#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Seam.h"

namespace vardolin::platform {

// A registered event source; 0 is none (a failed registration).
using EventSourceHandle = std::uintptr_t;

constexpr std::uint16_t EVENTLOG_ERROR_TYPE = 0x0001;
constexpr std::uint16_t EVENTLOG_WARNING_TYPE = 0x0002;
constexpr std::uint16_t EVENTLOG_INFORMATION_TYPE = 0x0004;

// What a system-log entry is about, for a system log that keeps fields
// beside the text (systemd's journal): the event's kind ("arrived", "left",
// "file-opened", "file-closed") and who: a session's user, or a TCP/IP
// connection's ports ("remote»local"). An empty field is left out.
struct EventSubject {
    std::string kind;
    std::string computer;
    std::string user;
    std::string address;
    std::string ports;
};

// The system's event log as the program uses it: one source, events that carry
// an id from the program's message table and insertion strings. On Linux the
// events go to the journal where one runs, with the subject's fields, else
// to syslog, with the message-table text filled in.
class EventLog {
public:
    virtual ~EventLog() = default;
    virtual EventSourceHandle RegisterEventSourceA(const std::string& sourceName) = 0;
    virtual bool ReportEventA(EventSourceHandle source, std::uint16_t type, std::uint16_t category,
                              std::uint32_t eventId, const std::vector<std::string>& strings) = 0;
    // The same entry with what it is about; a log without fields keeps the
    // text alone.
    virtual bool ReportEventAbout(EventSourceHandle source, std::uint16_t type, std::uint16_t category,
                                  std::uint32_t eventId, const std::vector<std::string>& strings,
                                  const EventSubject& /*about*/)
    {
        return ReportEventA(source, type, category, eventId, strings);
    }
    virtual bool DeregisterEventSource(EventSourceHandle source) = 0;
};

template <>
EventLog& SystemInstance<EventLog>();

}  // namespace vardolin::platform
