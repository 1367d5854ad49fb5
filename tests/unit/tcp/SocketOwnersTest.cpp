// Finding a socket's process among the open files of a proc tree: a tree of
// the test's own, with fd links as the kernel shows them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/linux/SocketOwners.h"

namespace {

namespace fs = std::filesystem;
using vardolin::platform::SocketOwners;

class SocketOwnersTest : public ::testing::Test {
protected:
    fs::path root;

    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "vardolin-proc-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        fs::create_directories(root / "self");  // not a process number: never read
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Process pid holds these links (a socket inode, or another target).
    void Process(int pid, const std::vector<std::string>& links)
    {
        const fs::path fd = root / std::to_string(pid) / "fd";
        fs::create_directories(fd);
        int n = 0;
        for (const std::string& l : links)
            fs::create_symlink(l, fd / std::to_string(n++));
    }
    static std::string Socket(std::uint32_t inode) { return "socket:[" + std::to_string(inode) + "]"; }

    std::vector<std::uint32_t> Owners(SocketOwners& owners, const std::vector<std::uint32_t>& inodes)
    {
        std::vector<std::uint32_t> pids;
        owners.Owners(inodes, pids);
        return pids;
    }
};

TEST_F(SocketOwnersTest, FindsEachSocketsProcessAndLooksOnlyForNewOnes)
{
    Process(100, {"/dev/null", Socket(5001), "pipe:[7]", Socket(5002)});
    Process(200, {Socket(6001), "socket:[6002x]", "socket:[]"});
    SocketOwners owners(root.string());
    // 0 is a socket without a file (TIME_WAIT); 9999 is nobody's we may see.
    EXPECT_EQ(Owners(owners, {5001, 6001, 0, 5002, 9999}), (std::vector<std::uint32_t>{100, 200, 0, 100, 0}));
    const std::size_t read = owners.LinksRead();
    EXPECT_EQ(read, 7u);

    // Nothing new: nothing is read, not even for the socket never found.
    EXPECT_EQ(Owners(owners, {5001, 6001, 0, 5002, 9999}), (std::vector<std::uint32_t>{100, 200, 0, 100, 0}));
    EXPECT_EQ(owners.LinksRead(), read);

    // A new socket is looked for, the known owner's files first; once found
    // the search stops.
    Process(300, {Socket(7001), Socket(7002), Socket(7003)});
    fs::create_symlink(Socket(5003), root / "100" / "fd" / "9");
    EXPECT_EQ(Owners(owners, {5001, 5003}), (std::vector<std::uint32_t>{100, 100}));
    EXPECT_LE(owners.LinksRead(), read + 5);  // no more than process 100 holds
}

// At most the budget of links is read per call; a search goes on where it
// stopped, and a socket that came meanwhile is found too.
TEST_F(SocketOwnersTest, ASearchTakesBoundedWorkPerCall)
{
    for (int pid = 1; pid <= 10; ++pid) {
        std::vector<std::string> links;
        for (int i = 0; i < 4; ++i)
            links.push_back(Socket(std::uint32_t(pid * 100 + i)));
        Process(pid, links);
    }
    SocketOwners owners(root.string(), 6);
    std::vector<std::uint32_t> wanted = {101, 503, 1002};
    std::vector<std::uint32_t> pids;
    int calls = 0;
    std::size_t before = 0;
    for (; calls < 20; ++calls) {
        owners.Owners(wanted, pids);
        EXPECT_LE(owners.LinksRead() - before, 6u);
        before = owners.LinksRead();
        if (calls == 1)
            wanted.push_back(702);
        if (pids.size() == wanted.size() && std::count(pids.begin(), pids.end(), 0u) == 0)
            break;
    }
    EXPECT_EQ(pids, (std::vector<std::uint32_t>{1, 5, 10, 7}));
    EXPECT_GT(calls, 2);
    EXPECT_LE(owners.LinksRead(), 40u + 4u);  // one pass over every link, and the one it broke off in
}

// A socket that is gone is forgotten: should its number come back, it is
// looked for again.
TEST_F(SocketOwnersTest, GoneSocketsAreForgotten)
{
    Process(100, {Socket(5001)});
    SocketOwners owners(root.string());
    EXPECT_EQ(Owners(owners, {5001}), (std::vector<std::uint32_t>{100}));
    EXPECT_EQ(Owners(owners, {}), (std::vector<std::uint32_t>{}));
    fs::remove_all(root / "100");
    Process(200, {Socket(5001)});
    EXPECT_EQ(Owners(owners, {5001}), (std::vector<std::uint32_t>{200}));
}

}  // namespace
