// The history window of the real program on a real X server, over a store
// of a million events: opened from the main window's menu by keys, filtered
// by a user typed in, and its rows copied out of the table.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <random>
#include <set>
#include <regex>

#include <sqlite3.h>

#include "Desktop.h"
#include "Display.h"
#include "WindowPing.h"
#include "history/HistoryStore.h"
#include "support/TempFolder.h"

namespace desktop {
bool InOwnNetworkNamespace() { return false; }  // this program keeps the machine's network
}  // namespace desktop

namespace {

using namespace desktop;
using vardolin::engine::Event;
using vardolin::engine::EventKind;
using vardolin::history::HistoryStore;

// Runs SQL on the store's file through a connection of the test's own; the
// first column of the last row it gave (0 for none), or -1 with why.
std::int64_t OnStoreFile(const std::string& path, const char* sql, std::string& why)
{
    sqlite3* db = nullptr;
    std::int64_t last = 0;
    char* error = nullptr;
    const bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                    sqlite3_exec(
                        db, sql,
                        [](void* into, int columns, char** values, char**) {
                            *static_cast<std::int64_t*>(into) = columns > 0 && values[0] ? std::atoll(values[0]) : 0;
                            return 0;
                        },
                        &last, &error) == SQLITE_OK;
    if (!ok)
        why = std::string(sql) + ": " + (error != nullptr ? error : sqlite3_errmsg(db));
    sqlite3_free(error);
    sqlite3_close(db);
    return ok ? last : -1;
}

// Outside the test's temporary folder, so the pictures outlive TearDown.
const fs::path kArtefacts = fs::path(VARDOLIN_BINARY_DIR) / "artefacts" / "history";

class HistoryWindow : public ::testing::Test {
protected:
    fs::path dir;
    std::unique_ptr<Child> program;

