// The event log on Linux is syslog: facility user, and the event's type as
// the priority (the program reports information only). The message is the
// message-table text with the insertion strings filled in, the id in front
// so it stays visible without the table: "[4098] User login - /PC1/JOE".
#include <syslog.h>

#include <memory>
#include <string>

#include "platform/EventLog.h"
#include "res/MessageTable.h"

namespace vardolin::platform {
namespace {

class LinuxEventLog final : public EventLog {
public:
    EventSourceHandle RegisterEventSourceA(const std::string& sourceName) override
    {
        if (sourceName.empty())
            return 0;
        // openlog keeps the pointer, so the ident lives as long as the source.
        ident_ = std::make_unique<std::string>(sourceName);
        openlog(ident_->c_str(), LOG_PID, LOG_USER);
        return ++generation_;
    }

    bool ReportEventA(EventSourceHandle source, std::uint16_t type, std::uint16_t /*category*/,
                      std::uint32_t eventId, const std::vector<std::string>& strings) override
    {
        if (source == 0 || source != generation_ || !ident_)
            return false;
        int priority = LOG_INFO;
        if (type == EVENTLOG_ERROR_TYPE)
            priority = LOG_ERR;
        else if (type == EVENTLOG_WARNING_TYPE)
            priority = LOG_WARNING;
        const std::string message = "[" + std::to_string(eventId) + "] " + res::FormatEventMessage(eventId, strings);
        syslog(LOG_USER | priority, "%s", message.c_str());
        return true;
    }

    bool DeregisterEventSource(EventSourceHandle source) override
    {
        if (source == 0 || source != generation_ || !ident_)
            return false;
        closelog();
        ident_.reset();
        ++generation_;  // the old handle is dead
        return true;
    }

private:
    std::unique_ptr<std::string> ident_;
    EventSourceHandle generation_ = 0;
};

}  // namespace

template <>
EventLog& SystemInstance<EventLog>()
{
    static LinuxEventLog log;
    return log;
}

}  // namespace vardolin::platform
