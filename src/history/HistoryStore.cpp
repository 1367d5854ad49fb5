#include "history/HistoryStore.h"

#include "history/TimeText.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <tuple>

namespace vardolin::history {

namespace {

// A writer waits this long for a reader's lock (and a reader for the
// writer's checkpoint) before giving up on one statement.
constexpr int kWriterBusyMs = 5000;
constexpr int kReaderBusyMs = 2000;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS events("
    " id INTEGER PRIMARY KEY,"
    " kind TEXT NOT NULL,"
    " utc_ms INTEGER NOT NULL,"
    " computer TEXT NOT NULL DEFAULT '',"
    " address TEXT NOT NULL DEFAULT '',"
    " user TEXT NOT NULL DEFAULT '',"
    " ports TEXT NOT NULL DEFAULT '',"
    " tcp INTEGER NOT NULL DEFAULT 0,"
    " friend INTEGER NOT NULL DEFAULT 0,"
    " start_ms INTEGER,"
    " end_ms INTEGER,"
    " duration_s INTEGER,"
    " path TEXT NOT NULL DEFAULT '',"
    " file_id TEXT NOT NULL DEFAULT '',"
    " call TEXT NOT NULL DEFAULT '',"
    " code INTEGER NOT NULL DEFAULT 0,"
    " detail TEXT NOT NULL DEFAULT '',"
    " by_user TEXT NOT NULL DEFAULT '',"
    " by_uid INTEGER);"
    "CREATE INDEX IF NOT EXISTS events_time ON events(utc_ms);"
    "CREATE INDEX IF NOT EXISTS events_user ON events(user, utc_ms);"
    "CREATE INDEX IF NOT EXISTS events_computer ON events(computer, utc_ms);"
    // The timeline asks whether an identity's last arrival has had its end
    // yet (a departure or an interruption stored after it).
    "DROP INDEX IF EXISTS events_stay;"
    "CREATE INDEX IF NOT EXISTS events_end ON events(computer, user, ports, id)"
    " WHERE kind IN ('left', 'interrupted');"
    // What the writer keeps of its own run: the last poll it was told of.
    "CREATE TABLE IF NOT EXISTS writer_state(name TEXT PRIMARY KEY, value INTEGER NOT NULL);"
    // The text search's index: every three characters of the texts point at
    // their rows, so a search for a part of a name reads the rows that hold
    // it instead of every row of the range. Kept by the triggers.
    "CREATE VIRTUAL TABLE IF NOT EXISTS events_text USING fts5(computer, address, user, ports, path, detail, call,"
    " content='events', content_rowid='id', tokenize='trigram');"
    "CREATE TRIGGER IF NOT EXISTS events_text_add AFTER INSERT ON events BEGIN"
    " INSERT INTO events_text(rowid, computer, address, user, ports, path, detail, call)"
    " VALUES (new.id, new.computer, new.address, new.user, new.ports, new.path, new.detail, new.call); END;"
    "CREATE TRIGGER IF NOT EXISTS events_text_delete AFTER DELETE ON events BEGIN"
    " INSERT INTO events_text(events_text, rowid, computer, address, user, ports, path, detail, call)"
    " VALUES ('delete', old.id, old.computer, old.address, old.user, old.ports, old.path, old.detail, old.call); END;"
    "PRAGMA user_version = 2;";

// Who asked for a kick through the service's socket, added to a store made
// before it was kept.
constexpr const char* kAddRequester = "ALTER TABLE events ADD COLUMN by_user TEXT NOT NULL DEFAULT '';"
                                      "ALTER TABLE events ADD COLUMN by_uid INTEGER;";

bool HasColumn(sqlite3* db, const char* column)
{
    sqlite3_stmt* st = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM pragma_table_info('events') WHERE name = ?", -1, &st, nullptr) ==
        SQLITE_OK) {
        sqlite3_bind_text(st, 1, column, -1, SQLITE_STATIC);
        found = sqlite3_step(st) == SQLITE_ROW;
    }
    sqlite3_finalize(st);
    return found;
}

constexpr const char* kColumns =
    "id, kind, utc_ms, computer, address, user, ports, tcp, friend, start_ms, end_ms, duration_s, path, file_id, "
    "call, code, detail";

engine::EventKind KindOf(std::string_view name)
{
    using engine::EventKind;
    for (EventKind k : {EventKind::Arrived, EventKind::Left, EventKind::FileOpened, EventKind::FileClosed,
                        EventKind::Kicked, EventKind::Error, EventKind::Interrupted})
        if (engine::EventKindName(k) == name)
            return k;
    return EventKind::Error;
}

std::string Text(sqlite3_stmt* st, int col)
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
    return p == nullptr ? std::string() : std::string(p, std::size_t(sqlite3_column_bytes(st, col)));
}

void Bind(sqlite3_stmt* st, int i, const std::string& s)
{
    sqlite3_bind_text(st, i, s.data(), int(s.size()), SQLITE_TRANSIENT);
}

// The instant as the local wall clock shows it, in the log's reckoning.
platform::LocalTime LocalOf(std::int64_t utcMs)
{
    std::int64_t whole = 0;
    int ms = 0;
    SplitMs(utcMs, whole, ms);
    const time_t secs = time_t(whole);
    tm t{};
    // Beyond the civil calendar's years (a stored time no clock made) the
    // instant has no local reckoning.
    if (localtime_r(&secs, &t) == nullptr || t.tm_year + 1900 < -9999 || t.tm_year + 1900 > 9999)
        return {};
    return platform::FromCivil({t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ms});
}

// A LIKE pattern that finds the text anywhere, its own % _ and \ taken
// literally.
std::string Containing(const std::string& text)
{
    std::string p = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            p += '\\';
        p += c;
    }
    return p + "%";
}

