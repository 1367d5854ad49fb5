// The metrics' text: escaped label values, user labels bounded by the
// setting, the figures from the table and the events, and the address
// --metrics takes.
#include <gtest/gtest.h>

#include "engine/SessionTable.h"
#include "service/MetricsServer.h"
#include "service/MetricsText.h"

using namespace vardolin;

namespace {

// Checks the metrics from figures to text: CountRows and CountEvents fold table rows and events
// into a MetricsFigures, ExpositionText writes the figures out, and the tests pick single lines
// from the result. Line looks for its start right after a line break, so a match in mid-line or on
// the text's very first line does not count. When nothing matches it returns an empty string,
// which one test uses to show that a series is absent. MetricsBoard and ParseMetricsAddress are
// tested apart from that path.
std::string Line(const std::string& text, const std::string& start)
{
    const auto at = text.find("\n" + start);
    if (at == std::string::npos)
        return {};
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

TEST(MetricsText, LabelValuesAreEscapedAndUtf8)
{
    EXPECT_EQ(service::LabelValue("a\"b\\c\nd"), "a\\\"b\\\\c\\nd");
    // 0xFF never occurs in UTF-8, and 0xC3 opens a two-byte character whose second byte is missing
    // here. Each becomes U+FFFD, the bytes EF BF BD, and the x between them stays.
    EXPECT_EQ(service::LabelValue("\xff"
                                  "x\xc3"),
              "\xEF\xBF\xBD"
              "x\xEF\xBF\xBD");
    EXPECT_EQ(service::LabelValue("\xE2\x80\xAE"
                                  "\xC3\xA9"),
              "\xE2\x80\xAE"
              "\xC3\xA9")
        << "valid UTF-8 is kept";
    // 0xC0 cannot start a character and 0xAF is then a stray continuation byte, so each is
    // replaced by itself: two replacement characters, not one for the pair.
    EXPECT_EQ(service::LabelValue("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD") << "an overlong slash is not UTF-8";
}

TEST(MetricsText, RowsMakeTheGaugesAndUsersPastTheLimitAreSummed)
{
    engine::SessionTable t;
    // anna: 3 sessions; bela: 2; three users with one each; a TCP row.
    for (int i = 0; i < 3; ++i)
        t.AddRow("PC" + std::to_string(i), "anna", "", 2, 1, 0);
    t.AddRow("PC3", "bela", "", 5, 1, 0);
    t.AddRow("PC4", "bela", "", 0, 1, 0);
    t.AddRow("PC5", "cili", "", 1, 1, 0);
    t.AddRow("PC6", "dora", "", 4, 1, 0);
    t.AddRow("PC7", "ede\"\n", "", 0, 1, 0);
    // Counted as the one TCP connection and as nobody's session: with a limit of 0 the sessions
    // below sum to 8, not 9.
    t.AddRow("192.0.2.1", "50000" + std::string(engine::kPortSeparator) + "22", "", 0, 0, 0);
    t.SetFriend(true, 0);
    t.SetFriend(true, 8);

    service::MetricsFigures f;
    f.perUser = true;
    // The limit is on the named users; the sum of the rest comes on top, so a limit of 3 gives
    // four entries.
    service::CountRows(&t, 3, f);
    EXPECT_EQ(f.tcpConnections, 1u);
    EXPECT_EQ(f.friendsPresent, 2u);
    // Friends and enemies are counted over all nine rows, the TCP row included: 2 + 7 = 9.
    EXPECT_EQ(f.enemiesPresent, 7u);
    // Kept: anna (3), bela (2), then dora before cili (same sessions, more
    // open files); cili and ede summed.
    ASSERT_EQ(f.users.size(), 4u);
    const std::string text = service::ExpositionText(f);
    EXPECT_EQ(Line(text, "vardolin_user_sessions{user=\"anna\"}"), "vardolin_user_sessions{user=\"anna\"} 3");
    EXPECT_EQ(Line(text, "vardolin_user_open_files{user=\"anna\"}"), "vardolin_user_open_files{user=\"anna\"} 6");
    EXPECT_EQ(Line(text, "vardolin_user_open_files{user=\"dora\"}"), "vardolin_user_open_files{user=\"dora\"} 4");
    // cili brings 1 session and 1 open file, ede 1 session and none open: 2 sessions here, 1 open
    // file on the next line.
    EXPECT_EQ(Line(text, "vardolin_user_sessions{user=\"(other)\"}"), "vardolin_user_sessions{user=\"(other)\"} 2");
    EXPECT_EQ(Line(text, "vardolin_user_open_files{user=\"(other)\"}"), "vardolin_user_open_files{user=\"(other)\"} 1");
    EXPECT_EQ(Line(text, "vardolin_user_sessions{user=\"cili\"}"), "");

    // With room for all, the hostile name is there, escaped.
    service::CountRows(&t, 50, f);
    // The same f is used again: five entries, not nine, show that CountRows replaces the users of
    // the call before.
    EXPECT_EQ(f.users.size(), 5u);
    EXPECT_NE(service::ExpositionText(f).find("vardolin_user_sessions{user=\"ede\\\"\\n\"} 1\n"), std::string::npos);
    // A limit of 0 sums everyone.
    service::CountRows(&t, 0, f);
    ASSERT_EQ(f.users.size(), 1u);
    EXPECT_EQ(f.users[0].sessions, 8u);
}

TEST(MetricsText, PerUserSeriesOnlyWhenAskedFor)
{
    engine::SessionTable t;
    t.AddRow("PC1", "anna", "", 2, 1, 0);
    for (const bool perUser : {false, true}) {
        SCOPED_TRACE(perUser ? "asked for" : "not asked for");
        service::MetricsFigures f;
        f.perUser = perUser;
        service::CountRows(&t, 50, f);
        const std::string text = service::ExpositionText(f);
        EXPECT_EQ(text.find("vardolin_user_") != std::string::npos, perUser) << text;
        EXPECT_EQ(Line(text, "vardolin_user_sessions{user=\"anna\"}") == "vardolin_user_sessions{user=\"anna\"} 1",
                  perUser);
        // The totals are there either way.
        EXPECT_EQ(Line(text, "vardolin_enemies_present "), "vardolin_enemies_present 1");
    }
}

TEST(MetricsText, CountersHistogramAndAge)
{
    service::MetricsFigures f;
    engine::Events events(4);
    events[0].kind = engine::EventKind::Arrived;
    events[1].kind = engine::EventKind::Left;
    events[2].kind = engine::EventKind::Kicked;
    events[3].kind = engine::EventKind::Kicked;
    events[3].code = 2312;  // refused: nothing ended
    service::CountEvents(events, f);
    // Counters add up over calls: each pass brings one arrival and one kick with code 0, so both
    // totals read 2. If the refused kick counted, kicks would read 4.
    service::CountEvents(events, f);
    // Buckets are cumulative: 0.02 is above 0.01 but within 0.025, and 3 is within 5, so the
    // counts below read 0, 1, 2 and 2.
    f.pollDuration.Observe(0.02);
    f.pollDuration.Observe(3);
    f.sessions = 7;
    const std::string text = service::ExpositionText(f);
    EXPECT_EQ(Line(text, "vardolin_sessions "), "vardolin_sessions 7");
    EXPECT_EQ(Line(text, "vardolin_arrivals_total "), "vardolin_arrivals_total 2");
    EXPECT_EQ(Line(text, "vardolin_kicks_total "), "vardolin_kicks_total 2");
    EXPECT_EQ(Line(text, "vardolin_poll_duration_seconds_bucket{le=\"0.01\"}"),
              "vardolin_poll_duration_seconds_bucket{le=\"0.01\"} 0");
    EXPECT_EQ(Line(text, "vardolin_poll_duration_seconds_bucket{le=\"0.025\"}"),
              "vardolin_poll_duration_seconds_bucket{le=\"0.025\"} 1");
    EXPECT_EQ(Line(text, "vardolin_poll_duration_seconds_bucket{le=\"5\"}"),
              "vardolin_poll_duration_seconds_bucket{le=\"5\"} 2");
    EXPECT_EQ(Line(text, "vardolin_poll_duration_seconds_bucket{le=\"+Inf\"}"),
              "vardolin_poll_duration_seconds_bucket{le=\"+Inf\"} 2");
    EXPECT_NE(text.find("# TYPE vardolin_poll_duration_seconds histogram\n"), std::string::npos);

    service::MetricsBoard board;
    const auto t0 = std::chrono::steady_clock::now();
    // With nothing published yet there is no good reading to measure from, so the age is infinite,
    // not 0.
    EXPECT_NE(board.Text(t0).find("vardolin_samba_reading_age_seconds +Inf\n"), std::string::npos);
    board.Publish("x 1\n", true, t0);
    board.Publish("x 2\n", false, t0 + std::chrono::seconds(5));  // a failed poll keeps the last good one's time
    EXPECT_EQ(board.Text(t0 + std::chrono::milliseconds(7500)).substr(0, 4), "x 2\n");
    // The age runs from t0; measured from the failed poll at 5 seconds it would be 2.5.
    EXPECT_NE(board.Text(t0 + std::chrono::milliseconds(7500)).find("vardolin_samba_reading_age_seconds 7.5\n"),
              std::string::npos);
}

TEST(MetricsAddress, Forms)
{
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
    };
    // A port alone means the loopback address. An IPv6 host needs its brackets, since in ::1:9475
    // the port cannot be told from the address, and they are taken off the parsed host. Port 0 is
    // accepted, 65536 is one too many.
    for (const Case& c : std::vector<Case>{{"9475", true, "127.0.0.1", 9475},
                                           {"0.0.0.0:9475", true, "0.0.0.0", 9475},
                                           {"[::1]:9475", true, "::1", 9475},
                                           {"127.0.0.1:0", true, "127.0.0.1", 0},
                                           {"::1:9475", false, "", 0},
                                           {":9475", false, "", 0},
                                           {"host:65536", false, "", 0},
                                           {"[::1]9475", false, "", 0},
                                           {"94x5", false, "", 0},
                                           {"[::1]:", false, "", 0}}) {
        service::MetricsAddress a;
        std::string why;
        EXPECT_EQ(service::ParseMetricsAddress(c.text, a, why), c.ok) << c.text << ": " << why;
        if (c.ok) {
            EXPECT_EQ(a.host, c.host) << c.text;
            EXPECT_EQ(a.port, c.port) << c.text;
        } else {
            EXPECT_FALSE(why.empty()) << c.text;
        }
    }
}

}  // namespace
