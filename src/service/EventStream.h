#pragma once
// The service's events as data: one JSON object a line, each written and
// flushed as it happens, for whatever collects them (a journal, a log
// shipper, a script). The field names are the stable ones docs/events.md
// lists.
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
    // with mode 0640 (the events name users and computers). False with why
    // when it cannot be opened.
    bool Open(const std::string& where, std::string& why);
    bool IsOpen() const { return fd_ >= 0; }
    // Each event as one write of its whole line. A failed write is told on
    // standard error once; the stream goes on with the next event.
    void Write(const engine::Events& events);

private:
    int fd_ = -1;
    bool own_ = false;
    bool failing_ = false;
};

}  // namespace vardolin::service
