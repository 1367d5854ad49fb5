// One reading of the server from its cheapest smbstatus runs, checked against
// real output of Samba 4.17: the text listing and the JSON give the same
// snapshot, a listing that does not read beyond doubt falls back to JSON, and
// a run cut off or garbled is invalid data, never an empty server.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/SambaServer.h"
#include "platform/Win32Errors.h"
#include "platform/linux/SambaReading.h"

#include "SmbstatusFixture.h"

namespace platform = vardolin::platform;
using platform::ERROR_ACCESS_DENIED;
using platform::ERROR_INVALID_DATA;
using namespace vardolin::platform::samba;
using vardolin::sambatest::Fixture;

namespace {

// Joins the arguments with one blank, so {"--json", "-p"} becomes "--json -p". That text is the
// key into Runs::answers, so the order of the arguments matters.
std::string Joined(const std::vector<std::string>& args)
{
    std::string s;
    for (const auto& a : args)
        s += (s.empty() ? "" : " ") + a;
    return s;
}

// smbstatus as a table from its arguments to what it printed; the runs it
// was asked for are kept.
struct Runs {
    std::map<std::string, ProcessResult> answers;
    std::vector<std::string> asked;

    // The returned function holds a pointer to this object, so the Runs must outlive it and stay
    // where it is while ReadSnapshot works.
    StatusRunner Runner()
    {
        return [this](const std::vector<std::string>& args) {
            asked.push_back(Joined(args));
            const auto it = answers.find(asked.back());
            if (it != answers.end())
                return it->second;
            // A run without an answer fails the test but still comes back as a started child with
            // exit status 1, so the reader goes on through its ordinary error path.
            ProcessResult r;
            r.started = true;
            r.exitStatus = 1;
            r.err = "not expected: " + asked.back();
            ADD_FAILURE() << r.err;
            return r;
        };
    }
};

// A run that ended with status 0 and wrote nothing to its error output. The text need not be
// whole: some cases pass half a JSON object here, to show that a good exit status alone is not
// enough.
ProcessResult Printed(const std::string& out)
{
    ProcessResult r;
    r.started = true;
    r.exitStatus = 0;
    r.out = out;
    return r;
}

// The head of a plain text run that does not tell of the sets' sessions:
// the plain run of those moments was not taken, only its listing (-L).
const std::string kOtherHead = "\nSamba version 4.17.12-Debian\nPID     Username\n-------\n\nService      pid\n---\n\n";

// The five runs of one moment of a real server, from fixture files
// <set>.json, .p.json, .S.json, .L.txt, .L.json; the plain text run is the
// listing after a head of another moment.
Runs RealServer(const std::string& set)
{
    Runs runs;
    runs.answers["--json"] = Printed(Fixture(set + ".json"));
    runs.answers["--json -p -f"] = Printed(Fixture(set + ".p.json"));
    runs.answers["--json -S -f"] = Printed(Fixture(set + ".S.json"));
    runs.answers["-f"] = Printed(kOtherHead + Fixture(set + ".L.txt"));
    runs.answers["--json -L -f"] = Printed(Fixture(set + ".L.json"));
    return runs;
}

std::vector<std::string> RealSharePaths()
{
    const std::string conf = std::string(VARDOLIN_FIXTURES) + "/smbstatus/20_21_22.smb.conf";
    return SharePathsFromText(Fixture("20_21_22.smb.conf"), conf);
}

// One reading with nothing carried over, every process taken as alive (the
// samples' processes are not this machine's).
ReadingResult ReadOnce(Runs& runs, std::size_t previousOpens)
{
    TextReading fresh;
    return ReadSnapshot(runs.Runner(), RealSharePaths(), previousOpens, true, fresh);
}

bool HasPath(const Snapshot& snap, const std::string& path)
{
    return std::any_of(snap.opens.begin(), snap.opens.end(), [&](const Open& o) { return o.path == path; });
}

}  // namespace

