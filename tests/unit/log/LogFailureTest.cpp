// A log that cannot be written, as the running program meets it: its
// message box comes once, holds the poll timer while it is open, and a full
// disk is told with the system's own reason.
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "LogFixture.h"
#include "engine/Poller.h"
#include "engine/PollTimer.h"
#include "support/PollerAccess.h"

using namespace vardolin;
using namespace vardolin::testing;

namespace {

struct TimerSpy : engine::TimerControl {
    bool enabled = false;
    void SetEnabled(bool on) override { enabled = on; }
    bool Enabled() const override { return enabled; }
    void SetIntervalMs(std::int32_t) override {}
};

// The window's message box: records how the poll stood while it was open and
// lets the timer fire inside it, as a nested event loop would.
struct BoxSpy : platform::Dialogs {
    engine::Poller& state;
    TimerSpy& timer;
    std::function<void()> timerFires;
    struct Seen {
        std::string text;
        bool paused, timerOn;
    };
    std::vector<Seen> seen;
    BoxSpy(engine::Poller& s, TimerSpy& t) : state(s), timer(t) {}
    int MessageBox(const std::string& text, const std::string&, unsigned) override
    {
        seen.push_back({text, state.Paused(), timer.enabled});
        if (timerFires)
            timerFires();
        return platform::IDOK;
    }
};

class LogFailure : public LogTest {
protected:
    TimerSpy timer;
    engine::Poller state{PollerAccess::WithTimer(timer)};
    engine::PollTimer& poll = PollerAccess::Rule(state);
    BoxSpy box{state, timer};
    engine::PollHoldingDialogs held{box, state};
    platform::ScopedInstall<platform::Dialogs> heldGuard{held};
    int ticks = 0;

    void SetUp() override
    {
        LogTest::SetUp();
        timer.enabled = true;
        // A tick inside a box would poll and log again.
        box.timerFires = [this] {
            poll.Tick([this] {
                ++ticks;
                log::WriteLog(log::lkArrived, "/PC9/INSIDE");
            });
        };
    }
};

}  // namespace

TEST_F(LogFailure, NoTickRunsInsideTheBoxAndThePollIsGivenBackAsItWas)
{
    struct Case {
        const char* what;
        std::function<void()> breakLog;  // then one line is written
    };
    const Case cases[] = {
        {"the file cannot be made",
         [this] {
             Touch(dir / "file");
             config::Settings().LogPath = (dir / "file").string() + "/";
         }},
        {"the file cannot be appended", [this] { fs::create_directory(RunFile()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto reset = [&] {
            fs::remove_all(dir);
            fs::create_directory(dir);
            config::Settings().LogPath = dir.string() + "/";
            config::Settings().LogLevel = config::LogInOut;
            // A line that goes through ends the failure of the step before.
            log::WriteLog(log::lkEvent, "ok");
            fs::remove(RunFile());
            box.seen.clear();
            ticks = 0;
            c.breakLog();
        };

        // Between polls: held for the box, running again after it.
        reset();
        log::WriteLog(log::lkArrived, "/PC1/JOE");
        ASSERT_EQ(box.seen.size(), 1u);
        EXPECT_TRUE(box.seen[0].paused);
        EXPECT_FALSE(box.seen[0].timerOn);
        EXPECT_EQ(ticks, 0);
        EXPECT_FALSE(state.Paused());
        EXPECT_TRUE(timer.enabled);

        // Inside an action that paused polling: still paused after the box.
        reset();
        state.PausePolling();
        log::WriteLog(log::lkArrived, "/PC1/JOE");
        EXPECT_EQ(box.seen.size(), 1u);
        EXPECT_EQ(ticks, 0);
        EXPECT_TRUE(state.Paused());
        EXPECT_FALSE(timer.enabled);
        state.ResumePolling();
        EXPECT_TRUE(timer.enabled);

        // Inside a tick: the timer stays off until the tick ends.
        reset();
        poll.Tick([&] {
            log::WriteLog(log::lkArrived, "/PC1/JOE");
            log::WriteLog(log::lkLeft, "/PC1/JOE");
            EXPECT_FALSE(timer.enabled);
        });
        EXPECT_EQ(box.seen.size(), 1u);
        EXPECT_EQ(ticks, 0);
        EXPECT_FALSE(state.Paused());
        EXPECT_TRUE(timer.enabled);
    }
}

TEST_F(LogFailure, AFullDiskIsToldOnceWithTheSystemsReason)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    const fs::path full = dir / "full";
    fs::create_directory(full);
    // The mount lives in a mount namespace of a child of its own and goes
    // with it; the child reports through its exit status.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0)
            _exit(77);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("vardolin-full", full.c_str(), "tmpfs", 0, "size=16k") != 0)
            _exit(78);
        config::Settings().LogPath = full.string() + "/";
        config::Settings().LogLevel = config::LogInOut;
        const std::string line(100, 'x');
        int written = 0;
        for (int i = 0; i < 1000 && box.seen.empty(); ++i, ++written)
            log::WriteLog(log::lkArrived, line);
        // More lost lines: no more boxes.
        for (int i = 0; i < 12; ++i)
            log::WriteLog(log::lkArrived, line);
        const std::string want = "Nem írható a LOG fájl:\n\r" + full.string() + "/" + log::LogFileName() +
                                 "\n\rNo space left on device";
        const bool ok = box.seen.size() == 1 && box.seen[0].text == want && box.seen[0].paused && written > 10 &&
                        ticks == 0 && !state.Paused();
        if (!ok)
            std::fprintf(stderr, "boxes=%zu written=%d text=%s\n", box.seen.size(), written,
                         box.seen.empty() ? "" : box.seen[0].text.c_str());
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 78)
        GTEST_SKIP() << "no mount namespace or tmpfs mount here (status " << WEXITSTATUS(status) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::is_empty(full));  // the full disk was the child's alone
}
