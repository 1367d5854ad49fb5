// The writer keeps every emission, leaves the store to another writer
// while told to, deletes by age, and rides out a store it cannot write: one
// report, the events held (up to its bound) and written once it can.
#include <signal.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "HistoryFixture.h"
#include "fakes/FakeEventLog.h"
#include "fakes/Fakes.h"
#include "history/HistoryThread.h"
#include "history/HistoryWriter.h"
#include "engine/Monitor.h"
#include "log/Log.h"

namespace vardolin::historytest {
namespace {

using history::HistoryStore;
using history::HistoryWriter;
using history::WriterOptions;

constexpr std::int64_t kDayMs = 86'400'000;

class WriterTest : public HistoryTest {
protected:
    fakes::FakeClock clock;  // UtcMs() is kT0
    platform::ScopedInstall<platform::Clock> clockGuard{clock};
    int reports = 0;
    std::string lastReport;

    WriterOptions Options()
    {
        WriterOptions o;
        o.report = [this](const std::string& what, int) {
            ++reports;
            lastReport = what;
        };
        o.retryMs = 20;
        return o;
    }
    std::int64_t Stored(const std::string& file)
    {
        HistoryStore r;
        return r.Open(file, HistoryStore::Mode::ReadOnly) ? r.Count({}) : -1;
    }
    // Runs the event loop until pred holds (bounded).
    bool Until(const std::function<bool()>& pred)
    {
        QElapsedTimer t;
        t.start();
        while (!pred() && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return pred();
    }
};

TEST_F(WriterTest, EachEmissionIsKeptAndOldRowsGoAtTheStart)
{
    {
        HistoryStore s;
        ASSERT_TRUE(s.Open(path, HistoryStore::Mode::ReadWrite));
        ASSERT_TRUE(s.Append({Ev(EventKind::Arrived, kT0 - 91 * kDayMs, "OLD", "u"),
                              Ev(EventKind::Arrived, kT0 - 89 * kDayMs, "KEPT", "u")}));
    }
    HistoryWriter w(path, Options());
    w.Open();
    // The old row went; the kept arrival's stay, left open, was ended.
    EXPECT_EQ(Stored(path), 2);
    EXPECT_EQ(w.ClosedAtOpen(), 1);
    w.Keep({Ev(EventKind::Arrived, kT0, "PC1", "anna"), Ev(EventKind::Arrived, kT0, "PC2", "bela")});
    w.Keep({Left(kT0 + 5000, "PC1", "anna", 5)});
    EXPECT_EQ(Stored(path), 5);
    EXPECT_EQ(reports, 0);
    // A shorter retention takes effect at the next daily pass.
    w.SetRetentionDays(30);
    EXPECT_EQ(w.ApplyRetention(), 2);
    EXPECT_EQ(Stored(path), 3);
}

TEST_F(WriterTest, NothingIsWrittenWhileAnotherProcessWritesTheStore)
{
    bool elsewhere = true;
    WriterOptions o = Options();
    o.writtenElsewhere = [&elsewhere] { return elsewhere; };
    HistoryWriter w(path, o);
    w.Open();
    w.Keep({Ev(EventKind::Arrived, kT0, "PC1", "anna")});
    EXPECT_FALSE(fs::exists(path));
    elsewhere = false;
    w.Keep({Ev(EventKind::Arrived, kT0 + 1, "PC2", "bela")});
    EXPECT_EQ(Stored(path), 1);
    EXPECT_EQ(w.Pending(), 0u);
}

TEST_F(WriterTest, AStoreThatCannotBeMadeIsReportedOnceAndWrittenWhenItCan)
{
    const fs::path blocked = dir / "blocked";
    std::ofstream(blocked) << "a file where the folder should be";
    const std::string file = (blocked / "history.sqlite").string();
    WriterOptions o = Options();
    o.maxPending = 6;
    HistoryWriter w(file, o);
    w.Open();
    for (int i = 0; i < 4; ++i)
        w.Keep({Ev(EventKind::Arrived, kT0 + i, "PC" + std::to_string(i), "a"),
                Ev(EventKind::Arrived, kT0 + i, "PC" + std::to_string(i), "b")});
    EXPECT_EQ(reports, 1) << lastReport;
    EXPECT_NE(lastReport.find(file), std::string::npos) << lastReport;
    EXPECT_TRUE(w.Failing());
    EXPECT_EQ(w.Pending(), 6u);
    EXPECT_EQ(w.Dropped(), 2u);

    fs::remove(blocked);
    // No new event comes: the retry writes what waits.
    ASSERT_TRUE(Until([&] { return w.Pending() == 0; }));
    EXPECT_FALSE(w.Failing());
    HistoryStore r;
    ASSERT_TRUE(r.Open(file, HistoryStore::Mode::ReadOnly));
    const auto rows = r.Query({});
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows.front().event.computer, "PC1");  // the oldest two went
    EXPECT_EQ(reports, 1);
}

TEST_F(WriterTest, AFullDiskIsReportedOnceAndTheEventsWaitForRoom)
{
    HistoryWriter w(path, Options());
    w.Open();
    w.Keep({Ev(EventKind::Arrived, kT0, "PC", "u")});
    ASSERT_EQ(Stored(path), 1);

    // A file size limit makes the disk full for this process's writes.
    rlimit was{};
    getrlimit(RLIMIT_FSIZE, &was);
    const auto old = signal(SIGXFSZ, SIG_IGN);
    rlimit small = was;
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Event big = Ev(EventKind::Error, kT0, "PC", "u");
    big.detail.assign(20000, 'x');
    int batches = 0;
    while (!w.Failing() && batches < 200) {
        w.Keep(engine::Events(4, big));
        ++batches;
    }
    setrlimit(RLIMIT_FSIZE, &was);
    signal(SIGXFSZ, old);
    ASSERT_TRUE(w.Failing()) << "the limit never bit";
    for (int i = 0; i < 3; ++i)
        w.Keep({Ev(EventKind::Arrived, kT0 + 1 + i, "AFTER", "u")});
    EXPECT_EQ(reports, 1) << lastReport;
    ASSERT_TRUE(Until([&] { return w.Pending() == 0; }));
    HistoryStore r;
    ASSERT_TRUE(r.Open(path, HistoryStore::Mode::ReadOnly));
    history::HistoryFilter after;
    after.computer = "AFTER";
    EXPECT_EQ(r.Count(after), 3);
    EXPECT_EQ(r.Count({}), 1 + 4 * batches + 3);  // the batch that failed too
    EXPECT_EQ(r.IntegrityCheck(), "ok");
}

// On its own thread: the store is opened with its retention, the monitor's
// batches go in in the order told, the last ones too when the thread ends
// at once, and a failure is reported on the thread that made it, where the
// log is written.
TEST_F(WriterTest, OnItsOwnThreadEveryBatchGoesInInOrderAndReportsComeHome)
{
    engine::Monitor monitor;
    {
        HistoryStore s;
        ASSERT_TRUE(s.Open(path, HistoryStore::Mode::ReadWrite));
        ASSERT_TRUE(s.Append({Ev(EventKind::Arrived, kT0 - 91 * kDayMs, "OLD", "u")}));
    }
    {
        // Opened on its thread, the retention first: the old row goes.
        history::HistoryThread thread(monitor, path, Options());
        for (int i = 0; i < 50; ++i)
            emit monitor.eventsHappened({Ev(EventKind::Arrived, kT0 + i, "PC" + std::to_string(i), "a"),
                                         Left(kT0 + i, "PC" + std::to_string(i), "a", 1)});
    }
    HistoryStore r;
    ASSERT_TRUE(r.Open(path, HistoryStore::Mode::ReadOnly));
    const auto rows = r.Query({});
    ASSERT_EQ(rows.size(), 100u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].event.computer, "PC" + std::to_string(i / 2)) << i;
        EXPECT_EQ(rows[i].event.kind, i % 2 == 0 ? EventKind::Arrived : EventKind::Left) << i;
    }

