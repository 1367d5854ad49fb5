// A writer killed with SIGKILL at a random point of heavy writing, a
// hundred times: each time the store passes SQLite's full check, holds
// whole batches only (one transaction each), and keeps every batch that an
// earlier run had committed.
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
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vardolin::engine::Event;
using vardolin::engine::EventKind;
using vardolin::history::HistoryStore;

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

}  // namespace
