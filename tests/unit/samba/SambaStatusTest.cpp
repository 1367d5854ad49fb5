// Reading smbstatus's JSON answer into sessions and opens, from real samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <tuple>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/SambaServer.h"
#include "platform/linux/SambaStatus.h"

#include "SmbstatusFixture.h"

namespace platform = vardolin::platform;
using platform::ERROR_ACCESS_DENIED;
using platform::ERROR_INVALID_DATA;
using platform::ReadingLevel;
using namespace vardolin::platform::samba;
using vardolin::sambatest::Fixture;

namespace {

// Runs a sample through ResultOfStatus as a root run that exited with 0 and wrote nothing to
// stderr. A nonzero result is recorded with EXPECT, so the test goes on with whatever the snapshot
// then holds; a test that indexes or dereferences it needs its own ASSERT.
Snapshot Parse(const std::string& name)
{
    Snapshot snap;
    std::string diag;
    EXPECT_EQ(ResultOfStatus(0, Fixture(name), "", true, snap, diag), 0u) << name << ": " << diag;
    return snap;
}

// A process-start lookup that finds nothing. Passing it keeps the expected seconds independent of
// the processes on the test machine; a session without a connection time then counts 0 seconds.
std::optional<std::int64_t> NoProcess(std::uint64_t) { return std::nullopt; }

// What one session is expected to show. The expected lists fill it by position, so a change in the
// field order changes the meaning of every list below.
struct Row {
    std::string cname, user;
    std::uint32_t opens, seconds;
};

// Turns the snapshot into rows by way of a Full reading. The answer's own timestamp serves as the
// present moment, so a sample gives the same seconds on any day. The timestamp is dereferenced
// unchecked, so the snapshot must have one.
std::vector<Row> Rows(const Snapshot& snap)
{
    std::vector<Row> v;
    FileIds ids;
    const auto reading = ReadingOf(snap, ReadingLevel::Full, ids, *snap.timestamp, NoProcess, nullptr);
    for (const auto& s : reading.sessions)
        v.push_back({s.shownName, s.user, s.openCount, SecondsConnected(reading, s)});
    return v;
}

// The rows as a set: their order is that of the processes (tested apart).
void ExpectRows(std::vector<Row> got, std::vector<Row> want)
{
    // Compares all four fields, so rows that tie are equal in everything the loop checks and may
    // swap places. Two sessions of bob with 2 and 100 seconds still pair up with the right
    // expected rows.
    const auto byContent = [](const Row& a, const Row& b) {
        return std::tie(a.cname, a.user, a.opens, a.seconds) < std::tie(b.cname, b.user, b.opens, b.seconds);
    };
    std::sort(got.begin(), got.end(), byContent);
    std::sort(want.begin(), want.end(), byContent);
    // The loop below indexes got by want's size, so a difference in length has to stop here.
    // ASSERT leaves just this helper; the calling test carries on.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].cname, want[i].cname) << i;
        EXPECT_EQ(got[i].user, want[i].user) << i;
        EXPECT_EQ(got[i].opens, want[i].opens) << i;
        EXPECT_EQ(got[i].seconds, want[i].seconds) << i;
    }
}

// Answers every uid with "?", so a real user name in a reading made with it cannot have come from
// this lookup.
std::string NoAccount(std::int64_t) { return "?"; }

}  // namespace

TEST(SambaFixtures, EmptyServersGiveNoRecords)
{
    for (const char* name : {"00_no_clients.json", "00b_default_conf_never_started.json"}) {
        const Snapshot snap = Parse(name);
        EXPECT_TRUE(snap.sessions.empty()) << name;
        EXPECT_TRUE(snap.opens.empty()) << name;
        // An answer without clients still has to tell its moment, which Rows and the readings take
        // as the time to count from.
        ASSERT_TRUE(snap.timestamp) << name;
    }
}

