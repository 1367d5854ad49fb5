// A kick a member asks of the real service through its socket is recorded
// with who asked (the user name and uid the kernel told of the
// connection): in the service's log file, its event stream, the history
// store and the system log.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "integration/syslog/DevLog.h"
#include "platform/LocalSocket.h"
#include "service/Protocol.h"
#include "SocketWorld.h"

namespace vardolin::sockettest {
namespace {

// Two tests each run the real service in a folder of their own, send it a kick over its socket and
// then read back what it left behind. The first asks from a child process running as the group
// member; the second asks as root, after taking two columns out of the store. Most checks poll,
// because the service writes its records while the test reads on. LogText joins the files of a
// folder in no fixed order, and on a folder it cannot read returns what it has so far.
std::string LogText(const fs::path& folder)
{
    std::string all;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        all += ReadAll(it->path());
    return all;
}

TEST(KickRecord, AKickThroughTheSocketTellsWhoAskedEverywhereItIsRecorded)
{
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0 || access("/usr/bin/sqlite3", X_OK) != 0)
        GTEST_SKIP() << "needs root, setpriv and sqlite3";
    ASSERT_EQ(TestUsersReady(), "");
    const passwd* pw = getpwnam(kMember);
    ASSERT_NE(pw, nullptr);
    // Both ids are copied at once, since getpwnam may reuse its buffer on a later call.
    const uid_t memberUid = pw->pw_uid;
    const gid_t memberGid = pw->pw_gid;

    // The system log is taken over when no logger holds it (as the syslog
    // tests do); the other records are checked either way.
    testing::DevLogCapture syslog;
    std::string noSyslog;
    // Up to 100 tries, 100 ms apart. Open answers with an empty string on success, so afterwards
    // noSyslog is either empty or the last reason for failing.
    for (int i = 0; i < 100 && !(noSyslog = syslog.Open()).empty(); ++i)
        std::this_thread::sleep_for(100ms);

    const fs::path dir = ServiceFolder();
    ASSERT_FALSE(dir.empty());
    fs::create_directories(dir / "logs");
    // Appended, so what the file already holds stays. The temporary stream closes with the
    // statement, so the file is complete before the service starts.
    std::ofstream(dir / "service.reg", std::ios::binary | std::ios::app)
        << "\"LogPath\"=\"" << (dir / "logs").string() << "/\"\r\n\"LogLevel\"=dword:00000001\r\n";
    const auto service = StartService(dir, {"--events", (dir / "events.jsonl").string()});
    if (noSyslog.empty())
        syslog.From(service->Pid());
    ASSERT_TRUE(ServiceStarted(dir)) << ReadAll(dir / "service.out");

    // The literal stands for \\NOSUCHPC; the records below are expected to name the computer
    // without the backslashes.
    auto kick = AsUser(kMember, memberGid, "kick", dir, {{"VARDOLIN_SOCKET_KICK", "\\\\NOSUCHPC"}});
    ASSERT_TRUE(kick->WaitExit(60s));
    ASSERT_EQ(kick->ExitCode(), 0) << ReadAll(dir / "kick.out");
    const std::string askedBy = "asked by " + std::string(kMember) + " (uid " + std::to_string(memberUid) + ")";

    // The log line.
    EXPECT_TRUE(Eventually([&] { return LogText(dir / "logs").find(askedBy) != std::string::npos; }, 100))
        << LogText(dir / "logs");
    // No second wait: this text ends with the part just waited for.
    EXPECT_NE(LogText(dir / "logs").find("Kick through the service: NOSUCHPC, " + askedBy), std::string::npos)
        << LogText(dir / "logs");

    // The event.
    nlohmann::json kicked;
    EXPECT_TRUE(Eventually(
        [&] {
            std::istringstream lines(ReadAll(dir / "events.jsonl"));
            for (std::string line; std::getline(lines, line);) {
                // With exceptions off, a line caught half-written comes back as discarded and is
                // skipped; the next poll reads the file afresh.
                auto j = nlohmann::json::parse(line, nullptr, false);
                if (!j.is_discarded() && j.value("kind", "") == "kicked")
                    kicked = j;
            }
            // A default json is null, which here means that no kick was seen yet.
            return !kicked.is_null();
        },
        100))
        << ReadAll(dir / "events.jsonl");
    EXPECT_EQ(kicked.value("computer", ""), "NOSUCHPC") << kicked.dump();
    ASSERT_TRUE(kicked.contains("by")) << kicked.dump();
    EXPECT_EQ(kicked["by"].value("user", ""), kMember);
    // A missing uid reads as -1, which the widened, unsigned uid can never equal.
    EXPECT_EQ(kicked["by"].value("uid", -1), std::int64_t(memberUid));