// UTF-8 characters (bytes that begin one, or stand alone).
std::size_t Characters(const std::string& text)
{
    std::size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

// The text as one phrase of the text index's query language: its quotes
// doubled, nothing in it an operator.
std::string Phrase(const std::string& text)
{
    std::string p = "\"";
    for (char c : text) {
        if (c == '"')
            p += '"';
        p += c;
    }
    return p + "\"";
}

}  // namespace

HistoryStore::~HistoryStore() { Close(); }

void HistoryStore::Close()
{
    if (insert_ != nullptr)
        sqlite3_finalize(insert_);
    insert_ = nullptr;
    if (db_ != nullptr)
        sqlite3_close_v2(db_);
    db_ = nullptr;
}

void HistoryStore::Fail(const char* what) const
{
    errorCode_ = db_ != nullptr ? sqlite3_extended_errcode(db_) : SQLITE_CANTOPEN;
    error_ = std::string(what) + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "no store");
    if (errorCode_ == 0)
        errorCode_ = SQLITE_ERROR;
}

bool HistoryStore::Exec(const char* sql)
{
    char* msg = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
    if (msg != nullptr)
        sqlite3_free(msg);
    if (rc != SQLITE_OK) {
        Fail(sql);
        return false;
    }
    return true;
}

bool HistoryStore::Open(const std::string& path, Mode mode)
{
    Close();
    path_ = path;
    error_.clear();
    errorCode_ = 0;
    const bool writer = mode == Mode::ReadWrite;
    if (writer) {
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        std::error_code ec;
        if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
            std::filesystem::create_directories(folder, ec);
            if (ec) {
                error_ = "cannot make the folder " + folder.string() + ": " + ec.message();
                errorCode_ = SQLITE_CANTOPEN;
                return false;
            }
        }
    }
    if (writer) {
        // The file is made here with its final mode (SQLite would make it
        // 0644 under the usual umask, and its journal takes the file's
        // mode), and no link at its name is followed.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0640);
        if (fd >= 0)
            ::close(fd);
    }
    const int flags = writer ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    if (sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX | (writer ? SQLITE_OPEN_NOFOLLOW : 0),
                        nullptr) != SQLITE_OK) {
        Fail(("cannot open " + path).c_str());
        Close();
        return false;
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, writer ? kWriterBusyMs : kReaderBusyMs);
    if (writer) {
        // The journal stays beside the file after the writer closes, so
        // that a reader without write rights to the folder can still open
        // it. FULL syncs the journal at every commit: a power cut keeps
        // every transaction that had returned.
        int persist = 1;
        sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=FULL") || !Exec("BEGIN IMMEDIATE")) {
            Close();
            return false;
        }
        if (!Exec(kSchema) || (!HasColumn(db_, "by_user") && !Exec(kAddRequester)) || !Exec("COMMIT")) {
            Close();
            return false;
        }
        const std::string sql = std::string("INSERT INTO events(kind, utc_ms, computer, address, user, ports, tcp, "
                                            "friend, start_ms, end_ms, duration_s, path, file_id, call, code, detail, "
                                            "by_user, by_uid) "
                                            "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &insert_, nullptr) != SQLITE_OK) {
            Fail("prepare insert");
            Close();
            return false;
        }
    } else {
        sqlite3_stmt* st = nullptr;
        bool found = false;
        if (sqlite3_prepare_v2(db_, "SELECT 1 FROM sqlite_master WHERE type='table' AND name='events'", -1, &st,
                               nullptr) == SQLITE_OK) {
            const int rc = sqlite3_step(st);
            found = rc == SQLITE_ROW;
            if (rc != SQLITE_ROW && rc != SQLITE_DONE)
                Fail(("cannot read " + path).c_str());
        } else {
            Fail(("cannot read " + path).c_str());
        }
        sqlite3_finalize(st);
        if (!found) {
            if (errorCode_ == 0) {
                error_ = path + " holds no event history";
                errorCode_ = SQLITE_NOTFOUND;
            }
            Close();
            return false;
        }
    }
    return true;
}