TEST(SambaFixtures, RunWithoutRootIsAccessDenied)
{
    const std::string out = Fixture("00c_as_nobody.json");
    const std::string err = "smbstatus only works as root!\n";
    Snapshot snap;
    std::string diag;
    // The sample is passed along with exit status 1, the message on stderr and the root flag off.
    // The result has to be the access error, not the one for unreadable data.
    EXPECT_EQ(ResultOfStatus(1, out, err, false, snap, diag), ERROR_ACCESS_DENIED);
    // The diagnosis is the stderr text without its final newline.
    EXPECT_EQ(diag, "smbstatus only works as root!");
    // The same words decide it even when this process thinks it is root.
    EXPECT_EQ(ResultOfStatus(1, out, err, true, snap, diag), ERROR_ACCESS_DENIED);
    // A root run that fails for another reason is an internal error.
    EXPECT_EQ(ResultOfStatus(255, "", "Can't load /x/smb.conf - run testparm to debug it\n", true, snap, diag),
              platform::kServerInternalError);
    EXPECT_EQ(diag, "Can't load /x/smb.conf - run testparm to debug it");
}

TEST(SambaFixtures, SessionsCarryClientUserOpenCountAndSecondsSinceTheirFirstTreeConnection)
{
    // The seconds are the answer's timestamp less the session's earliest tree connection: here 19,
    // with no file open.
    ExpectRows(Rows(Parse("01_one_session_0_files.json")), {{"127.0.0.1", "bob", 0, 19}});
    ExpectRows(Rows(Parse("02_two_users_2_files.json")), {{"127.0.0.1", "bob", 1, 29}, {"127.0.0.1", "alice", 1, 2}});
    // One client with a session per share: each its own row and opens.
    ExpectRows(Rows(Parse("10_one_client_two_shares.json")),
               {{"127.0.0.1", "bob", 1, 2}, {"127.0.0.1", "bob", 2, 2}, {"127.0.0.1", "bob", 1, 100}});
}

// The reading names each session's connection, its trees and its files by
// the session's id; a restricted one shows who is there and nothing more.
TEST(SambaFixtures, AReadingTiesTreesAndFilesToTheirSessionsAndTellsTheConnection)
{
    const Snapshot snap = Parse("02_two_users_2_files.json");
    FileIds ids;
    // Timestamp, process lookup and account lookup are all passed in, so the reading depends on
    // the sample alone. The same FileIds object also serves the restricted reading further down.
    const auto r = ReadingOf(snap, ReadingLevel::Full, ids, *snap.timestamp, NoProcess, NoAccount);
    ASSERT_EQ(r.sessions.size(), 2u);
    struct Want {
        std::string id, user;
        std::uint16_t port;
        std::string treeShare, file;
    };
    // The port tells the two connections apart, since both come from 127.0.0.1. Both sessions use
    // the same share, so a tree or file tied to the wrong session shows up in the lists compared
    // below.
    const std::vector<Want> want = {{"2139821087", "bob", 33926, "priv", "/tmp/smbprobe/share2/x.txt"},
                                    {"2633973316", "alice", 43268, "priv", "/tmp/smbprobe/share2/y.txt"}};
    for (const Want& w : want) {
        // Looked up by id, so the test does not depend on the order of the sessions.
        const auto s = std::find_if(r.sessions.begin(), r.sessions.end(), [&](const auto& x) { return x.id == w.id; });
        // Stops before s is dereferenced when no session has the id.
        ASSERT_NE(s, r.sessions.end()) << w.id;
        EXPECT_EQ(s->user, w.user);
        EXPECT_EQ(s->peerAddress, "127.0.0.1");
        EXPECT_EQ(s->peerPort, w.port);
        EXPECT_EQ(s->protocol, "SMB3_11");
        EXPECT_EQ(s->encryption, "");  // "-" is none
        EXPECT_EQ(s->signing, "AES-128-GMAC");
        // The start and the duration must agree: connectedSince plus the seconds connected gives
        // takenAt.
        EXPECT_EQ(s->connectedSince, r.takenAt - SecondsConnected(r, *s));
        std::vector<std::string> shares, files;
        // Collects every match instead of stopping at the first, so the comparison with a
        // one-element vector also fails on a second tree or file for the session.
        for (const auto& t : r.trees)
            if (t.session == w.id)
                shares.push_back(t.share);
        for (const auto& f : r.files)
            if (f.session == w.id)
                files.push_back(f.path);
        EXPECT_EQ(shares, std::vector<std::string>{w.treeShare}) << w.id;
        EXPECT_EQ(files, std::vector<std::string>{w.file}) << w.id;
    }
    // The same snapshot as above, where each session has one open file. An open count of 0 here
    // therefore comes from the level, not from the data.
    const auto restricted = ReadingOf(snap, ReadingLevel::Restricted, ids, *snap.timestamp, NoProcess, NoAccount);
    EXPECT_TRUE(restricted.files.empty());
    for (const auto& s : restricted.sessions)
        EXPECT_EQ(s.openCount, 0u);
}
TEST(SambaFixtures, ADirectoryHandleIsAnOpenOfItsSession)
{
    const Snapshot snap = Parse("05_with_dir_open_and_notify.json");
    // bob and alice appear twice each, told apart by their opens and seconds. The counts add up to
    // 3 + 1 + 2 + 1 + 1 = 8, the number of files the full reading must list below.
    ExpectRows(Rows(snap), {{"127.0.0.1", "nobody", 3, 39},
                            {"127.0.0.1", "bob", 1, 75},
                            {"127.0.0.1", "alice", 2, 39},
                            {"127.0.0.1", "bob", 1, 3},
                            {"127.0.0.1", "alice", 1, 48}});
    FileIds ids;
    // The moment is 0 because just the files are looked at, and no duration is computed from this
    // reading.
    const auto files = ReadingOf(snap, ReadingLevel::Full, ids, 0, NoProcess, NoAccount).files;
    ASSERT_EQ(files.size(), 8u);
    // Without this flag the test would pass if the directory were missing, since the check inside
    // the loop would never run.
    bool sawDir = false;
    for (const auto& f : files)
        if (f.path == "/tmp/smbprobe/share/sub") {
            sawDir = true;
            EXPECT_EQ(f.user, "bob");
        }
    EXPECT_TRUE(sawDir);
}

