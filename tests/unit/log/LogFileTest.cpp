// The log file as the service meets it on a real machine: a disk that fills
// up (lines whole or missing, the lost ones counted exactly, "resumed" told
// once and only when a line went in again), a link planted where the next
// log file will be named, and a folder that others could plant one in.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "LogFixture.h"
#include "platform/EventLog.h"

using namespace vardolin;
using namespace vardolin::testing;

namespace {

class LogFileTest : public LogTest {
protected:
    void SetUp() override
    {
        LogTest::SetUp();
        config::Settings().LogLevel = config::LogInOut;
        log::OpenEventSource(true);
    }
    std::vector<std::string> Reports(std::uint16_t type) const
    {
        std::vector<std::string> out;
        for (const auto& r : events.reports)
            if (r.type == type)
                out.push_back(r.strings.empty() ? std::string() : r.strings[0]);
        return out;
    }
};

// The lines of a log file, each without its CR LF; a last part without
// one is returned as it is, so that a torn line shows.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            out.push_back(text.substr(at) + "<torn>");
            break;
        }
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

// What the child that owns the full disk saw, for the test to judge.
struct FullDiskSeen {
    int attempted = 0;           // lines written while the disk filled up
    std::uint64_t lostFull = 0;  // Lost() with the disk still full
    int errorsFull = 0, warningsFull = 0;
    int warningsAfter = 0;
    bool failingAfter = true;
    std::uint64_t lostAfter = 1;
};

std::string Text(int i) { return "PC" + std::to_string(1000 + i) + " (felhasznalo" + std::to_string(1000 + i) + ")"; }

}  // namespace

TEST_F(LogFileTest, AFullDiskKeepsWholeLinesCountsEveryLostOneAndTellsTheResumeOnceWhenTrue)
{
    const fs::path full = dir / "full";
    fs::create_directory(full);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    // The small tmpfs lives in a mount namespace of a child of its own and
    // goes with it; the child leaves copies of the file beside it and its
    // figures in the pipe.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
        ::close(report[0]);
        if (unshare(CLONE_NEWNS) != 0)
            _exit(77);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("vardolin-full", full.c_str(), "tmpfs", 0, "size=16k") != 0)
            _exit(78);
        // Half the disk taken by another file, given back later.
        Touch(full / "other", std::string(8192, 'o'));
        config::Settings().LogPath = full.string() + "/";
        FullDiskSeen seen;
        {
            log::UnattendedLog unattended;
            while (!unattended.Failing() && seen.attempted < 1000)
                log::WriteLog(log::lkArrived, Text(seen.attempted++));
            for (int i = 0; i < 5; ++i) {
                log::WriteLog(log::lkLeft, Text(seen.attempted++));
                unattended.Retry();
            }
            seen.lostFull = unattended.Lost();
            seen.errorsFull = int(Reports(platform::EVENTLOG_ERROR_TYPE).size());
            seen.warningsFull = int(Reports(platform::EVENTLOG_WARNING_TYPE).size());
            fs::copy_file(full / log::LogFileName(), dir / "full.log");

            fs::remove(full / "other");
            unattended.Retry();
            unattended.Retry();
            log::WriteLog(log::lkArrived, "PC-after (anna)");
            const auto warnings = Reports(platform::EVENTLOG_WARNING_TYPE);
            seen.warningsAfter = int(warnings.size());
            seen.failingAfter = unattended.Failing();
            seen.lostAfter = unattended.Lost();
            Touch(dir / "warning.txt", warnings.empty() ? "" : warnings[0]);
            fs::copy_file(full / log::LogFileName(), dir / "after.log");
        }
        const bool sent = write(report[1], &seen, sizeof seen) == ssize_t(sizeof seen);
        _exit(sent ? 0 : 1);
    }
    ::close(report[1]);
    FullDiskSeen seen;
    const bool got = read(report[0], &seen, sizeof seen) == ssize_t(sizeof seen);
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 78)
        GTEST_SKIP() << "no mount namespace or tmpfs mount here (status " << WEXITSTATUS(status) << ")";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(got);

    // While full: every line in the file is whole, the ones there are the
    // first ones written, and every other one is counted lost.
    const auto fullLines = Lines(ReadFile(dir / "full.log"));
    ASSERT_GT(fullLines.size(), 10u);
    ASSERT_LT(fullLines.size(), std::size_t(seen.attempted));
    for (std::size_t i = 0; i < fullLines.size(); ++i)
        ASSERT_EQ(fullLines[i], "040315_142301 Érkezett  - " + Text(int(i))) << "line " << i;
    EXPECT_EQ(seen.lostFull, std::uint64_t(seen.attempted) - fullLines.size());
    EXPECT_EQ(seen.errorsFull, 1);
    EXPECT_EQ(seen.warningsFull, 0) << "nothing went in, so nothing resumed";

    // With room again: told once, with the exact count, and the file says
    // it too before the next line.
    EXPECT_EQ(seen.warningsAfter, 1);
    EXPECT_FALSE(seen.failingAfter);
    EXPECT_EQ(seen.lostAfter, 0u);
    const std::string resumed = "A loggolás folytatódik: " + (full / "Vardolin 040315_142301.log").string() + "; " +
                                std::to_string(seen.lostFull) + " sor elveszett";
    EXPECT_EQ(ReadFile(dir / "warning.txt"), resumed);
    auto afterLines = Lines(ReadFile(dir / "after.log"));
    ASSERT_EQ(afterLines.size(), fullLines.size() + 2);
    EXPECT_EQ(afterLines[fullLines.size()], "040315_142301 Esemény   - " + resumed);
    EXPECT_EQ(afterLines.back(), "040315_142301 Érkezett  - PC-after (anna)");
}

