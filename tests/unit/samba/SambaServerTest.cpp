// File ids, the user filter, the pid file, and the finding and running of
// child programs of the Samba backend.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/SambaProcess.h"
#include "platform/linux/SambaServer.h"

namespace platform = vardolin::platform;
using platform::ReadingLevel;
using namespace vardolin::platform::samba;
namespace fs = std::filesystem;

namespace {

Open O(std::uint64_t pid, std::uint64_t unique, std::uint64_t fileId, const std::string& user = "u",
       const std::string& path = "/p")
{
    Open o;
    o.server = {pid, unique};
    o.openedAt = static_cast<std::int64_t>(fileId);  // one open of the process from another
    o.username = user;
    o.path = path;
    return o;
}

struct TempDir {
    fs::path path;
    TempDir()
    {
        std::string t = (fs::temp_directory_path() / "vardolin-samba-XXXXXX").string();
        if (mkdtemp(t.data()))
            path = t;
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    void Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(path / name, std::ios::binary) << text;
    }
};

}  // namespace

TEST(SambaFileIds, AnOpenKeepsItsIdWhileItLivesAndNoTwoLiveOpensShareOne)
{
    FileIds ids;
    const auto first = ids.Assign({O(10, 1, 3), O(10, 1, 5), O(11, 2, 3)});
    ASSERT_EQ(first.size(), 3u);
    EXPECT_NE(first[0], first[1]);
    EXPECT_NE(first[0], first[2]);  // the same second in another smbd
    EXPECT_NE(first[1], first[2]);

    // Order changes and a new open arrives: the old ones keep theirs.
    const auto second = ids.Assign({O(11, 2, 3), O(12, 4, 1), O(10, 1, 3), O(10, 1, 5)});
    EXPECT_EQ(second[0], first[2]);
    EXPECT_EQ(second[2], first[0]);
    EXPECT_EQ(second[3], first[1]);
    EXPECT_NE(second[1], first[0]);
    EXPECT_NE(second[1], first[1]);
    EXPECT_NE(second[1], first[2]);

    // A reused pid is another process: its opens are new opens.
    const auto third = ids.Assign({O(10, 9, 3)});
    EXPECT_NE(third[0], first[0]);

    // A client that opens one file twice in one second: two opens alike in
    // everything, two ids; when one closes, the other keeps one of them.
    const auto twice = ids.Assign({O(20, 1, 7), O(20, 1, 7), O(10, 9, 3)});
    EXPECT_NE(twice[0], twice[1]);
    EXPECT_EQ(twice[2], third[0]);
    const auto once = ids.Assign({O(20, 1, 7)});
    EXPECT_TRUE(once[0] == twice[0] || once[0] == twice[1]);
    // The same opens again, and again after one before them closed.
    const auto many = ids.Assign({O(20, 1, 7), O(21, 1, 1), O(21, 1, 2)});
    EXPECT_EQ(many[0], once[0]);
    EXPECT_EQ(ids.Assign({O(20, 1, 7), O(21, 1, 1), O(21, 1, 2)}), many);
    EXPECT_EQ(ids.Assign({O(21, 1, 1), O(21, 1, 2)}), (std::vector<std::uint32_t>{many[1], many[2]}));
}

TEST(SambaFileIds, TheCounterWrapsPastZeroAndAroundLiveIds)
{
    FileIds ids;
    ids.StartAt(0xFFFFFFFEu);
    const auto a = ids.Assign({O(1, 1, 1), O(1, 1, 2)});
    EXPECT_EQ(a, (std::vector<std::uint32_t>{0xFFFFFFFEu, 0xFFFFFFFFu}));
    // Next would be 0, which is never an id, then 1.
    const auto b = ids.Assign({O(1, 1, 1), O(1, 1, 2), O(1, 1, 3)});
    EXPECT_EQ(b, (std::vector<std::uint32_t>{0xFFFFFFFEu, 0xFFFFFFFFu, 1u}));
    // Around again, the live ids are skipped and the freed one is taken.
    ids.StartAt(0xFFFFFFFEu);
    const auto c = ids.Assign({O(1, 1, 1), O(1, 1, 3), O(1, 1, 4), O(1, 1, 5)});
    EXPECT_EQ(c, (std::vector<std::uint32_t>{0xFFFFFFFEu, 1u, 0xFFFFFFFFu, 2u}));
}