bool HistoryStore::Append(const engine::Events& events)
{
    error_.clear();
    errorCode_ = 0;
    if (insert_ == nullptr) {
        Fail("append");
        return false;
    }
    if (events.empty())
        return true;
    if (!Exec("BEGIN IMMEDIATE"))
        return false;
    for (const engine::Event& e : events) {
        sqlite3_reset(insert_);
        sqlite3_clear_bindings(insert_);
        Bind(insert_, 1, std::string(engine::EventKindName(e.kind)));
        sqlite3_bind_int64(insert_, 2, e.utcMs);
        Bind(insert_, 3, e.computer);
        Bind(insert_, 4, e.address);
        // A TCP/IP row's "user" is its ports: kept in a column of their own
        // so that a user filter never matches a port text.
        Bind(insert_, 5, e.tcp ? std::string() : e.user);
        Bind(insert_, 6, e.tcp ? e.user : std::string());
        sqlite3_bind_int(insert_, 7, e.tcp ? 1 : 0);
        sqlite3_bind_int(insert_, 8, e.isFriend ? 1 : 0);
        if (e.kind == engine::EventKind::Left && e.durationSeconds >= 0) {
            sqlite3_bind_int64(insert_, 9, e.utcMs - e.durationSeconds * 1000);
            sqlite3_bind_int64(insert_, 10, e.utcMs);
            sqlite3_bind_int64(insert_, 11, e.durationSeconds);
        }
        Bind(insert_, 12, e.path);
        Bind(insert_, 13, e.fileId);
        Bind(insert_, 14, e.call);
        sqlite3_bind_int64(insert_, 15, e.code);
        Bind(insert_, 16, e.detail);
        Bind(insert_, 17, e.byUser);
        if (e.byUid >= 0)
            sqlite3_bind_int64(insert_, 18, e.byUid);
        if (sqlite3_step(insert_) != SQLITE_DONE) {
            Fail("insert");
            const std::string error = error_;
            const int code = errorCode_;
            sqlite3_reset(insert_);
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            error_ = error;
            errorCode_ = code;
            return false;
        }
    }
    sqlite3_reset(insert_);
    if (!Exec("COMMIT")) {
        const std::string error = error_;
        const int code = errorCode_;
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        error_ = error;
        errorCode_ = code;
        return false;
    }
    return true;
}