TEST(SambaFixtures, NetbiosClientsAreKnownByTheirName)
{
    // Two sessions are shown by address and one by its NetBIOS name, all from one answer, so the
    // choice is made for each session.
    ExpectRows(Rows(Parse("06_port445_and_139_netbios_name.json")),
               {{"127.0.0.1", "nobody", 1, 2}, {"myclientnb", "nobody", 1, 2}, {"127.0.0.1", "alice", 0, 2}});
}

TEST(SambaFixtures, SessionsStillLoggingInAreLeftOutAndEveryOpenFindsItsSession)
{
    for (const char* name : {"07_21_sessions_41_opens.json", "08_transient_auth_in_progress_session.json"}) {
        const Snapshot snap = Parse(name);
        // Both samples must come to the same 21 sessions, although the second also has a login in
        // progress.
        EXPECT_EQ(snap.sessions.size(), 21u) << name;
        std::uint32_t opens = 0;
        for (const auto& s : snap.sessions) {
            EXPECT_NE(s.username, "(auth in progress)");
            EXPECT_GE(s.uid, 0);
            // Adds up the opens credited to the sessions. The sum must equal the length of the
            // list of opens, 41, so an open that finds no session or is counted for two makes the
            // totals differ.
            opens += s.numOpens;
        }
        EXPECT_EQ(opens, 41u) << name;
        EXPECT_EQ(snap.opens.size(), 41u) << name;
        // An open gets its user name from the session it belongs to, so an empty name means that
        // no session was found for it.
        for (const auto& o : snap.opens)
            EXPECT_FALSE(o.username.empty()) << o.path;
    }
}

TEST(SambaFixtures, UnicodeAndOddFileNamesComeThroughWhole)
{
    const Snapshot snap = Parse("11_unicode_and_mangled_filenames.json");
    FileIds ids;
    const auto files = ReadingOf(snap, ReadingLevel::Full, ids, 0, NoProcess, NoAccount).files;
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].path, "/tmp/smbprobe/share/quote\"and:colon.txt");
    // The literal is split before "c" and "d" because both are hex digits: written in one piece,
    // \xAF followed by c would be read as a single, longer escape. Joining the parts breaks the
    // test.
    EXPECT_EQ(files[1].path, "/tmp/smbprobe/share/\xC3\xBCn\xC3\xAF"
                             "c\xC3\xB8"
                             "d\xC3\xA9 \xE6\x96\x87\xE4\xBB\xB6 it's #1 %x.txt");
    EXPECT_EQ(files[1].user, "nobody");
    // Two files open at the same time need different ids, whatever their names hold.
    EXPECT_NE(files[0].id, files[1].id);
}

