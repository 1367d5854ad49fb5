// Runs the desktop tests in a network namespace of their own (as root), so
// the only TCP connections the program sees are those the tests make, and
// a private smbd can take the usual ports. Entered before any test and any
// thread starts; every child (Xvfb, openbox, smbd, vardolin) inherits it.
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "Desktop.h"
#include "support/LoopbackUp.h"

namespace desktop {
namespace {
bool ownNamespace = false;

}  // namespace

bool InOwnNetworkNamespace() { return ownNamespace; }

}  // namespace desktop

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // A child that has ended must not take the test with it when it is
    // written to.
    ::signal(SIGPIPE, SIG_IGN);
    // Listing the tests needs no namespace.
    if (::geteuid() == 0 && ::unshare(CLONE_NEWNET) == 0 && vardolin::testsupport::LoopbackUp())
        desktop::ownNamespace = true;
    return RUN_ALL_TESTS();
}
