// The server half of kicking a session out.
#include <gtest/gtest.h>

#include "engine/SessionKick.h"
#include "PollWorld.h"

using namespace vardolin;
using namespace vardolin::polltest;

// Checks Monitor::KickServerSession by its return value, the delete requests that reach the fake
// server, the log and the message boxes. The return value is 0 on success, -1 when the library or
// its function is missing, and otherwise an error code. NT sends its request through net, Windows
// 9x through svr, and the key's range matters on the latter.
class SessionKick : public PollTest {};

TEST_F(SessionKick, AsksForEverySessionOfTheClientComputer)
{
    EXPECT_EQ(poller.KickServerSession("PC7"), 0);
    EXPECT_EQ(server.ended, (std::vector<std::string>{"PC7"}));
    EXPECT_TRUE(LogLines().empty());

    server.endCode = platform::kClientNotFound;
    EXPECT_EQ(poller.KickServerSession("a b;c"), 2312);
    EXPECT_EQ(server.ended.back(), "a b;c");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Hiba a NetSessionDelNT függvényben #2312"}));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(SessionKick, AKickTheServerDidNotCarryOutIsToldNotOnlyLogged)
{
    struct Case {
        std::uint32_t rc;
        const char* shown;  // nullptr: no box
    };
    const std::vector<Case> cases = {{platform::ERROR_CAN_NOT_COMPLETE, "A funkció nem hajtható végre!"},
                                     {platform::ERROR_ACCESS_DENIED, "A hozzáférés megtagadva!"},
                                     {platform::kClientNotFound, nullptr}};
    server.detail = "smbcontrol needs root";
    for (const auto& c : cases) {
        dialogs.shown.clear();
        server.endCode = c.rc;
        EXPECT_EQ(poller.KickServerSession("PC7"), long(c.rc));
        if (c.shown == nullptr) {
            EXPECT_TRUE(dialogs.shown.empty()) << c.rc;
            continue;
        }
        ASSERT_EQ(dialogs.shown.size(), 1u) << c.rc;
        EXPECT_EQ(dialogs.shown[0].text, c.shown);
        EXPECT_EQ(dialogs.shown[0].flags, platform::MB_OK | platform::MB_ICONERROR);
    }
    // The server's words end the error entry's line.
    EXPECT_EQ(LogLines().front(), "Hiba a NetSessionDelNT függvényben #1003: smbcontrol needs root");
}