    const fs::path blocked = dir / "blocked";
    std::ofstream(blocked) << "a file where the folder should be";
    WriterOptions o = Options();
    QThread* reportedOn = nullptr;
    o.report = [&](const std::string& what, int) {
        ++reports;
        lastReport = what;
        reportedOn = QThread::currentThread();
    };
    history::HistoryThread failing(monitor, (blocked / "history.sqlite").string(), o);
    emit monitor.eventsHappened({Ev(EventKind::Arrived, kT0, "PC1", "a")});
    ASSERT_TRUE(Until([&] { return reports > 0; })) << "no report";
    EXPECT_EQ(reportedOn, QThread::currentThread());
    EXPECT_NE(lastReport.find("blocked"), std::string::npos) << lastReport;
}

// A clean stop writes what it can; what it cannot (with what the bound
// dropped before) is counted and told once, on the owner's thread, before
// Stop returns; by default as an error entry, which the monitor tells as an
// event like any other.
TEST_F(WriterTest, AStopWritesWhatItCanAndTellsTheCountOfTheRest)
{
    const struct {
        const char* name;
        bool roomBeforeStop;
        std::uint64_t lost;
        std::int64_t stored;
    } cases[] = {
        // Five events, at most three held: two dropped while waiting.
        {"the store works again", true, 2, 3},
        {"the store stays unwritable", false, 5, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports = 0;
        engine::Monitor monitor;
        const fs::path blocked = dir / "blocked";
        std::ofstream(blocked) << "a file where the folder should be";
        const std::string file = (blocked / "history.sqlite").string();
        WriterOptions o = Options();
        o.maxPending = 3;
        o.retryMs = 600000;  // no retry of its own: the stop's write is the last
        int told = 0;
        std::uint64_t lost = 0;
        std::string why;
        QThread* toldOn = nullptr;
        o.lostAtStop = [&](const std::string& p, std::uint64_t n, const std::string& w, int) {
            ++told;
            lost = n;
            why = p + ": " + w;
            toldOn = QThread::currentThread();
        };
        history::HistoryThread thread(monitor, file, o);
        emit monitor.eventsHappened({Ev(EventKind::Arrived, kT0, "PC1", "a"), Ev(EventKind::Arrived, kT0, "PC2", "b"),
                                     Ev(EventKind::Arrived, kT0 + 1, "PC3", "c"), Left(kT0 + 2, "PC1", "a", 0),
                                     Left(kT0 + 2, "PC2", "b", 0)});
        ASSERT_TRUE(Until([&] { return reports > 0; })) << "the failure was never reported";
        // Whether the batch came before or after this, Stop waits for it.
        if (c.roomBeforeStop)
            fs::remove(blocked);
        thread.Stop();
        EXPECT_EQ(told, 1);
        EXPECT_EQ(lost, c.lost);
        EXPECT_EQ(toldOn, QThread::currentThread());
        EXPECT_NE(why.find(file), std::string::npos) << why;
        thread.Stop();  // once only
        EXPECT_EQ(told, 1);
        std::error_code ec;
        fs::remove(blocked, ec);
        EXPECT_EQ(Stored(file), c.stored);
        fs::remove_all(blocked, ec);
    }

    // The default: an error entry naming the count, told as the monitor's
    // event (what the service's event stream and the log receive), and a
    // line in the system log.
    fakes::FakeEventLog systemLog;
    platform::ScopedInstall<platform::EventLog> systemLogGuard{systemLog};
    log::OpenEventSource(true);
    engine::Monitor monitor;
    engine::Events told;
    QObject::connect(&monitor, &engine::Monitor::eventsHappened,
                     [&](const engine::Events& e) { told.insert(told.end(), e.begin(), e.end()); });
    const fs::path blocked = dir / "blocked-default";
    std::ofstream(blocked) << "x";
    WriterOptions o = Options();
    o.lostAtStop = nullptr;
    reports = 0;
    {
        history::HistoryThread thread(monitor, (blocked / "history.sqlite").string(), o);
        emit monitor.eventsHappened({Ev(EventKind::Arrived, kT0, "PC1", "a")});
        ASSERT_TRUE(Until([&] { return reports > 0; }));
        told.clear();
        thread.Stop();
    }
    const auto entry = std::find_if(told.begin(), told.end(), [](const Event& e) {
        return e.kind == EventKind::Error && e.call == "history store";
    });
    ASSERT_NE(entry, told.end());
    EXPECT_NE(entry->detail.find("1 events were not written"), std::string::npos) << entry->detail;
    log::CloseEventSource();
    const auto line = std::find_if(systemLog.reports.begin(), systemLog.reports.end(), [](const auto& r) {
        return !r.strings.empty() && r.strings[0].find("1 events were not written at the stop") != std::string::npos;
    });
    EXPECT_NE(line, systemLog.reports.end());
}

}  // namespace

}  // namespace vardolin::historytest