std::int64_t HistoryStore::DeleteOlderThan(std::int64_t beforeUtcMs, int batch)
{
    if (db_ == nullptr || batch <= 0)
        return -1;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(
            db_, "DELETE FROM events WHERE id IN (SELECT id FROM events WHERE utc_ms < ? ORDER BY utc_ms LIMIT ?)", -1,
            &st, nullptr) != SQLITE_OK) {
        Fail("prepare delete");
        return -1;
    }
    std::int64_t total = 0;
    for (;;) {
        sqlite3_reset(st);
        sqlite3_bind_int64(st, 1, beforeUtcMs);
        sqlite3_bind_int(st, 2, batch);
        if (sqlite3_step(st) != SQLITE_DONE) {
            Fail("delete");
            sqlite3_finalize(st);
            return -1;
        }
        const int n = sqlite3_changes(db_);
        total += n;
        if (n < batch)
            break;
    }
    sqlite3_finalize(st);
    // With the newest rows gone too, new rows take their ids again: the
    // start's mark would hide their arrivals, so it goes (the next start
    // looks at every arrival).
    if (total > 0 && !Exec("DELETE FROM writer_state WHERE name = 'closed_through_id' AND "
                           "value > (SELECT coalesce(max(id), 0) FROM events)"))
        return -1;
    return total;
}

sqlite3_stmt* HistoryStore::Select(const HistoryFilter& f, bool newestFirst, std::optional<PageCursor> after, int limit,
                                   bool countOnly, int probeRows) const
{
    return Select(f, newestFirst, after, limit, countOnly ? "count(*)" : kColumns, "", "", probeRows);
}

sqlite3_stmt* HistoryStore::Select(const HistoryFilter& f, bool newestFirst, std::optional<PageCursor> after, int limit,
                                   const char* columns, const char* extra, const char* groupBy, int probeRows) const
{
    if (db_ == nullptr) {
        Fail("query");
        return nullptr;
    }
    std::string where;
    const auto add = [&where](const char* cond) {
        where += where.empty() ? " WHERE " : " AND ";
        where += cond;
    };
    if (f.sinceMs)
        add("utc_ms >= :since");
    if (f.untilMs)
        add("utc_ms < :until");
    if (!f.user.empty())
        add("user = :user");
    if (!f.computer.empty())
        add("computer = :computer");
    if (f.friends == FriendFilter::Friends)
        add("friend = 1");
    if (f.friends == FriendFilter::Enemies)
        add("friend = 0 AND kind IN ('arrived', 'left', 'interrupted', 'kicked')");
    if (f.kind)
        add("kind = :kind");
    // Three characters or more: the rows the text index names first (it
    // folds case more widely than LIKE, so it names a few more, which the
    // LIKE below leaves out).
    const bool indexed = Characters(f.text) >= 3 && probeRows == 0;
    if (indexed)
        add("id IN (SELECT rowid FROM events_text WHERE events_text MATCH :phrase)");
    if (after)
        add(newestFirst ? "(utc_ms < :at OR (utc_ms = :at AND id < :id))"
                        : "(utc_ms > :at OR (utc_ms = :at AND id > :id))");
    if (*extra != '\0')
        add(extra);
    const bool counting = std::string_view(columns) == "count(*)";
    const char* order = counting || *groupBy != '\0' ? ""
                        : newestFirst                ? " ORDER BY utc_ms DESC, id DESC"
                                                     : " ORDER BY utc_ms, id";
    // A probe reads only the first rows of the range in order and looks for
    // the text among them.
    std::string from = " FROM events";
    if (probeRows > 0) {
        from = std::string(" FROM (SELECT * FROM events") + where + order + " LIMIT " + std::to_string(probeRows) + ")";
        where.clear();
    }
    if (!f.text.empty())
        add("(computer LIKE :text ESCAPE '\\' OR address LIKE :text ESCAPE '\\' OR user LIKE :text ESCAPE '\\' OR "
            "ports LIKE :text ESCAPE '\\' OR path LIKE :text ESCAPE '\\' OR detail LIKE :text ESCAPE '\\' OR "
            "call LIKE :text ESCAPE '\\')");
    std::string sql = std::string("SELECT ") + columns + from + where + groupBy + order;
    if (limit > 0)
        sql += " LIMIT " + std::to_string(limit);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        Fail("prepare query");
        return nullptr;
    }
    const auto named = [st](const char* name) { return sqlite3_bind_parameter_index(st, name); };
    if (f.sinceMs)
        sqlite3_bind_int64(st, named(":since"), *f.sinceMs);
    if (f.untilMs)
        sqlite3_bind_int64(st, named(":until"), *f.untilMs);
    if (!f.user.empty())
        Bind(st, named(":user"), f.user);
    if (!f.computer.empty())
        Bind(st, named(":computer"), f.computer);
    if (f.kind)
        Bind(st, named(":kind"), std::string(engine::EventKindName(*f.kind)));
    if (!f.text.empty())
        Bind(st, named(":text"), Containing(f.text));
    if (indexed)
        Bind(st, named(":phrase"), Phrase(f.text));
    if (after) {
        sqlite3_bind_int64(st, named(":at"), after->utcMs);
        sqlite3_bind_int64(st, named(":id"), after->id);
    }
    errorCode_ = 0;
    error_.clear();
    return st;
}

