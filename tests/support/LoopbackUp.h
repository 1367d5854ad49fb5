#pragma once
// The loopback interface of a network namespace just made (unshare) is
// down: tests and benchmarks that take a namespace of their own bring it up
// before their first connection.
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace vardolin::testsupport {

// Brings "lo" of the calling thread's network namespace up; false when it
// cannot (no CAP_NET_ADMIN there).
inline bool LoopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace vardolin::testsupport
