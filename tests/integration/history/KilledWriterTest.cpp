// A writer killed with SIGKILL at a random point of heavy writing, a
// hundred times: each time the store passes SQLite's full check, holds
// whole batches only (one transaction each), and keeps every batch that an
// earlier run had committed. And a writer killed while sessions are there:
// the next start ends their stays as interrupted at the killed run's last
// poll, once.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"
#include "history/Timeline.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vardolin::engine::Event;
using vardolin::engine::EventKind;
using vardolin::history::HistoryStore;
using vardolin::history::HistoryWriter;
using vardolin::history::WriterOptions;

constexpr int kBatch = 40;

// The child: writes batches as fast as it can until it is killed. Once its
// first batch is committed it says so on `committed`.
[[noreturn]] void WriteForever(const std::string& path, unsigned seed, int committed)
{
    HistoryStore s;
    if (!s.Open(path, HistoryStore::Mode::ReadWrite))
        _exit(3);
    std::mt19937 rng(seed);
    vardolin::engine::Events batch(kBatch);
    for (std::int64_t n = 0;; ++n) {
        for (int i = 0; i < kBatch; ++i) {
            Event& e = batch[std::size_t(i)];
            e.kind = i % 2 ? EventKind::Left : EventKind::Arrived;
            e.utcMs = 1'797'843'600'000 + n * 1000 + i;
            e.computer = "PC" + std::to_string(rng() % 500);
            e.user = "user" + std::to_string(rng() % 50);
            e.durationSeconds = i % 2 ? std::int64_t(rng() % 10000) : -1;
            e.detail.assign(rng() % 400, char('a' + rng() % 26));
        }
        if (!s.Append(batch))
            _exit(4);
        if (n == 0 && write(committed, "c", 1) != 1)
            _exit(5);
    }
}

TEST(KilledWriter, TheStoreIsIntactAndHoldsWholeBatchesAfterEveryKill)
{
    // Removed however the test ends (kept after a failure only when asked).
    const vardolin::testsupport::TempFolder folder("vardolin-killed");
    ASSERT_FALSE(folder.Path().empty());
    const fs::path dir = folder.Path();
    const std::string path = (dir / "history.sqlite").string();
    std::mt19937 rng(std::random_device{}());
    std::int64_t kept = 0;
    const auto deadline = std::chrono::steady_clock::now() + 200s;
    for (int round = 0; round < 100; ++round) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "round " << round;
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(pipeFds[0]);
            WriteForever(path, unsigned(round), pipeFds[1]);
        }
        close(pipeFds[1]);
        // Even rounds aim from its first instant (opening, making the
        // schema) on; odd ones only after it has told of a commit, so the
        // kills fall into its writing however slow the machine's disk is.
        const bool afterCommit = round % 2 == 1;
        if (afterCommit) {
            pollfd p{pipeFds[0], POLLIN, 0};
            char c = 0;
            const bool told = poll(&p, 1, 20000) == 1 && read(pipeFds[0], &c, 1) == 1;
            if (!told) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
            ASSERT_TRUE(told) << "round " << round << ": the writer never committed a batch";
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 60000));
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // Held open until now: a writer whose pipe had no reader would end on
        // SIGPIPE after its first commit instead of writing on.
        close(pipeFds[0]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "round " << round << ": the writer ended by itself, status " << status;

        if (!fs::exists(path))
            continue;  // killed before it made the file
        // As the next writer would: it opens (and recovers) the store.
        HistoryStore s;
        ASSERT_TRUE(s.Open(path, HistoryStore::Mode::ReadWrite)) << "round " << round << ": " << s.Error();
        ASSERT_EQ(s.IntegrityCheck(), "ok") << "round " << round;
        const std::int64_t n = s.Count({});
        ASSERT_EQ(n % kBatch, 0) << "round " << round << ": part of a batch was kept";
        ASSERT_GE(n, kept) << "round " << round << ": committed batches were lost";
        if (afterCommit) {
            ASSERT_GT(n, kept) << "round " << round << ": the batch it told of as committed was lost";
        }
        kept = n;
    }
}

constexpr std::int64_t kT0 = 1'797'843'600'000;

WriterOptions QuietOptions()
{
    WriterOptions o;
    o.retentionDays = 0;
    o.report = [](const std::string&, int) { _exit(6); };
    return o;
}