TEST(SambaFiles, UsersCompareIgnoringCaseAndAReadingKeepsTheIds)
{
    Snapshot snap;
    snap.opens = {O(1, 1, 1, "alice", "/a"), O(2, 2, 1, "Bob", "/b"), O(3, 3, 1, "\xC3\x9Cr\xC3\xBC", "/c"),
                  O(4, 4, 1, "", "/d")};
    snap.opens[3].uid = 4242;
    FileIds ids;
    auto account = [](std::int64_t uid) { return "acct" + std::to_string(uid); };

    const auto all = ReadingOf(snap, ReadingLevel::Full, ids, 0, nullptr, account).files;
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[3].user, "acct4242");  // an open whose session is gone
    // A restricted reading lists no files and gives out no ids.
    EXPECT_TRUE(ReadingOf(snap, ReadingLevel::Restricted, ids, 0, nullptr, account).files.empty());

    struct Case {
        std::string user;
        std::vector<std::string> paths;
    };
    const std::vector<Case> cases = {
        {"ALICE", {"/a"}},    {"bob", {"/b"}}, {"\xC3\xBCR\xC3\x9C", {"/c"}},  // "üRÜ" against "Ürü"
        {"ACCT4242", {"/d"}}, {"carol", {}},   {"alic", {}},
    };
    for (const auto& c : cases) {
        const auto again = ReadingOf(snap, ReadingLevel::Full, ids, 0, nullptr, account).files;
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < again.size(); ++i) {
            // The same open keeps the id it had in the first reading.
            EXPECT_EQ(again[i].id, all[i].id);
            if (SameName(again[i].user, c.user))
                paths.push_back(again[i].path);
        }
        EXPECT_EQ(paths, c.paths) << c.user;
    }
}

