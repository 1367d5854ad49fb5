// The event stream's lines: one JSON object a line whatever the network's
// texts hold, the stable field names per kind, and the time in UTC.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/SessionTable.h"
#include "service/EventStream.h"
#include "service/ServiceOptions.h"

using namespace vardolin;

namespace {

// An arrival with a fixed time. The other fields keep their defaults, and the tests below change
// what their kind needs.
engine::Event Arrival(std::string computer, std::string user)
{
    engine::Event e;
    e.kind = engine::EventKind::Arrived;
    e.utcMs = 1777629600123;  // 2026-05-01T10:00:00.123Z
    e.computer = std::move(computer);
    e.user = std::move(user);
    return e;
}

TEST(EventLine, HostileNamesStayOneAsciiLineThatReadsBack)
{
    struct Case {
        const char* what;
        std::string text;
        std::string readsBack;  // as UTF-8, after parsing the line
    };
    // In the invalid sample \xff and the unfinished \xc3 each become one U+FFFD, while the "("
    // after \xc3 is kept. The other texts must read back unchanged, the override character
    // included.
    const std::vector<Case> cases = {
        {"quotes and backslash", "a\"b\\c", "a\"b\\c"},
        {"line breaks and controls", "a\nb\r\x01\x7f", "a\nb\r\x01\x7f"},
        {"invalid UTF-8", "ab\xff\xc3(z", "ab\xEF\xBF\xBD\xEF\xBF\xBD(z"},
        {"a right-to-left override", "evil\xE2\x80\xAEtxt.exe", "evil\xE2\x80\xAEtxt.exe"},
    };
    for (const Case& c : cases) {
        const std::string line = service::EventLine(Arrival(c.text, c.text));
        ASSERT_FALSE(line.empty()) << c.what;
        EXPECT_EQ(line.back(), '\n') << c.what;
        // The first newline must also be the last byte, so a line break inside a name cannot split
        // the event in two.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << c.what << ": " << line;
        // Leaves out the final newline. The bytes are taken as unsigned so that one above 0x7f is
        // reported by its real value. 0x7f is excluded too, although JSON allows it unescaped.
        for (unsigned char ch : line.substr(0, line.size() - 1))
            EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << c.what << ": byte " << int(ch) << " in " << line;
        // Parsing throws on a malformed line, which fails the test.
        const auto j = nlohmann::json::parse(line);
        EXPECT_EQ(j["computer"], c.readsBack) << c.what;
        EXPECT_EQ(j["user"], c.readsBack) << c.what;
    }
}

TEST(EventLine, FieldsByKind)
{
    engine::Event left = Arrival("PC1", "anna");
    left.kind = engine::EventKind::Left;
    left.address = "192.0.2.7";
    left.isFriend = true;
    left.durationSeconds = 3725;
    // Compares the whole text, so this also fixes the order of the fields, which the parsed checks
    // below cannot see.
    EXPECT_EQ(service::EventLine(left),
              "{\"time\":\"2026-05-01T10:00:00.123Z\",\"kind\":\"left\",\"computer\":\"PC1\",\"address\":\"192.0.2.7\","
              "\"user\":\"anna\",\"friend\":true,\"duration\":3725}\n");

    // A TCP event carries its two ports in the user field, joined by kPortSeparator. The line must
    // show them as "ports" and have no "user".
    engine::Event tcp = Arrival("192.0.2.9", "50123" + std::string(engine::kPortSeparator) + "22");
    tcp.tcp = true;
    const auto t = nlohmann::json::parse(service::EventLine(tcp));
    EXPECT_EQ(t["ports"], "50123»22");
    EXPECT_FALSE(t.contains("user"));
    EXPECT_FALSE(t.contains("duration")) << "only a departure has one";
    // An arrival that is not a friend's still says so with false; the field is left out just for
    // kinds that have no such status.
    EXPECT_EQ(t["friend"], false);

    // A file event as the open-files step makes it: a user, no computer,
    // and no friend status, so neither field is there.
    engine::Event opened = Arrival("", "anna");
    opened.kind = engine::EventKind::FileOpened;
    opened.path = "/srv/share/a.txt";
    opened.fileId = "4711";
    const auto o = nlohmann::json::parse(service::EventLine(opened));
    EXPECT_EQ(o["kind"], "file-opened");
    EXPECT_EQ(o["path"], "/srv/share/a.txt");
    EXPECT_EQ(o["file_id"], "4711");
    EXPECT_EQ(o["user"], "anna");
    // These must be missing altogether, not present as an empty text or a 0.
    for (const char* absent : {"code", "computer", "friend"})
        EXPECT_FALSE(o.contains(absent)) << absent;

    engine::Event error;
    error.kind = engine::EventKind::Error;
    // Zero is a valid time and is written as the epoch, not left out.
    error.utcMs = 0;
    error.call = "NetSessionEnum";
    error.code = 5;
    error.detail = "smbstatus only works as root!";
    const auto e = nlohmann::json::parse(service::EventLine(error));
    EXPECT_EQ(e["time"], "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(e["call"], "NetSessionEnum");
    EXPECT_EQ(e["code"], 5);
    EXPECT_EQ(e["detail"], "smbstatus only works as root!");
    EXPECT_FALSE(e.contains("friend"));
}

TEST(EventLine, TimeIsRfc3339UtcWithMilliseconds)
{
    // The 999 milliseconds are kept and do not round up into the next second.
    EXPECT_EQ(service::Rfc3339Utc(951782400999), "2000-02-29T00:00:00.999Z");  // a leap day
    // The last second of a year: an error of one second would change every part of the date.
    EXPECT_EQ(service::Rfc3339Utc(1767225599000), "2025-12-31T23:59:59.000Z");
}

TEST(ServiceOptions, ValuesAndMissingValues)
{
    service::ServiceOptions o;
    std::string why;
    // Covers both ways to give a value, as the next argument and after "=". A lone "-" counts as a
    // value, not as another option.
    ASSERT_TRUE(service::ParseServiceOptions({"vardolin", "--service", "--events", "-", "--metrics=9475"}, o, why));
    EXPECT_EQ(o.events, "-");
    EXPECT_EQ(o.metrics, "9475");
    // One list ends right after the option; the other has nothing after "=", and the argument that
    // follows must not be taken as its value.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"vardolin", "--service", "--events"}, {"vardolin", "--metrics=", "--service"}}) {
        EXPECT_FALSE(service::ParseServiceOptions(bad, o, why)) << bad.back();
        EXPECT_NE(why.find("needs a value"), std::string::npos) << why;
    }
}

}  // namespace
