// Closing the connection of a TCP/IP row: the connection handed to the close, and
// what the user is told when it fails.
#include "TcpFixture.h"
#include "engine/TcpKick.h"

namespace vardolin::testing {
namespace {

using platform::inet_addr;

bool SameRow(const platform::Connection& a, const platform::Connection& b) { return a.SameEndpoints(b); }

class TcpKick : public TcpTest {};

// Names go back to numbers through the port table, bare numbers stay; the
// ports are the row's numbers.
TEST_F(TcpKick, ClosesTheConnectionOfTheRow)
{
    struct Case {
        const char* computer;
        const char* users;
        platform::Connection row;
    } cases[] = {
        {"10.0.0.9", "ftp\xC2\xBB" "1042",
         fakes::TcpRow(5, "10.0.0.1", 1042, "10.0.0.9", 21)},
        {"10.0.0.9", "2345\xC2\xBB" "139",
         fakes::TcpRow(5, "10.0.0.1", 139, "10.0.0.9", 2345)},
        {"10.0.0.9", "1042\xC2\xBBNETBIOS-SSN",  // names compare without case
         fakes::TcpRow(5, "10.0.0.1", 139, "10.0.0.9", 1042)},
        {"PC7", "http\xC2\xBB" "50000",  // a resolved host name goes back to its address
         fakes::TcpRow(5, "10.0.0.1", 50000, "10.0.0.7", 80)},
    };
    resolver.names = {{"PC7", fakes::Host{"pc7", {inet_addr("10.0.0.7")}}}};
    for (const Case& c : cases) {
        ip.closed.clear();
        EXPECT_EQ(engine::KickTcpConnection(c.computer, c.users, inet_addr("10.0.0.1")), 0) << c.users;
        ASSERT_EQ(ip.closed.size(), 1u) << c.users;
        EXPECT_TRUE(SameRow(ip.closed[0], c.row)) << c.users;
    }
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(ErrorEntries().empty());
}

// Every failure is logged and shown with the system's text, its full stop
// turned into "!".
TEST_F(TcpKick, FailureShowsTheSystemText)
{
    const std::pair<std::uint32_t, const char*> cases[] = {
        {5, "Access is denied!"},
        {1168, "Element not found!"},
        {50, "The request is not supported!"},
        {1003, "Cannot complete this function!"},
        {4242, "Unknown error 4242!"},
    };
    for (auto [code, text] : cases) {
        ClearLog();
        dialogs.shown.clear();
        ip.closeResult = code;
        EXPECT_EQ(engine::KickTcpConnection("10.0.0.9", "ftp\xC2\xBB" "1042", inet_addr("10.0.0.1")), long(code));
        ASSERT_EQ(dialogs.shown.size(), 1u) << code;
        EXPECT_EQ(dialogs.shown[0].text, text);
        EXPECT_EQ(dialogs.shown[0].flags & platform::MB_TYPEMASK, unsigned(platform::MB_OK));
        EXPECT_EQ(ErrorEntries(), std::vector<std::string>{"setTcpEntry " + std::to_string(code)});
    }
}

// A name that no longer resolves gives no usable address; the close is
// still tried and its failure reported.
TEST_F(TcpKick, UnresolvableComputerReportsTheFailure)
{
    ip.closeResult = 1168;
    EXPECT_EQ(engine::KickTcpConnection("GONE", "ftp\xC2\xBB" "1042", inet_addr("10.0.0.1")), 1168);
    ASSERT_EQ(ip.closed.size(), 1u);
    EXPECT_EQ(ip.closed[0].remote.V4(), platform::INADDR_NONE_VALUE);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Element not found!");
}

// The port table was edited after the poll: a half that is neither a name
// nor a number goes to the general error report, and nothing is closed.
TEST_F(TcpKick, PortTextThatDoesNotConvertClosesNothing)
{
    const std::pair<const char*, const char*> cases[] = {
        {"gopher\xC2\xBB" "1042", "'gopher' is not a valid integer value"},
        {"1042\xC2\xBBsmtp", "'smtp' is not a valid integer value"},
        {"\xC2\xBB" "1042", "'' is not a valid integer value"},
    };
    for (auto [users, message] : cases) {
        dialogs.shown.clear();
        EXPECT_EQ(engine::KickTcpConnection("10.0.0.9", users, inet_addr("10.0.0.1")), -1) << users;
        ASSERT_EQ(dialogs.shown.size(), 1u) << users;
        EXPECT_EQ(dialogs.shown[0].text, message);
    }
    EXPECT_TRUE(ip.closed.empty());
    EXPECT_TRUE(ErrorEntries().empty());
}

// A number beyond 16 bits would name another port once cut down; such a
// row closes nothing and says the parameter is wrong.
TEST_F(TcpKick, PortBeyond65535ClosesNothing)
{
    config::PortTable().AddRow({"70000", "wide", ""});
    EXPECT_EQ(engine::KickTcpConnection("10.0.0.9", "wide\xC2\xBB" "1042", inet_addr("10.0.0.1")), 87);
    EXPECT_TRUE(ip.closed.empty());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "The parameter is incorrect!");
    EXPECT_EQ(ErrorEntries(), std::vector<std::string>{"setTcpEntry 87"});
}

TEST_F(TcpKick, RowWithoutSeparatorDoesNothing)
{
    EXPECT_EQ(engine::KickTcpConnection("10.0.0.9", "ftp 1042", inet_addr("10.0.0.1")), -1);
    EXPECT_TRUE(ip.closed.empty());
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST(KickErrorText, TrimsTheSystemTextAndEndsWithExclamation)
{
    EXPECT_EQ(engine::KickErrorText(5), "Access is denied!");
    EXPECT_EQ(engine::KickErrorText(2312), "A session does not exist with that computer name!");
}

}  // namespace
}  // namespace vardolin::testing
