/*
 * Checks which files log::PurgeLogs deletes from the log folder and which line it leaves behind.
 * The tests fill a folder, set LogPath, LogPurge and LogLevel in the shared settings, purge, and
 * compare the names that remain and, where it matters, the text of the run's file. With a limit
 * above zero the run about to be logged takes one place itself, so at most limit minus one older
 * files stay. The fixture's fixed clock makes the new file's name known beforehand, which is why
 * kRun and the expected lines can be literals.
 */
#include <unistd.h>

#include <algorithm>
#include <set>

#include "LogFixture.h"

using namespace vardolin;
using namespace vardolin::testing;

namespace {

const char* const kRun = "Vardolin 040315_142301.log";  // the new run's file

// Bare names of everything directly in dir, folders and links included. A set makes the comparison
// independent of the order in which the directory is read.
std::set<std::string> Names(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

}  // namespace

TEST_F(LogTest, PurgeKeepsLogPurgeFilesWithTheNewRunsOne)
{
    const std::vector<std::string> own = {"Vardolin 040311_080000.log", "Vardolin 040312_080000.log",
                                          "Vardolin 040313_080000.log"};
    // A null message covers both outcomes that write nothing: no file was deleted, or the level
    // keeps the line out.
    struct Case {
        const char* what;
        std::vector<std::string> files;
        int purge;
        int level;
        std::set<std::string> left;  // without the new run's file
        const char* message;         // nullptr: no new run's file
    };
    // With three own files the number deleted is 3 - limit + 1: limit 4 deletes none, 3 deletes
    // one, 2 deletes two and 1 deletes all three. Age is taken from the name as text, so 99 sorts
    // after 04 and 05 and the 1999 file is the one kept. Level 18 deletes in the same way but lets
    // no line through, so no new file appears.
    const Case cases[] = {
        {"fewer than the limit", own, 4, 1, {own.begin(), own.end()}, nullptr},
        {"as many as the limit", own, 3, 1, {own[1], own[2]}, "1 db logfájl automatikusan törölve"},
        {"more than the limit", own, 2, 8, {own[2]}, "2 db logfájl automatikusan törölve"},
        {"limit 1", own, 1, 4, {}, "3 db logfájl automatikusan törölve"},
        {"limit 0 keeps all", own, 0, 1, {own.begin(), own.end()}, nullptr},
        {"negative limit keeps all", own, -5, 1, {own.begin(), own.end()}, nullptr},
        {"logging off still deletes", own, 2, 16 | 2, {own[2]}, nullptr},
        {"other programs' logs neither count nor go",
         {"a.log", "0.log", "apt.log", own[0], own[1], own[2], "zz.log"},
         3,
         1,
         {"a.log", "0.log", "apt.log", own[1], own[2], "zz.log"},
         "1 db logfájl automatikusan törölve"},
        {"a 1999 file goes last",
         {"Vardolin 991231_235959.log", "Vardolin 040101_000000.log", "Vardolin 050101_000000.log"},
         2,
         1,
         {"Vardolin 991231_235959.log"},
         "2 db logfájl automatikusan törölve"},
        {"other names do not count",
         {"notes.txt", "x.logx", "y.log.bak", "log", own[0]},
         1,
         1,
         {"notes.txt", "x.logx", "y.log.bak", "log"},
         "1 db logfájl automatikusan törölve"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one folder; anything left by the case before would show up in the next
        // comparison.
        fs::remove_all(dir);
        fs::create_directory(dir);
        log::ClearLogFileName();
        for (const auto& f : c.files)
            Touch(dir / f, "old\r\n");
        config::Settings().LogPurge = c.purge;
        config::Settings().LogLevel = std::uint8_t(c.level);
        log::PurgeLogs();
        std::set<std::string> expected = c.left;
        if (c.message)
            expected.insert(kRun);
        EXPECT_EQ(Names(dir), expected);
        // The whole content is compared, so a second line fails as surely as a wrong count.
        if (c.message) {
            EXPECT_EQ(ReadFile(dir / kRun), std::string("040315_142301 Esemény   - ") + c.message + "\r\n");
        }
    }
}

TEST_F(LogTest, PurgeTakesOnlyTheProgramsOwnRegularLogFiles)
{
    // Only "Vardolin yymmdd_hhmmss.log", exactly, as a regular file.
    struct Entry {
        const char* name;
        bool own;
    };
    // The names that differ from an own one only in letter case need a case-sensitive file system
    // to stand beside it.
    const Entry entries[] = {
        {"apt.log", false},
        {"dpkg.log", false},
        {"Vardolin 240101_120000.log", true},
        {"Vardolin 240102_120000.log", true},
        {"Vardolin x.log", false},
        {"vardolin 240101_120000.log", false},  // another case is another program's
        {"Vardolin 240101_120000.LOG", false},
        {"Vardolin 240101-120000.log", false},
        {"Vardolin 24010a_120000.log", false},
        {"Vardolin 240101_1200000.log", false},
        {"Vardolin  240101_120000.log", false},
        {"XVardolin 240101_120000.log", false},
        {"Vardolin 240101_120000.log.1", false},
    };
    for (const Entry& e : entries)
        EXPECT_EQ(log::IsOwnLogName(e.name), e.own) << e.name;

    for (const Entry& e : entries)
        Touch(dir / e.name, "old\r\n");
    fs::create_directory(dir / "Vardolin 230101_120000.log");  // a folder named like one of ours
    Touch(dir / "Vardolin 230101_120000.log" / "inside.txt");
    fs::create_symlink(dir / "apt.log", dir / "Vardolin 230102_120000.log");  // a link is not ours either
    // The run's own file exists already: a second run in the same second.
    Touch(RunFile(), "first run\r\n");
    // Taken once the run's own file exists, so the expected set needs nothing added, only the two
    // deleted names erased.
    const std::set<std::string> before = Names(dir);

    // The run's own file is still in this list, first because 04 sorts before 24. Leaving it out
    // of the count is up to PurgeLogs.
    EXPECT_EQ(log::SortedLogNames(dir.string()),
              (std::vector<std::string>{"Vardolin 040315_142301.log", "Vardolin 240101_120000.log",
                                        "Vardolin 240102_120000.log"}));
    // Two older files at limit 1 give 2 - 1 + 1 = 2 deletions. Counting the run's file as well
    // would give three and take the first run's line with it.
    config::Settings().LogPurge = 1;
    config::Settings().LogLevel = config::LogInOut;
    log::PurgeLogs();
    // Two counted and deleted; the run's own file is neither, and gets the line.
    std::set<std::string> expected = before;
    expected.erase("Vardolin 240101_120000.log");
    expected.erase("Vardolin 240102_120000.log");
    EXPECT_EQ(Names(dir), expected);
    EXPECT_EQ(ReadFile(RunFile()), "first run\r\n040315_142301 Esemény   - 2 db logfájl automatikusan törölve\r\n");
    // The link pointed at this file, so neither the link nor its target was touched.
    EXPECT_EQ(ReadFile(dir / "apt.log"), "old\r\n");
    EXPECT_TRUE(fs::exists(dir / "Vardolin 230101_120000.log" / "inside.txt"));
    EXPECT_TRUE(fs::is_symlink(dir / "Vardolin 230102_120000.log"));
}

TEST_F(LogTest, PurgeNeverCountsTheRunsOwnFile)
{
    // The run's file is there (a same-second run) and is the only own one:
    // nothing to purge, whatever the limit.
    Touch(RunFile(), "first run\r\n");
    Touch(dir / "Vardolin 040314_080000.log");
    // One older file plus the run's own makes exactly 2, so nothing goes. If the run's file were
    // counted among the older ones, the limit would be reached and one file deleted.
    config::Settings().LogPurge = 2;
    config::Settings().LogLevel = config::LogInOut;
    log::PurgeLogs();
    EXPECT_EQ(Names(dir), (std::set<std::string>{kRun, "Vardolin 040314_080000.log"}));
    EXPECT_EQ(ReadFile(RunFile()), "first run\r\n");
}

TEST_F(LogTest, PurgeOfAMissingOrEmptyLogPathDoesNothing)
{
    config::Settings().LogPurge = 1;
    config::Settings().LogLevel = config::LogInOut;
    // A folder that is not there is neither made nor reported, although this level would let a
    // line through.
    config::Settings().LogPath = (dir / "missing").string() + "/";
    log::PurgeLogs();
    config::Settings().LogPath = "";
    log::PurgeLogs();
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(LogTest, PurgeWithoutFinalSeparatorWorksInsideTheFolder)
{
    fs::create_directory(dir / "logs");
    Touch(dir / "logs" / "Vardolin 040101_000000.log");
    Touch(dir / "logsVardolin 040101_000000.log");  // what a plain join of folder and name would hit
    // Without the separator, both the search for old files and the new line must still end up
    // inside logs.
    config::Settings().LogPath = (dir / "logs").string();
    config::Settings().LogPurge = 1;
    config::Settings().LogLevel = config::LogInOut;
    log::PurgeLogs();
    EXPECT_EQ(Names(dir / "logs"), (std::set<std::string>{kRun}));
    EXPECT_EQ(ReadFile(dir / "logs" / kRun), "040315_142301 Esemény   - 1 db logfájl automatikusan törölve\r\n");
    EXPECT_TRUE(fs::exists(dir / "logsVardolin 040101_000000.log"));
}

// Root deletes only where it would write: a log folder reached through a
// link, or one that others may write in, keeps every file.
TEST_F(LogTest, PurgeAsRootLeavesAFolderThroughALinkOrWritableByOthers)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the folder checks are root's";
    struct Case {
        const char* what;
        bool link;
        fs::perms mode;
    };
    const Case cases[] = {
        {"a link to the folder", true, fs::perms::owner_all},
        {"group-writable", false, fs::perms::owner_all | fs::perms::group_all},
        {"world-writable", false, fs::perms::all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path real = dir / (std::string(c.what) + " real");
        fs::create_directory(real);
        // Set after creation because the umask cuts the mode create_directory gives. With replace
        // the folder has exactly 0700, 0770 or 0777.
        fs::permissions(real, c.mode, fs::perm_options::replace);
        // Limit 1 would delete both files in an accepted folder, so two survivors show that the
        // refusal came before the first deletion.
        Touch(real / "Vardolin 040101_000000.log", "old\r\n");
        Touch(real / "Vardolin 040102_000000.log", "old\r\n");
        fs::path named = real;
        if (c.link) {
            named = dir / (std::string(c.what) + " link");
            fs::create_directory_symlink(real, named);
        }
        // With a trailing slash the system resolves a link at the end of the path, which makes
        // this the harder form in which to notice the link.
        config::Settings().LogPath = named.string() + "/";
        config::Settings().LogPurge = 1;
        config::Settings().LogLevel = config::LogInOut;
        log::ClearLogFileName();
        log::PurgeLogs();
        // Read from the real folder in the link case too. The absence of kRun shows that no line
        // was written there either.
        EXPECT_EQ(Names(real), (std::set<std::string>{"Vardolin 040101_000000.log", "Vardolin 040102_000000.log"}));
    }
}
