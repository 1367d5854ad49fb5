#pragma once
// What happened, as data: the same arrivals, departures, file opens and
// closes, kicks and errors the log files tell as lines, for whatever keeps
// or forwards them (the event stream, the metrics, the history store). The
// texts are the network's own, unescaped: each writer escapes them by its
// format's rules.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"

namespace vardolin::engine {

// Interrupted is never told by the poller: the history store writes it at
// a start for a stay that the run watching it did not see end (it was
// killed), ended at that run's last poll.
enum class EventKind { Arrived, Left, FileOpened, FileClosed, Kicked, Error, Interrupted };

// The stable names of the kinds: "arrived", "left", "file-opened",
// "file-closed", "kicked", "error", "interrupted".
std::string_view EventKindName(EventKind kind);

struct Event {
    EventKind kind = EventKind::Error;
    // When the poller saw it: the local wall clock (what the log lines
    // stamp) and the same instant in milliseconds since 1970 UTC.
    platform::LocalTime local;
    std::int64_t utcMs = 0;
    // The computer as the grid shows it (a name, or an address), and the
    // peer's numeric address when the poller knows it ("" when not).
    std::string computer;
    std::string address;
    // A server session's user, or a TCP/IP row's ports ("remote»local",
    // tcp set). File events: the user that holds the file.
    std::string user;
    bool tcp = false;
    bool isFriend = false;
    // A session whose computer name (its client's own claim) did not match
    // its real address: an exception entry of that name gives another.
    bool nameRefused = false;
    // A departure: how long the identity was there, in seconds (-1: not a
    // departure, or not known).
    std::int64_t durationSeconds = -1;
    // A file event: the file's path and the server's id of the open.
    std::string path;
    std::string fileId;
    // An error (and a kick that failed): the call's name, its code and the
    // failed call's own words. A kick that worked has code 0.
    std::string call;
    long code = 0;
    std::string detail;
    // A kick asked for through the service's socket: who asked, as the
    // kernel told of the connection (byUid -1: not such a kick).
    std::string byUser;
    std::int64_t byUid = -1;
};

using Events = std::vector<Event>;

}  // namespace vardolin::engine