bool HistoryStore::Step(sqlite3_stmt* st, HistoryRow& row) const
{
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW) {
        if (rc != SQLITE_DONE)
            Fail("query");
        return false;
    }
    row = HistoryRow{};
    engine::Event& e = row.event;
    row.id = sqlite3_column_int64(st, 0);
    e.kind = KindOf(Text(st, 1));
    e.utcMs = sqlite3_column_int64(st, 2);
    e.local = LocalOf(e.utcMs);
    e.computer = Text(st, 3);
    e.address = Text(st, 4);
    e.tcp = sqlite3_column_int(st, 7) != 0;
    e.user = e.tcp ? Text(st, 6) : Text(st, 5);
    e.isFriend = sqlite3_column_int(st, 8) != 0;
    if (sqlite3_column_type(st, 9) != SQLITE_NULL) {
        row.hasSpan = true;
        row.startMs = sqlite3_column_int64(st, 9);
        row.endMs = sqlite3_column_int64(st, 10);
        e.durationSeconds = sqlite3_column_int64(st, 11);
    }
    e.path = Text(st, 12);
    e.fileId = Text(st, 13);
    e.call = Text(st, 14);
    e.code = long(sqlite3_column_int64(st, 15));
    e.detail = Text(st, 16);
    return true;
}

std::vector<HistoryRow> HistoryStore::Query(const HistoryFilter& filter, bool newestFirst,
                                            std::optional<PageCursor> after, int limit) const
{
    std::vector<HistoryRow> rows;
    // A common text fills a page from the first rows of the range at once,
    // where the text index would name a quarter of a million rows to sort;
    // a rare one does not, and the index finds its few rows. So a page
    // looks among the next rows first and asks the index only when they
    // did not fill it.
    constexpr int kProbeRows = 5000;
    if (limit > 0 && Characters(filter.text) >= 3) {
        if (sqlite3_stmt* st = Select(filter, newestFirst, after, limit, false, kProbeRows)) {
            HistoryRow row;
            while (Step(st, row))
                rows.push_back(std::move(row));
            sqlite3_finalize(st);
        }
        if (rows.size() == std::size_t(limit))
            return rows;
        rows.clear();
    }
    sqlite3_stmt* st = Select(filter, newestFirst, after, limit);
    if (st == nullptr)
        return rows;
    HistoryRow row;
    while (Step(st, row))
        rows.push_back(std::move(row));
    sqlite3_finalize(st);
    return rows;
}

bool HistoryStore::ForEach(const HistoryFilter& filter, const std::function<bool(const HistoryRow&)>& each) const
{
    sqlite3_stmt* st = Select(filter, false, std::nullopt, 0);
    if (st == nullptr)
        return false;
    HistoryRow row;
    bool ok = true;
    while (ok && Step(st, row))
        ok = each(row);
    sqlite3_finalize(st);
    return ok && errorCode_ == 0;
}

