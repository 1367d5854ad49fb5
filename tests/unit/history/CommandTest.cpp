// `vardolin --history` as a function: its exit codes, its messages and its
// three outputs over a store made here.
#include <nlohmann/json.hpp>

#include <cstring>
#include <limits>

#include "HistoryFixture.h"
#include "history/HistoryCommand.h"
#include "history/TimeText.h"

namespace vardolin::historytest {
namespace {

// rc starts at -1, which is none of the codes 0, 1 and 2 the tests expect.
struct Answer {
    int rc = -1;
    std::string out, err;
};

class CommandTest : public HistoryTest {
protected:
    // Runs the command in this process on the fixture's store: overridePath turns it from the
    // machine's and the user's own, and two memory streams catch its output.
    Answer History(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"vardolin", "--history"});
        history::StorePlaces places;
        places.overridePath = path;
        Answer r;
        char *outText = nullptr, *errText = nullptr;
        std::size_t outLen = 0, errLen = 0;
        FILE* out = open_memstream(&outText, &outLen);
        FILE* err = open_memstream(&errText, &errLen);
        r.rc = history::RunHistoryCommand(args, places, out, err);
        // Close before reading: open_memstream settles pointer and length only on a flush or
        // close, and the buffers are the caller's to free.
        std::fclose(out);
        std::fclose(err);
        r.out.assign(outText, outLen);
        r.err.assign(errText, errLen);
        std::free(outText);
        std::free(errText);
        return r;
    }
    // Four rows, not in time order: anna arrives at kT0, bela one second later, the hostile one at
    // two, and anna leaves at sixty. The hostile texts hold a screen-clearing escape and a byte
    // that is not UTF-8.
    void Fill()
    {
        history::HistoryStore s;
        ASSERT_TRUE(s.Open(path, history::HistoryStore::Mode::ReadWrite));
        Event hostile = Ev(EventKind::Arrived, kT0 + 2000, "\x1b[2JPC", "anna\xFF");
        ASSERT_TRUE(s.Append({Ev(EventKind::Arrived, kT0, "PC1", "anna"), Left(kT0 + 60'000, "PC1", "anna", 60),
                              Ev(EventKind::Arrived, kT0 + 1000, "PC2", "bela", true), hostile}));
    }
};

TEST_F(CommandTest, BadArgumentsEndWithTwoAndSayWhy)
{
    Fill();
    const struct {
        std::vector<std::string> args;
        const char* why;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},      {{"--since"}, "--since needs a value"},
        {{"--since", "tomorrow"}, "not an ISO 8601"}, {{"--until=2026-02-30"}, "not an ISO 8601"},
        {{"--user", ""}, "--user needs a value"},     {{"--csv", "--json"}, "exclude each other"},
    };
    for (const auto& c : cases) {
        const Answer r = History(c.args);
        EXPECT_EQ(r.rc, 2) << c.args[0];
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

TEST_F(CommandTest, AMissingOrForeignStoreEndsWithOneNamingTheFile)
{
    Answer r = History({});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
    // The temporary stream closes with this statement, so the text is on disk before the command
    // looks. It parts from SQLite's header at the sixteenth byte, a ? where a NUL belongs.
    std::ofstream(path) << "SQLite format 3? no, just text";
    r = History({"--json"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("cannot read the history store " + path), std::string::npos) << r.err;
}

TEST_F(CommandTest, JsonHoldsTheFilteredEventsOldestFirst)
{
    Fill();
    // 10:00:00.500 local is after anna's arrival at 10:00:00.
    const Answer r = History({"--json", "--user", "anna", "--since", "2026-12-21T10:00:00.500"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    // The user must match whole: the hostile row is late enough too, but its user has one byte
    // more than anna.
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0]["kind"], "left");
    EXPECT_EQ(j[0]["computer"], "PC1");
    EXPECT_EQ(j[0]["duration_s"], 60);
    EXPECT_EQ(j[0]["start_ms"], kT0);
    EXPECT_EQ(j[0]["end_ms"], kT0 + 60'000);
    EXPECT_EQ(j[0]["time"], "2026-12-21T10:01:00.000+01:00");
    EXPECT_EQ(j[0]["friend"], false);

    // The bound is kT0 + 1500, so the rows at kT0 and kT0 + 1000 stay and those at + 2000 and +
    // 60'000 fall out.
    const Answer all = History({"--json", "--until", "2026-12-21T09:00:01.500Z"});
    ASSERT_EQ(all.rc, 0);
    const auto k = nlohmann::json::parse(all.out);
    ASSERT_EQ(k.size(), 2u);
    EXPECT_EQ(k[0]["user"], "anna");
    EXPECT_EQ(k[1]["user"], "bela");
    EXPECT_EQ(k[1]["friend"], true);
    EXPECT_TRUE(k[1]["start_ms"].is_null());
    // No rows is an empty array, not nothing.
    const Answer none = History({"--json", "--user", "nobody"});
    EXPECT_EQ(nlohmann::json::parse(none.out).size(), 0u);
}

TEST_F(CommandTest, TextAndCsvShowEveryRowAndTheTerminalGetsNoControlBytes)
{
    Fill();
    const Answer text = History({});
    ASSERT_EQ(text.rc, 0) << text.err;
    // One line for each of the four rows, so no heading line.
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 4);
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos);
    EXPECT_NE(text.out.find("?[2JPC"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("0:01:00"), std::string::npos) << text.out;

    const Answer csv = History({"--csv"});
    ASSERT_EQ(csv.rc, 0);
    EXPECT_EQ(csv.out.rfind("id,kind,time,utc_ms,computer,address,user,ports,tcp,friend,", 0), 0u) << csv.out;
    std::size_t records = 0;
    // Stepping over the two bytes just found keeps find from meeting the same line end forever.
    for (std::size_t at = 0; (at = csv.out.find("\r\n", at)) != std::string::npos; at += 2)
        ++records;
    // The header and four rows; no field here holds a CR LF that would add to the count.
    EXPECT_EQ(records, 5u);
    // The CSV keeps the network's bytes as they were.
    EXPECT_NE(csv.out.find("\x1b[2JPC,,anna\xFF,"), std::string::npos);
}

// A NUL byte a client sent ends no output, a time before 1970 prints
// whole, and a text that a spreadsheet would run
// as a formula reaches the CSV with an apostrophe before it.
TEST_F(CommandTest, EveryOutputGoesOnPastANulAndPrintsNegativeTimesWhole)
{
    {
        history::HistoryStore s;
        ASSERT_TRUE(s.Open(path, history::HistoryStore::Mode::ReadWrite));
        Event nul = Ev(EventKind::Error, kT0, "PC1", "anna");
        nul.call = "smbstatus";
        nul.detail = std::string("before\0after", 12);
        Event early = Left(-1500, "=HYPERLINK(\"http://x\")", "@anna", 2);
        // Times no clock made, at both ends of the range.
        const Event first = Ev(EventKind::Error, std::numeric_limits<std::int64_t>::min(), "", "");
        const Event last = Ev(EventKind::Error, std::numeric_limits<std::int64_t>::max(), "", "");
        ASSERT_TRUE(s.Append({nul, early, Ev(EventKind::Arrived, kT0 + 1000, "LAST", "-bela"), first, last}));
    }
    const struct {
        const char* option;
        std::size_t records;  // line ends that end a record
        const char* end;
    } cases[] = {{nullptr, 5, "\n"}, {"--csv", 6, "\r\n"}, {"--json", 7, "\n"}};
    for (const auto& c : cases) {
        const Answer r = History(c.option == nullptr ? std::vector<std::string>{} : std::vector<std::string>{c.option});
        const std::string name = c.option == nullptr ? "text" : c.option;
        ASSERT_EQ(r.rc, 0) << name << ": " << r.err;
        std::size_t records = 0;
        for (std::size_t at = 0; (at = r.out.find(c.end, at)) != std::string::npos; at += std::strlen(c.end))
            ++records;
        EXPECT_EQ(records, c.records) << name << ": " << r.out;
        EXPECT_NE(r.out.find("LAST"), std::string::npos) << name << ": the output stopped early";
    }
    const Answer csv = History({"--csv"});
    EXPECT_NE(csv.out.find(std::string("before\0after", 12)), std::string::npos);
    EXPECT_NE(csv.out.find(",-1500,\"'=HYPERLINK(\"\"http://x\"\")\",,'@anna,,0,0,-3500,-1500,2,"), std::string::npos)
        << csv.out;
    EXPECT_NE(csv.out.find("1970-01-01T00:59:58.500+01:00"), std::string::npos) << csv.out;
    EXPECT_NE(csv.out.find(",LAST,,'-bela,"), std::string::npos) << csv.out;
    const Answer text = History({});
    EXPECT_NE(text.out.find("1970-01-01T00:59:58  left"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("before?after"), std::string::npos) << text.out;
    const auto j = nlohmann::json::parse(History({"--json"}).out);
    ASSERT_EQ(j.size(), 5u);
    EXPECT_EQ(j[2]["detail"], std::string("before\0after", 12));
    EXPECT_EQ(j[1]["time"], "1970-01-01T00:59:58.500+01:00");
    EXPECT_EQ(j[0]["utc_ms"], std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(j[4]["utc_ms"], std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(j[0]["time"], history::FormatIsoLocal(std::numeric_limits<std::int64_t>::min()));
}

}  // namespace
}  // namespace vardolin::historytest
