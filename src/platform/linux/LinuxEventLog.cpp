// The event log on Linux: systemd's journal where one runs, else syslog;
// facility user, and the event's type as the priority (the program reports
// information only). The message is the message-table text with the
// insertion strings filled in, the id in front so it stays visible without
// the table: "[4098] User login - /PC1/JOE". In the journal the entry also
// carries the id and its subject as fields of their own (VARDOLIN_EVENT_ID,
// VARDOLIN_KIND, VARDOLIN_COMPUTER, VARDOLIN_USER, VARDOLIN_ADDRESS,
// VARDOLIN_PORTS), so that
// `journalctl VARDOLIN_USER=anna` finds a user's entries without reading
// the texts. Each entry goes to one of the two, never to both.
#include <sys/uio.h>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/EventLog.h"
#include "res/MessageTable.h"

namespace vardolin::platform {
namespace {

// Where journald takes native entries; decided when the source registers.
constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

class LinuxEventLog final : public EventLog {
public:
    EventSourceHandle RegisterEventSourceA(const std::string& sourceName) override
    {
        if (sourceName.empty())
            return 0;
        // openlog keeps the pointer, so the ident lives as long as the source.
        ident_ = std::make_unique<std::string>(sourceName);
        openlog(ident_->c_str(), LOG_PID, LOG_USER);
        journal_ = ::access(kJournalSocket, W_OK) == 0;
        return ++generation_;
    }

    bool ReportEventA(EventSourceHandle source, std::uint16_t type, std::uint16_t category, std::uint32_t eventId,
                      const std::vector<std::string>& strings) override
    {
        return ReportEventAbout(source, type, category, eventId, strings, {});
    }

    bool ReportEventAbout(EventSourceHandle source, std::uint16_t type, std::uint16_t /*category*/,
                          std::uint32_t eventId, const std::vector<std::string>& strings,
                          const EventSubject& about) override
    {
        if (source == 0 || source != generation_ || !ident_)
            return false;
        int priority = LOG_INFO;
        if (type == EVENTLOG_ERROR_TYPE)
            priority = LOG_ERR;
        else if (type == EVENTLOG_WARNING_TYPE)
            priority = LOG_WARNING;
        const std::string message = "[" + std::to_string(eventId) + "] " + res::FormatEventMessage(eventId, strings);
        if (journal_ && ToJournal(priority, eventId, message, about))
            return true;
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
    // One native journal entry; sd_journal_sendv sends a value holding a
    // line break (a network name may) in the protocol's length-prefixed
    // form, so no text can make a field of its own.
    bool ToJournal(int priority, std::uint32_t eventId, const std::string& message, const EventSubject& about) const
    {
        std::vector<std::string> fields = {
            "MESSAGE=" + message,
            "PRIORITY=" + std::to_string(priority),
            "SYSLOG_FACILITY=" + std::to_string(LOG_USER >> 3),
            "SYSLOG_IDENTIFIER=" + *ident_,
            "SYSLOG_PID=" + std::to_string(::getpid()),
            "VARDOLIN_EVENT_ID=" + std::to_string(eventId),
        };
        const std::pair<const char*, const std::string*> named[] = {{"VARDOLIN_KIND=", &about.kind},
                                                                    {"VARDOLIN_COMPUTER=", &about.computer},
                                                                    {"VARDOLIN_USER=", &about.user},
                                                                    {"VARDOLIN_ADDRESS=", &about.address},
                                                                    {"VARDOLIN_PORTS=", &about.ports}};
        for (const auto& [name, value] : named)
            if (!value->empty())
                fields.push_back(name + *value);
        std::vector<iovec> iov;
        iov.reserve(fields.size());
        for (std::string& f : fields)
            iov.push_back({f.data(), f.size()});
        return sd_journal_sendv(iov.data(), int(iov.size())) == 0;
    }

    std::unique_ptr<std::string> ident_;
    EventSourceHandle generation_ = 0;
    bool journal_ = false;
};

}  // namespace

template <>
EventLog& SystemInstance<EventLog>()
{
    static LinuxEventLog log;
    return log;
}

}  // namespace vardolin::platform
