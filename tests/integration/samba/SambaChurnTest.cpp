// Readings answered again while the server's state files show no change
// lose nothing: for about a minute clients come and go and open and close
// files at random on the real private smbd, and at every tick the reading
// that may be answered again and a full reading taken beside it see the
// same sessions and opens whenever the server held still between the two
// (its state files unchanged before the first and after the second).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/SambaServer.h"
#include "platform/linux/SambaChange.h"
#include "platform/linux/SambaProcess.h"
#include "platform/linux/SambaReading.h"
#include "SambaHarness.h"

using namespace vardolin;
using namespace vardolin::sambatest;
using namespace vardolin::platform::samba;

namespace {

// A client of the churn: its smbclient and the file numbers it holds.
struct ChurnClient {
    std::unique_ptr<Client> client;
    fs::path out;
    std::set<int> closed;

    // The file numbers its output shows opened and not closed since.
    std::vector<int> Held() const
    {
        std::vector<int> held;
        const std::string text = ReadAll(out);
        static const std::regex fnum("fnum ([0-9]+)");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), fnum); it != std::sregex_iterator(); ++it) {
            const int n = std::stoi((*it)[1]);
            if (!closed.count(n))
                held.push_back(n);
        }
        return held;
    }
};

// What a user is shown of a reading: the sessions and the opens.
bool SameServer(const ReadingResult& a, const ReadingResult& b)
{
    return a.snap.sessions == b.snap.sessions && a.snap.opens == b.snap.opens;
}

}  // namespace

TEST(SambaChurn, ReadingsAnsweredAgainSeeWhatAFullReadingSeesUnderChurn)
{
    if (!gServer || !gServer->skip.empty())
        GTEST_SKIP() << (gServer ? gServer->skip : "no server");
    if (!gServer->smbd) {
        ASSERT_TRUE(gServer->Start());
    }
    const std::string conf = gServer->Conf().string();
    std::string why;
    const std::string lockDir = LockDirectory(conf, why);
    ASSERT_EQ(lockDir, (gServer->root / "lock").string()) << why;
    const std::vector<std::string> files = StateFiles(lockDir);
    const auto signal = [&](std::string& w) { return StateFingerprint(files, w); };

    const StatusRunner run = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"smbstatus", "-s", conf};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess("/usr/bin/smbstatus", argv, {{"TZ", "UTC"}}, 60000);
    };
    const std::vector<std::string> shares = SharePaths(conf);
    TextReading carried(SmbdProcessAlive);
    SkippedReadings skip({signal, SmbdProcessAlive,
                          [] {
                              return std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                  .count();
                          },
                          [] { return static_cast<std::int64_t>(std::time(nullptr)); }});

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::vector<ChurnClient> clients;
    int started = 0, compared = 0, skipped = 0, steps = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int tick = 0; tick < 400 && std::chrono::steady_clock::now() < deadline; ++tick) {
        // One to three random changes between ticks, some ticks none.
        const int changes = int(random() % 5) - 1;
        for (int c = 0; c < changes; ++c, ++steps) {
            const unsigned what = random() % 4;
            if ((what == 0 && clients.size() < 6) || clients.empty()) {
                ChurnClient cc;
                const std::string tag = "churn-" + std::to_string(started++);
                cc.out = gServer->root / "log" / ("client-" + tag + ".out");
                cc.client = std::make_unique<Client>(tag, "pub", "", gServer->port);
                ASSERT_TRUE(cc.client->Ready()) << ReadAll(cc.out);
                clients.push_back(std::move(cc));
            } else if (what == 1 && clients.size() > 1) {
                clients.erase(clients.begin() + std::ptrdiff_t(random() % clients.size()));
            } else {
                ChurnClient& cc = clients[random() % clients.size()];
                const std::vector<int> held = cc.Held();
                if (what == 2 && !held.empty()) {
                    const int fnum = held[random() % held.size()];
                    cc.client->Close(fnum);
                    cc.closed.insert(fnum);
                } else {
                    // Not waited for: the readings see it when it happens.
                    cc.client->Open("f" + std::to_string(1 + random() % 3) + ".txt");
                }
            }
        }
        std::string w1, w2;
        const auto before = signal(w1);
        ASSERT_TRUE(before) << w1;
        const std::uint64_t skippedBefore = skip.Skipped();
        const ReadingResult maybeAgain = skip.Read(
            [&] { return ReadSnapshot(run, shares, kTextListingFrom, true, carried); });
        const ReadingResult full = ReadSnapshot(run, shares, 0, true);
        const auto after = signal(w2);
        ASSERT_EQ(maybeAgain.code, 0u) << maybeAgain.diag;
        ASSERT_EQ(full.code, 0u) << full.diag;
        skipped += int(skip.Skipped() - skippedBefore);
        if (before == after) {
            ++compared;
            EXPECT_TRUE(SameServer(maybeAgain, full))
                << "tick " << tick << (skip.Skipped() > skippedBefore ? " (answered again)" : " (in full)");
        }
    }
    clients.clear();
    // The run held still often enough to compare, and both kinds of reading
    // were compared.
    EXPECT_GT(compared, 20);
    EXPECT_GT(skipped, 5);
    EXPECT_GT(steps, 20);
    std::printf("churn: %d steps, %d clients, %d ticks compared, %d answered again\n", steps, started, compared,
                skipped);
}
