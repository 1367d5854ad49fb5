#pragma once
// Receives the datagrams that syslog() sends: binds /dev/log when nothing
// listens there (as root), and puts things back as they were afterwards.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

namespace vardolin::testing {

class DevLogCapture {
public:
    static constexpr const char* kPath = "/dev/log";

    // Empty when /dev/log can be taken over; otherwise why not.
    std::string Open()
    {
        if (geteuid() != 0)
            return "binding /dev/log needs root";
        struct stat st {};
        if (lstat(kPath, &st) == 0) {
            if (!S_ISSOCK(st.st_mode))
                return "/dev/log exists and is no socket";
            if (SomeoneListens())
                return "a system logger listens on /dev/log";
            unlink(kPath);  // a dead socket left by a stopped logger
        }
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return std::string("socket: ") + std::strerror(errno);
        sockaddr_un addr = Address();
        if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            return std::string("bind /dev/log: ") + std::strerror(errno);
        bound_ = true;
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
        chmod(kPath, 0666);
        return {};
    }

    ~DevLogCapture()
    {
        if (fd_ >= 0)
            close(fd_);
        if (bound_)
            unlink(kPath);
    }

    // Whose datagrams Receive takes: this process's unless told another's
    // (a service the test started).
    void From(pid_t pid) { from_ = pid; }

    // The next datagram this process sent, waiting at most timeoutMs. Other
    // tests run programs that report to the system log too (a main window
    // with its event source open); while /dev/log is ours their datagrams
    // arrive here as well, and are passed over by the sender's credentials.
    std::optional<std::string> Receive(int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, int(std::max<long long>(0, left.count()))) != 1)
                return std::nullopt;
            char buf[65536];
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
            iovec iov{buf, sizeof buf};
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = recvmsg(fd_, &msg, 0);
            if (n < 0)
                return std::nullopt;
            const cmsghdr* c = CMSG_FIRSTHDR(&msg);
            if (c && c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
                ucred cred{};
                std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
                if (cred.pid != (from_ > 0 ? from_ : getpid()))
                    continue;
            }
            return std::string(buf, std::size_t(n));
        }
    }

    void Drain()
    {
        while (Receive(0)) {}
    }

private:
    static sockaddr_un Address()
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, kPath, sizeof addr.sun_path - 1);
        return addr;
    }
    static bool SomeoneListens()
    {
        const int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr = Address();
        const bool live = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(s);
        return live;
    }

    int fd_ = -1;
    bool bound_ = false;
    pid_t from_ = 0;
};

// The parts of a datagram as glibc's syslog() writes it:
// "<PRI>Mmm dd hh:mm:ss IDENT[PID]: MESSAGE".
struct SyslogDatagram {
    int priority = -1;
    std::string ident;
    long pid = -1;
    std::string message;

    static std::optional<SyslogDatagram> Parse(const std::string& d)
    {
        SyslogDatagram r;
        if (d.size() < 3 || d[0] != '<')
            return std::nullopt;
        const auto close = d.find('>');
        if (close == std::string::npos)
            return std::nullopt;
        r.priority = std::stoi(d.substr(1, close - 1));
        // The stamp "Mmm dd hh:mm:ss " is 16 characters.
        std::size_t i = close + 1 + 16;
        if (i > d.size())
            return std::nullopt;
        const auto bracket = d.find('[', i);
        const auto colon = d.find("]: ", i);
        if (bracket == std::string::npos || colon == std::string::npos || bracket > colon)
            return std::nullopt;
        r.ident = d.substr(i, bracket - i);
        r.pid = std::stol(d.substr(bracket + 1, colon - bracket - 1));
        r.message = d.substr(colon + 3);
        return r;
    }
};

}  // namespace vardolin::testing
