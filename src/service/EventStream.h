#pragma once
// The service's events as data: one JSON object a line, each written and
// flushed as it happens, for whatever collects them (a journal, a log
// shipper, a script). The field names are the stable ones docs/events.md
// lists.
#include <cstdint>
#include <string>

#include "engine/Event.h"

namespace vardolin::service {

// One event as its line, with the final line break. Every text is the
// network's own, so it is escaped by JSON's rules and more: non-ASCII
// characters go as \u escapes (a direction override cannot turn a reader's
// terminal) and bytes that are not UTF-8 become U+FFFD, so that no name can
// break or split a line.
std::string EventLine(const engine::Event& event);

// "2026-05-01T10:00:00.123Z": an instant in milliseconds since 1970 UTC as
// RFC 3339 text in UTC.
std::string Rfc3339Utc(std::int64_t utcMs);

class EventStream {
public:
    EventStream() = default;
    ~EventStream();
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    // "-" is standard output; anything else a file appended to, created
    // with mode 0640 (the events name users and computers), never through
    // a link at its name. False with why when it cannot be opened.
    bool Open(const std::string& where, std::string& why);
    bool IsOpen() const { return fd_ >= 0; }
    // Each event as one write of its whole line. Before each batch a file
    // is checked against its name (one stat): when the name is gone or
    // names another file (the folder removed and made again, a rotation
    // that renamed it), the name is opened again. Events that cannot be
    // written are counted; the first failure is told once (system log and
    // standard error), and once the file takes events again the system log
    // hears how many were lost.
    void Write(const engine::Events& events);
    // Opens the file at its name again, whatever is open now (SIGHUP: after
    // a rotation the old file may still be at another name).
    void Reopen();
    // Events not written since the stream last wrote one.
    std::uint64_t Lost() const { return lost_; }

private:
    // True when the open file is still the one at the name.
    bool StillAtName() const;
    // Opens the name, replacing what is open; false with errno set.
    bool OpenName();
    void Failed(int error);
    // The system log's line with the file and the lost count.
    void Tell(const char* text);

    std::string path_;
    int fd_ = -1;
    bool own_ = false;
    bool failing_ = false;
    std::uint64_t lost_ = 0;
};

}  // namespace vardolin::service
