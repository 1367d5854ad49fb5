// Closing the connection of a TCP/IP row: the connection handed to the
// close is the one the reading gave, and the user is told when it fails.
#include "TcpFixture.h"
#include "engine/TcpKick.h"

namespace vardolin::testing {
namespace {

class TcpKick : public TcpTest {};

// Exactly the read connection is closed, in its family; nothing is looked
// up for it, and a success says nothing.
TEST_F(TcpKick, ClosesTheConnectionAsRead)
{
    const platform::Connection v4 = fakes::TcpRow(5, "10.0.0.1", 1042, "10.0.0.9", 21);
    const platform::Connection v6 = fakes::Tcp6Row(5, "fe80::1", 41000, "fe80::2", 80, 3);
    EXPECT_EQ(engine::KickConnection(v4), 0);
    EXPECT_EQ(engine::KickConnection(v6), 0);
    ASSERT_EQ(ip.closed.size(), 1u);
    EXPECT_TRUE(ip.closed[0].SameEndpoints(v4));
    ASSERT_EQ(ip.closed6.size(), 1u);
    EXPECT_TRUE(ip.closed6[0].SameEndpoints(v6));
    EXPECT_TRUE(resolver.nameLookups.empty());
    EXPECT_TRUE(resolver.name6Lookups.empty());
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(ErrorEntries().empty());
}

// Every failure is logged under its family's name and shown with the
// system's text, its full stop turned into "!".
TEST_F(TcpKick, FailureShowsTheSystemText)
{
    const std::pair<std::uint32_t, const char*> cases[] = {
        {5, "Access is denied!"},
        {1168, "Element not found!"},
        {50, "The request is not supported!"},
        {1003, "Cannot complete this function!"},
        {4242, "Unknown error 4242!"},
    };
    for (bool v6 : {false, true}) {
        const platform::Connection c = v6 ? fakes::Tcp6Row(5, "2001:db8::1", 22, "2001:db8::9", 50000)
                                          : fakes::TcpRow(5, "10.0.0.1", 1042, "10.0.0.9", 21);
        const std::string call = v6 ? "setTcp6Entry " : "setTcpEntry ";
        for (auto [code, text] : cases) {
            ClearLog();
            dialogs.shown.clear();
            ip.closeResult = code;
            EXPECT_EQ(engine::KickConnection(c), long(code));
            ASSERT_EQ(dialogs.shown.size(), 1u) << code;
            EXPECT_EQ(dialogs.shown[0].text, text);
            EXPECT_EQ(dialogs.shown[0].flags & platform::MB_TYPEMASK, unsigned(platform::MB_OK));
            EXPECT_EQ(ErrorEntries(), std::vector<std::string>{call + std::to_string(code)});
        }
    }
}

TEST(KickErrorText, TrimsTheSystemTextAndEndsWithExclamation)
{
    EXPECT_EQ(engine::KickErrorText(5), "Access is denied!");
    EXPECT_EQ(engine::KickErrorText(2312), "A session does not exist with that computer name!");
}

}  // namespace
}  // namespace vardolin::testing
