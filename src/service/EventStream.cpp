#include "service/EventStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "log/Log.h"
#include "log/LogFormat.h"
#include "platform/EventLog.h"
#include "res/ServiceTexts.h"

namespace vardolin::service {

namespace {

// Pads with zeros up to width, so 7 at width 3 gives 007; buf holds at most seven characters and
// the terminator.
void Digits(std::string& out, int value, int width)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    out += buf;
}

// Only a session or a connection is a friend or an enemy; a file and an
// error entry have no such status.
bool HasFriendFlag(engine::EventKind kind)
{
    using engine::EventKind;
    return kind == EventKind::Arrived || kind == EventKind::Left || kind == EventKind::Kicked;
}

}  // namespace

std::string Rfc3339Utc(std::int64_t utcMs)
{
    // LocalTime counts as if local were UTC: fed a UTC instant, its civil
    // parts are UTC's.
    const platform::CivilTime c = platform::ToCivil(platform::LocalTime{utcMs});
    std::string s;
    s.reserve(24);
    Digits(s, c.year, 4);
    s += '-';
    Digits(s, c.month, 2);
    s += '-';
    Digits(s, c.day, 2);
    s += 'T';
    Digits(s, c.hour, 2);
    s += ':';
    Digits(s, c.minute, 2);
    s += ':';
    Digits(s, c.second, 2);
    s += '.';
    Digits(s, c.millisecond, 3);
    s += 'Z';
    return s;
}

std::string EventLine(const engine::Event& e)
{
    using engine::EventKind;
    nlohmann::ordered_json j;
    j["time"] = Rfc3339Utc(e.utcMs);
    j["kind"] = std::string(engine::EventKindName(e.kind));
    if (!e.computer.empty())
        j["computer"] = e.computer;
    if (!e.address.empty())
        j["address"] = e.address;
    if (!e.user.empty())
        j[e.tcp ? "ports" : "user"] = e.user;
    if (HasFriendFlag(e.kind))
        j["friend"] = e.isFriend;
    if (e.nameRefused)
        j["name_mismatch"] = true;
    if (e.kind == EventKind::Left && e.durationSeconds >= 0)
        j["duration"] = e.durationSeconds;
    if (e.kind == EventKind::FileOpened || e.kind == EventKind::FileClosed) {
        j["path"] = e.path;
        if (!e.fileId.empty())
            j["file_id"] = e.fileId;
    }
    if (e.kind == EventKind::Error || e.kind == EventKind::Kicked) {
        if (!e.call.empty())
            j["call"] = e.call;
        j["code"] = e.code;
        if (!e.detail.empty())
            j["detail"] = e.detail;
    }
    if (e.kind == EventKind::Kicked && e.byUid >= 0)
        j["by"] = {{"user", e.byUser}, {"uid", e.byUid}};
    return j.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + "\n";
}

EventStream::~EventStream()
{
    if (own_ && fd_ >= 0)
        ::close(fd_);
}

bool EventStream::Open(const std::string& where, std::string& why)
{
    if (where.empty()) {
        why = "--events needs - or a file";
        return false;
    }
    if (where == "-") {
        fd_ = STDOUT_FILENO;
        own_ = false;
        return true;
    }
    path_ = where;
    if (!OpenName()) {
        why = where + ": " + std::strerror(errno);
        path_.clear();
        return false;
    }
    return true;
}

bool EventStream::OpenName()
{
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0640);
    if (fd < 0)
        return false;
    if (own_ && fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    own_ = true;
    return true;
}

bool EventStream::StillAtName() const
{
    struct stat open {};
    struct stat named {};
    if (::fstat(fd_, &open) != 0 || ::lstat(path_.c_str(), &named) != 0)
        return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

void EventStream::Failed(int error)
{
    if (failing_)
        return;
    failing_ = true;
    const std::string why = log::FormatArgs(res::Tr(res::sEventsUnwritable),
                                            {path_.empty() ? std::string("-") : path_, std::strerror(error)});
    std::fprintf(stderr, "vardolin: %s\n", why.c_str());
    log::ReportToSystemLog(platform::EVENTLOG_ERROR_TYPE, why);
}

void EventStream::Tell(const char* text)
{
    const std::string line = log::FormatArgs(res::Tr(text), {path_, std::to_string(lost_)});
    std::fprintf(stderr, "vardolin: %s\n", line.c_str());
    log::ReportToSystemLog(lost_ != 0 ? platform::EVENTLOG_WARNING_TYPE : platform::EVENTLOG_INFORMATION_TYPE, line);
}

void EventStream::Reopen()
{
    if (!own_ && path_.empty())
        return;
    if (!OpenName()) {
        Failed(errno);
        return;
    }
    if (failing_) {
        Tell(res::sEventsReopened);
        failing_ = false;
        lost_ = 0;
    }
}

void EventStream::Write(const engine::Events& events)
{
    if (events.empty() || (fd_ < 0 && path_.empty()))
        return;
    // A file no longer at its name takes events that no one will find: the
    // name is opened again, and a name that cannot be opened loses the
    // batch.
    if (!path_.empty() && (fd_ < 0 || !StillAtName())) {
        if (!OpenName()) {
            const int error = errno;
            if (own_ && fd_ >= 0)
                ::close(fd_);
            fd_ = -1;
            Failed(error);
            lost_ += events.size();
            return;
        }
        Tell(res::sEventsReopened);
        failing_ = false;
        lost_ = 0;
    }
    for (const engine::Event& e : events) {
        const std::string line = EventLine(e);
        std::size_t done = 0;
        int error = 0;
        // One write a line: a file opened for appending gets it whole even
        // beside another writer; a pipe may take it in parts.
        for (int tries = 0; done < line.size() && tries < 100; ++tries) {
            const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
            if (n > 0) {
                done += std::size_t(n);
            } else if (n < 0 && errno != EINTR) {
                error = errno;
                break;
            }
        }
        if (done == line.size()) {
            if (failing_ && lost_ != 0 && !path_.empty())
                Tell(res::sEventsResumed);
            failing_ = false;
            lost_ = 0;
        } else {
            // Whole lines or none: the part a full disk took goes again, so
            // that the next line does not run into it (the file is this
            // service's alone, so its end less that part is where the line
            // began).
            struct stat now {};
            const bool file = own_ && done != 0 && ::fstat(fd_, &now) == 0 && S_ISREG(now.st_mode) &&
                              now.st_size >= off_t(done);
            if (file && ::ftruncate(fd_, now.st_size - off_t(done)) != 0) {
                // Nothing more to do when even the line break does not go.
                [[maybe_unused]] const ssize_t ended = ::write(fd_, "\n", 1);
            }
            ++lost_;
            Failed(error != 0 ? error : EIO);
        }
    }
}

}  // namespace vardolin::service