// A link at the name the next log file gets, or at the folder's own name:
// the line is lost (and told), the link's target is neither made nor
// written, the link stays as it was.
TEST_F(LogFileTest, ALinkAtTheFileOrTheFolderNameIsNeverFollowed)
{
    struct Case {
        const char* what;
        bool targetExists;
        bool linkTheFolder;
    };
    const Case cases[] = {
        {"a link to an existing file", true, false},
        {"a link to a file not there yet", false, false},
        {"the folder a link to another folder", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path root = dir /
                              (std::string("case-") + (c.targetExists ? "e" : "n") + (c.linkTheFolder ? "f" : "l"));
        const fs::path elsewhere = root / "elsewhere";
        fs::create_directories(elsewhere);
        const fs::path target = elsewhere / "Vardolin 040315_142301.log";
        if (c.targetExists)
            Touch(target, "precious\n");
        fs::path folder = root / "logs";
        if (c.linkTheFolder) {
            fs::create_directory_symlink(elsewhere, folder);
        } else {
            fs::create_directory(folder);
            fs::create_symlink(target, folder / "Vardolin 040315_142301.log");
        }
        config::Settings().LogPath = folder.string() + "/";
        events.reports.clear();
        {
            log::UnattendedLog unattended;
            log::WriteLog(log::lkArrived, "PC1 (mallory)");
            unattended.Retry();
            EXPECT_EQ(unattended.Lost(), 1u);
            EXPECT_TRUE(unattended.Failing());
        }
        EXPECT_EQ(fs::exists(target), c.targetExists);
        if (c.targetExists) {
            EXPECT_EQ(ReadFile(target), "precious\n");
        }
        EXPECT_TRUE(fs::is_symlink(c.linkTheFolder ? folder : folder / "Vardolin 040315_142301.log"));
        const auto errors = Reports(platform::EVENTLOG_ERROR_TYPE);
        ASSERT_EQ(errors.size(), 1u);
        // The kernel refuses a link at a name opened without following with
        // ELOOP; a folder link opened as a folder may say ENOTDIR instead.
        const bool said = errors[0].find(std::strerror(ELOOP)) != std::string::npos ||
                          (c.linkTheFolder && errors[0].find(std::strerror(ENOTDIR)) != std::string::npos);
        EXPECT_TRUE(said) << errors[0];
    }
}

// As root, a folder that another user owns or can write in is refused with
// one entry that names it and says why; a sticky world-writable folder (as
// /tmp) and a root folder shared for reading only are fine.
TEST_F(LogFileTest, AsRootAFolderOthersCouldWriteInIsRefusedWithOneEntrySayingWhy)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the folder checks are root's";
    struct Case {
        const char* name;
        uid_t owner;
        mode_t mode;
        const char* why;  // nullptr: the log goes there
    };
    const Case cases[] = {
        {"user-owned", 1000, 0755, "a mappa nem a root tulajdona"},
        {"group-writable", 0, 0775, "a mappát a csoport vagy bárki írhatja, sticky bit nélkül"},
        {"world-writable", 0, 0777, "a mappát a csoport vagy bárki írhatja, sticky bit nélkül"},
        {"sticky", 0, 01777, nullptr},
        {"shared-for-reading", 0, 02750, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / c.name;
        fs::create_directory(folder);
        ASSERT_EQ(chown(folder.c_str(), c.owner, 0), 0) << std::strerror(errno);
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0) << std::strerror(errno);
        config::Settings().LogPath = folder.string() + "/";
        events.reports.clear();
        {
            log::UnattendedLog unattended;
            log::WriteLog(log::lkArrived, "PC1 (anna)");
            unattended.Retry();
            log::WriteLog(log::lkLeft, "PC1 (anna)");
            EXPECT_EQ(unattended.Lost(), c.why ? 2u : 0u);
        }
        EXPECT_EQ(config::Settings().LogLevel, config::LogInOut) << "logging stays on";
        const auto errors = Reports(platform::EVENTLOG_ERROR_TYPE);
        if (c.why == nullptr) {
            EXPECT_TRUE(errors.empty()) << errors[0];
            EXPECT_EQ(Lines(ReadFile(folder / "Vardolin 040315_142301.log")).size(), 2u);
            struct stat st {};
            ASSERT_EQ(stat((folder / "Vardolin 040315_142301.log").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777 & ~0640u, 0u) << "created 0640 at most";
            continue;
        }
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], "Nem írható a LOG fájl: " + folder.string() + " (" + c.why +
                                 "); a szolgáltatás minden olvasáskor újra próbálja");
        EXPECT_TRUE(fs::is_empty(folder));
    }
}