TEST(SambaConfig, PidDirectoryOfTheGlobalSection)
{
    struct Case {
        std::string text, want;
    };
    const std::vector<Case> cases = {
        {"[global]\n   pid directory = /tmp/x/pid\n", "/tmp/x/pid"},
        {"pid directory = /before/any\n[pub]\npath = /s\n", "/before/any"},
        {"[GLOBAL]\n  PidDirectory=/c\n", "/c"},
        {"[global]\npiddir = /syn\n", "/syn"},
        {"[global]\n pid_directory = /u \r\n", "/u"},
        {"[global]\n# pid directory = /no\n; pid directory = /no2\n", ""},
        {"[pub]\npid directory = /share/only\n", ""},
        {"[global]\npid \\\n directory = /cont\n", "/cont"},
        {"[global]\npid directory = /a\n[pub]\n[global]\npid directory = /b\n", "/b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PidDirectoryFromText(c.text, "/etc/samba/smb.conf"), c.want) << c.text;

    TempDir d;
    d.Write("inc.conf", "pid directory = /from/include\n");
    d.Write("smb.conf", "[global]\ninclude = " + (d.path / "inc.conf").string() + "\n");
    EXPECT_EQ(PidDirectory((d.path / "smb.conf").string()), "/from/include");
    // An include stands for its text: inside a share, its lines are the share's.
    d.Write("share.conf", "pid directory = /share/include\n");
    d.Write("shared.conf", "[global]\npid directory = /g\n[pub]\ninclude = " + (d.path / "share.conf").string() + "\n");
    EXPECT_EQ(PidDirectory((d.path / "shared.conf").string()), "/g");
    d.Write("loop.conf", "[global]\ninclude = " + (d.path / "loop.conf").string() + "\n");
    EXPECT_EQ(PidDirectory((d.path / "loop.conf").string()), kDefaultPidDirectory);
    EXPECT_EQ(PidDirectory((d.path / "missing.conf").string()), kDefaultPidDirectory);
}

TEST(SambaConfig, OnlyALiveSmbdInThePidFileCountsAsRunning)
{
    TempDir d;
    // A configuration no smbd on this machine was started with.
    const std::string conf = (d.path / "smb.conf").string();
    std::uint64_t pid = 99;
    EXPECT_EQ(SmbdStatus(d.path.string(), conf, pid), SmbdState::NotRunning);
    EXPECT_EQ(pid, 0u);
    for (const std::string& text : {std::string(""), std::string("abc\n"), std::string("0\n"),
                                    std::to_string(getpid()) + "\n",  // alive, but not smbd
                                    std::string("999999999999\n")}) {
        d.Write("smbd.pid", text);
        EXPECT_EQ(SmbdStatus(d.path.string(), conf, pid), SmbdState::NotRunning) << text;
    }
}

TEST(SambaConfig, TheConfigurationOfAnSmbdCommandLine)
{
    using namespace std::string_literals;
    const struct {
        std::string cmdline, config;
    } cases[] = {
        {"/usr/sbin/smbd\0-s\0/srv/a.conf\0-F\0"s, "/srv/a.conf"},
        {"smbd\0-s/srv/b.conf\0"s, "/srv/b.conf"},
        {"smbd\0--configfile=/srv/c.conf\0--foreground\0"s, "/srv/c.conf"},
        {"smbd\0--configfile\0/srv/d.conf\0"s, "/srv/d.conf"},
        {"smbd\0-s\0/one\0-s\0/two\0"s, "/two"},  // the last one counts, as for smbd
        {"/usr/sbin/smbd\0--foreground\0--no-process-group\0"s, ""},
        {"smbd\0-s\0"s, ""},  // no file after the switch
        {"smbd\0--\0-s\0/after/the/end\0"s, ""},
        {""s, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConfigOfCommandLine(c.cmdline), c.config) << c.config;
}

// A /proc of the test's own: which of its processes are the smbd of a
// configuration, and which of those is the main one.
TEST(SambaConfig, TheMainSmbdOfAConfigurationIsFoundByItsProcesses)
{
    using namespace std::string_literals;
    TempDir proc;
    const auto process = [&](int pid, const std::string& name, char state, int ppid, const std::string& cmdline) {
        fs::create_directories(proc.path / std::to_string(pid));
        proc.Write(std::to_string(pid) + "/stat",
                   std::to_string(pid) + " (" + name + ") " + state + " " + std::to_string(ppid) + " 1 1 0 -1\n");
        proc.Write(std::to_string(pid) + "/cmdline", cmdline);
    };
    const std::string a = "/nonexistent/vardolin-a.conf", b = "/nonexistent/vardolin-b.conf";
    process(500, "smbd", 'S', 1, "/usr/sbin/smbd\0-s\0"s + a + "\0-F\0"s);
    process(501, "smbd-notifyd", 'S', 500, "/usr/sbin/smbd\0-s\0"s + a + "\0-F\0"s);
    process(502, "smbd", 'S', 500, "/usr/sbin/smbd\0-s\0"s + a + "\0-F\0"s);  // a client's
    process(300, "smbd", 'Z', 1, "/usr/sbin/smbd\0-s\0"s + b + "\0"s);        // ended, not reaped
    process(400, "smbd", 'S', 1, "/usr/sbin/smbd\0--foreground\0"s);          // the default file
    process(401, "smbd", 'S', 400, "/usr/sbin/smbd\0--foreground\0"s);
    process(600, "vi", 'S', 1, "vi\0-s\0"s + b + "\0"s);  // not an smbd
    proc.Write("self", "not a process");
    EXPECT_EQ(FindSmbdOf(a, proc.path.string()), 500u);
    EXPECT_EQ(FindSmbdOf(b, proc.path.string()), 0u);
    EXPECT_EQ(FindSmbdOf("", proc.path.string()), 400u);
    EXPECT_EQ(FindSmbdOf(kDefaultConfig, proc.path.string()), 400u);
    // With the main process gone its clients still serve: the earliest is
    // taken for the main one.
    fs::remove_all(proc.path / "500");
    EXPECT_EQ(FindSmbdOf(a, proc.path.string()), 502u);
    EXPECT_EQ(FindSmbdOf(a, (proc.path / "none").string()), 0u);
    // Another user's process that calls itself smbd counts for nothing.
    if (geteuid() == 0) {
        const std::string c = "/nonexistent/vardolin-c.conf";
        process(700, "smbd", 'S', 1, "smbd\0-s\0"s + c + "\0"s);
        EXPECT_EQ(FindSmbdOf(c, proc.path.string()), 700u);
        ASSERT_EQ(chown((proc.path / "700").c_str(), 65534, 65534), 0);
        EXPECT_EQ(FindSmbdOf(c, proc.path.string()), 0u);
    }
}

TEST(SambaProcess, ChildrenGetAnArgumentVectorTheirEnvironmentAndABoundedWait)
{
    const auto env = FindProgram("env");
    ASSERT_TRUE(env);
    ProcessResult r = RunProcess(*env, {"env"}, {{"TZ", "UTC"}}, 5000);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_NE(r.out.find("\nTZ=UTC\n"), std::string::npos);

    // Shell characters are plain text in an argument vector.
    const auto printf = FindProgram("printf");
    ASSERT_TRUE(printf);
    r = RunProcess(*printf, {"printf", "%s|", "$(id)", "a;b", "`x`"}, {}, 5000);
    EXPECT_EQ(r.out, "$(id)|a;b|`x`|");

    const auto sh = FindProgram("sh");
    ASSERT_TRUE(sh);
    r = RunProcess(*sh, {"sh", "-c", "echo oops >&2; exit 3"}, {}, 5000);
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_EQ(r.err, "oops\n");

    r = RunProcess(*sh, {"sh", "-c", "exec sleep 30"}, {}, 200);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.exitStatus, -1);

    EXPECT_FALSE(FindProgram("vardolin-no-such-tool"));
    r = RunProcess("/nonexistent/tool", {"tool"}, {}, 1000);
    EXPECT_FALSE(r.started);
    EXPECT_NE(r.spawnError, 0);
}

TEST(SambaProcess, ToolsAreFoundOnAbsolutePathEntriesOnly)
{
    // The working folder and a folder below it both hold a runnable
    // smbstatus, as any folder root happens to work in might.
    TempDir d;
    const auto plant = [&](const fs::path& dir, fs::perms mode) {
        fs::create_directories(d.path / dir);
        d.Write((dir / "smbstatus").string(), "#!/bin/sh\nexit 0\n");
        fs::permissions(d.path / dir / "smbstatus", mode);
    };
    const auto exec = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
    plant(".", exec);
    plant("rel", exec);
    plant("abs", exec);
    plant("noexec", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(d.path / "dir" / "smbstatus");
    const std::string T = d.path.string(), A = T + "/abs";

    struct Cwd {
        std::string was = fs::current_path().string();
        ~Cwd() { (void)!chdir(was.c_str()); }
    } cwd;
    ASSERT_EQ(chdir(T.c_str()), 0);
    ASSERT_EQ(access("./smbstatus", X_OK), 0);
    ASSERT_EQ(access("rel/smbstatus", X_OK), 0);

    struct Case {
        std::string name, path;
        std::optional<std::string> want;
    };
    const std::optional<std::string> none;
    const std::vector<Case> cases = {
        {"smbstatus", "", none},
        {"smbstatus", ":", none},
        {"smbstatus", ".", none},
        {"smbstatus", "::.", none},
        {"smbstatus", "rel", none},
        {"smbstatus", "./rel", none},
        {"smbstatus", "rel/", none},
        {"smbstatus", A, A + "/smbstatus"},
        {"smbstatus", A + "/", A + "/smbstatus"},
        {"smbstatus", ".:" + A, A + "/smbstatus"},
        {"smbstatus", ":" + A, A + "/smbstatus"},
        {"smbstatus", A + ":", A + "/smbstatus"},
        {"smbstatus", "rel:" + A, A + "/smbstatus"},
        {"smbstatus", "/nonexistent:" + A, A + "/smbstatus"},
        {"smbstatus", T + "/noexec", none},
        {"smbstatus", T + "/noexec:" + A, A + "/smbstatus"},
        {"smbstatus", T + "/dir", none},
        {"smbstatus", T + ":" + A, T + "/smbstatus"},  // an absolute working folder is a folder like any
        {"smbcontrol", A, none},
        // A name with a slash is taken as it is, when it is absolute.
        {"./smbstatus", A, none},
        {"rel/smbstatus", A, none},
        {A + "/smbstatus", "", A + "/smbstatus"},
        {T + "/noexec/smbstatus", "", none},
        {"", A, none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindProgramOn(c.name, c.path), c.want) << c.name << " on PATH=" << c.path;
}