TEST(SambaFixtures, TheTimeZonePairGivesTheSameSeconds)
{
    // East of UTC smbstatus writes connected_at with a wrong offset; the
    // answer's own timestamp carries the right one.
    const Snapshot berlin = Parse("13_TZ_Europe_Berlin_offset_bug.json");
    const Snapshot utc = Parse("13_TZ_UTC_same_moment.json");
    // Both sizes are asserted because the checks below index the first session of each snapshot.
    ASSERT_EQ(berlin.sessions.size(), 1u);
    ASSERT_EQ(utc.sessions.size(), 1u);
    EXPECT_EQ(*berlin.timestamp, *utc.timestamp);
    // Compares the instants themselves, so two errors that cancel out in the difference of seconds
    // cannot hide.
    EXPECT_EQ(*berlin.sessions[0].connectedAt, *utc.sessions[0].connectedAt);
    ExpectRows(Rows(berlin), {{"127.0.0.1", "nobody", 1, 2}});
    ExpectRows(Rows(utc), {{"127.0.0.1", "nobody", 1, 2}});
}

TEST(SambaFixtures, AnIpcConnectionCountsAsTheSessionsStart)
{
    // alice has no file open and still shows 3 seconds, so the start comes from a tree connection
    // and not from an open.
    ExpectRows(Rows(Parse("09_with_ipc_tcon_rpcclient.json")),
               {{"127.0.0.1", "alice", 0, 3}, {"127.0.0.1", "bob", 1, 89}});
}

TEST(SambaParse, BrokenAnswersAreInvalidDataAndGiveNoRecords)
{
    // A complete session entry. The cases built on it fail for what surrounds it: a tcon without a
    // session_id, or a text that ends too early.
    const std::string session =
        R"({"session_id":"1","server_id":{"pid":"10","unique_id":"7"},"uid":1000,"username":"u","remote_machine":"m"})";
    // The cases go from text that is not a JSON object, through sections of the wrong shape, to
    // single fields that are missing or of the wrong kind. An empty array in place of the sessions
    // object is refused too, as are a negative pid and a fractional share_file_id.
    const std::vector<std::string> cases = {
        "",
        "{",
        "[]",
        "null",
        "\"text\"",
        R"({"sessions": []})",
        R"({"sessions": "none"})",
        R"({"sessions": {"1": 5}})",
        R"({"sessions": {"1": {"server_id": {"pid": "10"}, "uid": 1, "remote_machine": "m"}}})",
        R"({"sessions": {"1": {"server_id": {"pid": "x"}, "uid": 1, "username": "u", "remote_machine": "m"}}})",
        R"({"sessions": {"1": {"server_id": {"pid": "10"}, "uid": "abc", "username": "u", "remote_machine": "m"}}})",
        R"({"sessions": {"1": {"server_id": {"pid": "10"}, "uid": 1, "username": 7, "remote_machine": "m"}}})",
        R"({"sessions": {"1": {"server_id": 10, "uid": 1, "username": "u", "remote_machine": "m"}}})",
        R"({"sessions": {"1": {"server_id": {"pid": "-3"}, "uid": 1, "username": "u", "remote_machine": "m"}}})",
        R"({"sessions": {"1": )" + session + R"(}, "tcons": {"2": {"server_id": {"pid": "10"}}}})",
        R"({"open_files": {"/a": {"opens": "x"}}})",
        R"({"open_files": {"/a": {"opens": {"10/1": {"server_id": {"pid": "10"}, "uid": 1}}}}})",
        R"({"open_files": {"/a": {"opens": {"10/1": {"server_id": {"pid": "10"}, "uid": 1, "share_file_id": 1.5}}}}})",
        R"({"open_files": [1, 2]})",
        "{\"sessions\": {\"1\": " + session + "}",  // cut off
    };
    for (const auto& text : cases) {
        Snapshot snap;
        // Puts a stale record in the snapshot, so the check below proves that a failed read clears
        // what the caller passed in.
        snap.sessions.resize(1);
        std::string diag;
        // The exit status is 0 in every case, so the verdict has to come from the text alone.
        EXPECT_EQ(ResultOfStatus(0, text, "", true, snap, diag), ERROR_INVALID_DATA) << text;
        EXPECT_TRUE(snap.sessions.empty() && snap.opens.empty()) << text;
        EXPECT_FALSE(diag.empty()) << text;
    }
}

