// The server half of kicking a session out.
#include <gtest/gtest.h>

#include "engine/SessionKick.h"
#include "PollWorld.h"

using namespace vardolin;
using namespace vardolin::polltest;
using platform::NetFunction;

class SessionKick : public PollTest {};

TEST_F(SessionKick, NtAsksForEverySessionOfTheClientComputer)
{
    EXPECT_EQ(monitor.KickServerSession("PC7", 0), 0);
    EXPECT_EQ(net.deleted, (std::vector<std::string>{"\\\\PC7"}));
    EXPECT_TRUE(LogLines().empty());

    net.delResult = platform::NERR_ClientNameNotFound;
    EXPECT_EQ(monitor.KickServerSession("a b;c", 0), 2312);
    EXPECT_EQ(net.deleted.back(), "\\\\a b;c");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Hiba a NetSessionDelNT függvényben #2312"}));
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(net.loaded, net.released);
}

TEST_F(SessionKick, AKickTheServerDidNotCarryOutIsToldNotOnlyLogged)
{
    struct Case {
        std::uint32_t rc;
        const char* shown;  // nullptr: no box
    };
    const std::vector<Case> cases = {{platform::ERROR_CAN_NOT_COMPLETE, "A funkció nem hajtható végre!"},
                                     {platform::ERROR_ACCESS_DENIED, "A hozzáférés megtagadva!"},
                                     {platform::NERR_ClientNameNotFound, nullptr}};
    for (bool nt : {true, false}) {
        monitor.IsNT = nt;
        for (const auto& c : cases) {
            dialogs.shown.clear();
            (nt ? net.delResult : svr.delResult) = c.rc;
            EXPECT_EQ(monitor.KickServerSession("PC7", 1), long(c.rc));
            if (c.shown == nullptr) {
                EXPECT_TRUE(dialogs.shown.empty()) << c.rc;
                continue;
            }
            ASSERT_EQ(dialogs.shown.size(), 1u) << c.rc;
            EXPECT_EQ(dialogs.shown[0].text, c.shown);
            EXPECT_EQ(dialogs.shown[0].flags, platform::MB_OK | platform::MB_ICONERROR);
        }
    }
}

TEST_F(SessionKick, WithoutTheLibraryOrItsFunctionNothingHappens)
{
    for (bool loads : {false, true}) {
        net.loads = loads;
        net.missing = {NetFunction::NetSessionDel};
        EXPECT_EQ(monitor.KickServerSession("PC7", 0), -1);
    }
    EXPECT_TRUE(net.deleted.empty());
    EXPECT_EQ(net.loaded, net.released);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(SessionKick, Windows9xHandsTheKeyOverAsSigned16Bits)
{
    monitor.IsNT = false;
    struct Case {
        std::uint32_t key;
        bool sent;
        std::int16_t passed;
    };
    const std::vector<Case> cases = {{0, true, 0},           {32767, true, 32767}, {0xFFFFFFFFu, true, -1},
                                     {0xFFFF8000u, true, -32768}, {32768, false, 0},   {0x10005u, false, 0}};
    for (const auto& c : cases) {
        svr.deleted.clear();
        const long rc = monitor.KickServerSession("PC9", c.key);
        if (c.sent) {
            EXPECT_EQ(rc, 0) << c.key;
            ASSERT_EQ(svr.deleted.size(), 1u) << c.key;
            EXPECT_EQ(svr.deleted[0].client, "PC9");
            EXPECT_EQ(svr.deleted[0].key, c.passed) << c.key;
        } else {
            // Cutting it to 16 bits could end somebody else's session.
            EXPECT_EQ(rc, 87) << c.key;
            EXPECT_TRUE(svr.deleted.empty()) << c.key;
        }
    }
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Hiba a NetSessionDel függvényben #87",
                                                    "Hiba a NetSessionDel függvényben #87"}));
    EXPECT_EQ(svr.loaded, svr.released);
    EXPECT_TRUE(net.deleted.empty());
}
