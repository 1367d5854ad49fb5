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

#include <algorithm>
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

// n established connections to listeners on loopback: 2n sockets in the
// table. They come in groups of at most kPerGroup, each with a listener of
// its own (the clients' ports are one range for each address and port they
// connect to) and two processes of its own, one holding the server ends and
// one the client ends, so that no process passes a file limit of 20,000
// (which a container may not let even root raise) and 100,000 connections
// can be made. All ends close with a reset, so no TIME_WAIT remnants stay
// for the next size.
class Connections {
public:
    static constexpr int kPerGroup = 15000;

    // ipv6: over ::1 instead of 127.0.0.1.
    bool Make(int n, bool ipv6 = false)
    {
        if (n == count_ && ipv6 == ipv6_)
            return true;
        Drop();
        ipv6_ = ipv6;
        int quit[2];
        if (::pipe2(quit, O_CLOEXEC) != 0)
            return false;
        quit_ = quit[1];
        std::vector<int> ready;
        bool ok = true;
        for (int made = 0; ok && made < std::max(n, 1); made += kPerGroup) {
            const int count = std::min(kPerGroup, n - made);
            ok = Group(count, quit[0], ready);
        }
        ::close(quit[0]);
        // Each group's server side says once it holds all its connections.
        for (int r : ready) {
            pollfd p{r, POLLIN, 0};
            char byte = 0;
            ok = ok && ::poll(&p, 1, 120000) == 1 && ::read(r, &byte, 1) == 1 && byte == 'y';
            ::close(r);
        }
        if (!ok) {
            Drop();
            return false;
        }
        count_ = n;
        return true;
    }
    // The first listener's port, and all of them.
    std::uint16_t Port() const { return ports_.empty() ? 0 : ports_[0]; }
    const std::vector<std::uint16_t>& Ports() const { return ports_; }
    ~Connections() { Drop(); }

private:
    // One listener with count connections to it, its two processes started;
    // the server side's readiness pipe is added to ready.
    bool Group(int count, int quitRead, std::vector<int>& ready)
    {
        const int l = ::socket(ipv6_ ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (l < 0)
            return false;
        sockaddr_storage store{};
        auto* a = reinterpret_cast<sockaddr*>(&store);
        const socklen_t size = ipv6_ ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        if (ipv6_) {
            auto* a6 = reinterpret_cast<sockaddr_in6*>(&store);
            a6->sin6_family = AF_INET6;
            a6->sin6_addr = in6addr_loopback;
        } else {
            auto* a4 = reinterpret_cast<sockaddr_in*>(&store);
            a4->sin_family = AF_INET;
            a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        }
        socklen_t len = size;
        if (::bind(l, a, size) != 0 || ::listen(l, 4096) != 0 || ::getsockname(l, a, &len) != 0) {
            ::close(l);
            return false;
        }
        ports_.push_back(ntohs(ipv6_ ? reinterpret_cast<sockaddr_in6*>(&store)->sin6_port
                                     : reinterpret_cast<sockaddr_in*>(&store)->sin_port));
        int done[2];
        if (::pipe2(done, O_CLOEXEC) != 0) {
            ::close(l);
            return false;
        }
        const pid_t server = ::fork();
        if (server == 0) {
            ::close(done[0]);
            ::close(quit_);
            std::vector<int> ends;
            ends.reserve(static_cast<std::size_t>(count));
            bool all = true;
            for (int i = 0; i < count && all; ++i) {
                pollfd p{l, POLLIN, 0};
                const int s = ::poll(&p, 1, 60000) == 1 ? ::accept4(l, nullptr, nullptr, SOCK_CLOEXEC) : -1;
                all = s >= 0;
                if (all)
                    ends.push_back(s);
            }
            (void)!::write(done[1], all ? "y" : "n", 1);
            HoldUntilQuit(quitRead, ends);
        }
        ::close(done[1]);
        const pid_t client = server > 0 ? ::fork() : -1;
        if (client == 0) {
            ::close(done[0]);
            ::close(quit_);
            ::close(l);
            std::vector<int> ends;
            ends.reserve(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i) {
                const int c = ::socket(ipv6_ ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (c < 0 || ::connect(c, a, size) != 0)
                    break;
                ends.push_back(c);
            }
            HoldUntilQuit(quitRead, ends);
        }
        ::close(l);  // the server side holds it
        for (pid_t p : {server, client})
            if (p > 0)
                children_.push_back(p);
        ready.push_back(done[0]);
        return server > 0 && client > 0;
    }

    // A group's process: holds its ends until the quit pipe closes.
    [[noreturn]] static void HoldUntilQuit(int quitRead, const std::vector<int>& ends)
    {
        char byte;
        while (::read(quitRead, &byte, 1) < 0 && errno == EINTR) {}
        for (int e : ends)
            CloseWithReset(e);
        ::_exit(0);
    }

    void Drop()
    {
        if (quit_ >= 0)
            ::close(quit_);  // the children's cue to close their ends and go
        quit_ = -1;
        for (pid_t c : children_)
            ::waitpid(c, nullptr, 0);
        children_.clear();
        ports_.clear();
        count_ = 0;
    }
    std::vector<std::uint16_t> ports_;
    std::vector<pid_t> children_;
    int quit_ = -1;
    int count_ = 0;
    bool ipv6_ = false;
};

}  // namespace vardolin::benchsupport