TEST(SambaParse, MissingSectionsAndOddTimesAreNotFaults)
{
    Snapshot snap;
    std::string diag;
    // A tcon whose time does not parse gives no start; the process start is asked then.
    const std::string text =
        R"({"timestamp": "2026-12-21T10:00:00.5+0000",)"
        R"("sessions": {"1": {"server_id": {"pid": "10"}, "uid": 1, "username": "u", "remote_machine": "m"}},)"
        R"("tcons": {"2": {"session_id": "1", "server_id": {"pid": "10"}, "connected_at": "yesterday"}}})";
    ASSERT_EQ(ResultOfStatus(0, text, "", true, snap, diag), 0u) << diag;
    ASSERT_EQ(snap.sessions.size(), 1u);
    // The unreadable time leaves the field empty but does not fail the answer; the session itself
    // is kept.
    EXPECT_FALSE(snap.sessions[0].connectedAt);
    const std::int64_t now = *snap.timestamp;
    // With no connection time, the lookup's process start is used. 90061 is 86400 + 3600 + 60 + 1:
    // a day, an hour, a minute and a second.
    EXPECT_EQ(SecondsConnected(snap.sessions[0], now,
                               [&](std::uint64_t pid) {
                                   // The pid reaches the lookup as a number, although the answer
                                   // holds it as text.
                                   EXPECT_EQ(pid, 10u);
                                   return std::optional<std::int64_t>(now - 90061);
                               }),
              90061u);
    // Neither a connection time nor a process start is known, which gives 0 and not an error.
    EXPECT_EQ(SecondsConnected(snap.sessions[0], now, NoProcess), 0u);
    // A start after the answer's moment (a clock step) never goes negative.
    EXPECT_EQ(SecondsConnected(snap.sessions[0], now, [&](std::uint64_t) { return std::optional(now + 5); }), 0u);
}

TEST(SambaParse, TheEarliestTreeConnectionOfTheSessionCounts)
{
    // Two tcons of session 1 and one of another session in the same smbd:
    // the earlier of session 1's own gives its start.
    const std::string text =
        R"({"timestamp": "2026-12-21T10:00:00+0000",)"
        R"("sessions": {"1": {"server_id": {"pid": "10"}, "uid": 1, "username": "u", "remote_machine": "m"},)"
        R"(             "2": {"server_id": {"pid": "10"}, "uid": 2, "username": "v", "remote_machine": "m"}},)"
        R"("tcons": {"a": {"session_id": "1", "server_id": {"pid": "10"}, "connected_at": "2026-12-21T09:59:00+00:00"},)"
        R"(          "b": {"session_id": "1", "server_id": {"pid": "10"}, "connected_at": "2026-12-21T09:00:00+00:00"},)"
        R"(          "c": {"session_id": "2", "server_id": {"pid": "10"}, "connected_at": "2026-12-21T08:00:00+00:00"},)"
        R"(          "d": {"session_id": "1", "server_id": {"pid": "11"}, "connected_at": "2026-12-21T07:00:00+00:00"}}})";
    Snapshot snap;
    std::string diag;
    ASSERT_EQ(ResultOfStatus(0, text, "", true, snap, diag), 0u) << diag;
    // For session 1, "b" at 09:00 beats "a" at 09:59: 10:00 less 09:00 is 3600 seconds. "d" names
    // session 1 but process 11, so its 07:00 does not count; it would give 10800. Session 2 has
    // its own "c" at 08:00, hence 7200.
    ExpectRows(Rows(snap), {{"m", "u", 0, 3600}, {"m", "v", 0, 7200}});
}