TEST(SambaReading, TheTextListingAndTheJsonGiveTheSameSnapshotOfARealServer)
{
    struct Case {
        const char* set;
        ReadingRoute large;  // the route once the server is large
        std::size_t opens;
    };
    const std::string share = "/tmp/rd/srv/share/";
    for (const Case& c :
         {Case{"20_hostile_names", ReadingRoute::Sections, 14},
          Case{"21_name_with_line_break", ReadingRoute::SectionsJsonL, 15},
          Case{"22_busier_134_opens", ReadingRoute::Sections, 134}, Case{"23_no_opens", ReadingRoute::Sections, 0}}) {
        SCOPED_TRACE(c.set);
        Runs small = RealServer(c.set);
        const ReadingResult json = ReadOnce(small, kTextListingFrom - 1);
        ASSERT_EQ(json.code, 0u) << json.diag;
        EXPECT_EQ(json.route, ReadingRoute::OneJson);
        EXPECT_EQ(small.asked, (std::vector<std::string>{"--json"}));

        Runs large = RealServer(c.set);
        const ReadingResult text = ReadOnce(large, kTextListingFrom);
        ASSERT_EQ(text.code, 0u) << text.diag;
        EXPECT_EQ(text.route, c.large) << text.diag;
        if (c.large == ReadingRoute::Sections)
            EXPECT_EQ(large.asked, (std::vector<std::string>{"-f", "--json -p -f", "--json -S -f"}));
        else
            EXPECT_EQ(large.asked, (std::vector<std::string>{"-f", "--json -p -f", "--json -S -f", "--json -L -f"}));

        // The runs of one moment are some milliseconds apart: their
        // timestamps differ; everything else must not.
        EXPECT_EQ(json.snap.sessions, text.snap.sessions);
        EXPECT_EQ(json.snap.opens, text.snap.opens);
        EXPECT_EQ(text.snap.opens.size(), c.opens);
        for (const Open& o : text.snap.opens) {
            EXPECT_NE(o.server.uniqueId, 0u) << o.path;
            EXPECT_GT(o.openedAt, 1797000000) << o.path;
            EXPECT_FALSE(o.username.empty()) << o.path;
        }
        // Names as clients chose them: blanks inside, two in a row, three in
        // a row (the column gap), at the end, a time in the name, non-ASCII,
        // a folder, and a share whose path lies inside another's.
        if (c.opens == 0)
            continue;
        for (const std::string name :
             {"a b.txt", "two  spaces.txt", "gap   x", "trail  ", "x   Tue Dec 22 08 35 26 2026",
              "\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91 t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3g\xC3\xA9p.txt", "sub",
              "sub/in sub.txt"})
            EXPECT_TRUE(HasPath(text.snap, share + name)) << name;
    }
    // The name with a line break, read from the JSON in place of the text.
    Runs runs = RealServer("21_name_with_line_break");
    const ReadingResult r = ReadOnce(runs, kTextListingFrom);
    EXPECT_TRUE(HasPath(r.snap, share + "nl\nname.txt"));
    EXPECT_NE(r.diag.find("smbstatus -f"), std::string::npos) << r.diag;
}

