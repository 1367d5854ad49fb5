// The real service on its real socket, flooded by a user outside its group:
// every connection the user may hold sends requests and never reads the
// answers. The service stops reading each once its answers wait, so what
// the user can push is what the kernel buffers; its memory stays bounded;
// a member's hello is answered meanwhile; and the connections that take
// no answer are closed after a while.
#include <gtest/gtest.h>

#include "SocketWorld.h"

namespace vardolin::sockettest {
namespace {

TEST(SocketFlood, ANonMemberFloodCostsBoundedMemoryAndAMemberIsAnswered)
{
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv";
    ASSERT_EQ(TestUsersReady(), "");
    const passwd* pw = getpwnam(kMember);
    ASSERT_NE(pw, nullptr);
    const gid_t memberGid = pw->pw_gid;
    pw = getpwnam(kOther);
    ASSERT_NE(pw, nullptr);
    const gid_t otherGid = pw->pw_gid;

    const fs::path dir = ServiceFolder();
    ASSERT_FALSE(dir.empty());
    const auto running = StartService(dir);
    Child& service = *running;
    ASSERT_TRUE(ServiceStarted(dir)) << ReadAll(dir / "service.out");
    const long rssBefore = ResidentKiB(service.Pid());
    const int descriptorsBefore = Descriptors(service.Pid());
    ASSERT_LT(descriptorsBefore + 4, kFloodConnections);
    ASSERT_GT(rssBefore, 0);

    auto flood = AsUser(kOther, otherGid, "flood", dir);
    ASSERT_TRUE(Eventually(
        [&] { return ReadAll(dir / "flood.out").find("flooding") != std::string::npos || !flood->Running(); }, 1200))
        << ReadAll(dir / "flood.out");
    const std::string floodOut = ReadAll(dir / "flood.out");
    const auto at = floodOut.find("most ");
    ASSERT_NE(at, std::string::npos) << floodOut;
    // What the kernel buffers between the two ends and one request's worth
    // the service holds, never the whole flood.
    EXPECT_LT(std::stoul(floodOut.substr(at + 5)), kFloodCap / 4) << floodOut;
    // Not by closing them: a connection whose answers wait is held, only
    // not read, until it has taken none for a while.
    EXPECT_NE(floodOut.find("ended 0\n"), std::string::npos) << floodOut;
    EXPECT_LT(ResidentKiB(service.Pid()) - rssBefore, testsupport::ResidentGrowthBoundKiB(64 * 1024))
        << "KiB the service grew";

    // A member is answered while all of that waits.
    auto hello = AsUser(kMember, memberGid, "hello", dir);
    ASSERT_TRUE(hello->WaitExit(60s));
    EXPECT_EQ(hello->ExitCode(), 0) << ReadAll(dir / "hello.out");

    // Connections that take none of their answers are closed, though their
    // client keeps them open (a few descriptors the service opens on its
    // own meanwhile aside).
    EXPECT_TRUE(Eventually([&] { return Descriptors(service.Pid()) <= descriptorsBefore + 4; }, 600))
        << Descriptors(service.Pid()) << " descriptors, " << descriptorsBefore << " before the flood";
    EXPECT_TRUE(flood->Running());
    EXPECT_LT(ResidentKiB(service.Pid()) - rssBefore, testsupport::ResidentGrowthBoundKiB(64 * 1024))
        << "KiB the service grew";

    flood->CloseInput();
    EXPECT_TRUE(flood->WaitExit(30s));
    EXPECT_EQ(flood->ExitCode(), 0) << ReadAll(dir / "flood.out");
    service.Signal(SIGTERM);
    ASSERT_TRUE(service.WaitExit(30s));
    EXPECT_EQ(service.ExitCode(), 0) << ReadAll(dir / "service.out");
    std::error_code ec;
    if (!::testing::Test::HasFailure())
        fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace vardolin::sockettest
