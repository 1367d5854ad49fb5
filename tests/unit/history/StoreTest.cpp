// The store keeps every field of every kind, finds rows by each condition
// of the filter, pages without losing or repeating a row, and deletes by
// age only what is older.
#include <map>
#include <set>

#include "HistoryFixture.h"
#include "history/Timeline.h"

namespace vardolin::historytest {
namespace {

using history::FriendFilter;
using history::HistoryFilter;
using history::HistoryRow;
using history::HistoryStore;

std::vector<Event> EveryKind()
{
    // Texts as a hostile network may send them: a comma and quotes, CR LF,
    // a right-to-left override and bytes that are not UTF-8.
    const std::string hostile = "EVIL,\"PC\"\r\n\xE2\x80\xAE"
                                "exe.txt\xFF\xC3";
    Event arrived = Ev(EventKind::Arrived, kT0, hostile, "anna", true);
    arrived.address = "127.0.0.2";
    Event left = Left(kT0 + 65'000, "PC1", "bela", 65);
    left.address = "127.0.0.3";
    Event tcp = Ev(EventKind::Arrived, kT0 + 1, "10.0.0.9", "50123»445", false);
    tcp.tcp = true;
    Event opened = Ev(EventKind::FileOpened, kT0 + 2, "PC1", "bela");
    opened.path = "/srv/share/" + hostile;
    opened.fileId = "4711";
    Event closed = opened;
    closed.kind = EventKind::FileClosed;
    closed.utcMs = kT0 + 3;
    Event kicked = Ev(EventKind::Kicked, kT0 + 4, "PC1", "bela");
    kicked.call = "NetSessionDel";
    kicked.code = 2312;
    kicked.detail = "no such client";
    Event error = Ev(EventKind::Error, kT0 + 5, "", "");
    error.call = "NetSessionEnum";
    error.code = 5;
    error.detail = hostile;
    return {arrived, left, tcp, opened, closed, kicked, error};
}

TEST_F(HistoryTest, EveryKindComesBackWithEveryField)
{
    HistoryStore w;
    ASSERT_TRUE(w.Open(path, HistoryStore::Mode::ReadWrite)) << w.Error();
    const auto events = EveryKind();
    ASSERT_TRUE(w.Append(events)) << w.Error();

    HistoryStore r;
    ASSERT_TRUE(r.Open(path, HistoryStore::Mode::ReadOnly)) << r.Error();
    const auto rows = r.Query({});
    ASSERT_EQ(rows.size(), events.size());
    std::vector<Event> sorted = events;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Event& a, const Event& b) { return a.utcMs < b.utcMs; });
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Event& want = sorted[i];
        const Event& got = rows[i].event;
        SCOPED_TRACE(std::string(engine::EventKindName(want.kind)));
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_EQ(got.utcMs, want.utcMs);
        EXPECT_EQ(got.computer, want.computer);
        EXPECT_EQ(got.address, want.address);
        EXPECT_EQ(got.user, want.user);
        EXPECT_EQ(got.tcp, want.tcp);
        EXPECT_EQ(got.isFriend, want.isFriend);
        EXPECT_EQ(got.path, want.path);
        EXPECT_EQ(got.fileId, want.fileId);
        EXPECT_EQ(got.call, want.call);
        EXPECT_EQ(got.code, want.code);
        EXPECT_EQ(got.detail, want.detail);
        if (want.kind == EventKind::Left) {
            // The stay: its arrival is its end less its duration.
            EXPECT_EQ(got.durationSeconds, 65);
            EXPECT_EQ(rows[i].endMs, want.utcMs);
            EXPECT_TRUE(rows[i].hasSpan);
            EXPECT_EQ(rows[i].startMs, want.utcMs - 65'000);
        } else {
            EXPECT_FALSE(rows[i].hasSpan);
            EXPECT_EQ(got.durationSeconds, -1);
        }
    }
    // The local wall clock of 09:00 UTC in Budapest in December.
    EXPECT_EQ(rows[0].event.local, platform::FromCivil({2026, 12, 21, 10, 0, 0, 0}));
}

TEST_F(HistoryTest, EachConditionOfTheFilterSelects)
{
    HistoryStore s;
    ASSERT_TRUE(s.Open(path, HistoryStore::Mode::ReadWrite));
    ASSERT_TRUE(s.Append(EveryKind()));
    Event percent = Ev(EventKind::Arrived, kT0 + 10, "100%_DONE", "carl");
    ASSERT_TRUE(s.Append({percent}));

    struct Case {
        const char* name;
        HistoryFilter filter;
        std::size_t rows;
    };
    HistoryFilter since, until, user, ports, computer, friends, enemies, text, literal, kind, both, shortText;
    since.sinceMs = kT0 + 4;  // inclusive
    until.untilMs = kT0 + 2;  // exclusive
    user.user = "bela";
    ports.user = "50123»445";  // a port text is no user
    computer.computer = "PC1";
    friends.friends = FriendFilter::Friends;
    enemies.friends = FriendFilter::Enemies;  // of the rows with a friend status: no file or error rows
    text.text = "exe.TXT";                    // anywhere, ASCII letters in any case
    literal.text = "0%_";                     // % and _ are themselves
    kind.kind = EventKind::Kicked;
    shortText.text = "C1";  // too short for the text index: read row by row
    both.user = "bela";
    both.untilMs = kT0 + 3;
    const Case cases[] = {
        {"everything", {}, 8},
        {"since", since, 4},
        {"until", until, 2},
        {"user", user, 4},
        {"ports", ports, 0},
        {"computer", computer, 4},
        {"friends", friends, 1},
        {"enemies", enemies, 4},
        {"text", text, 4},
        {"literal", literal, 1},
        {"kind", kind, 1},
        {"user and until", both, 1},
        {"short text", shortText, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s.Query(c.filter).size(), c.rows) << c.name;
        EXPECT_EQ(s.Count(c.filter), std::int64_t(c.rows)) << c.name;
    }
}

TEST_F(HistoryTest, PagesNewestFirstMeetEveryRowOnceAcrossEqualInstants)
{
    HistoryStore s;
    ASSERT_TRUE(s.Open(path, HistoryStore::Mode::ReadWrite));
    engine::Events batch;
    for (int i = 0; i < 1000; ++i)
        batch.push_back(Ev(EventKind::Arrived, kT0 + (i / 7) * 1000, "PC" + std::to_string(i), "u"));
    ASSERT_TRUE(s.Append(batch));

    std::set<std::int64_t> seen;
    std::optional<history::PageCursor> after;
    std::int64_t lastMs = INT64_MAX;
    for (int page = 0; page < 100; ++page) {
        const auto rows = s.Query({}, true, after, 64);
        for (const HistoryRow& r : rows) {
            EXPECT_TRUE(seen.insert(r.id).second) << "row " << r.id << " twice";
            EXPECT_LE(r.event.utcMs, lastMs);
            lastMs = r.event.utcMs;
        }
        if (rows.size() < 64)
            break;
        after = history::PageCursor{rows.back().event.utcMs, rows.back().id};
    }
    EXPECT_EQ(seen.size(), 1000u);

    // A text search pages alike, whether the rows at hand fill a page (a
    // text most rows hold) or the text index must find them (a rare one).
    for (const char* text : {"PC", "pc9", "PC999", "nowhere"}) {
        HistoryFilter f;
        f.text = text;
        auto all = s.Query(f);
        std::reverse(all.begin(), all.end());
        std::vector<std::int64_t> want, got;
        for (const HistoryRow& r : all)
            want.push_back(r.id);
        std::optional<history::PageCursor> at;
        for (int page = 0; page < 100; ++page) {
            const auto rows = s.Query(f, true, at, 64);
            for (const HistoryRow& r : rows)
                got.push_back(r.id);
            if (rows.size() < 64)
                break;
            at = history::PageCursor{rows.back().event.utcMs, rows.back().id};
        }
        EXPECT_EQ(got, want) << text;
    }
    HistoryFilter rare;
    rare.text = "pc9";
    EXPECT_EQ(s.Count(rare), 111);  // PC9, PC90..PC99, PC900..PC999
}

TEST_F(HistoryTest, RetentionDeletesOnlyOlderRowsInBatches)
{
    HistoryStore s;
    ASSERT_TRUE(s.Open(path, HistoryStore::Mode::ReadWrite));
    engine::Events batch;
    for (int i = 0; i < 2500; ++i)
        batch.push_back(Ev(EventKind::Arrived, kT0 + i, i % 10 == 0 ? "TENTH" : "PC", "u"));
    ASSERT_TRUE(s.Append(batch));
    // A batch smaller than the rows to go, and a boundary on a row.
    EXPECT_EQ(s.DeleteOlderThan(kT0 + 1234, 100), 1234);
    // The text index forgets the deleted rows with them.
    HistoryFilter tenth;
    tenth.text = "tent";
    EXPECT_EQ(s.Count(tenth), 126);
    const auto rows = s.Query({});
    ASSERT_EQ(rows.size(), 2500u - 1234u);
    EXPECT_EQ(rows.front().event.utcMs, kT0 + 1234);
    EXPECT_EQ(s.DeleteOlderThan(kT0, 100), 0);
    EXPECT_EQ(s.IntegrityCheck(), "ok");
}

TEST_F(HistoryTest, AReaderSeesTheWritersCommitsAndCannotWrite)
{
    HistoryStore w, r;
    ASSERT_TRUE(w.Open(path, HistoryStore::Mode::ReadWrite));
    ASSERT_TRUE(r.Open(path, HistoryStore::Mode::ReadOnly));
    ASSERT_TRUE(w.Append({Ev(EventKind::Arrived, kT0, "PC", "u")}));
    EXPECT_EQ(r.Count({}), 1);
    EXPECT_FALSE(r.Append({Ev(EventKind::Arrived, kT0, "PC", "u")}));
    EXPECT_FALSE(r.Error().empty());
    ASSERT_TRUE(w.Append({Ev(EventKind::Left, kT0 + 1000, "PC", "u")}));
    EXPECT_EQ(r.Count({}), 2);
}

TEST_F(HistoryTest, AReaderRefusesAMissingFileAndOneWithoutEvents)
{
    HistoryStore r;
    EXPECT_FALSE(r.Open(path, HistoryStore::Mode::ReadOnly));
    EXPECT_FALSE(fs::exists(path)) << "a reader made the file";
    std::ofstream(path) << "not a database, just text that is long enough to be looked at";
    EXPECT_FALSE(r.Open(path, HistoryStore::Mode::ReadOnly));
    EXPECT_NE(r.Error().find(path), std::string::npos) << r.Error();
}

TEST_F(HistoryTest, AWriterMakesItsFolderAndTheFileStaysReadableAfterItCloses)
{
    const std::string deep = (dir / "a" / "b" / "history.sqlite").string();
    {
        HistoryStore w;
        ASSERT_TRUE(w.Open(deep, HistoryStore::Mode::ReadWrite)) << w.Error();
        ASSERT_TRUE(w.Append({Ev(EventKind::Arrived, kT0, "PC", "u")}));
    }
    // The journal stays, so that a reader that may not write the folder
    // needs to make nothing.
    EXPECT_TRUE(fs::exists(deep + "-wal"));
    EXPECT_TRUE(fs::exists(deep + "-shm"));
    fs::permissions(dir / "a" / "b", fs::perms::owner_read | fs::perms::owner_exec);
    HistoryStore r;
    const bool opened = r.Open(deep, HistoryStore::Mode::ReadOnly);
    fs::permissions(dir / "a" / "b", fs::perms::owner_all);
    ASSERT_TRUE(opened) << r.Error();
    EXPECT_EQ(r.Count({}), 1);
}

// A start closes what the last run left open: each identity's last
// arrival without an end after it gets one "interrupted" row ending at the
// last poll the store noted, once; the stays count to that time.
TEST_F(HistoryTest, AStartClosesTheStaysLeftOpenAtTheLastNotedPoll)
{
    const std::int64_t m = 60'000;
    {
        HistoryStore s;
        ASSERT_TRUE(s.Open(path, HistoryStore::Mode::ReadWrite));
        Event tcp = Ev(EventKind::Arrived, kT0, "10.0.0.9", "50123»445");
        tcp.tcp = true;
        ASSERT_TRUE(s.Append(
            {Ev(EventKind::Arrived, kT0, "PC1", "anna", true), Ev(EventKind::Arrived, kT0, "PC2", "bela"), tcp}));
        ASSERT_TRUE(s.NotePoll(kT0 + m));
        ASSERT_TRUE(s.Append({Left(kT0 + 2 * m, "PC2", "bela", 120)}));  // bela's stay has its end
        ASSERT_TRUE(
            s.Append({Ev(EventKind::Arrived, kT0 + 3 * m, "PC1", "anna", true)}));  // the earlier one ended unseen
        ASSERT_TRUE(s.NotePoll(kT0 + 5 * m));
    }
    HistoryStore s;
    ASSERT_TRUE(s.Open(path, HistoryStore::Mode::ReadWrite));
    ASSERT_EQ(s.CloseOpenStays(), 2) << s.Error();
    history::HistoryFilter interrupted;
    interrupted.kind = EventKind::Interrupted;
    auto rows = s.Query(interrupted);
    ASSERT_EQ(rows.size(), 2u);
    std::sort(rows.begin(), rows.end(),
              [](const HistoryRow& a, const HistoryRow& b) { return a.event.user < b.event.user; });
    EXPECT_TRUE(rows[0].event.tcp);
    EXPECT_EQ(rows[0].startMs, kT0);
    EXPECT_EQ(rows[1].event.user, "anna");
    EXPECT_TRUE(rows[1].event.isFriend);
    EXPECT_EQ(rows[1].startMs, kT0 + 3 * m);
    for (const HistoryRow& r : rows) {
        EXPECT_EQ(r.event.utcMs, kT0 + 5 * m);
        EXPECT_EQ(r.endMs, kT0 + 5 * m);
        EXPECT_EQ(r.event.durationSeconds, (r.endMs - r.startMs) / 1000);
    }
    // Nothing is open any more: a second start closes nothing.
    EXPECT_EQ(s.CloseOpenStays(), 0);

    // The stays end there, however late "now" is.
    history::HistoryFilter f;
    f.sinceMs = kT0 - 60 * m;
    f.untilMs = kT0 + 600 * m;
    const auto spans = s.Spans(f, kT0 + 500 * m);
    ASSERT_EQ(spans.size(), 3u);
    const auto users = history::TimeByUser(spans, *f.sinceMs, *f.untilMs);
    std::map<std::string, std::int64_t> seconds;
    for (const auto& u : users)
        seconds[u.user] = u.seconds;
    EXPECT_EQ(seconds, (std::map<std::string, std::int64_t>{{"anna", 120}, {"bela", 120}}));

    // The retention empties the store while a run goes on: the ids begin
    // again, and the next start still finds the stay left open.
    ASSERT_EQ(s.DeleteOlderThan(kT0 + 1000 * m), 7);
    ASSERT_TRUE(s.Append({Ev(EventKind::Arrived, kT0 + 1001 * m, "PC9", "ede")}));
    ASSERT_EQ(s.CloseOpenStays(), 1);

    // A store from before polls were noted ends them at its last event.
    const std::string older = (dir / "older.sqlite").string();
    HistoryStore o;
    ASSERT_TRUE(o.Open(older, HistoryStore::Mode::ReadWrite));
    ASSERT_TRUE(o.Append({Ev(EventKind::Arrived, kT0, "PC1", "anna"), Ev(EventKind::Error, kT0 + 7 * m, "", "")}));
    ASSERT_EQ(o.CloseOpenStays(), 1);
    const auto old = o.Query(interrupted);
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(old[0].endMs, kT0 + 7 * m);
}

}  // namespace
}  // namespace vardolin::historytest