TEST(SambaReading, AListingThatDoesNotReadBeyondDoubtIsNotTrusted)
{
    const std::string head =
        "\nLocked files:\n"
        "Pid          User(ID)   DenyMode   Access      R/W        Oplock           SharePath   "
        "Name   Time\n"
        "------------------------------------------------------------------------------------------"
        "--------\n";
    const std::string cols = "28109        1001       DENY_NONE  0x120089    RDONLY     NONE             ";
    const std::string when = "   Tue Dec 22 08:35:26 2026\n";
    const std::vector<std::string> shares = {"/srv/a", "/srv/a   b", "/srv/c"};
    struct Case {
        const char* what;
        std::string text;
        bool reads;
        std::string path;  // of the one open, when it reads
    };
    const std::vector<Case> cases = {
        {"a plain line", head + cols + "/srv/c   f.txt" + when + "\n", true, "/srv/c/f.txt"},
        {"blanks around the name", head + cols + "/srv/c     f   g  " + when + "\n", true, "/srv/c/  f   g  "},
        {"a day of one digit", head + cols + "/srv/c   f   Tue Dec  1 08:35:26 2026\n\n", true, "/srv/c/f"},
        {"a name not UTF-8", head + cols + "/srv/c   \xFF" + when + "\n", true, "/srv/c/\xEF\xBF\xBD"},
        {"no opens", "No locked files\n", true, ""},
        {"fits two share paths", head + cols + "/srv/a   b   c" + when, false, ""},
        {"a share path not configured", head + cols + "/srv/d   f" + when, false, ""},
        {"a path that only begins like a share", head + cols + "/srv/cc   f" + when, false, ""},
        {"a name with a line break", head + cols + "/srv/c   n\nl" + when, false, ""},
        {"the time missing", head + cols + "/srv/c   f\n", false, ""},
        {"a time that is no time", head + cols + "/srv/c   f   Tue Dec 32 08:35:26 2026\n", false, ""},
        {"a clustered pid",
         head + "1:28109      1001       DENY_NONE  0x120089    RDONLY     NONE             /srv/c   f" + when, false,
         ""},
        {"a uid that is not one",
         head +
             "28109        bob        DENY_NONE  0x120089    RDONLY     NONE             "
             "/srv/c   f" +
             when,
         false, ""},
        {"cut off inside a line", head + cols + "/srv/c   f   Tue Dec 22", false, ""},
        {"only the head", head, false, ""},
        {"cut off at the end of a line", head + cols + "/srv/c   f" + when, false, ""},
        {"nothing at all (a server never used)", "", true, ""},
        {"an empty line (an idle server)", "\n", true, ""},
        {"another head", "Samba version 4.17.12\n" + head, false, ""},
        {"text after the listing", head + cols + "/srv/c   f" + when + "\nmore\n", false, ""},
    };
    for (const Case& c : cases) {
        std::vector<Open> opens(3);
        std::string why;
        const bool reads = ParseLockedFiles(c.text, shares, opens, why);
        EXPECT_EQ(reads, c.reads) << c.what << ": " << why;
        if (!c.reads) {
            EXPECT_TRUE(opens.empty()) << c.what;
            EXPECT_FALSE(why.empty()) << c.what;
        } else if (!c.path.empty()) {
            ASSERT_EQ(opens.size(), 1u) << c.what;
            EXPECT_EQ(opens[0].path, c.path) << c.what;
            EXPECT_EQ(opens[0].server.pid, 28109u) << c.what;
            EXPECT_EQ(opens[0].uid, 1001) << c.what;
        } else {
            EXPECT_TRUE(opens.empty()) << c.what;
        }
    }
}

TEST(SambaReading, AnOpenOfAProcessWithoutSessionIsReadFromJson)
{
    // A client left between the listing and the sessions run: its open's
    // process has no unique id to take, so the opens come from JSON.
    Runs runs = RealServer("20_hostile_names");
    runs.answers["--json -p -f"] = Printed(R"({"timestamp": "2026-12-22T08:43:20.0+0000", "sessions": {}})");
    runs.answers["--json -S -f"] = Printed(R"({"timestamp": "2026-12-22T08:43:20.0+0000", "tcons": {}})");
    const ReadingResult r = ReadOnce(runs, kTextListingFrom);
    ASSERT_EQ(r.code, 0u) << r.diag;
    EXPECT_EQ(r.route, ReadingRoute::SectionsJsonL);
    EXPECT_NE(r.diag.find("has no session"), std::string::npos) << r.diag;
    EXPECT_TRUE(r.snap.sessions.empty());
    EXPECT_EQ(r.snap.opens.size(), 14u);
}