    // The history store.
    const auto stored = [&] {
        // In SQL, joining with NULL gives NULL, so a row without a requester cannot match the
        // expected text.
        Child q({"/usr/bin/sqlite3", "-readonly", (dir / "history.sqlite").string(),
                 "SELECT computer || '|' || by_user || '|' || by_uid FROM events WHERE kind = 'kicked'"},
                dir / "sqlite.out");
        q.WaitExit(30s);
        return ReadAll(dir / "sqlite.out");
    };
    // Compared whole, newline included: for uid 1001 the line ends in "|1001", and a second kicked
    // row would fail the check.
    const std::string row = "NOSUCHPC|" + std::string(kMember) + "|" + std::to_string(memberUid) + "\n";
    EXPECT_TRUE(Eventually([&] { return stored() == row; }, 100)) << stored();

    // The system log.
    if (noSyslog.empty()) {
        std::string seen;
        bool found = false;
        // Other datagrams may come before the one sought, so up to 40 receives are made; seen
        // keeps them all for the failure message.
        for (int i = 0; i < 40 && !found; ++i)
            if (const auto d = syslog.Receive(500)) {
                seen += *d + "\n";
                found = d->find(askedBy) != std::string::npos;
            }
        EXPECT_TRUE(found) << seen;
    } else {
        std::cout << "the system log is not checked: " << noSyslog << std::endl;
    }

    service->Signal(SIGTERM);
    ASSERT_TRUE(service->WaitExit(30s));
    std::error_code ec;
    // After a failure the folder stays for inspection. The leading :: is needed because plain
    // testing means vardolin::testing here.
    if (!::testing::Test::HasFailure())
        fs::remove_all(dir, ec);
}

// A history store an older service made, without the requester's columns
// (made here by this service, the columns then dropped): the writer adds
// them again, keeps the rows it had, and records who asked.
TEST(KickRecord, AStoreMadeBeforeTheRequesterWasKeptGetsItsColumns)
{
    if (geteuid() != 0 || access("/usr/bin/sqlite3", X_OK) != 0)
        GTEST_SKIP() << "needs root and sqlite3";
    const fs::path dir = ServiceFolder();
    ASSERT_FALSE(dir.empty());
    // The result keeps the shell's final newline, and the exit code is not looked at, so a
    // statement that failed shows only through later checks.
    const auto sql = [&](const std::string& statement) {
        Child q({"/usr/bin/sqlite3", (dir / "history.sqlite").string(), statement}, dir / "sqlite.out");
        q.WaitExit(30s);
        return ReadAll(dir / "sqlite.out");
    };
    const auto startService = [&] {
        auto s = StartService(dir);
        // EXPECT, because ASSERT cannot be used in a lambda that returns a value.
        EXPECT_TRUE(ServiceStarted(dir)) << ReadAll(dir / "service.out");
        return s;
    };
    {
        // This first service must have ended before the columns are dropped, so that the second
        // one meets the old layout when it starts.
        const auto service = startService();
        // Its first poll's error entries are in the store.
        ASSERT_TRUE(Eventually([&] { return sql("SELECT count(*) > 0 FROM events") == "1\n"; }, 100));
        service->Signal(SIGTERM);
        ASSERT_TRUE(service->WaitExit(30s));
    }
    sql("ALTER TABLE events DROP COLUMN by_user; ALTER TABLE events DROP COLUMN by_uid;");
    // Without this check, a drop that did not work would leave the test proving nothing.
    ASSERT_EQ(sql("SELECT count(*) FROM pragma_table_info('events') WHERE name LIKE 'by%'"), "0\n");
    const std::string before = sql("SELECT count(*) FROM events");

    const auto service = startService();
    platform::LocalStream root;
    ASSERT_TRUE(root.Connect((dir / "vardolin.sock").string(), 5000));
    ASSERT_TRUE(root.SendAll(service::SessionDelRequest(1, "\\\\NOSUCHPC"), 5000));
    const auto answer = service::ParseAnswer(root.ReadLine(4096, 30000).value_or(""));
    // Only the presence of a code matters; the kick is to be recorded whatever its result.
    ASSERT_TRUE(answer && answer->code) << ReadAll(dir / "service.out");
    EXPECT_TRUE(Eventually(
        [&] {
            return sql("SELECT computer || '|' || by_user || '|' || by_uid FROM events WHERE kind = 'kicked'") ==
                   "NOSUCHPC|root|0\n";
        },
        100))
        << sql("SELECT * FROM events WHERE kind = 'kicked'");
    // The newline is cut off for the SQL: "12\n" gives id <= 12. The count must again be 12, which
    // relies on ids running from 1 without gaps.
    EXPECT_EQ(sql("SELECT count(*) FROM events WHERE id <= " + before.substr(0, before.size() - 1) +
                  " AND by_user = '' AND by_uid IS NULL"),
              before)
        << "the rows of before are kept, with no requester";
    EXPECT_EQ(sql("PRAGMA integrity_check"), "ok\n");
    service->Signal(SIGTERM);
    ASSERT_TRUE(service->WaitExit(30s));
    std::error_code ec;
    if (!::testing::Test::HasFailure())
        fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace vardolin::sockettest
