// CSV fields by RFC 4180, and the ISO 8601 instants of the command line
// (local ones read in Budapest's zone, summer and winter).
#include <gtest/gtest.h>

#include <limits>
#include <regex>

#include "history/Csv.h"
#include "history/RowFields.h"
#include "history/TimeText.h"

namespace vardolin::history {
namespace {

TEST(Csv, FieldsAreQuotedOnlyWhenTheyMustBe)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {" spaces stay ", " spaces stay "},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"line\r\nbreak", "\"line\r\nbreak\""},
        {"lf\n", "\"lf\n\""},
        {"cr\r", "\"cr\r\""},
        // Bytes pass as they are: a direction override, invalid UTF-8, a NUL.
        {"\xE2\x80\xAE"
         "abc",
         "\xE2\x80\xAE"
         "abc"},
        {"\xFF\xC3,", "\"\xFF\xC3,\""},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvField(c.in), c.out) << c.in;
    EXPECT_EQ(CsvRecord({"a", "b,c", ""}), "a,\"b,c\",\r\n");
    EXPECT_EQ(CsvRecord({""}), "\r\n");
}

TEST(TimeText, IsoInstantsLocalAndWithTheirZone)
{
    const std::int64_t winterMidnightUtc = 1'797'811'200'000;  // 2026-12-21T00:00:00Z
    const std::int64_t summerNoonUtc = 1'782'907'200'000;      // 2026-07-01T12:00:00Z
    const struct {
        const char* text;
        std::int64_t utcMs;
    } good[] = {
        {"2026-12-21T00:00:00Z", winterMidnightUtc},
        {"2026-12-21 00:00:00z", winterMidnightUtc},
        {"2026-12-21", winterMidnightUtc - 3'600'000},  // local midnight, UTC+1
        {"2026-12-21T01:00", winterMidnightUtc},
        {"2026-12-21T01:00:00.250", winterMidnightUtc + 250},
        {"2026-12-21T00:00:00.5Z", winterMidnightUtc + 500},
        {"2026-12-21T02:30:00+02:30", winterMidnightUtc},
        {"2026-12-20T23:00:00-0100", winterMidnightUtc},
        {"2026-12-21T05:00:00+05", winterMidnightUtc},
        {"2026-07-01T14:00", summerNoonUtc},  // local summer time, UTC+2
        {"2024-02-29", 1'709'161'200'000},
    };
    for (const auto& c : good) {
        const auto got = ParseIsoTime(c.text);
        ASSERT_TRUE(got.has_value()) << c.text;
        EXPECT_EQ(*got, c.utcMs) << c.text;
    }
    for (const char* bad : {"", "yesterday", "2026-12-21T", "2026-12-21T1:00", "2026-1-21", "2026-13-01", "2026-02-29",
                            "2026-04-31", "2026-12-21T24:00", "2026-12-21T10:60", "2026-12-21T10:00:00+25:00",
                            "2026-12-21T10:00:00.Z", "2026-12-21T10:00Z junk", "20261221"})
        EXPECT_FALSE(ParseIsoTime(bad).has_value()) << bad;
}

TEST(TimeText, FormatsTheLocalClockWithItsOffsetAndReadsBack)
{
    EXPECT_EQ(FormatIsoLocal(1'797'811'200'250), "2026-12-21T01:00:00.250+01:00");
    EXPECT_EQ(FormatIsoLocal(1'782'907'200'000), "2026-07-01T14:00:00.000+02:00");
    // The last instant is 1 ms before noon UTC, so rounding to the second would show. A failed
    // parse is an empty optional, which differs even from 0.
    for (std::int64_t t : {std::int64_t(0), std::int64_t(1'797'811'200'250), std::int64_t(1'782'907'199'999)})
        EXPECT_EQ(ParseIsoTime(FormatIsoLocal(t)), t);
}

// Instants before 1970 and at the ends of the range print whole: three
// digits of milliseconds, counted up from the second before.
TEST(TimeText, NegativeAndExtremeInstantsPrintWhole)
{
    const struct {
        std::int64_t utcMs;
        const char* text;  // nullptr: only the shape is checked
    } cases[] = {
        {-1, "1970-01-01T00:59:59.999+01:00"},
        {-1000, "1970-01-01T00:59:59.000+01:00"},
        {-1001, "1970-01-01T00:59:58.999+01:00"},
        {-86'400'000LL * 365 - 250, "1969-01-01T00:59:59.750+01:00"},
        {std::numeric_limits<std::int64_t>::min(), nullptr},
        {std::numeric_limits<std::int64_t>::min() + 1, nullptr},
        {std::numeric_limits<std::int64_t>::max(), nullptr},
    };
    const std::regex shape(R"(^-?\d{4,}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)");
    for (const auto& c : cases) {
        const std::string text = FormatIsoLocal(c.utcMs);
        EXPECT_TRUE(std::regex_match(text, shape)) << c.utcMs << " -> " << text;
        if (c.text != nullptr) {
            EXPECT_EQ(text, c.text) << c.utcMs;
            EXPECT_EQ(ParseIsoTime(text), c.utcMs) << text;
        }
    }
    // The fraction of the most negative instant is its own: ...808 ms is
    // 192 ms after a whole second.
    const std::string most = FormatIsoLocal(std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(most.substr(most.size() - 10, 4), ".192") << most;

    const struct {
        std::int64_t seconds;
        const char* text;
    } durations[] = {
        {0, "0:00:00"},
        {65, "0:01:05"},
        {-5, "-0:00:05"},
        {-3661, "-1:01:01"},
        {std::numeric_limits<std::int64_t>::min(), "-2562047788015215:30:08"},
    };
    for (const auto& d : durations)
        EXPECT_EQ(DurationText(d.seconds), d.text) << d.seconds;
}

// A text a client chose cannot become a spreadsheet formula in an export;
// the numbers and flags of the same record stay numbers.
TEST(Csv, ClientTextsThatLookLikeFormulasGetAnApostrophe)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")"},
        {"+1", "'+1"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tcmd", "'\tcmd"},
        {"\rcmd", "'\rcmd"},
        {"a=b", "a=b"},
        {"'quoted", "'quoted"},
        {"", ""},
        {"PC1", "PC1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpreadsheetSafe(c.in), c.out) << c.in;

    HistoryRow row;
    row.id = 7;
    row.event.kind = engine::EventKind::Left;
    row.event.utcMs = -1500;
    row.event.computer = "=cmd|' /C calc'!A0";
    row.event.user = "@anna";
    row.event.path = "-x.txt";
    row.event.detail = "+, and more";
    row.event.code = -5;
    row.event.durationSeconds = -2;
    row.hasSpan = true;
    row.startMs = 500;
    row.endMs = -1500;
    const std::string record = RowCsvRecord(row);
    const std::string want = "7,left," + FormatIsoLocal(-1500) +
                             ",-1500,'=cmd|' /C calc'!A0,,'@anna,,0,0,500,-1500,-2,'-x.txt,,,-5,\"'+, and more\"\r\n";
    EXPECT_EQ(record, want);
}

}  // namespace
}  // namespace vardolin::history