TEST(SambaReading, ARunCutOffOrGarbledIsInvalidDataAndRealErrorsKeepTheirCodes)
{
    ProcessResult timedOut = Printed("{\"sessions\": {");
    timedOut.timedOut = true;
    timedOut.exitStatus = -1;
    ProcessResult notRoot;
    notRoot.started = true;
    notRoot.exitStatus = 1;
    notRoot.out = Fixture("00c_as_nobody.json");
    notRoot.err = "smbstatus only works as root!\n";
    ProcessResult notStarted;
    notStarted.spawnError = 2;
    ProcessResult killed;
    killed.started = true;
    killed.exitStatus = -1;
    ProcessResult failed = Printed("");
    failed.exitStatus = 255;
    failed.err = "Can't load /x/smb.conf - run testparm to debug it\n";
    // A run that dies half-way can leave an empty object and exit 0.
    const ProcessResult empty = Printed("{}");
    const ProcessResult headless = Printed(R"({"sessions": {}, "tcons": {}, "open_files": {}})");
    struct Case {
        const char* what;
        std::size_t previousOpens;
        const char* run;  // the run that answers so
        ProcessResult answer;
        std::uint32_t code;
    };
    const std::vector<Case> cases = {
        {"one json cut off by the limit", 0, "--json", timedOut, ERROR_INVALID_DATA},
        {"one json that does not parse", 0, "--json", Printed("{\"sessions\": {\"1\": {"), ERROR_INVALID_DATA},
        {"one json, not root", 0, "--json", notRoot, ERROR_ACCESS_DENIED},
        {"one json, cannot start", 0, "--json", notStarted, platform::kServerInternalError},
        {"one json, killed", 0, "--json", killed, platform::kServerInternalError},
        {"one json, exit 255", 0, "--json", failed, platform::kServerInternalError},
        {"one json, {} with status 0", 0, "--json", empty, ERROR_INVALID_DATA},
        {"one json without its header", 0, "--json", headless, ERROR_INVALID_DATA},
        {"listing, cannot start", kTextListingFrom, "-f", notStarted, vardolin::platform::kServerInternalError},
        {"sessions, {} with status 0", kTextListingFrom, "--json -p -f", empty, ERROR_INVALID_DATA},
        {"tcons, {} with status 0", kTextListingFrom, "--json -S -f", empty, ERROR_INVALID_DATA},
        {"sessions, exit 255", kTextListingFrom, "--json -p -f", failed, vardolin::platform::kServerInternalError},
        {"listing cut off by the limit", kTextListingFrom, "-f", timedOut, ERROR_INVALID_DATA},
        {"listing, not root", kTextListingFrom, "-f", notRoot, ERROR_ACCESS_DENIED},
        {"sessions cut off", kTextListingFrom, "--json -p -f", Printed("{\"sessions\": {"), ERROR_INVALID_DATA},
        {"sessions cut off by the limit", kTextListingFrom, "--json -p -f", timedOut, ERROR_INVALID_DATA},
        {"tcons garbled", kTextListingFrom, "--json -S -f", Printed("{\"tcons\": []}"), ERROR_INVALID_DATA},
        {"tcons, killed", kTextListingFrom, "--json -S -f", killed, vardolin::platform::kServerInternalError},
    };
    for (const Case& c : cases) {
        Runs runs = RealServer("20_hostile_names");
        runs.answers[c.run] = c.answer;
        const ReadingResult r = ReadOnce(runs, c.previousOpens);
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_TRUE(r.snap.sessions.empty() && r.snap.opens.empty()) << c.what;
        EXPECT_FALSE(r.diag.empty()) << c.what;
    }
    // The JSON that replaces a listing that does not read, cut off.
    Runs runs = RealServer("21_name_with_line_break");
    for (const char* answer : {"{\"open_files\": {\"/a\": ", "{}"}) {
        runs.answers["--json -L -f"] = Printed(answer);
        const ReadingResult r = ReadOnce(runs, kTextListingFrom);
        EXPECT_EQ(r.code, ERROR_INVALID_DATA) << answer;
        EXPECT_TRUE(r.snap.opens.empty()) << answer;
    }
}