std::vector<SessionSpan> HistoryStore::Spans(const HistoryFilter& filter, std::int64_t nowMs) const
{
    std::vector<SessionSpan> spans;
    if (!filter.sinceMs || !filter.untilMs || db_ == nullptr)
        return spans;
    const std::int64_t since = *filter.sinceMs, until = *filter.untilMs;
    constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
    // A departure (or an interruption) is stamped with its end: every one
    // that ends after the range starts and began before it ends, looked for
    // up to a week after the range (a longer stay across the range's end is
    // not drawn).
    HistoryFilter departures = filter;
    departures.untilMs = until + 7 * kDayMs;
    departures.kind.reset();
    if (sqlite3_stmt* st = Select(
            departures, false, std::nullopt, 0, "computer, user, ports, tcp, friend, start_ms, end_ms",
            "kind IN ('left', 'interrupted') AND start_ms IS NOT NULL AND start_ms < :stayUntil", "", 0)) {
        sqlite3_bind_int64(st, sqlite3_bind_parameter_index(st, ":stayUntil"), until);
        // An identity's stays follow one another: a departure's span begins
        // no earlier than the end before it. A session that outlived a killed
        // run ends there as interrupted, and its departure (from the
        // server's connected time) would count that part again.
        std::map<std::tuple<std::string, std::string, std::string>, std::int64_t> lastEnd;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const bool tcp = sqlite3_column_int(st, 3) != 0;
            std::int64_t start = sqlite3_column_int64(st, 5);
            const std::int64_t end = sqlite3_column_int64(st, 6);
            auto [at, fresh] = lastEnd.try_emplace({Text(st, 0), Text(st, 1), Text(st, 2)}, end);
            if (!fresh) {
                start = std::min(end, std::max(start, at->second));
                at->second = std::max(at->second, end);
            }
            spans.push_back({Text(st, tcp ? 2 : 1), Text(st, 0), tcp, sqlite3_column_int(st, 4) != 0, start, end});
        }
        sqlite3_finalize(st);
    }
    // Still there: the last arrival of each identity from the day before
    // the range on, when no departure or interruption of that identity was
    // stored after it. The departure's own start does not decide: it is the
    // server's connected time, earlier than the arrival for a session that
    // was already there when the first poll saw it. Earlier arrivals of the
    // same identity with no end of their own ended unseen.
    HistoryFilter arrivals = filter;
    arrivals.sinceMs = since - kDayMs;
    arrivals.kind = engine::EventKind::Arrived;
    sqlite3_stmt* ended = nullptr;
    sqlite3_prepare_v2(db_,
                       "SELECT 1 FROM events WHERE kind IN ('left', 'interrupted') AND computer = ?1 AND user = ?2 "
                       "AND ports = ?3 AND id > ?4 LIMIT 1",
                       -1, &ended, nullptr);
    // SQLite takes the bare columns from the row that holds max(id).
    if (sqlite3_stmt* st = Select(arrivals, false, std::nullopt, 0,
                                  "computer, user, ports, tcp, friend, max(id), utc_ms", "",
                                  " GROUP BY computer, user, ports", 0)) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            const std::int64_t at = sqlite3_column_int64(st, 6);
            bool departed = false;
            if (ended != nullptr) {
                sqlite3_reset(ended);
                for (int c = 0; c < 3; ++c)
                    Bind(ended, c + 1, Text(st, c));
                sqlite3_bind_int64(ended, 4, sqlite3_column_int64(st, 5));
                departed = sqlite3_step(ended) == SQLITE_ROW;
            }
            if (!departed) {
                const bool tcp = sqlite3_column_int(st, 3) != 0;
                spans.push_back({Text(st, tcp ? 2 : 1), Text(st, 0), tcp, sqlite3_column_int(st, 4) != 0, at,
                                 std::max(at, std::min(until, nowMs))});
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_finalize(ended);
    return spans;
}