TEST(SambaParse, SessionsAndOpensComeInTheirOwnOrderWhateverTheAnswers)
{
    // smbstatus lists in its databases' order; two answers differing only
    // in member order give the same snapshot, sessions by process and
    // session number (10 before 9 only as text), opens by process then path.
    const std::string s1 =
        R"("9": {"server_id": {"pid": "20", "unique_id": "1"}, "uid": 1, "username": "u", "remote_machine": "m"})";
    // Sessions 9 and 10 share pid 20 and unique_id 1, so the uid has to decide which of them an
    // open belongs to.
    const std::string s2 =
        R"("10": {"server_id": {"pid": "20", "unique_id": "1"}, "uid": 2, "username": "v", "remote_machine": "m"})";
    // Pid 7 must come before pid 20, which holds for numbers but not for text.
    const std::string s3 =
        R"("5": {"server_id": {"pid": "7", "unique_id": "3"}, "uid": 1, "username": "u", "remote_machine": "n"})";
    // Builds the open_files entry of one path with a single open. The open names its process and
    // uid but no session, so the parser has to find the session from these.
    const auto open = [](const char* path, const char* pid, const char* unique, int uid) {
        return std::string("\"") + path + R"(": {"opens": {"x": {"server_id": {"pid": ")" + pid +
               R"(", "unique_id": ")" + unique + R"("}, "uid": )" + std::to_string(uid) +
               R"(, "share_file_id": "1", "opened_at": "2026-12-21T09:00:00.9+00:00"}}})";
    };
    // The two answers differ in the order of the sections as well: in b the opens come before the
    // sessions they belong to, so matching cannot rely on having read the sessions first.
    const std::string a = "{\"sessions\": {" + s1 + "," + s2 + "," + s3 + "}, \"open_files\": {" +
                          open("/s/b", "20", "1", 2) + "," + open("/s/a", "7", "3", 1) + "}}";
    const std::string b = "{\"open_files\": {" + open("/s/a", "7", "3", 1) + "," + open("/s/b", "20", "1", 2) +
                          "}, \"sessions\": {" + s3 + "," + s2 + "," + s1 + "}}";
    Snapshot x, y;
    std::string why;
    ASSERT_TRUE(ParseStatus(a, x, why)) << why;
    ASSERT_TRUE(ParseStatus(b, y, why)) << why;
    // Compares the whole snapshots; the checks after it say which order both must have.
    EXPECT_EQ(x, y);
    ASSERT_EQ(x.sessions.size(), 3u);
    EXPECT_EQ(x.sessions[0].sessionId, "5");
    EXPECT_EQ(x.sessions[1].sessionId, "9");
    EXPECT_EQ(x.sessions[2].sessionId, "10");
    ASSERT_EQ(x.opens.size(), 2u);
    EXPECT_EQ(x.opens[0].path, "/s/a");
    EXPECT_EQ(x.opens[0].username, "u");
    EXPECT_EQ(x.opens[1].username, "v");
    // 09:00:00.9 gives the second 09:00:00: the fraction is cut off, not rounded up.
    EXPECT_EQ(x.opens[0].openedAt, 1797843600);  // whole seconds, as the text listing has them
    // The open of /s/b has uid 2, which makes it session 10's and not session 9's, though both run
    // in process 20.
    EXPECT_EQ(x.sessions[2].numOpens, 1u);
}

TEST(SambaParse, IsoTimes)
{
    // The reference is the true offset from UTC in minutes, east positive; without one, the offset
    // written in the text counts. An empty want means that the text must be refused.
    struct Case {
        const char* text;
        std::optional<int> reference;
        std::optional<std::int64_t> want;
    };
    const std::int64_t base = 1798245065;  // 2026-12-26T00:31:05Z
    // With reference 60, 01:31:05-23:00 gives 00:31:05Z on the 26th; taken as written it would be
    // a whole day later. A time without an offset is refused and not taken as UTC or local time,
    // and so is one whose offset is cut short.
    const std::vector<Case> cases = {
        {"2026-12-26T00:31:05+00:00", std::nullopt, base},
        {"2026-12-26T00:31:05.999999+0000", std::nullopt, base},
        {"2026-12-26T00:31:05Z", std::nullopt, base},
        {"2026-12-26T01:31:05+01:00", std::nullopt, base},
        {"2026-12-25T19:31:05-05:00", std::nullopt, base},
        {"2026-12-26T01:31:05-23:00", 60, base},  // the wrong offset, corrected
        {"2026-12-26T00:31:05+00:00", 0, base},
        {"2026-12-26T00:31:05", std::nullopt, std::nullopt},
        {"2026-13-26T00:31:05Z", std::nullopt, std::nullopt},
        {"2026-12-26T00:31:05+0", std::nullopt, std::nullopt},
        {"garbage", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseIsoTime(c.text, c.reference), c.want) << c.text;
}
