#pragma once
// Loopback connections for the benchmarks that read the TCP table: a
// network namespace of the run's own, and n established connections to one
// listener held until the next size.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vardolin::benchsupport {

// Moves the whole process (and what it starts afterwards) into a network
// namespace of its own with loopback up; false when it cannot (not root).
inline bool EnterOwnNamespace()
{
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0)
        return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    ::close(fd);
    return ok;
}

inline void CloseWithReset(int fd)
{
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
}

// n established connections to one listener: 2n sockets in the table. The
// client ends live in a child process, so that each process stays within its
// file limit; all ends close with a reset, so no TIME_WAIT remnants stay for
// the next size.
class Connections {
public:
    // ipv6: over ::1 instead of 127.0.0.1.
    bool Make(int n, bool ipv6 = false)
    {
        if (n == count_ && ipv6 == ipv6_)
            return true;
        Drop();
        ipv6_ = ipv6;
        listener_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage store{};
        auto* a = reinterpret_cast<sockaddr*>(&store);
        socklen_t size = sizeof(sockaddr_in);
        if (ipv6) {
            auto* a6 = reinterpret_cast<sockaddr_in6*>(&store);
            a6->sin6_family = AF_INET6;
            a6->sin6_addr = in6addr_loopback;
            size = sizeof(sockaddr_in6);
        } else {
            auto* a4 = reinterpret_cast<sockaddr_in*>(&store);
            a4->sin_family = AF_INET;
            a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        }
        socklen_t len = size;
        if (::bind(listener_, a, size) != 0 || ::listen(listener_, 4096) != 0 || ::getsockname(listener_, a, &len) != 0)
            return false;
        port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&store)->sin6_port : reinterpret_cast<sockaddr_in*>(&store)->sin_port);
        int quit[2];
        if (::pipe2(quit, O_CLOEXEC) != 0)
            return false;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(quit[1]);
            std::vector<int> clients;
            for (int i = 0; i < n; ++i) {
                const int c = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (c < 0 || ::connect(c, a, size) != 0)
                    break;
                clients.push_back(c);
            }
            char byte;
            while (::read(quit[0], &byte, 1) < 0 && errno == EINTR) {
            }
            for (int c : clients)
                CloseWithReset(c);
            ::_exit(0);
        }
        ::close(quit[0]);
        quit_ = quit[1];
        if (child_ < 0)
            return false;
        for (int i = 0; i < n; ++i) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1)
                return false;
            const int s = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (s < 0)
                return false;
            fds_.push_back(s);
        }
        count_ = n;
        return true;
    }
    std::uint16_t Port() const { return port_; }
    ~Connections() { Drop(); }

private:
    void Drop()
    {
        for (int fd : fds_)
            CloseWithReset(fd);
        fds_.clear();
        if (quit_ >= 0)
            ::close(quit_);  // the child's cue to close its ends and go
        quit_ = -1;
        if (child_ > 0)
            ::waitpid(child_, nullptr, 0);
        child_ = -1;
        if (listener_ >= 0)
            ::close(listener_);
        listener_ = -1;
        count_ = 0;
    }
    int listener_ = -1;
    int quit_ = -1;
    pid_t child_ = -1;
    std::uint16_t port_ = 0;
    int count_ = 0;
    bool ipv6_ = false;
    std::vector<int> fds_;
};

}  // namespace vardolin::benchsupport
