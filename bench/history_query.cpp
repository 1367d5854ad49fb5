// The history window's queries over a store of a million events (40 users,
// 300 computers, three days): the first page of each filter the window
// offers, a page deep in the rows by its cursor, and the count in the
// title. A page is what the window reads before it shows anything, so each
// should stay well under 100 ms. BM_DeepPageByOffset is the peer a keyset
// cursor replaces: the same deep page asked with OFFSET.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "history/HistoryStore.h"
#include "history/HistoryTableModel.h"
#include "history/Timeline.h"

using namespace vardolin;
using history::HistoryFilter;
using history::HistoryStore;

namespace {

constexpr int kEvents = 1'000'000;
constexpr std::int64_t kStart = 1'797'843'600'000;  // 2026-12-21 09:00 UTC
constexpr std::int64_t kStep = 259;                 // three days over a million
constexpr int kPage = history::HistoryTableModel::kPageRows;

struct Store {
    std::filesystem::path dir;
    HistoryStore reader;
    Store()
    {
        std::string t = (std::filesystem::temp_directory_path() / "vardolin-bench-history-XXXXXX").string();
        if (mkdtemp(t.data()) == nullptr)
            std::abort();
        dir = t;
        const std::string path = (dir / "history.sqlite").string();
        {
            HistoryStore w;
            if (!w.Open(path, HistoryStore::Mode::ReadWrite))
                std::abort();
            std::mt19937 rng(21);
            engine::Events batch;
            for (int i = 0; i < kEvents; ++i) {
                engine::Event e;
                e.kind = i % 2 ? engine::EventKind::Left : engine::EventKind::Arrived;
                e.utcMs = kStart + std::int64_t(i) * kStep;
                e.user = "user" + std::to_string(rng() % 40);
                e.computer = "PC" + std::to_string(rng() % 300);
                e.address = "10.0." + std::to_string(rng() % 256) + "." + std::to_string(rng() % 256);
                e.isFriend = rng() % 3 == 0;
                e.durationSeconds = i % 2 ? std::int64_t(rng() % 7200) : -1;
                batch.push_back(std::move(e));
                if (batch.size() == 50'000) {
                    w.Append(batch);
                    batch.clear();
                }
            }
        }
        if (!reader.Open(path, HistoryStore::Mode::ReadOnly))
            std::abort();
    }
    ~Store()
    {
        reader.Close();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Store& TheStore()
{
    static Store s;
    return s;
}

HistoryFilter Filter(int which)
{
    HistoryFilter f;
    // The window's default range: a week around the rows.
    f.sinceMs = kStart - 4 * 86'400'000LL;
    f.untilMs = kStart + 4 * 86'400'000LL;
    switch (which) {
    case 0: break;
    case 1:
        f.sinceMs = kStart + 86'400'000LL;
        f.untilMs = kStart + 2 * 86'400'000LL;
        break;
    case 2: f.user = "user7"; break;
    case 3: f.computer = "PC123"; break;
    case 4: f.friends = history::FriendFilter::Enemies; break;
    case 5: f.text = "10.0.12."; break;
    case 6: f.user = "nobody"; break;
    case 7: f.text = "no such text"; break;
    case 8: f.text = "user1"; break;  // user1, user10..user19: a quarter of the rows
    case 9: f.text = "7"; break;      // too short for the text index: the range scanned
    }
    return f;
}

const char* kNames[] = {"week", "one-day",  "user",          "computer",    "enemies",
                        "text", "no-match", "text-no-match", "text-common", "text-short"};

void BM_FirstPage(benchmark::State& state)
{
    const HistoryFilter f = Filter(int(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    std::size_t rows = 0;
    const HistoryStore& reader = TheStore().reader;  // made before the clock runs
    for (auto _ : state) {
        rows = reader.Query(f, true, std::nullopt, kPage).size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_FirstPage)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

void BM_Count(benchmark::State& state)
{
    const HistoryFilter f = Filter(int(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    std::int64_t n = 0;
    const HistoryStore& reader = TheStore().reader;
    for (auto _ : state)
        benchmark::DoNotOptimize(n = reader.Count(f));
    state.counters["rows"] = double(n);
}
BENCHMARK(BM_Count)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

// The timeline's and the bars' data for a range: the stays found, their
// steps, one peak per two pixels of a 900-pixel chart, the time by user.
void BM_Charts(benchmark::State& state)
{
    const HistoryFilter f = Filter(int(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    const HistoryStore& reader = TheStore().reader;
    std::size_t spans = 0;
    for (auto _ : state) {
        const auto s = reader.Spans(f, *f.untilMs);
        const auto steps = history::PeaksBySlice(history::ConcurrentSteps(s, *f.sinceMs, *f.untilMs), *f.sinceMs,
                                                 *f.untilMs, 450);
        benchmark::DoNotOptimize(history::TimeByUser(s, *f.sinceMs, *f.untilMs).size() + steps.size());
        spans = s.size();
    }
    state.counters["stays"] = double(spans);
}
BENCHMARK(BM_Charts)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Half way down the rows, as a view scrolled that far asks.
void BM_DeepPageByCursor(benchmark::State& state)
{
    const HistoryFilter f = Filter(0);
    const history::PageCursor at{kStart + std::int64_t(kEvents / 2) * kStep, kEvents / 2 + 1};
    const HistoryStore& reader = TheStore().reader;
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.Query(f, true, at, kPage).size());
}
BENCHMARK(BM_DeepPageByCursor)->Unit(benchmark::kMillisecond);

void BM_DeepPageByOffset(benchmark::State& state)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2((TheStore().dir / "history.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT * FROM events WHERE utc_ms >= ?1 AND utc_ms < ?2 ORDER BY utc_ms DESC, id DESC "
                       "LIMIT ?3 OFFSET ?4",
                       -1, &st, nullptr);
    const HistoryFilter f = Filter(0);
    for (auto _ : state) {
        sqlite3_reset(st);
        sqlite3_bind_int64(st, 1, *f.sinceMs);
        sqlite3_bind_int64(st, 2, *f.untilMs);
        sqlite3_bind_int(st, 3, kPage);
        sqlite3_bind_int(st, 4, kEvents / 2);
        int n = 0;
        while (sqlite3_step(st) == SQLITE_ROW)
            ++n;
        benchmark::DoNotOptimize(n);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}
BENCHMARK(BM_DeepPageByOffset)->Unit(benchmark::kMillisecond);

// A writer's start over the million rows: every identity's last arrival
// looked at for an end after it (the first pass writes the interruptions,
// the later ones find nothing open and measure the search alone).
void BM_CloseOpenStaysAtStart(benchmark::State& state)
{
    HistoryStore writer;
    if (!writer.Open((TheStore().dir / "history.sqlite").string(), HistoryStore::Mode::ReadWrite))
        std::abort();
    std::int64_t first = writer.CloseOpenStays(), n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(n = writer.CloseOpenStays());
    state.counters["closed_first"] = double(first);
    state.counters["closed_later"] = double(n);
}
BENCHMARK(BM_CloseOpenStaysAtStart)->Unit(benchmark::kMillisecond);

// The poll mark a writer notes at every poll.
void BM_NotePoll(benchmark::State& state)
{
    HistoryStore writer;
    if (!writer.Open((TheStore().dir / "history.sqlite").string(), HistoryStore::Mode::ReadWrite))
        std::abort();
    std::int64_t at = kStart;
    for (auto _ : state)
        benchmark::DoNotOptimize(writer.NotePoll(at += 1000));
}
BENCHMARK(BM_NotePoll)->Unit(benchmark::kMicrosecond);

}  // namespace