Event Stay(EventKind kind, std::int64_t at, std::string computer, std::string user, std::int64_t seconds = -1)
{
    Event e;
    e.kind = kind;
    e.utcMs = at;
    e.computer = std::move(computer);
    e.user = std::move(user);
    e.tcp = e.user.find("»") != std::string::npos;
    e.durationSeconds = seconds;
    return e;
}

// The child: a real writer that sees three stays begin, one end, polls on,
// says so on `told`, and waits to be killed.
[[noreturn]] void WatchUntilKilled(const std::string& path, int told)
{
    HistoryWriter w(path, QuietOptions());
    w.Open();
    w.Polled(kT0);
    w.Keep({Stay(EventKind::Arrived, kT0, "PC1", "alice"), Stay(EventKind::Arrived, kT0, "PC2", "bob"),
            Stay(EventKind::Arrived, kT0, "10.0.0.9", "50123»445")});
    w.Polled(kT0 + 1000);
    w.Keep({Stay(EventKind::Left, kT0 + 2000, "PC2", "bob", 2)});
    for (int i = 3; i <= 7; ++i)
        w.Polled(kT0 + i * 1000);
    if (write(told, "p", 1) != 1)
        _exit(5);
    for (;;)
        pause();
}

TEST(KilledWriter, TheNextStartEndsTheStaysItLeftOpenAtItsLastPoll)
{
    std::string t = (fs::temp_directory_path() / "vardolin-interrupted-XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    const fs::path dir = t;
    const std::string path = (dir / "history.sqlite").string();
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(pipeFds[0]);
        WatchUntilKilled(path, pipeFds[1]);
    }
    close(pipeFds[1]);
    pollfd p{pipeFds[0], POLLIN, 0};
    char c = 0;
    const bool told = poll(&p, 1, 60000) == 1 && read(pipeFds[0], &c, 1) == 1;
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(pipeFds[0]);
    ASSERT_TRUE(told) << "the writer never polled, status " << status;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    const std::int64_t lastPoll = kT0 + 7000;
    vardolin::history::HistoryFilter range;
    range.sinceMs = kT0 - 3'600'000;
    range.untilMs = kT0 + 3'600'000;
    {
        // The restart, with a later clock: alice and the TCP row end at the
        // killed run's last poll, not now and not never.
        HistoryWriter next(path, QuietOptions());
        next.Open();
        EXPECT_EQ(next.ClosedAtOpen(), 2);
        HistoryStore r;
        ASSERT_TRUE(r.Open(path, HistoryStore::Mode::ReadOnly));
        vardolin::history::HistoryFilter interrupted;
        interrupted.kind = EventKind::Interrupted;
        const auto rows = r.Query(interrupted);
        ASSERT_EQ(rows.size(), 2u);
        for (const auto& row : rows) {
            EXPECT_NE(row.event.user, "bob");
            EXPECT_EQ(row.startMs, kT0);
            EXPECT_EQ(row.endMs, lastPoll);
            EXPECT_EQ(row.event.durationSeconds, 7);
        }
        const auto spans = r.Spans(range, kT0 + 3'000'000);
        const auto users = vardolin::history::TimeByUser(spans, *range.sinceMs, *range.untilMs);
        ASSERT_EQ(users.size(), 2u);
        EXPECT_EQ(users[0].user, "alice");
        EXPECT_EQ(users[0].seconds, 7);
        EXPECT_EQ(users[1].user, "bob");
        EXPECT_EQ(users[1].seconds, 2);
        const auto steps = vardolin::history::ConcurrentSteps(spans, *range.sinceMs, *range.untilMs);
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.back().atMs, lastPoll);
        EXPECT_EQ(steps.back().enemies, 0);
        // The restarted run sees alice anew.
        next.Polled(kT0 + 60'000);
        next.Keep({Stay(EventKind::Arrived, kT0 + 60'000, "PC1", "alice")});
        next.Polled(kT0 + 70'000);
    }
    // Ended cleanly with alice there: the start after it ends her new stay
    // at that run's last poll, and nothing twice.
    HistoryWriter third(path, QuietOptions());
    third.Open();
    EXPECT_EQ(third.ClosedAtOpen(), 1);
    HistoryStore r;
    ASSERT_TRUE(r.Open(path, HistoryStore::Mode::ReadOnly));
    const auto users = vardolin::history::TimeByUser(r.Spans(range, kT0 + 3'000'000), *range.sinceMs, *range.untilMs);
    ASSERT_FALSE(users.empty());
    EXPECT_EQ(users[0].user, "alice");
    EXPECT_EQ(users[0].seconds, 7 + 10);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