    void SetUp() override
    {
        if (!desktop::Display::Get().Ok() && desktop::Display::Get().Missing())
            GTEST_SKIP() << desktop::Display::Get().Why();
        ASSERT_TRUE(desktop::Display::Get().Ok()) << desktop::Display::Get().Why();
        std::string t = (fs::temp_directory_path() / "vardolin-histwin-XXXXXX").string();
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        dir = t;
        fs::create_directories(dir / "run");
        fs::permissions(dir / "run", fs::perms::owner_all);
        fs::create_directories(kArtefacts);
        std::ofstream(dir / "registry.reg", std::ios::binary)
            << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\r\n"
               "\"UserLanguage\"=dword:0000040e\r\n\"LogLevel\"=dword:00000000\r\n\"ReadTimer\"=dword:00000001\r\n"
               "\"WatchTcpIp\"=dword:00000000\r\n";
    }
    void TearDown() override
    {
        program.reset();
        vardolin::testsupport::RemoveTestFolder(dir, HasFailure());
    }
    std::string X(const std::vector<std::string>& argv) const
    {
        return Capture(argv, desktop::Display::Get().Env(), dir);
    }
    std::string WindowNamed(const std::string& pattern) const
    {
        std::string found;
        WaitFor(
            [&] {
                std::istringstream ids(X({"xdotool", "search", "--name", pattern}));
                ids >> found;
                return !found.empty();
            },
            120s, 100ms);
        return found;
    }
    // The window's own word that its table and charts show the filter.
    bool Ready(const std::string& id) const
    {
        return X({"xprop", "-id", id, "_VARDOLIN_READY"}).find("= \"1\"") != std::string::npos;
    }
    std::string Title(const std::string& id) const
    {
        const std::string out = X({"xprop", "-id", id, "WM_NAME"});
        const auto q = out.find('"');
        return q == std::string::npos ? std::string() : out.substr(q + 1, out.rfind('"') - q - 1);
    }
    // Each key handled before the next: one that opens a menu or a window
    // has put the focus where the next must go.
    void Keys(const std::string& id, const std::vector<std::string>& keys) const
    {
        X({"xdotool", "windowactivate", "--sync", id});
        for (const std::string& k : keys) {
            X({"xdotool", "key", "--clearmodifiers", k});
            EXPECT_TRUE(Pinged(desktop::Display::Get().Name(), id)) << "the program does not answer";
        }
    }
};

TEST_F(HistoryWindow, AMillionEventsOpenFilterByAUserTypedInAndShowItsRows)
{
    // A million events of the last three days: 40 users on 300 computers.
    const std::string store = (dir / "history.sqlite").string();
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    std::int64_t wanted = 0;
    // Written in bulk: the text index's trigger, which indexes row by row
    // and costs most of the time, is off while the events go in; then the
    // index is built from the rows in one pass and the store's own opening
    // puts the trigger back: the same store as one written row by row.
    std::string why;
    {
        HistoryStore s;
        ASSERT_TRUE(s.Open(store, HistoryStore::Mode::ReadWrite)) << s.Error();
        ASSERT_EQ(OnStoreFile(store, "DROP TRIGGER events_text_add", why), 0) << why;
        std::mt19937 rng(21);
        vardolin::engine::Events batch;
        // Each departure is the arrival's before it: no stay is left open,
        // so the program's writer finds none to close as interrupted (rows
        // it would add while the test counts).
        unsigned u = 0, pc = 0;
        for (int i = 0; i < 1'000'000; ++i) {
            Event e;
            e.kind = i % 2 ? EventKind::Left : EventKind::Arrived;
            e.utcMs = now - 3 * 86'400'000LL + std::int64_t(i) * 259;
            if (i % 2 == 0) {
                u = rng() % 40;
                pc = rng() % 300;
            }
            e.user = "user" + std::to_string(u);
            e.computer = "PC" + std::to_string(pc);
            e.isFriend = rng() % 3 == 0;
            e.durationSeconds = i % 2 ? std::int64_t(rng() % 7200) : -1;
            wanted += u == 7;
            batch.push_back(std::move(e));
            if (batch.size() == 50'000) {
                ASSERT_TRUE(s.Append(batch)) << s.Error();
                batch.clear();
            }
        }
    }

    ASSERT_EQ(OnStoreFile(store, "INSERT INTO events_text(events_text) VALUES('rebuild')", why), 0) << why;
    {
        HistoryStore s;
        ASSERT_TRUE(s.Open(store, HistoryStore::Mode::ReadWrite)) << s.Error();
    }
    ASSERT_EQ(OnStoreFile(store, "SELECT count(*) FROM sqlite_master WHERE name = 'events_text_add'", why), 1) << why;
    ASSERT_EQ(OnStoreFile(store, "SELECT count(*) FROM events_text WHERE events_text MATCH 'user7'", why), wanted)
        << why;

    program = std::make_unique<Child>(
        std::vector<std::string>{VARDOLIN_EXE},
        std::map<std::string, std::string>{{"DISPLAY", desktop::Display::Get().Name()},
                                           {"QT_QPA_PLATFORM", "xcb"},
                                           {"XDG_RUNTIME_DIR", (dir / "run").string()},
                                           {"VARDOLIN_REGISTRY", (dir / "registry.reg").string()},
                                           {"VARDOLIN_AUTOSTART_DIR", (dir / "autostart").string()},
                                           {"VARDOLIN_SERVICE_SOCKET", (dir / "no-service.sock").string()},
                                           {"VARDOLIN_SMB_CONF", (dir / "none.conf").string()},
                                           {"VARDOLIN_HISTORY", store},
                                           {"TMPDIR", dir.string()}},
        dir / "vardolin.out");
    const std::string main = WindowNamed("^[0-9]+/[0-9]+ - Vardolin$");
    ASSERT_FALSE(main.empty()) << ReadAll(dir / "vardolin.out");

    // Műveletek (Alt+M), Előzmények (E).
    Keys(main, {"alt+m", "e"});
    const std::string win = WindowNamed("^Előzmények - [0-9]+ esemény$");
    ASSERT_FALSE(win.empty()) << ReadAll(dir / "vardolin.out");
    std::int64_t all = 0;
    {
        std::smatch m;
        const std::string t = Title(win);
        ASSERT_TRUE(std::regex_search(t, m, std::regex("- ([0-9]+) esemény")));
        all = std::stoll(m[1]);
    }
    // The program's own error entries (no Samba here) may have joined them.
    EXPECT_GE(all, 1'000'000);

    // Its first showing of every event done (table and charts) before the
    // filter is typed: keys sent while it was still at it were lost, and the
    // title stayed at every event's count.
    ASSERT_TRUE(WaitFor([&] { return Ready(win); }, 120s)) << X({"xprop", "-id", win});

    // The user box by its access key, the name, Enter (the filter button is
    // the default), then into the table, all of it selected and copied.
    Keys(win, {"alt+f", "u", "s", "e", "r", "7", "Return"});
    const std::string filtered = "Előzmények - " + std::to_string(wanted) + " esemény";
    EXPECT_TRUE(WaitFor([&] { return Title(win) == filtered; }, 120s)) << Title(win) << " != " << filtered;
    // The charts of a million events are drawn by then too: keys sent
    // while the window is still at them were lost.
    ASSERT_TRUE(WaitFor([&] { return Ready(win); }, 120s)) << X({"xprop", "-id", win});

    Keys(win, {"Tab", "Tab", "Tab", "Tab", "ctrl+a", "ctrl+c"});
    QScreen* screen = desktop::Display::Get().Screen();
    ASSERT_NE(screen, nullptr);
    std::string copied;
    // The clipboard's owner changes under this program's own X client:
    // its events tell Qt so.
    WaitFor(
        [&] {
            QCoreApplication::processEvents();
            copied = QGuiApplication::clipboard()->text().toStdString();
            return !copied.empty();
        },
        60s, 100ms);
    std::size_t rows = 0;
    std::istringstream lines(copied);
    for (std::string line; std::getline(lines, line);) {
        ++rows;
        EXPECT_NE(line.find(",user7,"), std::string::npos) << line;
    }
    // The first page of the newest rows (the table reads more as it scrolls).
    EXPECT_EQ(rows, std::min<std::size_t>(256, std::size_t(wanted))) << copied.substr(0, 400);
    EXPECT_TRUE(screen->grabWindow(WId(std::stoul(win)))
                    .toImage()
                    .save(QString::fromStdString((kArtefacts / "history-user7.png").string())));

    // The filtered rows to a CSV file through the program's save dialog: a
    // header and every row of the user, each ended by CR LF.
    const fs::path csv = dir / "user7.csv";
    Keys(win, {"alt+c"});
    const std::string csvDialog = WindowNamed("^Események mentése CSV-be$");
    ASSERT_FALSE(csvDialog.empty());
    X({"xdotool", "windowactivate", "--sync", csvDialog});
    X({"xdotool", "type", "--delay", "20", csv.string()});
    X({"xdotool", "key", "Return"});
    std::string written;
    EXPECT_TRUE(WaitFor(
        [&] {
            written = ReadAll(csv);
            return !written.empty() && written.size() >= 2 && written.compare(written.size() - 2, 2, "\r\n") == 0 &&
                   std::count(written.begin(), written.end(), '\n') == wanted + 1;
        },
        120s, 100ms))
        << std::count(written.begin(), written.end(), '\n') << " lines";
    EXPECT_EQ(written.rfind("id,kind,time,", 0), 0u);

    // The timeline tab (Alt+I) and its chart as a PNG picture.
    const fs::path png = dir / "timeline.png";
    Keys(win, {"alt+i", "alt+p"});
    const std::string pngDialog = WindowNamed("^Grafikon mentése PNG-be$");
    ASSERT_FALSE(pngDialog.empty());
    X({"xdotool", "windowactivate", "--sync", pngDialog});
    X({"xdotool", "type", "--delay", "20", png.string()});
    X({"xdotool", "key", "Return"});
    QImage chart;
    EXPECT_TRUE(
        WaitFor([&] { return fs::exists(png) && chart.load(QString::fromStdString(png.string())); }, 120s, 100ms));
    EXPECT_GT(chart.width(), 200);
    EXPECT_GT(chart.height(), 100);
    // Something is drawn: the chart is not one colour.
    std::set<QRgb> colours;
    for (int y = 0; y < chart.height(); y += 7)
        for (int x = 0; x < chart.width(); x += 7)
            colours.insert(chart.pixel(x, y));
    EXPECT_GT(colours.size(), 3u);
    chart.save(QString::fromStdString((kArtefacts / "history-timeline.png").string()));
}

}  // namespace