TEST(SambaReading, SharePathsComeFromTheConfigurationAsSambaReadsIt)
{
    // A folder of this test's own, gone at its end.
    std::string made = ::testing::TempDir() + "vardolin-shares-XXXXXX";
    // mkdtemp writes the chosen letters over the six X in the string's own buffer, so the name is
    // valid only after this call, and dir is copied from it afterwards.
    ASSERT_NE(mkdtemp(made.data()), nullptr);
    const std::string dir = made;
    const struct Gone {
        std::string dir;
        ~Gone() { std::filesystem::remove_all(dir); }
    } gone{dir};
    const std::string inc = dir + "/inc.conf";
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete before the include is followed.
    std::ofstream(inc) << "[inc]\n  path = /srv/inc\n";
    // The path in [global] is no share, [homes] has none and /home/%U depends on the user, so
    // these three are left out. The slash at the end of /srv/pub/ is dropped, which makes it equal
    // to the path of [same], and the two give one entry. A backslash joins the next line with its
    // indentation: one blank before it and three after it make the four in "/srv/with    blank".
    const std::string text = "[global]\n  path = /not/a/share\n  include = " + inc +
                             "\n[Pub]\n  Path = /srv/pub/\n"
                             "[homes]\n  read only = no\n"
                             "[user]\n  path = /home/%U\n"
                             "[dir]\n  directory = /srv/dir\n"
                             "[long]\n  path = /srv/with \\\n   blank\n"
                             "[same]\n  path = /srv/pub\n"
                             "; [gone]\n#  path = /srv/gone\n";
    std::vector<std::string> got = SharePathsFromText(text, dir + "/smb.conf");
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"/srv/dir", "/srv/inc", "/srv/pub", "/srv/with    blank"}));
    EXPECT_EQ(RealSharePaths(), (std::vector<std::string>{"/tmp/rd/srv/share", "/tmp/rd/srv/share/sub"}));
}

namespace {

// The runs of set 24 (a real plain text and the JSON of the same moment).
Runs PlainServer()
{
    Runs runs;
    runs.answers["-f"] = Printed(Fixture("24_plain.f.txt"));
    runs.answers["--json -p -f"] = Printed(Fixture("24_plain.p.json"));
    runs.answers["--json -S -f"] = Printed(Fixture("24_plain.S.json"));
    runs.answers["--json"] = Printed(Fixture("24_plain.json"));
    return runs;
}
const std::vector<std::string> kPlainShares = {"/tmp/perf-smb/share"};

// The plain text of set 24 without the lines of process pid.
std::string WithoutProcess(const std::string& pid)
{
    std::istringstream in(Fixture("24_plain.f.txt"));
    std::string out, line;
    while (std::getline(in, line))
        if (line.rfind(pid + " ", 0) != 0 && line.find("   " + pid + "   ") == std::string::npos)
            out += line + "\n";
    return out;
}

}  // namespace

