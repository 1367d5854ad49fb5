// The open-file table: reading, the logged comparison, the filter.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/OpenFiles.h"
#include "PollWorld.h"

using namespace vardolin;
using namespace vardolin::polltest;
using platform::NetFunction;

class OpenFiles : public PollTest {
};

TEST_F(OpenFiles, TheFirstReadLogsEveryOpenFileThenOnlyChangesClosingsFirst)
{
    net.files = {F3(1, "/srv/a b, c.txt", "anna"), F3(2, "/srv/x", "bela")};
    monitor.ReadOpenFiles();
    const engine::TSgF& t = *monitor.LiveFiles;
    EXPECT_EQ(t.Count, 2);
    EXPECT_EQ(t.Ids, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(t.Paths[0], "/srv/a b, c.txt");
    EXPECT_EQ(t.Users[0], "anna");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"anna >/srv/a b, c.txt", "bela >/srv/x"}));
    EXPECT_EQ(net.fileUsers, (std::vector<std::string>{""}));

    // 2 closed, 4294967295 and 3 opened; 1 kept its id though its path changed.
    net.files = {F3(4294967295u, "/srv/big", "anna"), F3(1, "/srv/renamed", "anna"), F3(3, "/srv/y", "cili")};
    monitor.ReadOpenFiles();
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"anna >/srv/a b, c.txt", "bela >/srv/x", "bela >/srv/x",
                                                    "anna >/srv/big", "cili >/srv/y"}));
    EXPECT_EQ(monitor.LiveFiles->Ids, (std::vector<std::string>{"4294967295", "1", "3"}));
    EXPECT_EQ(net.buffersFreed, 2);
    EXPECT_EQ(net.loaded, net.released);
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
                 {platform::NERR_InternalError, true},
                 {platform::NERR_ServerNotStarted, false}};
    for (const auto& c : cases) {
        log::ClearLogFileName();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        net.fileResult = platform::NERR_Success;
        net.files = {F3(1, "/a", "anna")};
        net.buffersFreed = 0;
        monitor.LiveFiles = std::make_unique<engine::TSgF>();
        monitor.ReadOpenFiles();
        net.fileResult = c.code;
        net.bufferOnFailure = true;
        monitor.ReadOpenFiles();
        EXPECT_EQ(monitor.LiveFiles->Count, c.kept ? 1 : 0) << c.code;
        std::vector<std::string> want = {"anna >/a", "Hiba a NetFileEnumNT függvényben #" + std::to_string(c.code)};
        if (!c.kept)
            want.push_back("anna >/a");
        EXPECT_EQ(LogLines(), want) << c.code;
        EXPECT_EQ(net.buffersFreed, 2) << c.code;
    }
}

TEST_F(OpenFiles, WithoutLogFilesTheTableIsStillReadButNothingLogged)
{
    config::Settings().LogLevel = config::LogInOut;
    net.files = {F3(1, "/a", "anna")};
    monitor.ReadOpenFiles();
    EXPECT_EQ(monitor.LiveFiles->Count, 1);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(OpenFiles, RestrictedModeOrAMissingLibraryLeavesTheTableAlone)
{
    net.files = {F3(1, "/a", "anna")};
    const engine::TSgF* before = monitor.LiveFiles.get();
    monitor.Level10Fallback = true;
    monitor.ReadOpenFiles();
    EXPECT_TRUE(net.fileUsers.empty());
    monitor.Level10Fallback = false;
    for (bool loads : {false, true}) {
        net.loads = loads;
        net.missing = {NetFunction::NetApiBufferFree};
        monitor.ReadOpenFiles();
    }
    EXPECT_TRUE(net.fileUsers.empty());
    EXPECT_EQ(monitor.LiveFiles.get(), before);
    EXPECT_EQ(net.loaded, net.released);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(OpenFiles, TheFilterGoesToTheServerAndChangingItLogsWhatLeavesOrEnters)
{
    net.files = {F3(1, "/a", "anna"), F3(2, "/b", "bela")};
    monitor.ReadOpenFiles();
    monitor.OpenFilesFilter = "bela";
    net.files = {F3(2, "/b", "bela")};  // the server applied the qualifier
    monitor.ReadOpenFiles();
    EXPECT_EQ(net.fileUsers, (std::vector<std::string>{"", "bela"}));
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"anna >/a", "bela >/b", "anna >/a"}));
}

TEST_F(OpenFiles, MoreThan513FilesAreAllListed)
{
    for (std::uint32_t i = 1; i <= 600; ++i)
        net.files.push_back(F3(i, "/f" + std::to_string(i), "u"));
    config::Settings().LogLevel = 0;
    monitor.ReadOpenFiles();
    EXPECT_EQ(monitor.LiveFiles->Count, 600);
    EXPECT_EQ(monitor.LiveFiles->Ids.back(), "600");
}

TEST_F(OpenFiles, Windows9xComparesTheFilterWithTheUserExactly)
{
    monitor.IsNT = false;
    auto f50 = [](std::uint32_t id, const char* path, const char* user) {
        platform::file_info_50 f;
        f.fi50_id = id;
        f.fi50_pathname = path;
        f.fi50_username = user;
        return f;
    };
    svr.files = {f50(1, "C:\\A", "Alice"), f50(2, "C:\\B", "alice"), f50(3, "C:\\C", "BOB")};
    monitor.OpenFilesFilter = "alice";
    monitor.ReadOpenFiles();
    EXPECT_EQ(monitor.LiveFiles->Ids, (std::vector<std::string>{"2"}));
    EXPECT_EQ(svr.bufferSizes, (std::vector<std::uint16_t>{10260}));
    monitor.OpenFilesFilter.clear();
    monitor.ReadOpenFiles();
    EXPECT_EQ(monitor.LiveFiles->Count, 3);

    svr.fileResult = 2114;
    monitor.ReadOpenFiles();
    EXPECT_EQ(monitor.LiveFiles->Count, 0);
    // The log doubles the backslash of a name from the network.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"alice >C:\\\\B", "Alice >C:\\\\A", "BOB >C:\\\\C",
                                                    "Hiba a NetFileEnum függvényben #2114", "Alice >C:\\\\A",
                                                    "alice >C:\\\\B", "BOB >C:\\\\C"}));
    EXPECT_TRUE(net.fileUsers.empty());
}

TEST(TSgF, AddKeepsTheListsParallel)
{
    engine::TSgF t;
    t.Add(0, "", "");
    t.Add(4000000000u, "/p", "u");
    EXPECT_EQ(t.Count, 2);
    EXPECT_EQ(t.Ids, (std::vector<std::string>{"0", "4000000000"}));
    EXPECT_EQ(t.Paths.size(), 2u);
    t.Clear();
    EXPECT_EQ(t.Count, 0);
    EXPECT_TRUE(t.Ids.empty() && t.Paths.empty() && t.Users.empty());
}
