// The resolver of this machine, for names that never leave it.
#include <gtest/gtest.h>

#include "engine/Resolve.h"
#include "platform/AddressText.h"

using namespace vardolin;

TEST(RealResolver, LocalhostBothWays)
{
    EXPECT_EQ(engine::ResolveName("localhost"), "127.0.0.1");
    EXPECT_EQ(engine::ResolveName("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(engine::ResolveAddress("127.0.0.1").rfind("localhost", 0), 0u) << engine::ResolveAddress("127.0.0.1");
    EXPECT_EQ(engine::ResolveAddress("255.255.255.255"), "255.255.255.255");
}
