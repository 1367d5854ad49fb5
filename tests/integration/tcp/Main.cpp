// Runs the TCP table tests in a network namespace of their own where the
// system allows one: as root a new network namespace, otherwise a user
// namespace with a network namespace inside (which also gives the rights to
// close sockets there). Entered before any test and any thread starts.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Loopback.h"
#include "support/LoopbackUp.h"

namespace tcptest {
namespace {

Isolation isolation = Isolation::None;

bool WriteFile(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

Isolation Enter()
{
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNET) == 0 && vardolin::testsupport::LoopbackUp())
            return Isolation::Root;
        return Isolation::None;
    }
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return Isolation::None;
    WriteFile("/proc/self/setgroups", "deny");
    if (!WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
        !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n") || !vardolin::testsupport::LoopbackUp())
        return Isolation::None;  // a namespace without loopback: nothing can connect
    return Isolation::UserNs;
}

}  // namespace

Isolation CurrentIsolation() { return isolation; }
bool CanDestroySockets() { return isolation != Isolation::None || ::geteuid() == 0; }
bool CanBecomeNobody() { return isolation != Isolation::UserNs && ::geteuid() == 0; }

}  // namespace tcptest

int main(int argc, char** argv)
{
    tcptest::isolation = tcptest::Enter();
    if (tcptest::isolation == tcptest::Isolation::None)
        std::fprintf(stderr, "note: no network namespace of our own; the machine's connections are filtered out\n");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
