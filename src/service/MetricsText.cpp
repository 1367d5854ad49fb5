/*
 * Turns one poll's outcome into the text a scrape receives. CountRows and CountEvents fill a
 * MetricsFigures from the live table and the events, and ExpositionText renders that struct with
 * the small writers at the top. CountRows starts its figures afresh while CountEvents adds to what
 * is there, so the same struct has to be carried from poll to poll for the totals to rise. The
 * histogram works the same way: it only grows, through Observe. ReadingAgeText stands apart
 * because an age depends on when it is asked for, not on the poll.
 */
#include "service/MetricsText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "engine/SessionTable.h"

namespace vardolin::service {

namespace {

// Seconds, from a local share's few milliseconds to a large server's minute.
const std::vector<double> kBounds = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60, 120};

std::string Number(double v)
{
    // to_chars would write "inf", but the exposition format spells infinities with a sign and a
    // capital.
    if (std::isinf(v))
        return v > 0 ? "+Inf" : "-Inf";
    // The shortest text that reads back as the same double.
    char buf[32];
    // to_chars ignores the locale, so the decimal sign is a point everywhere; it writes no
    // terminating zero, hence the string is cut at r.ptr.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The help text goes out unescaped, so it must hold no line feed or backslash. The samples of the
// metric have to follow directly, before the next Head.
void Head(std::string& out, const char* name, const char* type, const char* help)
{
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

void Sample(std::string& out, const char* name, std::uint64_t value)
{
    out += name;
    out += ' ';
    out += std::to_string(value);
    out += '\n';
}

void Gauge(std::string& out, const char* name, const char* help, std::uint64_t value)
{
    Head(out, name, "gauge", help);
    Sample(out, name, value);
}

void Counter(std::string& out, const char* name, const char* help, std::uint64_t value)
{
    Head(out, name, "counter", help);
    Sample(out, name, value);
}

// The length of a valid UTF-8 sequence at s[i], or 0.
std::size_t Utf8Length(std::string_view s, std::size_t i)
{
    // Needs i < s.size(). The lead byte gives the length and the top bits of the code point, and
    // each further byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC, so 3 is returned.
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80)
        return 1;
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if ((b & 0xE0) == 0xC0) {
        n = 2;
        cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3;
        cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4;
        cp = b & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and past U+10FFFF are not UTF-8.
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // kMin is indexed by length: C0 80 decodes to 0, below the 0x80 that two bytes must reach, and
    // is refused.
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

}  // namespace

const std::vector<double>& PollHistogram::Bounds() { return kBounds; }

PollHistogram::PollHistogram() : cumulative_(kBounds.size(), 0) {}

// A duration counts in every bucket whose bound it does not exceed: 0.3 s raises the eight from
// 0.5 to 120. One of 200 s raises none of them and shows only in count_, which is rendered as the
// +Inf bucket.
void PollHistogram::Observe(double seconds)
{
    for (std::size_t i = 0; i < kBounds.size(); ++i)
        if (seconds <= kBounds[i])
            ++cumulative_[i];
    sum_ += seconds;
    ++count_;
}

void CountRows(const engine::SessionTable* live, int userLimit, MetricsFigures& into)
{
    into.tcpConnections = into.friendsPresent = into.enemiesPresent = 0;
    into.users.clear();
    // Without a table the row figures stay zero and the user list empty, rather than keeping those
    // of the previous poll.
    if (live == nullptr)
        return;
    // The keys view the names held by the table, not the copies in users, which move when that
    // vector grows. The table must not change during the loop.
    std::unordered_map<std::string_view, std::size_t> index;
    std::vector<UserFigures> users;
    for (int i = 0; i < live->Count; ++i) {
        const auto row = std::size_t(i);
        (live->Friends[row] ? into.friendsPresent : into.enemiesPresent) += 1;
        const std::string& user = live->Users[row];
        if (engine::IsTcpRow(user)) {
            ++into.tcpConnections;
            continue;
        }
        auto [it, fresh] = index.try_emplace(user, users.size());
        if (fresh)
            users.push_back({user, 0, 0});
        UserFigures& u = users[it->second];
        ++u.sessions;
        u.openFiles += live->Opens[row];
    }
    // A negative limit counts as 0, which sums everyone under "(other)"; cast directly, it would
    // become a huge limit.
    const std::size_t limit = std::size_t(std::max(0, userLimit));
    if (users.size() > limit) {
        // Only the first limit places need an order, as the rest are summed. The name breaks ties,
        // so equal users do not swap places between polls.
        std::partial_sort(users.begin(), users.begin() + std::ptrdiff_t(limit), users.end(),
                          [](const UserFigures& a, const UserFigures& b) {
                              if (a.sessions != b.sessions)
                                  return a.sessions > b.sessions;
                              if (a.openFiles != b.openFiles)
                                  return a.openFiles > b.openFiles;
                              return a.user < b.user;
                          });
        UserFigures other{std::string(kOtherUsers), 0, 0};
        for (std::size_t i = limit; i < users.size(); ++i) {
            other.sessions += users[i].sessions;
            other.openFiles += users[i].openFiles;
        }
        users.resize(limit);
        // A user who is really called "(other)" joins the sum: one series
        // per label value.
        const auto same = std::find_if(users.begin(), users.end(),
                                       [](const UserFigures& u) { return u.user == kOtherUsers; });
        // With a limit of 2 and users a (5 sessions), "(other)" (3) and b (1), the sum starts at
        // 1, takes in 3, and the list ends as a 5, "(other)" 4.
        if (same != users.end()) {
            other.sessions += same->sessions;
            other.openFiles += same->openFiles;
            users.erase(same);
        }
        users.push_back(std::move(other));
    }
    // Ordered by name, so the series keep their order when the session counts change.
    std::sort(users.begin(), users.end(), [](const UserFigures& a, const UserFigures& b) { return a.user < b.user; });
    into.users = std::move(users);
}

// Adds to the running totals, so each batch of events must be passed once only. A kick counts only
// when its code is 0.
void CountEvents(const engine::Events& events, MetricsFigures& into)
{
    for (const engine::Event& e : events) {
        switch (e.kind) {
        case engine::EventKind::Arrived: ++into.arrivals; break;
        case engine::EventKind::Left: ++into.departures; break;
        case engine::EventKind::Kicked:
            if (e.code == 0)
                ++into.kicks;
            break;
        default: break;
        }
    }
}

std::string LabelValue(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\n') {
            // A raw line feed would end the sample line in the middle of its label.
            out += "\\n";
        } else if (const std::size_t n = Utf8Length(text, i); n == 0) {
            // Only one byte is given up for each replacement, so valid text right after a bad byte
            // survives: 61 FF 62 becomes a, U+FFFD, b.
            out += "\xEF\xBF\xBD";
        } else {
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        ++i;
    }
    return out;
}

std::string ExpositionText(const MetricsFigures& f)
{
    std::string out;
    out.reserve(2048 + f.users.size() * 96);
    Gauge(out, "vardolin_sessions", "Sessions and connections shown now (the window caption's first number).",
          f.sessions);
    Gauge(out, "vardolin_open_files", "Files open on the server now (the window caption's second number).",
          f.openFiles);
    if (f.perUser) {
        Head(out, "vardolin_user_sessions", "gauge",
             "Server sessions now, by user (the rest summed under \"(other)\").");
        // The users are walked twice, once per metric, because the format wants all samples of one
        // metric together under its own header.
        for (const UserFigures& u : f.users)
            out += "vardolin_user_sessions{user=\"" + LabelValue(u.user) + "\"} " + std::to_string(u.sessions) + "\n";
        Head(out, "vardolin_user_open_files", "gauge", "Files open now, by user of the session holding them.");
        for (const UserFigures& u : f.users)
            out += "vardolin_user_open_files{user=\"" + LabelValue(u.user) + "\"} " + std::to_string(u.openFiles) +
                   "\n";
    }
    Gauge(out, "vardolin_tcp_connections", "TCP connections watched now.", f.tcpConnections);
    Gauge(out, "vardolin_friends_present", "Rows now whose computer and user are on the exception list.",
          f.friendsPresent);
    Gauge(out, "vardolin_enemies_present", "Rows now whose computer and user are not on the exception list.",
          f.enemiesPresent);
    Counter(out, "vardolin_arrivals_total", "Arrivals seen since the service started.", f.arrivals);
    Counter(out, "vardolin_departures_total", "Departures seen since the service started.", f.departures);
    Counter(out, "vardolin_kicks_total", "Sessions and connections ended by a kick since the service started.",
            f.kicks);
    Counter(out, "vardolin_reading_skipped_total",
            "Samba readings answered again since the service started, the server's state files showing no change.",
            f.readingsSkipped);
    Head(out, "vardolin_poll_duration_seconds", "histogram", "How long a poll took, reading and merge.");
    const auto& bounds = PollHistogram::Bounds();
    for (std::size_t i = 0; i < bounds.size(); ++i)
        out += "vardolin_poll_duration_seconds_bucket{le=\"" + Number(bounds[i]) + "\"} " +
               std::to_string(f.pollDuration.Cumulative()[i]) + "\n";
    // The +Inf bucket and the _count line both come from Count(), as the format requires them to
    // be equal.
    out += "vardolin_poll_duration_seconds_bucket{le=\"+Inf\"} " + std::to_string(f.pollDuration.Count()) + "\n";
    out += "vardolin_poll_duration_seconds_sum " + Number(f.pollDuration.Sum()) + "\n";
    out += "vardolin_poll_duration_seconds_count " + std::to_string(f.pollDuration.Count()) + "\n";
    Gauge(out, "vardolin_last_poll_success", "1 when the last poll read the server, else 0.",
          f.lastPollSuccess ? 1 : 0);
    return out;
}

std::string ReadingAgeText(double seconds)
{
    std::string out;
    Head(out, "vardolin_samba_reading_age_seconds", "gauge",
         "Seconds since the last poll that read the server (+Inf before any did).");
    out += "vardolin_samba_reading_age_seconds " + Number(seconds) + "\n";
    return out;
}

}  // namespace vardolin::service
