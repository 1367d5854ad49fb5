// The events file over a real folder: a file that is gone or replaced at
// its name is noticed at the next batch and the name opened again, what
// could not be written is counted and told in the system log, a reload
// opens the name again, and a link at the name is never followed.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "config/Settings.h"
#include "fakes/FakeEventLog.h"
#include "log/Log.h"
#include "platform/EventLog.h"
#include "service/EventStream.h"

using namespace vardolin;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

engine::Events Batch(std::initializer_list<const char*> computers)
{
    engine::Events out;
    for (const char* c : computers) {
        engine::Event e;
        e.kind = engine::EventKind::Arrived;
        e.utcMs = 1777629600123;
        e.computer = c;
        e.user = "anna";
        out.push_back(e);
    }
    return out;
}

// Which of the computers' events a file holds, in its order.
std::string ComputersIn(const fs::path& file)
{
    std::string out;
    std::istringstream lines(ReadAll(file));
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find("\"computer\":\"");
        out += (out.empty() ? "" : " ") + line.substr(at + 12, line.find('"', at + 12) - at - 12);
    }
    return out;
}

class EventStreamFile : public ::testing::Test {
protected:
    fakes::FakeEventLog syslog;
    platform::ScopedInstall<platform::EventLog> syslogGuard{syslog};
    fs::path dir, folder, file;

    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "vardolin-events-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        folder = dir / "events";
        file = folder / "events.jsonl";
        fs::create_directory(folder);
        config::Settings() = config::ProgramSettings{};
        config::Settings().UserLanguage = config::kLanguageHungarian;
        log::OpenEventSource(true);
    }
    void TearDown() override
    {
        log::CloseEventSource();
        config::Settings() = config::ProgramSettings{};
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::vector<std::string> Told() const
    {
        std::vector<std::string> out;
        for (const auto& r : syslog.reports)
            out.push_back(r.strings.empty() ? std::string() : r.strings[0]);
        return out;
    }
};

}  // namespace