bool HistoryStore::NotePoll(std::int64_t utcMs)
{
    if (db_ == nullptr) {
        Fail("note poll");
        return false;
    }
    // Not synced: the mark must outlive a killed process, which the file
    // cache does; after a power cut an older mark is good enough. The next
    // synced commit carries it to the disk anyway.
    if (!Exec("PRAGMA synchronous=NORMAL"))
        return false;
    sqlite3_stmt* st = nullptr;
    bool ok = sqlite3_prepare_v2(db_,
                                 "INSERT INTO writer_state(name, value) VALUES('last_poll_ms', ?1) "
                                 "ON CONFLICT(name) DO UPDATE SET value = excluded.value",
                                 -1, &st, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_bind_int64(st, 1, utcMs);
        ok = sqlite3_step(st) == SQLITE_DONE;
    }
    if (!ok)
        Fail("note poll");
    sqlite3_finalize(st);
    const std::string error = error_;
    const int code = errorCode_;
    Exec("PRAGMA synchronous=FULL");
    error_ = error;
    errorCode_ = code;
    return ok;
}

std::int64_t HistoryStore::CloseOpenStays()
{
    if (db_ == nullptr) {
        Fail("close open stays");
        return -1;
    }
    // The end: the last poll the last run noted, or (a store written before
    // runs noted their polls) its last event. Every arrival up to the mark
    // the last start left has its end: only the later ones are looked at.
    constexpr const char* kClose =
        "WITH last(at) AS (SELECT coalesce((SELECT value FROM writer_state WHERE name = 'last_poll_ms'),"
        "                                  (SELECT max(utc_ms) FROM events), 0)),"
        " mark(id) AS (SELECT coalesce((SELECT value FROM writer_state WHERE name = 'closed_through_id'), 0)),"
        " open AS (SELECT a.* FROM events a"
        "  WHERE a.id IN (SELECT max(id) FROM events WHERE kind = 'arrived' AND id > (SELECT id FROM mark)"
        "                 GROUP BY computer, user, ports)"
        "  AND NOT EXISTS (SELECT 1 FROM events d WHERE d.kind IN ('left', 'interrupted') AND"
        "   d.computer = a.computer AND d.user = a.user AND d.ports = a.ports AND d.id > a.id))"
        " INSERT INTO events(kind, utc_ms, computer, address, user, ports, tcp, friend, start_ms, end_ms, duration_s)"
        " SELECT 'interrupted', max(last.at, o.utc_ms), o.computer, o.address, o.user, o.ports, o.tcp, o.friend,"
        "  o.utc_ms, max(last.at, o.utc_ms), (max(last.at, o.utc_ms) - o.utc_ms) / 1000"
        " FROM open o, last ORDER BY o.id";
    if (!Exec("BEGIN IMMEDIATE"))
        return -1;
    if (!Exec(kClose)) {
        const std::string error = error_;
        const int code = errorCode_;
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        error_ = error;
        errorCode_ = code;
        return -1;
    }
    const std::int64_t closed = sqlite3_changes(db_);
    if (!Exec("INSERT INTO writer_state(name, value) SELECT 'closed_through_id', coalesce(max(id), 0) FROM events "
              "WHERE true ON CONFLICT(name) DO UPDATE SET value = excluded.value") ||
        !Exec("COMMIT")) {
        const std::string error = error_;
        const int code = errorCode_;
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        error_ = error;
        errorCode_ = code;
        return -1;
    }
    return closed;
}

std::int64_t HistoryStore::Count(const HistoryFilter& filter) const
{
    sqlite3_stmt* st = Select(filter, false, std::nullopt, 0, true);
    if (st == nullptr)
        return -1;
    std::int64_t n = -1;
    if (sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    else
        Fail("count");
    sqlite3_finalize(st);
    return n;
}

void HistoryStore::Interrupt() const
{
    if (db_ != nullptr)
        sqlite3_interrupt(db_);
}

std::string HistoryStore::IntegrityCheck() const
{
    if (db_ == nullptr)
        return "not open";
    std::string out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK)
        return sqlite3_errmsg(db_);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        if (!out.empty())
            out += '\n';
        out += Text(st, 0);
    }
    if (rc != SQLITE_DONE)
        out += std::string(out.empty() ? "" : "\n") + sqlite3_errmsg(db_);
    sqlite3_finalize(st);
    return out;
}

}  // namespace vardolin::history
