#include <QtCore/QLocale>
#include <algorithm>
#include <set>

#include "LogFixture.h"

using namespace vardolin;
using namespace vardolin::testing;

namespace {

const char* const kRun = "Vardolin 040315_142301.log";  // the new run's file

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
    struct Case {
        const char* what;
        std::vector<std::string> files;
        int purge;
        int level;
        std::set<std::string> left;  // without the new run's file
        const char* message;         // nullptr: no new run's file
    };
    const Case cases[] = {
        {"fewer than the limit", own, 4, 1, {own.begin(), own.end()}, nullptr},
        {"as many as the limit", own, 3, 1, {own[1], own[2]}, "1 db logfájl automatikusan törölve"},
        {"more than the limit", own, 2, 8, {own[2]}, "2 db logfájl automatikusan törölve"},
        {"limit 1", own, 1, 4, {}, "3 db logfájl automatikusan törölve"},
        {"limit 0 keeps all", own, 0, 1, {own.begin(), own.end()}, nullptr},
        {"negative limit keeps all", own, -5, 1, {own.begin(), own.end()}, nullptr},
        {"logging off still deletes", own, 2, 16 | 2, {own[2]}, nullptr},
        {"foreign names sort first",
         {"a.log", "0.log", own[0], "zz.log"}, 3, 1, {own[0], "zz.log"}, "2 db logfájl automatikusan törölve"},
        {"a 1999 file goes last",
         {"Vardolin 991231_235959.log", "Vardolin 040101_000000.log", "Vardolin 050101_000000.log"}, 2, 1,
         {"Vardolin 991231_235959.log"}, "2 db logfájl automatikusan törölve"},
        {"case is ignored in order and extension",
         {"B.log", "a.log", "c.LOG"}, 3, 1, {"B.log", "c.LOG"}, "1 db logfájl automatikusan törölve"},
        {"other names do not count",
         {"notes.txt", "x.logx", "y.log.bak", "log", own[0]}, 1, 1, {"notes.txt", "x.logx", "y.log.bak", "log"},
         "1 db logfájl automatikusan törölve"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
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
        if (c.message) {
            EXPECT_EQ(ReadFile(dir / kRun), std::string("040315_142301 Esemény   - ") + c.message + "\r\n");
        }
    }
}

TEST_F(LogTest, PurgeCountsWhatCannotBeDeletedAndDeletesNothingInItsPlace)
{
    fs::create_directory(dir / "0 folder.log");  // a folder named like a log: never deleted
    Touch(dir / "0 folder.log" / "inside.txt");
    fs::create_directory(dir / "1 empty folder.log");  // not even when empty
    fs::create_symlink(dir / "Vardolin 040310_080000.log", dir / "0 link.log");  // links do not count
    for (const char* f : {"Vardolin 040310_080000.log", "Vardolin 040311_080000.log", "Vardolin 040312_080000.log"})
        Touch(dir / f);
    config::Settings().LogPurge = 3;
    config::Settings().LogLevel = config::LogInOut;
    log::PurgeLogs();
    // Five counted, three attempted: the two folders and the oldest file.
    EXPECT_EQ(Names(dir), (std::set<std::string>{"0 folder.log", "1 empty folder.log", "0 link.log",
                                                 "Vardolin 040311_080000.log", "Vardolin 040312_080000.log", kRun}));
    EXPECT_EQ(ReadFile(dir / kRun), "040315_142301 Esemény   - 3 db logfájl automatikusan törölve\r\n");
}

TEST_F(LogTest, PurgeOfAMissingOrEmptyLogPathDoesNothing)
{
    config::Settings().LogPurge = 1;
    config::Settings().LogLevel = config::LogInOut;
    config::Settings().LogPath = (dir / "missing").string() + "/";
    log::PurgeLogs();
    config::Settings().LogPath = "";
    log::PurgeLogs();
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_TRUE(log::LogFileName().empty());
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(LogTest, PurgeWithoutFinalSeparatorDeletesInsideTheFolder)
{
    fs::create_directory(dir / "logs");
    Touch(dir / "logs" / "a.log");
    Touch(dir / "logsa.log");  // what a plain join of folder and name would hit
    config::Settings().LogPath = (dir / "logs").string();
    config::Settings().LogPurge = 1;
    log::PurgeLogs();
    EXPECT_FALSE(fs::exists(dir / "logs" / "a.log"));
    EXPECT_TRUE(fs::exists(dir / "logsa.log"));
}

TEST_F(LogTest, SortedLogNamesUseTheUsersCollationNotBytes)
{
    // tests.cmake runs this program as a Hungarian user.
    ASSERT_EQ(QLocale::system().name(), "hu_HU") << "run with LC_ALL=hu_HU.UTF-8";
    for (const char* f : {"b.log", "Á.log", "a.log", "B2.log", "csa.log", "cz.log"})
        Touch(dir / f);
    const auto names = log::SortedLogNames(dir.string());
    const auto pos = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    ASSERT_EQ(names.size(), 6u);
    // Bytes would put "B2" before "a" and "Á" after everything.
    EXPECT_LT(pos("a.log"), pos("Á.log"));
    EXPECT_LT(pos("Á.log"), pos("b.log"));
    EXPECT_LT(pos("b.log"), pos("B2.log"));
    // Hungarian "cs" is a letter of its own after "c".
    EXPECT_LT(pos("cz.log"), pos("csa.log"));
}
