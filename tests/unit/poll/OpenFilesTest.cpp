// The open-file table: reading, the logged comparison, the filter.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/OpenFiles.h"
#include "PollWorld.h"

using namespace vardolin;
using namespace vardolin::polltest;
class OpenFiles : public PollTest {
protected:
    // A reading of the server as a poll takes it, then the files from it.
    void ReadNow()
    {
        monitor.TakeReading();
        monitor.ReadOpenFiles();
    }
};

TEST_F(OpenFiles, TheFirstReadLogsEveryOpenFileThenOnlyChangesClosingsFirst)
{
    server.files = {F(1, "/srv/a b, c.txt", "anna"), F(2, "/srv/x", "bela")};
    monitor.ReadOpenFiles();  // no reading yet: one is taken
    const engine::FileTable& t = *monitor.LiveFiles;
    EXPECT_EQ(t.Count, 2);
    EXPECT_EQ(t.Ids, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(t.Paths[0], "/srv/a b, c.txt");
    EXPECT_EQ(t.Users[0], "anna");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"anna >/srv/a b, c.txt", "bela >/srv/x"}));
    EXPECT_EQ(server.Readings(), 1);

    // 2 closed, 4294967295 and 3 opened; 1 kept its id though its path changed.
    server.files = {F(4294967295u, "/srv/big", "anna"), F(1, "/srv/renamed", "anna"), F(3, "/srv/y", "cili")};
    ReadNow();
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"anna >/srv/a b, c.txt", "bela >/srv/x", "bela >/srv/x",
                                                    "anna >/srv/big", "cili >/srv/y"}));
    EXPECT_EQ(monitor.LiveFiles->Ids, (std::vector<std::string>{"4294967295", "1", "3"}));
    // Between readings the files answer from the latest one.
    server.files.clear();
    monitor.ReadOpenFiles();
    EXPECT_EQ(monitor.LiveFiles->Count, 3);
}

// A failed read says nothing about the files: its error entry is written
// and the table stays. Only a server that does not run has no open files.
TEST_F(OpenFiles, AFailedReadLogsTheErrorAndKeepsTheFilesAStoppedServerClosesThem)
{
    const struct {
        std::uint32_t code;
        bool kept;
    } cases[] = {{platform::ERROR_ACCESS_DENIED, true},
                 {platform::ERROR_INVALID_DATA, true},
                 {platform::kServerInternalError, true},
                 {platform::kServerNotStarted, false}};
    for (const auto& c : cases) {
        log::ClearLogFileName();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        server.fullCode = 0;
        server.files = {F(1, "/a", "anna")};
        monitor.LiveFiles = std::make_unique<engine::FileTable>();
        ReadNow();
        server.fullCode = c.code;
        ReadNow();
        EXPECT_EQ(monitor.LiveFiles->Count, c.kept ? 1 : 0) << c.code;
        std::vector<std::string> want = {"anna >/a", "Hiba a NetFileEnumNT függvényben #" + std::to_string(c.code)};
        if (!c.kept)
            want.push_back("anna >/a");
        EXPECT_EQ(LogLines(), want) << c.code;
    }
}

TEST_F(OpenFiles, WithoutLogFilesTheTableIsStillReadButNothingLogged)
{
    config::Settings().LogLevel = config::LogInOut;
    server.files = {F(1, "/a", "anna")};
    monitor.ReadOpenFiles();
    EXPECT_EQ(monitor.LiveFiles->Count, 1);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(OpenFiles, RestrictedModeLeavesTheTableAlone)
{
    server.files = {F(1, "/a", "anna")};
    const engine::FileTable* before = monitor.LiveFiles.get();
    monitor.Level10Fallback = true;
    monitor.ReadOpenFiles();
    EXPECT_EQ(server.Readings(), 0);
    EXPECT_EQ(monitor.LiveFiles.get(), before);
    EXPECT_TRUE(LogLines().empty());
}

// The filter is a user name compared ignoring case, Unicode letters too;
// changing it logs what leaves or enters the list.
TEST_F(OpenFiles, TheFilterTakesOneUsersFilesIgnoringCase)
{
    server.files = {F(1, "/a", "anna"), F(2, "/b", "Bela"), F(3, "/c", "\xC3\x9Cr\xC3\xBC"), F(4, "/d", "belak")};
    ReadNow();
    const struct {
        std::string filter;
        std::vector<std::string> ids;
    } cases[] = {{"BELA", {"2"}}, {"\xC3\xBCR\xC3\x9C", {"3"}}, {"carol", {}}, {"", {"1", "2", "3", "4"}}};
    for (const auto& c : cases) {
        monitor.OpenFilesFilter = c.filter;
        monitor.ReadOpenFiles();
        EXPECT_EQ(monitor.LiveFiles->Ids, c.ids) << c.filter;
    }
    EXPECT_EQ(server.Readings(), 1);  // the filter costs the server nothing
    const auto lines = LogLines();
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.begin() + 7),
              (std::vector<std::string>{"anna >/a", "\xC3\x9Cr\xC3\xBC >/c", "belak >/d"}));
}

TEST_F(OpenFiles, MoreThan513FilesAreAllListed)
{
    for (std::uint32_t i = 1; i <= 600; ++i)
        server.files.push_back(F(i, "/f" + std::to_string(i), "u"));
    config::Settings().LogLevel = 0;
    monitor.ReadOpenFiles();
    EXPECT_EQ(monitor.LiveFiles->Count, 600);
    EXPECT_EQ(monitor.LiveFiles->Ids.back(), "600");
}

TEST(FileTable, AddKeepsTheListsParallel)
{
    engine::FileTable t;
    t.Add(0, "", "");
    t.Add(4000000000u, "/p", "u");
    EXPECT_EQ(t.Count, 2);
    EXPECT_EQ(t.Ids, (std::vector<std::string>{"0", "4000000000"}));
    EXPECT_EQ(t.Paths.size(), 2u);
    t.Clear();
    EXPECT_EQ(t.Count, 0);
    EXPECT_TRUE(t.Ids.empty() && t.Paths.empty() && t.Users.empty());
}
