// One reading of the real private smbd by each route: the text listing with
// the sessions and tree connections, and the one JSON, give the same
// snapshot while clients hold files with names that are hard on the text.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/SambaServer.h"
#include "platform/linux/SambaProcess.h"
#include "platform/linux/SambaReading.h"
#include "SambaHarness.h"

using namespace vardolin;
using namespace vardolin::sambatest;
using namespace vardolin::platform::samba;

TEST(SambaReadingLive, TheTextListingAndTheJsonAgreeOnTheRealServer)
{
    if (!gServer || !gServer->skip.empty())
        GTEST_SKIP() << (gServer ? gServer->skip : "no server");
    if (!gServer->smbd) {
        ASSERT_TRUE(gServer->Start());
    }
    const std::vector<std::string> names = {"gap   x", "trail  ", "two  spaces.txt",
                                            "\xC3\xA1rv\xC3\xADz t\xC5\xB1r\xC5\x91.txt",
                                            "x   Tue Dec 22 08 35 26 2026"};
    for (const auto& n : names) {
        std::ofstream(gServer->Share() / n) << "x";
        fs::permissions(gServer->Share() / n,
                        fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec & ~fs::perms::others_exec);
    }
    Client a("reading-a", "priv", "vardolin-t1", gServer->port);
    Client b("reading-b", "pub", "", gServer->port);
    ASSERT_TRUE(a.Ready());
    ASSERT_TRUE(b.Ready());
    // smbclient reads one command at a time as its prompt comes back.
    for (std::size_t i = 0; i < names.size(); ++i) {
        a.Open("\"" + names[i] + "\"");
        ASSERT_TRUE(a.Opened(int(i + 1))) << ReadAll(gServer->root / "log" / "client-reading-a.out");
    }
    b.Open("\"gap   x\"");
    ASSERT_TRUE(b.Opened(1)) << ReadAll(gServer->root / "log" / "client-reading-b.out");
    b.Open("f1.txt");
    ASSERT_TRUE(b.Opened(2)) << ReadAll(gServer->root / "log" / "client-reading-b.out");

    const std::string conf = gServer->Conf().string();
    const StatusRunner run = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"smbstatus", "-s", conf};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess("/usr/bin/smbstatus", argv, {{"TZ", "UTC"}}, 60000);
    };
    const std::vector<std::string> shares = SharePaths(conf);
    ASSERT_EQ(shares, std::vector<std::string>{gServer->Share().string()});
    // Clients' other tests may come and go meanwhile: a few tries for a
    // moment at which the readings see the same server. The second text
    // reading finds the session lines as the first left them and takes the
    // one text run alone.
    bool same = false;
    for (int i = 0; i < 10 && !same; ++i) {
        TextReading carried(SmbdProcessAlive);
        const ReadingResult text = ReadSnapshot(run, shares, kTextListingFrom, true, carried);
        const ReadingResult json = ReadSnapshot(run, shares, 0, true);
        const ReadingResult again = ReadSnapshot(run, shares, kTextListingFrom, true, carried);
        ASSERT_EQ(json.code, 0u) << json.diag;
        ASSERT_EQ(text.code, 0u) << text.diag;
        ASSERT_EQ(again.code, 0u) << again.diag;
        EXPECT_EQ(json.route, ReadingRoute::OneJson);
        ASSERT_EQ(text.route, ReadingRoute::Sections) << text.diag;
        same = json.snap.sessions == text.snap.sessions && json.snap.opens == text.snap.opens &&
               again.snap.sessions == text.snap.sessions && again.snap.opens == text.snap.opens;
        if (same) {
            EXPECT_EQ(again.route, ReadingRoute::Text) << again.diag;
            std::size_t ours = 0;
            for (const Open& o : text.snap.opens)
                for (const auto& n : names)
                    ours += o.path == (gServer->Share() / n).string();
            EXPECT_EQ(ours, names.size() + 1);
        }
    }
    EXPECT_TRUE(same);
}
