// CSV fields by RFC 4180, and the ISO 8601 instants of the command line
// (local ones read in Budapest's zone, summer and winter).
#include <gtest/gtest.h>

#include "history/Csv.h"
#include "history/TimeText.h"

namespace vardolin::history {
namespace {

// A comma, a quote, a CR or an LF brings the quotes on, and a quote inside is doubled; spaces and
// odd bytes alone do not.
TEST(Csv, FieldsAreQuotedOnlyWhenTheyMustBe)
{
    // The literals before "abc" are split because a, b and c are hex digits and would join the
    // escape. The NUL case gives its length, since a plain literal would end at the NUL.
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
        {"\xE2\x80\xAE" "abc", "\xE2\x80\xAE" "abc"},
        {"\xFF\xC3,", "\"\xFF\xC3,\""},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvField(c.in), c.out) << c.in;
    // An empty last field still has its comma before it; a lone empty field leaves just the line
    // end.
    EXPECT_EQ(CsvRecord({"a", "b,c", ""}), "a,\"b,c\",\r\n");
    EXPECT_EQ(CsvRecord({""}), "\r\n");
}

TEST(TimeText, IsoInstantsLocalAndWithTheirZone)
{
    const std::int64_t winterMidnightUtc = 1'797'811'200'000;  // 2026-12-21T00:00:00Z
    const std::int64_t summerNoonUtc = 1'782'907'200'000;      // 2026-07-01T12:00:00Z
    // An offset is taken off the clock time: 02:30 at +02:30 is 00:00 UTC, and 23:00 at -0100 is
    // midnight of the next day. A fraction counts as a decimal, so .5 is 500 ms.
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
    // 2026-02-29 fails where 2024-02-29 passed, as 2026 is no leap year. Text left over after a
    // good instant fails it too.
    for (const char* bad : {"", "yesterday", "2026-12-21T", "2026-12-21T1:00", "2026-1-21", "2026-13-01",
                            "2026-02-29", "2026-04-31", "2026-12-21T24:00", "2026-12-21T10:60", "2026-12-21T10:00:00+25:00",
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

}  // namespace
}  // namespace vardolin::history
