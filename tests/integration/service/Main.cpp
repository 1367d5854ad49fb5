// Runs the service tests in a network namespace of their own (as root): the
// private smbd takes its ports there and no TCP connection of the machine
// shows. A child run as another user (the hostile client) stays in it.
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "integration/desktop/Desktop.h"

namespace desktop {
namespace {
bool ownNamespace = false;

bool LoopbackUp()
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
}  // namespace

bool InOwnNetworkNamespace() { return ownNamespace; }

}  // namespace desktop

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    ::signal(SIGPIPE, SIG_IGN);
    if (::geteuid() == 0 && ::unshare(CLONE_NEWNET) == 0 && desktop::LoopbackUp())
        desktop::ownNamespace = true;
    return RUN_ALL_TESTS();
}