TEST_F(EventStreamFile, AFileGoneOrReplacedAtItsNameIsOpenedAgainAtTheNextBatch)
{
    struct Case {
        const char* what;
        std::function<void()> change;  // after the first batch
        const char* oldFileHolds;      // where the first file went, and what it holds
        fs::path oldFile;
        bool streamMakesIt;  // the new file at the name
    };
    const std::vector<Case> cases = {
        {"the folder removed and made again",
         [this] { fs::remove_all(folder), fs::create_directory(folder); },
         "",
         {},
         true},
        {"renamed by a rotation", [this] { fs::rename(file, folder / "events.jsonl.1"); }, "PC1 PC2",
         folder / "events.jsonl.1", true},
        {"replaced by another file", [this] { fs::remove(file), std::ofstream(file) << ""; }, "", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directory(folder);
        syslog.reports.clear();
        service::EventStream stream;
        std::string why;
        ASSERT_TRUE(stream.Open(file.string(), why)) << why;
        stream.Write(Batch({"PC1", "PC2"}));
        c.change();
        stream.Write(Batch({"PC3"}));
        stream.Write(Batch({"PC4"}));
        EXPECT_EQ(ComputersIn(file), "PC3 PC4");
        if (!c.oldFile.empty()) {
            EXPECT_EQ(ComputersIn(c.oldFile), c.oldFileHolds);
        }
        EXPECT_EQ(stream.Lost(), 0u);
        EXPECT_EQ(Told(), std::vector<std::string>{"Az események fájlja újra megnyitva: " + file.string() +
                                                   "; 0 esemény elveszett"});
        // The stream made the new file itself, with the events' mode, unless
        // someone put one there.
        if (c.streamMakesIt) {
            const auto extra = (fs::status(file).permissions() & fs::perms::all) &
                               ~(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
            EXPECT_EQ(extra, fs::perms::none);
        }
    }
}

// A folder that is gone for a while: the batches meanwhile are lost, the
// failure is told once, and the system log hears the exact count once the
// folder is back.
TEST_F(EventStreamFile, EventsLostWhileTheFolderIsGoneAreCountedAndTold)
{
    service::EventStream stream;
    std::string why;
    ASSERT_TRUE(stream.Open(file.string(), why)) << why;
    stream.Write(Batch({"PC1"}));
    fs::remove_all(folder);
    stream.Write(Batch({"PC2", "PC3"}));
    stream.Write(Batch({"PC4"}));
    EXPECT_EQ(stream.Lost(), 3u);
    ASSERT_EQ(Told().size(), 1u);
    EXPECT_EQ(Told()[0], "Az események fájlja nem írható: " + file.string() + " (" + std::strerror(ENOENT) +
                             "); a szolgáltatás minden eseménynél újra próbálja");

    fs::create_directory(folder);
    stream.Write(Batch({"PC5"}));
    EXPECT_EQ(ComputersIn(file), "PC5");
    EXPECT_EQ(stream.Lost(), 0u);
    ASSERT_EQ(Told().size(), 2u);
    EXPECT_EQ(Told()[1], "Az események fájlja újra megnyitva: " + file.string() + "; 3 esemény elveszett");
    EXPECT_EQ(syslog.reports[1].type, platform::EVENTLOG_WARNING_TYPE);
}

// SIGHUP's reopen: after a rotation that copied the file away and left a
// new one at the name (or a logrotate that runs its reload before a batch)
// the next event goes to the file at the name.
TEST_F(EventStreamFile, AReopenWritesToTheFileAtTheNameNow)
{
    service::EventStream stream;
    std::string why;
    ASSERT_TRUE(stream.Open(file.string(), why)) << why;
    stream.Write(Batch({"PC1"}));
    fs::rename(file, folder / "events.jsonl.1");
    std::ofstream(file) << "";
    stream.Reopen();
    stream.Write(Batch({"PC2"}));
    EXPECT_EQ(ComputersIn(folder / "events.jsonl.1"), "PC1");
    EXPECT_EQ(ComputersIn(file), "PC2");
    EXPECT_TRUE(Told().empty()) << "a reopen asked for, with nothing lost, is not news";
}

TEST_F(EventStreamFile, ALinkAtTheNameIsNotFollowed)
{
    const fs::path target = dir / "elsewhere";
    fs::create_symlink(target, file);
    service::EventStream stream;
    std::string why;
    EXPECT_FALSE(stream.Open(file.string(), why));
    EXPECT_NE(why.find(std::strerror(ELOOP)), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(target));

    // Planted after the start: the next batch is lost, not written there.
    fs::remove(file);
    ASSERT_TRUE(stream.Open(file.string(), why)) << why;
    fs::remove(file);
    fs::create_symlink(target, file);
    stream.Write(Batch({"PC1"}));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(stream.Lost(), 1u);
}

// A disk that fills up under the stream: the file keeps whole lines only
// (each one reads back as JSON), every event that did not go is counted,
// and once there is room again the system log hears the exact count once.
TEST_F(EventStreamFile, AFullDiskKeepsWholeLinesAndTellsTheExactLoss)
{
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    struct Seen {
        int attempted = 0;
        std::uint64_t lostFull = 0, lostAfter = 1;
        int toldFull = 0, toldAfter = 0;
    };
    const pid_t pid = fork();
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
        ::close(report[0]);
        if (unshare(CLONE_NEWNS) != 0)
            _exit(77);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("vardolin-full", folder.c_str(), "tmpfs", 0, "size=16k") != 0)
            _exit(78);
        std::ofstream(folder / "other", std::ios::binary) << std::string(8192, 'o');
        Seen seen;
        {
            service::EventStream stream;
            std::string why;
            if (!stream.Open(file.string(), why))
                _exit(2);
            while (stream.Lost() == 0 && seen.attempted < 1000) {
                const std::string name = "PC" + std::to_string(1000 + seen.attempted++);
                stream.Write(Batch({name.c_str()}));
            }
            for (int i = 0; i < 4; ++i, ++seen.attempted)
                stream.Write(Batch({"PC-lost"}));
            seen.lostFull = stream.Lost();
            seen.toldFull = int(syslog.reports.size());
            fs::copy_file(file, dir / "full.jsonl");
            fs::remove(folder / "other");
            stream.Write(Batch({"PC-after"}));
            seen.lostAfter = stream.Lost();
            seen.toldAfter = int(syslog.reports.size());
            std::ofstream(dir / "told.txt") << (syslog.reports.empty() ? "" : Told().back());
            fs::copy_file(file, dir / "after.jsonl");
        }
        _exit(write(report[1], &seen, sizeof seen) == ssize_t(sizeof seen) ? 0 : 1);
    }
    ::close(report[1]);
    Seen seen;
    const bool got = read(report[0], &seen, sizeof seen) == ssize_t(sizeof seen);
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 78)
        GTEST_SKIP() << "no mount namespace or tmpfs mount here (status " << WEXITSTATUS(status) << ")";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(got);

    const std::string full = ReadAll(dir / "full.jsonl");
    ASSERT_FALSE(full.empty());
    EXPECT_EQ(full.back(), '\n') << "no part of a line at the end";
    std::istringstream lines(full);
    int whole = 0;
    for (std::string line; std::getline(lines, line); ++whole)
        ASSERT_TRUE(nlohmann::json::accept(line)) << "line " << whole << ": " << line;
    ASSERT_GT(whole, 10);
    EXPECT_EQ(seen.lostFull, std::uint64_t(seen.attempted - whole));
    EXPECT_EQ(seen.toldFull, 1) << "the failure is told once";
    EXPECT_EQ(seen.lostAfter, 0u);
    EXPECT_EQ(seen.toldAfter, 2);
    EXPECT_EQ(ReadAll(dir / "told.txt"), "Az események fájlja ismét írható: " + file.string() + "; " +
                                             std::to_string(seen.lostFull) + " esemény elveszett");
    EXPECT_EQ(ComputersIn(dir / "after.jsonl"), ComputersIn(dir / "full.jsonl") + " PC-after");
}
