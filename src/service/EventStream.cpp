#include "service/EventStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>


namespace vardolin::service {

namespace {

void Digits(std::string& out, int value, int width)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    out += buf;
}

bool HasFriendFlag(engine::EventKind kind) { return kind != engine::EventKind::Error; }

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
    const int fd = ::open(where.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0640);
    if (fd < 0) {
        why = where + ": " + std::strerror(errno);
        return false;
    }
    fd_ = fd;
    own_ = true;
    return true;
}

void EventStream::Write(const engine::Events& events)
{
    if (fd_ < 0)
        return;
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
            failing_ = false;
        } else if (!failing_) {
            failing_ = true;
            std::fprintf(stderr, "vardolin: the event stream cannot be written: %s\n",
                         std::strerror(error != 0 ? error : EIO));
        }
    }
}

}  // namespace vardolin::service