TEST(SambaReading, WhileTheSessionLinesStayTheSameOneTextRunIsTheWholeReading)
{
    Runs runs = PlainServer();
    std::int64_t clock = 1900000000;  // after the sample was taken
    std::set<std::uint64_t> dead;
    TextReading carried;
    carried.alive = [&](std::uint64_t pid) { return dead.count(pid) == 0; };
    carried.now = [&] { return clock; };
    const auto read = [&] {
        runs.asked.clear();
        return ReadSnapshot(runs.Runner(), kPlainShares, kTextListingFrom, true, carried);
    };

    const ReadingResult first = read();
    ASSERT_EQ(first.code, 0u) << first.diag;
    EXPECT_EQ(first.route, ReadingRoute::Sections);
    EXPECT_EQ(runs.asked, (std::vector<std::string>{"-f", "--json -p -f", "--json -S -f"}));
    // The same server as one JSON run sees it.
    Snapshot json;
    std::string why;
    ASSERT_TRUE(ParseStatus(Fixture("24_plain.json"), json, why)) << why;
    EXPECT_EQ(first.snap.sessions, json.sessions);
    EXPECT_EQ(first.snap.opens, json.opens);
    ASSERT_EQ(first.snap.sessions.size(), 2u);
    ASSERT_EQ(first.snap.opens.size(), 2u);

    // Unchanged lines: the text alone, and the time moves on.
    clock += 7;
    const ReadingResult second = read();
    ASSERT_EQ(second.code, 0u) << second.diag;
    EXPECT_EQ(second.route, ReadingRoute::Text);
    EXPECT_EQ(runs.asked, (std::vector<std::string>{"-f"}));
    EXPECT_EQ(second.snap.sessions, first.snap.sessions);
    EXPECT_EQ(second.snap.opens, first.snap.opens);
    EXPECT_EQ(second.snap.timestamp, std::optional<std::int64_t>(clock));
    const auto time = [](const ReadingResult& r) {
        return SecondsConnected(r.snap.sessions[0], *r.snap.timestamp, nullptr);
    };
    EXPECT_EQ(time(second), time(first) + 7);

    // A process that died leaves its lines (the text run does not check):
    // its session and open go, the rest is still the text alone.
    dead.insert(31982);
    const ReadingResult third = read();
    ASSERT_EQ(third.code, 0u) << third.diag;
    EXPECT_EQ(third.route, ReadingRoute::Text);
    ASSERT_EQ(third.snap.sessions.size(), 1u);
    EXPECT_EQ(third.snap.sessions[0].server.pid, 31981u);
    ASSERT_EQ(third.snap.opens.size(), 1u);
    EXPECT_EQ(third.snap.opens[0].server.pid, 31981u);
    dead.clear();

    // Changed lines ask the JSON again; answers that do not tell of the
    // text's lines (taken at another moment) serve that reading only.
    runs.answers["-f"] = Printed(WithoutProcess("31982"));
    for (int k = 0; k < 2; ++k) {
        const ReadingResult changed = read();
        ASSERT_EQ(changed.code, 0u) << changed.diag;
        EXPECT_EQ(changed.route, ReadingRoute::Sections) << k;
        EXPECT_EQ(runs.asked, (std::vector<std::string>{"-f", "--json -p -f", "--json -S -f"})) << k;
        EXPECT_EQ(changed.snap.opens.size(), 1u);
        EXPECT_FALSE(carried.known);
    }
    // A small server goes back to one JSON run and forgets the lines.
    runs.answers["-f"] = Printed(Fixture("24_plain.f.txt"));
    EXPECT_EQ(read().route, ReadingRoute::Sections);
    EXPECT_TRUE(carried.known);
    runs.asked.clear();
    EXPECT_EQ(ReadSnapshot(runs.Runner(), kPlainShares, 0, true, carried).route, ReadingRoute::OneJson);
    EXPECT_FALSE(carried.known);
}

TEST(SambaReading, TheTextHeadMustTellOfExactlyTheSessionsAndTreeConnections)
{
    std::string head, why;
    {
        std::string_view h, listing;
        const std::string text = Fixture("24_plain.f.txt");
        SplitPlainText(text, h, listing);
        head = h;
        std::vector<Open> opens;
        ASSERT_TRUE(ParseLockedFiles(listing, kPlainShares, opens, why)) << why;
        EXPECT_EQ(opens.size(), 2u);
    }
    Answer p, t;
    ASSERT_TRUE(ParseAnswer(Fixture("24_plain.p.json"), p, why)) << why;
    ASSERT_TRUE(ParseAnswer(Fixture("24_plain.S.json"), t, why)) << why;
    ASSERT_EQ(p.sessions.size(), 2u);
    ASSERT_EQ(t.tcons.size(), 2u);
    struct Case {
        const char* what;
        std::vector<Session> sessions;
        std::vector<Tcon> tcons;
        bool tells;
    };
    auto otherPort = p.sessions;
    otherPort[1].hostname = "ipv4:127.0.0.1:1";
    auto otherPid = p.sessions;
    otherPid[0].server.pid = 4;
    auto tconElsewhere = t.tcons;
    tconElsewhere[1].server.pid = 4;
    const std::vector<Case> cases = {
        {"the same moment", p.sessions, t.tcons, true},
        {"a session fewer", {p.sessions[0]}, t.tcons, false},
        {"a session more", {p.sessions[0], p.sessions[1], p.sessions[1]}, t.tcons, false},
        {"a session from another port", otherPort, t.tcons, false},
        {"a session of another process", otherPid, t.tcons, false},
        {"a tree connection fewer", p.sessions, {t.tcons[0]}, false},
        {"a tree connection of another process", p.sessions, tconElsewhere, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HeadTellsOf(head, c.sessions, c.tcons), c.tells) << c.what;
    EXPECT_FALSE(HeadTellsOf("\nSamba version 4.17.12-Debian\n", {}, {})) << "a head without its tables";
}
