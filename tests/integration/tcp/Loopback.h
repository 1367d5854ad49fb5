#pragma once
// Real TCP sockets on loopback for the TCP table tests, and the network
// namespace they run in. main() (Main.cpp) moves the whole test program into
// a namespace of its own before any test runs, so no other program's
// connections appear in the table.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace tcptest {

enum class Isolation {
    None,    // the machine's own table: other connections show up too
    Root,    // a network namespace made as root
    UserNs,  // a user and network namespace made without root
};

Isolation CurrentIsolation();  // set by main()
bool CanDestroySockets();      // CAP_NET_ADMIN over the namespace
bool CanBecomeNobody();        // real root, so a child can drop to nobody

// A file descriptor closed with its owner.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept
    {
        Reset();
        fd_ = std::exchange(o.fd_, -1);
        return *this;
    }
    ~Fd() { Reset(); }
    int get() const { return fd_; }
    void Reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

inline std::uint16_t LocalPort(int fd)
{
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    if (ss.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
}

inline sockaddr_in V4(const char* addr, std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, addr, &a.sin_addr);
    return a;
}

inline sockaddr_in6 V6(const char* addr, std::uint16_t port)
{
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    ::inet_pton(AF_INET6, addr, &a.sin6_addr);
    return a;
}

// A listener; port 0 lets the system choose. dualStack: an IPv6 socket on
// :: that accepts IPv4 clients too.
inline Fd Listen(const char* addr, std::uint16_t port, bool ipv6 = false, bool dualStack = false)
{
    Fd fd(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    int rc;
    if (ipv6) {
        int v6only = dualStack ? 0 : 1;
        ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
        sockaddr_in6 a = V6(addr, port);
        rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a = V4(addr, port);
        rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    if (rc != 0 || ::listen(fd.get(), 64) != 0)
        return Fd();
    return fd;
}

// A connected client, bound first to from:fromPort (port 0: any).
inline Fd Connect(const char* from, std::uint16_t fromPort, const char* to, std::uint16_t toPort, bool ipv6 = false)
{
    Fd fd(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    int rc;
    if (ipv6) {
        sockaddr_in6 a = V6(from, fromPort), b = V6(to, toPort);
        rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
        if (rc == 0)
            rc = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&b), sizeof b);
    } else {
        sockaddr_in a = V4(from, fromPort), b = V4(to, toPort);
        rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
        if (rc == 0)
            rc = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&b), sizeof b);
    }
    if (rc != 0)
        return Fd();
    timeval tv{2, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// The next connection waiting on a listener, within two seconds.
inline Fd Accept(const Fd& listener)
{
    pollfd p{listener.get(), POLLIN, 0};
    if (::poll(&p, 1, 2000) != 1)
        return Fd();
    Fd fd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    timeval tv{2, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// The errno a read ends with (0 for an orderly end, -1 for data).
inline int ReadError(const Fd& fd)
{
    char c;
    const ssize_t n = ::recv(fd.get(), &c, 1, 0);
    if (n < 0)
        return errno;
    return n == 0 ? 0 : -1;
}

// True while the connection is open and has nothing to read.
inline bool StillOpen(const Fd& fd)
{
    char c;
    return ::recv(fd.get(), &c, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
}

// Runs work in a forked child that has become the user nobody and hands its
// text back through a pipe; nothing when the child could not change user or
// died on the way.
inline std::optional<std::string> AsNobody(const std::function<std::string()>& work)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(1);
        const std::string result = work();
        const bool sent = ::write(fds[1], result.data(), result.size()) == ssize_t(result.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    std::string result;
    char chunk[256];
    for (ssize_t n; child > 0 && (n = ::read(fds[0], chunk, sizeof chunk)) > 0;)
        result.append(chunk, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    if (child > 0)
        ::waitpid(child, &status, 0);
    if (child <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return result;
}

// Waits, a bounded number of times, for condition to hold.
inline bool Eventually(const std::function<bool()>& condition)
{
    for (int i = 0; i < 100; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace tcptest
