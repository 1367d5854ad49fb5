#include <unistd.h>

#include <filesystem>

#include <QAction>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QScrollBar>
#include <QMenu>
#include <QPainter>
#include <QTableView>
#include <QTest>

#include "support/PollerAccess.h"
#include "MainWindowFixture.h"
#include "config/Language.h"
#include "engine/LanguageSwitch.h"
#include "fakes/FakeTcpTable.h"
#include "platform/LocalSocket.h"
#include "service/ServiceLink.h"
#include "ui/StringGridModel.h"
#include "platform/AddressText.h"
#include "ui/widgets/SessionGridDelegate.h"

namespace vardolin::testing {
namespace {

using platform::LocalTime;
constexpr int kPollTestSeconds = 1;

TEST_F(MainWindowTest, CreationLeavesAnEmptyGridWithItsHeaderAndActionsDisabled)
{
    EXPECT_EQ(main->windowTitle().toStdString(), "0/0 - Vardolin");
    EXPECT_EQ(main->GridRowCount(), 1);
    const char* header[] = {"Computer", "User / Ports", "Time", "Opens", "Conns"};
    // The design widths, or wider where the heading would not fit them.
    const int widths[] = {116, 90, 50, 32, 32};
    const QFontMetrics metrics = main->sessionGrid->horizontalHeader()->fontMetrics();
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(Cell(0, c), header[c]);
        const int width = main->sessionGrid->columnWidth(c);
        EXPECT_GE(width, widths[c]) << c;
        EXPECT_GE(width, metrics.horizontalAdvance(QString::fromUtf8(header[c]))) << c;
        if (metrics.horizontalAdvance(QString::fromUtf8(header[c])) + 16 < widths[c]) {
            EXPECT_EQ(width, widths[c]) << c;
        }
    }
    EXPECT_FALSE(main->kickAction->isEnabled());
    EXPECT_FALSE(main->exceptUserAction->isEnabled());
    EXPECT_FALSE(main->exceptComputerAction->isEnabled());
    EXPECT_FALSE(main->logViewAction->isEnabled());
    EXPECT_FALSE(main->memoryAction->isVisible());
    EXPECT_EQ(main->englishAction->data().toInt(), 1033);
    EXPECT_EQ(main->hungarianAction->data().toInt(), 1038);
    EXPECT_TRUE(poller.Ticking());
    EXPECT_FALSE(main->attentionTimer->isActive());
    EXPECT_EQ(main->sessionGrid->contextMenuPolicy(), Qt::PreventContextMenu);
    // The event source is registered on the NT family.
    EXPECT_EQ(eventLog.registered, std::vector<std::string>{"Vardolin"});
}

TEST_F(MainWindowTest, FillWritesEveryColumnAndTimesTcpRowsFromFirstSeen)
{
    auto t = std::make_unique<engine::SessionTable>();
    t->AddRow("PC7", "anna", "01:02:03", 4, 2, 0);
    t->AddRow("10.0.0.9", "ftp»1042", "", 0, 1, 0);  // TCP row, first seen now
    PollerAccess::Sessions(poller) = std::move(t);
    clock.Advance(90'000);
    main->ShowSessions(Live());

    ASSERT_EQ(main->GridRowCount(), 3);
    EXPECT_EQ(Cell(1, 0), "PC7");
    EXPECT_EQ(Cell(1, 1), "anna");
    EXPECT_EQ(Cell(1, 2), "01:02:03");
    EXPECT_EQ(Cell(1, 3), "4");
    EXPECT_EQ(Cell(1, 4), "2");
    EXPECT_EQ(Cell(2, 1), "ftp»1042");
    EXPECT_EQ(Cell(2, 2), "00:01:30");
    // The TCP row's time advances with every fill; the session's stays as the
    // server reported it.
    clock.Advance(86'400'000);
    main->ShowSessions(Live());
    EXPECT_EQ(Cell(2, 2), "1 d. 00:01:30");
    EXPECT_EQ(Cell(1, 2), "01:02:03");
    EXPECT_EQ(Cell(0, 2), "Time");
}

// ---------------------------------------------------------------- current row

// One step of a run: the table a poll brings, the row the user clicks before
// it (0: none), and the current row the grid shows after the fill.
struct FillStep {
    std::vector<std::pair<const char*, const char*>> rows;  // computer, user
    int pickBefore;
    int current;
};
struct FollowCase {
    const char* name;
    std::vector<FillStep> steps;
};
void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.name; }

class CurrentRow : public MainWindowTest, public ::testing::WithParamInterface<FollowCase> {};

TEST_P(CurrentRow, FollowsTheSessionNotTheRowNumber)
{
    int step = 0;
    for (const FillStep& s : GetParam().steps) {
        if (s.pickBefore > 0)
            main->SetCurrentRow(s.pickBefore);
        auto t = std::make_unique<engine::SessionTable>();
        for (const auto& [computer, user] : s.rows)
            t->AddRow(computer, user, "x", 0, 1, 0);
        PollerAccess::Sessions(poller) = std::move(t);
        main->ShowSessions(Live());
        EXPECT_EQ(main->CurrentRow(), s.current) << "step " << step;
        // The highlight is the current row, nothing else.
        const QModelIndexList selected = main->sessionGrid->selectionModel()->selectedRows();
        EXPECT_EQ(selected.size(), s.current > 0 ? 1 : 0) << "step " << step;
        if (s.current > 0 && !selected.empty()) {
            EXPECT_EQ(selected[0].row(), s.current - 1) << "step " << step;
        }
        ++step;
    }
}

const char* const kTcp1 = "80»5000";
const char* const kTcp2 = "81»5000";

INSTANTIATE_TEST_SUITE_P(
    Cases, CurrentRow,
    ::testing::Values(
        // The first rows of the run: the first one is current, as at start-up.
        FollowCase{"firstRowsMakeTheFirstCurrent", {{{{"A", "a"}, {"B", "b"}}, 0, 1}}},
        FollowCase{"rowsAboveLeave",
                   {{{{"A", "a"}, {"B", "b"}, {"C", "c"}, {"D", "d"}}, 0, 1}, {{{"C", "c"}, {"D", "d"}}, 3, 1}}},
        FollowCase{"rowsArriveAbove",
                   {{{{"A", "a"}, {"B", "b"}, {"C", "c"}}, 0, 1},
                    {{{"N", "n"}, {"M", "m"}, {"A", "a"}, {"B", "b"}, {"C", "c"}}, 3, 5}}},
        // Same computer, other user; same remote computer, other ports.
        FollowCase{"userTellsSessionsOfOneComputerApart",
                   {{{{"PC", "anna"}, {"PC", "bela"}}, 0, 1}, {{{"PC", "bela"}}, 2, 1}}},
        FollowCase{
            "portsTellConnectionsOfOneComputerApart",
            {{{{"10.0.0.9", kTcp1}, {"10.0.0.9", kTcp2}}, 0, 1}, {{{"10.0.0.9", kTcp2}, {"10.0.0.9", kTcp1}}, 2, 1}}},
        // Two sessions that show the same texts: the same one of them, or the
        // last left of them.
        FollowCase{"sameTextsKeepTheirOrder",
                   {{{{"PC", "u"}, {"PC", "u"}, {"PC", "u"}}, 0, 1},
                    {{{"X", "x"}, {"PC", "u"}, {"PC", "u"}, {"PC", "u"}}, 3, 4},
                    {{{"PC", "u"}, {"PC", "u"}}, 0, 2}}},
        // The session leaves: no row is current, also when the rows move or
        // the session comes back, until the user picks one.
        FollowCase{"theSessionLeaves",
                   {{{{"A", "a"}, {"B", "b"}, {"C", "c"}}, 0, 1},
                    {{{"A", "a"}, {"C", "c"}}, 2, 0},
                    {{{"C", "c"}, {"A", "a"}, {"B", "b"}}, 0, 0},
                    {{{"A", "a"}, {"C", "c"}}, 1, 2},
                    {{{"C", "c"}}, 0, 1}}},
        FollowCase{"theGridEmpties",
                   {{{{"A", "a"}}, 0, 1}, {{}, 0, 0}, {{{"A", "a"}, {"B", "b"}}, 0, 0}, {{{"B", "b"}}, 1, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, EveryActionActsOnTheSessionTheUserSawOrOnNothing)
{
    Fill({{"A", "anna", "x", 0, false},
          {"B", "bela", "x", 2, false},
          {"C", "cecil", "x", 3, false},
          {"10.0.0.9", "2345»139", "", 0, false, platform::inet_addr("10.0.0.1")}});
    main->SetCurrentRow(3);
    // Two rows above it leave: the kick still ends C's sessions.
    Fill({{"C", "cecil", "x", 3, false}, {"10.0.0.9", "2345»139", "", 0, false, platform::inet_addr("10.0.0.1")}});
    main->CloseClick();
    EXPECT_EQ(samba.ended, std::vector<std::string>{"C"});

    // Inside a tick's message box the table is already the next poll's while
    // the grid still shows the last one: the kick finds its row by what the
    // grid shows.
    main->SetCurrentRow(2);
    PollerAccess::Sessions(poller) = std::make_unique<engine::SessionTable>();
    Live().AddRow("10.0.0.7", "99»139", "", 0, 1, platform::inet_addr("10.0.0.1"));
    Live().AddRow("10.0.0.9", "2345»139", "", 0, 1, platform::inet_addr("10.0.0.2"));
    SetConnectionOf(Live(), 0);
    SetConnectionOf(Live(), 1);
    main->CloseClick();
    ASSERT_EQ(tcpTable.closed.size(), 1u);
    EXPECT_EQ(tcpTable.closed[0].remote.V4(), platform::inet_addr("10.0.0.9"));
    EXPECT_EQ(tcpTable.closed[0].remote.port, 2345);
    EXPECT_EQ(tcpTable.closed[0].local.V4(), platform::inet_addr("10.0.0.2"));
    // Gone from the table before the grid knew: nothing is closed.
    Live().Clear();
    Live().AddRow("10.0.0.7", "99»139", "", 0, 1, 0);
    main->CloseClick();
    EXPECT_EQ(tcpTable.closed.size(), 1u);

    // The current session leaves the grid: every row action is off, and
    // each one, run anyway, acts on nothing.
    Fill({{"C", "cecil", "x", 3, false}, {"D", "dora", "x", 1, false}});
    main->SetCurrentRow(1);
    Fill({{"D", "dora", "x", 1, false}, {"E", "eva", "x", 1, false}});
    ASSERT_EQ(main->CurrentRow(), 0);
    PollerAccess::OpenCount(poller) = 2;
    main->ActionsMenuOpening();
    EXPECT_FALSE(main->kickAction->isEnabled());
    EXPECT_FALSE(main->detailsAction->isEnabled());
    EXPECT_FALSE(main->exceptUserAction->isEnabled());
    EXPECT_FALSE(main->exceptComputerAction->isEnabled());
    EXPECT_TRUE(main->filesAction->isEnabled());  // every file, no row needed
    int shown = 0;
    QTimer::singleShot(0, files.get(), [&] {
        shown += files->isVisible() ? 1 : 0;
        files->reject();
    });
    main->SessionDoubleClick();
    QApplication::processEvents();
    main->CloseClick();
    main->ExceptUserClick();
    main->ExceptComputerClick();
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(samba.ended.size(), 1u);
    EXPECT_EQ(tcpTable.closed.size(), 1u);
    EXPECT_TRUE(config::ExceptionTable().Rows().empty());
    EXPECT_FALSE(poller.Paused());
    // The pop-up menu picks the row under the pointer: the actions are back.
    main->resize(400, 200);
    main->show();
    QApplication::processEvents();
    ASSERT_TRUE(main->RowMenuPopup(main->sessionGrid->viewport()->mapToGlobal(QPoint(10, 16 + 5))));
    EXPECT_EQ(main->CurrentRow(), 2);
    main->ActionsMenuOpening();
    EXPECT_TRUE(main->kickAction->isEnabled());
    main->ExceptUserClick();
    ASSERT_EQ(config::ExceptionTable().Rows().size(), 1u);
    EXPECT_EQ(config::ExceptionTable().Rows()[0][0], "EVA");
}

TEST_F(MainWindowTest, FormResizeSplitsTheWidthInsideTheFrameNineToSeven)
{
    // The rows are drawn inside the grid's frame: the computer and user
    // columns share what the other columns leave of the viewport's width,
    // nine parts to seven, filling it to within a part's rounding and never
    // passing it. Without TCP/IP watching the process column is hidden and
    // takes nothing.
    QTableView* grid = main->sessionGrid;
    const auto shared = [&](const char* what, int fixed) {
        SCOPED_TRACE(what);
        const int free = grid->viewport()->width() - fixed;
        const int computer = grid->columnWidth(0), user = grid->columnWidth(1);
        EXPECT_LE(computer + user, free);
        EXPECT_LT(free - (computer + user), 16 + 6);
        ASSERT_GT(user, 0);
        const double ratio = double(computer) / double(user);
        EXPECT_GT(ratio, 9.0 / 7.0 - 0.05);
        EXPECT_LT(ratio, 9.0 / 7.0 + 0.05);
    };
    config::Settings().WatchTcpIp = false;
    main->ShowProcessColumn();
    ASSERT_TRUE(grid->isColumnHidden(5));
    grid->setColumnWidth(2, 50);
    grid->setColumnWidth(3, 32);
    grid->setColumnWidth(4, 32);
    main->show();
    main->resize(327, main->height());
    QApplication::processEvents();
    main->resize(328, main->height());
    QApplication::processEvents();
    ASSERT_EQ(grid->width(), 324);
    ASSERT_EQ(grid->viewport()->width(), 324 - 2 * grid->frameWidth());
    shared("the design widths", 50 + 32 + 32);
    // Dragged columns count with their new widths.
    grid->setColumnWidth(2, 82);
    main->resize(329, main->height());
    QApplication::processEvents();
    shared("a dragged column", 82 + 32 + 32);
    // Too narrow for the rule: the columns shrink to nothing instead of
    // taking a negative width.
    grid->setColumnWidth(2, 300);
    main->resize(330, main->height());
    QApplication::processEvents();
    EXPECT_EQ(grid->columnWidth(0), 0);
    EXPECT_EQ(grid->columnWidth(1), 0);
    EXPECT_EQ(grid->columnWidth(2), 300);
    // Watching TCP/IP shows the process column, whose width counts like the
    // other fixed ones.
    grid->setColumnWidth(2, 50);
    config::Settings().WatchTcpIp = true;
    main->ShowProcessColumn();
    ASSERT_FALSE(grid->isColumnHidden(5));
    grid->setColumnWidth(5, 40);
    main->resize(331, main->height());
    QApplication::processEvents();
    shared("with the process column", 50 + 32 + 32 + 40);
}

TEST_F(MainWindowTest, PastTheFirstRowsTheColumnsMakeRoomForTheVerticalScrollBar)
{
    main->resize(328, 164 + main->menuBar()->sizeHint().height());
    main->show();
    QApplication::processEvents();
    QTableView* grid = main->sessionGrid;
    auto fill = [&](int rows) {
        auto t = std::make_unique<engine::SessionTable>();
        for (int i = 0; i < rows; ++i)
            t->AddRow("PC" + std::to_string(i), "user", "00:00:01", 1, 1, 0);
        PollerAccess::Sessions(poller) = std::move(t);
        main->ShowSessions(Live());
        QTest::qWait(20);  // the view lays out its rows and scroll bars in later passes
    };
    auto columns = [&] {
        int sum = 0;
        for (int c = 0; c < 5; ++c)
            sum += grid->columnWidth(c);
        return sum;
    };
    fill(2);
    ASSERT_FALSE(grid->verticalScrollBar()->isVisible());
    const int without = grid->columnWidth(0);
    EXPECT_LE(columns(), grid->viewport()->width());
    fill(20);
    ASSERT_TRUE(grid->verticalScrollBar()->isVisible());
    EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
    EXPECT_LE(columns(), grid->viewport()->width());
    EXPECT_LT(grid->columnWidth(0), without);
    // Back to a few rows: the room comes back to the first two columns.
    fill(2);
    EXPECT_FALSE(grid->verticalScrollBar()->isVisible());
    EXPECT_EQ(grid->columnWidth(0), without);
}

TEST_F(MainWindowTest, TheOpenFilesColumnsMakeRoomForTheVerticalScrollBarToo)
{
    for (std::uint32_t i = 0; i < 30; ++i)
        samba.files.push_back(fakes::FileOf(i, "/srv/share/report " + std::to_string(i) + ".txt", "anna"));
    files->show();
    files->FormActivate();
    QTest::qWait(20);
    ASSERT_EQ(files->fileCells->GridRowCount(), 31);
    QTableView* grid = files->fileGrid;
    ASSERT_TRUE(grid->verticalScrollBar()->isVisible());
    EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
    EXPECT_LE(grid->columnWidth(0) + grid->columnWidth(1) + grid->columnWidth(2), grid->viewport()->width());
    files->hide();
}

// A socket where the service should be, in a folder that is not root's:
// the window does not use it and says so, naming the socket and why.
TEST_F(MainWindowTest, TheStatusLineSaysWhyASocketIsNotTakenForTheService)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a folder of another owner needs root";
    std::string folder = (std::filesystem::temp_directory_path() / "vardolin-distrust-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/vardolin.sock";
    std::string why;
    const int listener = platform::ListenAt(path, why);
    ASSERT_GE(listener, 0) << why;
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    setenv("VARDOLIN_SERVICE_SOCKET", path.c_str(), 1);
    {
        fakes::FakeTcpTable ip;
        service::ServiceLink link(path, samba, ip, false);
        EXPECT_EQ(link.Read(platform::ReadingLevel::Full).result.code, platform::ERROR_SERVICE_NOT_ACTIVE);
        main->AttachServiceLink(&link);
        main->show();
        poller.PollNow();
        QApplication::processEvents();
        const std::string text = main->lblStatus->text().toStdString();
        EXPECT_TRUE(main->lblStatus->isVisible());
        EXPECT_EQ(text, "A " + path + " foglalat nem a Vardolin figyelő szolgáltatásé (the folder " + folder +
                            " belongs to nobody, not to root); a program nélküle dolgozik.");
        main->AttachServiceLink(nullptr);
    }
    unsetenv("VARDOLIN_SERVICE_SOCKET");
    platform::CloseDescriptor(listener);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

TEST_F(MainWindowTest, AStatusLineUnderTheGridSaysWhyTheServersSessionsAreMissing)
{
    main->show();
    QApplication::processEvents();
    EXPECT_FALSE(main->lblStatus->isVisible());
    samba.sessions = {fakes::SessionOf("PC7", "anna", 0, 0)};
    struct Case {
        std::uint32_t result;
        std::vector<std::string> says;
    };
    // Refused at 502 and at the level-10 fallback, no server, anything else,
    // no service.
    const Case cases[] = {
        {platform::ERROR_ACCESS_DENIED, {"csak a root olvashatja", "sudo vardolin"}},
        {platform::kServerNotStarted, {"Samba szerver (smbd) nem fut"}},
        {platform::kServerInternalError, {"hiba #2140"}},
        // An ordinary user's window with no monitor service at its socket.
        {platform::ERROR_SERVICE_NOT_ACTIVE, {"figyelő szolgáltatás nem fut", "systemctl start vardolin"}},
        {platform::ERROR_ACCESS_DENIED, {"root"}},
    };
    for (const Case& c : cases) {
        samba.fullCode = samba.restrictedCode = c.result;
        poller.PollNow();
        QApplication::processEvents();
        EXPECT_TRUE(main->lblStatus->isVisible()) << c.result;
        for (const std::string& part : c.says)
            EXPECT_NE(main->lblStatus->text().toStdString().find(part), std::string::npos)
                << c.result << ": " << main->lblStatus->text().toStdString();
        EXPECT_EQ(main->GridRowCount(), 1);
        EXPECT_GE(main->lblStatus->y(), main->sessionGrid->geometry().bottom());
    }
    // A poll that reads the list clears the line.
    samba.fullCode = samba.restrictedCode = 0;
    poller.PollNow();
    QApplication::processEvents();
    EXPECT_FALSE(main->lblStatus->isVisible());
    EXPECT_EQ(main->GridRowCount(), 2);
}

// ---------------------------------------------------------------- colours

bool RowHas(const QImage& img, int top, int bottom, QColor colour)
{
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) == colour)
                return true;
    return false;
}

TEST_F(MainWindowTest, CellsArePaintedInTheSettingsColoursReadAsBgr)
{
    auto& s = config::Settings();
    s.FriendColour = 0x00406080;  // R 0x80, G 0x60, B 0x40
    s.EnemyColour = 0x00123456;   // R 0x56, G 0x34, B 0x12
    s.ColorText = 0x0000AA00;
    s.ColorSelect = 0x00FF00FF;
    QFont f = main->sessionGrid->font();
    f.setStyleStrategy(QFont::NoAntialias);
    f.setPixelSize(12);
    main->sessionGrid->setFont(f);
    main->sessionGrid->horizontalHeader()->setFont(f);
    main->resize(400, 200);
    main->show();
    Fill({{"FRIENDPC", "WWW", "x", 0, true}, {"ENEMYPC", "WWW", "x", 0, false}, {"ENEMY2", "WWW", "x", 0, false}});
    main->SetCurrentRow(1);
    QApplication::processEvents();

    const QImage header = main->sessionGrid->horizontalHeader()->grab().toImage();
    const QImage rows = main->sessionGrid->viewport()->grab().toImage();
    const QColor silver(192, 192, 192), barat(0x80, 0x60, 0x40), ellenseg(0x56, 0x34, 0x12);
    const QColor text(0, 0xAA, 0), select(0xFF, 0, 0xFF);
    EXPECT_EQ(header.pixelColor(60, 14), silver);
    EXPECT_TRUE(RowHas(header, 0, 16, text));
    // Row 1: friend, current: friend background, ColorSelect text.
    EXPECT_EQ(rows.pixelColor(100, 14), barat);
    EXPECT_TRUE(RowHas(rows, 0, 16, select));
    EXPECT_FALSE(RowHas(rows, 0, 16, text));
    // Rows 2 and 3: enemy background, ColorText text.
    EXPECT_EQ(rows.pixelColor(100, 16 + 14), ellenseg);
    EXPECT_TRUE(RowHas(rows, 16, 32, text));
    EXPECT_FALSE(RowHas(rows, 16, 48, select));
    // No horizontal line between data rows: the background runs through.
    EXPECT_EQ(rows.pixelColor(100, 31), ellenseg);
    EXPECT_EQ(rows.pixelColor(100, 32), ellenseg);

    // The current row moves: its text changes colour, its background stays.
    main->SetCurrentRow(2);
    QApplication::processEvents();
    const QImage moved = main->sessionGrid->viewport()->grab().toImage();
    EXPECT_EQ(moved.pixelColor(100, 14), barat);
    EXPECT_TRUE(RowHas(moved, 0, 16, text));
    EXPECT_TRUE(RowHas(moved, 16, 32, select));
    EXPECT_EQ(moved.pixelColor(100, 16 + 14), ellenseg);

    // A changed friend flag shows at the next repaint, without a fill.
    Live().SetFriend(true, 2);
    main->sessionGrid->viewport()->repaint();
    EXPECT_EQ(main->sessionGrid->viewport()->grab().toImage().pixelColor(100, 32 + 14), barat);
}

TEST_F(MainWindowTest, TheHeaderOfAnEmptyGridIsDrawnSilver)
{
    main->show();
    QApplication::processEvents();
    const QImage header = main->sessionGrid->horizontalHeader()->grab().toImage();
    EXPECT_EQ(header.pixelColor(100, 12), QColor(192, 192, 192));
    EXPECT_EQ(main->sessionGrid->horizontalHeader()->height(), 16);
}

TEST(GridCell, AnAmpersandUnderlinesTheNextCharacterInsteadOfShowing)
{
    App();
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(14);
    f.setStyleStrategy(QFont::NoAntialias);
    auto draw = [&](const QString& text) {
        QImage img(60, 20, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        ui::DrawGridCell(&p, img.rect(), text, Qt::white, Qt::black, f);
        return img;
    };
    const QImage plain = draw(QStringLiteral("WX")), marked = draw(QStringLiteral("&WX"));
    // Every pixel that differs lies in one band below the glyphs: the
    // underline of W, nothing of an "&".
    int lowestInk = -1;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (plain.pixelColor(x, y) != Qt::white)
                lowestInk = std::max(lowestInk, y);
    int differing = 0, minX = 1000, maxX = -1;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (plain.pixelColor(x, y) != marked.pixelColor(x, y)) {
                ++differing;
                EXPECT_GE(y, lowestInk - 2) << x << "," << y;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
    EXPECT_GT(differing, 3);
    // Only under the W, which starts at the cell's left edge.
    EXPECT_LE(minX, 2);
    EXPECT_LT(maxX, QFontMetrics(f).horizontalAdvance(QStringLiteral("W")) + 1);
}

TEST(GridCell, ColorRefIsBlueGreenRed)
{
    EXPECT_EQ(ui::FromColorRef(0x00808000), QColor(0, 128, 128));
    EXPECT_EQ(ui::FromColorRef(0x000000FF), QColor(255, 0, 0));
    EXPECT_EQ(ui::FromColorRef(0xFF123456), QColor(0x56, 0x34, 0x12));
}

// ---------------------------------------------------------------- menus

struct MenuCase {
    const char* name;
    std::vector<std::uint32_t> opens;  // one per row; empty: no rows
    bool level10;
    std::uint32_t openCount;
    std::uint8_t logLevel;
    bool detail, files, kilok, logView, robUser;
};

void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class MenuEnabling : public MainWindowTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MenuEnabling, MuveletekFollowsTheTable)
{
    const MenuCase& c = GetParam();
    auto t = std::make_unique<engine::SessionTable>();
    for (std::uint32_t o : c.opens)
        t->AddRow("PC", "u", "x", o, 1, 0);
    PollerAccess::Sessions(poller) = std::move(t);
    main->ShowSessions(Live());
    PollerAccess::Restricted(poller) = c.level10;
    PollerAccess::OpenCount(poller) = c.openCount;
    config::Settings().LogLevel = c.logLevel;
    main->ActionsMenuOpening();
    EXPECT_EQ(main->detailsAction->isEnabled(), c.detail);
    EXPECT_EQ(main->filesAction->isEnabled(), c.files);
    EXPECT_EQ(main->kickAction->isEnabled(), c.kilok);
    EXPECT_EQ(main->logViewAction->isEnabled(), c.logView);
    EXPECT_EQ(main->exceptUserAction->isEnabled(), c.robUser);
    EXPECT_EQ(main->exceptComputerAction->isEnabled(), c.robUser);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MenuEnabling,
    ::testing::Values(MenuCase{"empty", {}, false, 0, 0, false, false, false, false, false},
                      MenuCase{"emptyButCounted", {}, false, 3, 16, false, true, false, false, false},
                      MenuCase{"rowWithoutOpens", {0}, false, 0, 1, false, false, true, true, true},
                      MenuCase{"rowWithOpens", {2}, false, 2, 4, true, true, true, true, true},
                      MenuCase{"restrictedMode", {2}, true, 2, 8, false, false, true, true, true},
                      MenuCase{"friendsOnlyLogging", {1}, false, 1, 2 | 16, true, true, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, PopupChoosesTheRowUnderThePointerAndNeverOpensOnHeaderOrBelow)
{
    main->resize(400, 200);
    main->show();
    Fill({{"A", "a", "x", 0, false}, {"B", "b", "x", 3, false}});
    QApplication::processEvents();
    EXPECT_EQ(main->sessionGrid->contextMenuPolicy(), Qt::PreventContextMenu);  // no tick yet
    QWidget* vp = main->sessionGrid->viewport();
    auto at = [&](int x, int y) { return vp->mapToGlobal(QPoint(x, y)); };

    EXPECT_FALSE(main->RowMenuPopup(at(10, -5)));          // the header row
    EXPECT_FALSE(main->RowMenuPopup(at(10, 16 * 2 + 5)));  // below the last row
    EXPECT_EQ(main->CurrentRow(), 1);

    ASSERT_TRUE(main->RowMenuPopup(at(main->sessionGrid->columnViewportPosition(1) + 3, 16 + 5)));
    EXPECT_EQ(main->CurrentRow(), 2);
    EXPECT_EQ(main->sessionGrid->currentIndex().column(), 1);
    EXPECT_TRUE(main->rowDetailsAction->isEnabled());
    EXPECT_TRUE(main->rowKickAction->isEnabled());
    ASSERT_TRUE(main->RowMenuPopup(at(10, 5)));
    EXPECT_EQ(main->CurrentRow(), 1);
    EXPECT_FALSE(main->rowDetailsAction->isEnabled());
    PollerAccess::Restricted(poller) = true;
    ASSERT_TRUE(main->RowMenuPopup(at(10, 16 + 5)));
    EXPECT_FALSE(main->rowDetailsAction->isEnabled());
}

TEST_F(MainWindowTest, BeallitasokShowsTheTimersStateAndFrissitesSwitchesIt)
{
    main->SettingsMenuOpening();
    EXPECT_TRUE(main->refreshAction->isChecked());
    main->refreshAction->trigger();  // check mark off
    EXPECT_FALSE(main->refreshAction->isChecked());
    EXPECT_FALSE(poller.Refreshing());
    EXPECT_FALSE(poller.Ticking());
    // A pause and its resume leave the timer off while refresh is off.
    poller.PausePolling();
    poller.ResumePolling();
    EXPECT_FALSE(poller.Ticking());
    main->refreshAction->trigger();
    EXPECT_TRUE(poller.Ticking());
    // While paused the mark follows the (stopped) timer when the menu opens.
    poller.PausePolling();
    main->SettingsMenuOpening();
    EXPECT_FALSE(main->refreshAction->isChecked());
    poller.ResumePolling();
}

// ---------------------------------------------------------------- the tick

TEST_F(MainWindowTest, AReadTimerOfZeroCountsAsRunningButNeverPolls)
{
    int polls = 0;
    QObject::connect(&poller, &engine::Poller::pollStarting, [&] { ++polls; });
    poller.SetReadTimer(0);
    EXPECT_TRUE(poller.Ticking());
    QTest::qWait(150);
    EXPECT_EQ(polls, 0);
    // A pause and resume keep it so; a real interval brings the polls back.
    poller.PausePolling();
    poller.ResumePolling();
    QTest::qWait(50);
    EXPECT_EQ(polls, 0);
    poller.SetReadTimer(kPollTestSeconds);
    EXPECT_TRUE(poller.Ticking());
    EXPECT_EQ(poller.IntervalMs(), 1000);
}

TEST_F(MainWindowTest, TheFirstTickMinimisesOnceAndTheCaptionShowsTheCounts)
{
    main->show();
    int polls = 0;
    QObject::connect(&poller, &engine::Poller::pollStarting, [&] { ++polls; });
    samba.sessions = {fakes::SessionOf("PC0", "u", 1, 0), fakes::SessionOf("PC1", "u", 1, 0),
                      fakes::SessionOf("PC2", "u", 3, 0)};
    poller.PollNow();
    EXPECT_EQ(polls, 1);
    EXPECT_TRUE(main->isMinimized());
    EXPECT_TRUE(main->MinimizedOnce());
    EXPECT_EQ(main->windowTitle().toStdString(), "3/5 - Vardolin");
    EXPECT_EQ(ui::ApplicationTitle().toStdString(), "3/5 - Vardolin");
    EXPECT_EQ(main->GridRowCount(), 4);
    EXPECT_EQ(main->sessionGrid->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_TRUE(poller.Ticking());
    EXPECT_FALSE(poller.Busy());

    // Restored by the user, it stays restored through later ticks.
    main->showNormal();
    poller.PollNow();
    EXPECT_FALSE(main->isMinimized());

    // Paused: the tick does nothing.
    polls = 1;
    poller.PausePolling();
    poller.PollNow();
    EXPECT_EQ(polls, 1);
    poller.ResumePolling();
    poller.PollNow();
    EXPECT_EQ(polls, 2);
    // An empty table takes the pop-up menu away again.
    samba.sessions.clear();
    poller.PollNow();
    EXPECT_EQ(main->sessionGrid->contextMenuPolicy(), Qt::PreventContextMenu);
}

TEST_F(MainWindowTest, AnEnemyChangeStartsTheAttentionSignalUntilTheWindowIsRestored)
{
    main->show();
    samba.sessions = {fakes::SessionOf("PC9", "mallory", 0, 0)};
    poller.PollNow();  // minimises, then the poll says an enemy came
    EXPECT_TRUE(main->attentionTimer->isActive());
    EXPECT_EQ(QApplication::windowIcon().cacheKey(), main->windowIcons[1].cacheKey());
    main->AttentionTick();  // still minimised: blinks on
    EXPECT_TRUE(main->attentionTimer->isActive());
    main->showNormal();
    main->AttentionTick();
    EXPECT_FALSE(main->attentionTimer->isActive());
    EXPECT_EQ(QApplication::windowIcon().cacheKey(), main->windowIcons[0].cacheKey());

    // Nobody came or left: no signal.
    poller.PollNow();
    EXPECT_FALSE(main->attentionTimer->isActive());
    EXPECT_EQ(QApplication::windowIcon().cacheKey(), main->windowIcons[0].cacheKey());
}

TEST_F(MainWindowTest, TheTickRefreshesTheOpenFilesGridEvenWhenHidden)
{
    samba.files = {fakes::FileOf(7, "C:\\a b, c.txt", "anna")};
    poller.PollNow();
    ASSERT_EQ(files->fileCells->GridRowCount(), 2);
    EXPECT_EQ(files->fileCells->Cell(1, 1).toStdString(), "C:\\a b, c.txt");
    EXPECT_EQ(files->fileCells->Cell(1, 2).toStdString(), "anna");
    EXPECT_EQ(files->fileCells->Cell(0, 0).toStdString(), "Open ID");
    samba.files.clear();
    poller.PollNow();
    EXPECT_EQ(files->fileCells->GridRowCount(), 1);
}

TEST_F(MainWindowTest, ATickTakesOneReadingForTheSessionsAndTheOpenFiles)
{
    samba.sessions = {fakes::SessionOf("PC", "anna", 1, 0)};
    samba.files = {fakes::FileOf(7, "/srv/a.txt", "anna")};
    poller.PollNow();
    EXPECT_EQ(samba.levels, std::vector<platform::ReadingLevel>{platform::ReadingLevel::Full});
    EXPECT_EQ(main->GridRowCount(), 2);
    EXPECT_EQ(files->fileCells->GridRowCount(), 2);
    // The Details window lists from that reading: no new one is taken.
    poller.SetFilesFilter("anna");
    files->FormActivate();
    EXPECT_EQ(samba.Readings(), 1);
    EXPECT_EQ(files->fileCells->GridRowCount(), 2);
}

// A poll whose reading is held back until the test lets it finish, as a slow
// server holds it.
struct HeldPoll {
    std::function<void()> work, done;
    void Finish()
    {
        auto w = std::move(work);
        auto d = std::move(done);
        w();
        d();
    }
};

TEST_F(MainWindowTest, WhileTheServerIsReadTheWindowAnswersAndNoSecondPollStarts)
{
    HeldPoll held;
    int started = 0;
    poller.SetPollExecutor([&](std::function<void()> work, std::function<void()> done) {
        ++started;
        held.work = std::move(work);
        held.done = std::move(done);
    });
    samba.sessions = {fakes::SessionOf("PC", "anna", 0, 0)};
    poller.SetIntervalMs(20);
    poller.PollNow();
    ASSERT_EQ(started, 1);
    EXPECT_TRUE(poller.Busy());
    EXPECT_FALSE(poller.Ticking());
    // A tick that comes meanwhile waits: no second reading is started.
    poller.PollNow();
    EXPECT_EQ(started, 1);
    // Longer than one interval: the line under the grid says the server is
    // being read, in both languages (the build's own language modules).
    fakes::FakeOs os;
    os.exePath = VARDOLIN_BINARY_DIR "/vardolin";
    platform::ScopedInstall<platform::Os> osGuard(os);
    struct BackToHungarian {
        engine::Poller& m;
        ~BackToHungarian() { engine::SwitchLanguage(m, config::kLanguageHungarian); }
    } back{poller};
    for (std::uint32_t language : {config::kLanguageHungarian, config::kLanguageEnglish}) {
        engine::SwitchLanguage(poller, language);
        EXPECT_TRUE(QTest::qWaitFor([&] { return main->lblStatus->isVisible(); }, 5000));
        const std::string text = main->lblStatus->text().toStdString();
        EXPECT_NE(text.find(language == config::kLanguageEnglish ? "Reading the Samba server" : "olvasása folyamatban"),
                  std::string::npos)
            << text;
        main->lblStatus->hide();
        // The language switch paused polling: this reading is no longer
        // applied, and the next tick reads afresh.
        held.Finish();
        EXPECT_FALSE(poller.Busy());
        EXPECT_EQ(main->GridRowCount(), 1);
        poller.PollNow();
    }
    // Applied once nothing paused it: the rows, the counts, the timer back.
    ASSERT_EQ(started, 3);
    held.Finish();
    EXPECT_FALSE(poller.Busy());
    EXPECT_EQ(main->GridRowCount(), 2);
    EXPECT_EQ(main->windowTitle().toStdString(), "1/0 - Vardolin");
    EXPECT_FALSE(main->lblStatus->isVisible());
    EXPECT_TRUE(poller.Ticking());
}

TEST_F(MainWindowTest, AnActionDuringAReadingIsNotUndoneByItsResult)
{
    HeldPoll held;
    poller.SetPollExecutor([&](std::function<void()> work, std::function<void()> done) {
        held.work = std::move(work);
        held.done = std::move(done);
    });
    Fill({{"PC7", "anna", "00:00:01", 0, false}});
    poller.PollNow();
    ASSERT_TRUE(held.work);
    // The reading (taken before the kick) still has the session; the kick
    // runs paused and the reading is dropped, so no stale row comes back
    // and nothing is logged from it.
    samba.sessions = {fakes::SessionOf("PC7", "anna", 0, 0), fakes::SessionOf("PC8", "bela", 0, 0)};
    held.work();
    main->SetCurrentRow(1);
    main->CloseClick();
    EXPECT_EQ(samba.ended, std::vector<std::string>{"PC7"});
    held.done();
    EXPECT_EQ(Live().Count, 1);
    EXPECT_EQ(LogText().find("PC8"), std::string::npos) << LogText();
    EXPECT_FALSE(poller.Busy());
    EXPECT_TRUE(poller.Ticking());
}

TEST_F(MainWindowTest, ClosingWhileTheServerIsReadDropsTheReading)
{
    HeldPoll held;
    poller.SetPollExecutor([&](std::function<void()> work, std::function<void()> done) {
        held.work = std::move(work);
        held.done = std::move(done);
    });
    samba.sessions = {fakes::SessionOf("PC8", "bela", 0, 0)};
    poller.PollNow();
    ASSERT_TRUE(held.work);
    dialogs.answers = {platform::IDYES};
    EXPECT_TRUE(main->close());
    held.Finish();
    EXPECT_EQ(Live().Count, 0);
    EXPECT_EQ(LogText().find("PC8"), std::string::npos) << LogText();
    EXPECT_FALSE(poller.Busy());
    EXPECT_FALSE(poller.Ticking());
}

// ---------------------------------------------------------------- closing

TEST_F(MainWindowTest, ClosingAnsweredNoKeepsEverythingRunning)
{
    Fill({{"PC", "u", "x", 0, false}});
    dialogs.answers = {platform::IDNO};
    EXPECT_FALSE(main->close());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Biztos, hogy bezárja az alkalmazást és megszünteti a figyelést?");
    EXPECT_EQ(dialogs.shown[0].flags & platform::MB_TYPEMASK, unsigned(platform::MB_YESNO));
    EXPECT_FALSE(main->Closed());
    EXPECT_EQ(main->GridRowCount(), 2);
    EXPECT_TRUE(poller.Ticking());
    EXPECT_EQ(LogText().find("Loggolás vége"), std::string::npos);
    EXPECT_TRUE(eventLog.deregistered.empty());
}

TEST_F(MainWindowTest, ClosingAnsweredYesLogsTheEndAndStopsThePolls)
{
    dialogs.answers = {platform::IDYES};
    EXPECT_TRUE(main->close());
    EXPECT_TRUE(main->Closed());
    EXPECT_NE(LogText().find("Loggolás vége"), std::string::npos);
    EXPECT_EQ(eventLog.deregistered.size(), 1u);
    EXPECT_FALSE(poller.Ticking());
    // No poll runs after the close.
    int polls = 0;
    QObject::connect(&poller, &engine::Poller::pollStarting, [&] { ++polls; });
    samba.sessions = {fakes::SessionOf("PC9", "mallory", 0, 0)};
    poller.PollNow();
    main->AttentionTick();
    EXPECT_EQ(polls, 0);
    EXPECT_EQ(Live().Count, 0);
}

TEST_F(MainWindowTest, TheCloseAsksFirstAndEndsTheLog)
{
    dialogs.answers = {platform::IDYES};
    EXPECT_TRUE(main->close());
    EXPECT_EQ(dialogs.shown.size(), 1u);  // the question, answered yes
    EXPECT_NE(LogText().find("Loggolás vége"), std::string::npos);
}

TEST_F(MainWindowTest, ACloseAsAPollBeginsEndsItUnread)
{
    samba.sessions = {fakes::SessionOf("PC9", "mallory", 0, 0)};
    QObject::connect(&poller, &engine::Poller::pollStarting, main.get(), [&] { main->CloseWithoutAsking(); });
    poller.PollNow();
    EXPECT_TRUE(main->Closed());
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(samba.Readings(), 0);
    EXPECT_EQ(Live().Count, 0);
    EXPECT_FALSE(poller.Busy());
    EXPECT_FALSE(poller.Ticking());
    EXPECT_NE(LogText().find("Loggolás vége"), std::string::npos);
}

TEST_F(MainWindowTest, TheSystemsCloseRequestSkipsTheQuestion)
{
    Fill({{"PC", "anna", "x", 0, false}});
    main->CloseWithoutAsking();
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(main->Closed());
    EXPECT_NE(LogText().find("Loggolás vége"), std::string::npos);
}

// ---------------------------------------------------------------- actions

TEST_F(MainWindowTest, KickingATcpRowClosesThatConnectionWithPollingPausedOnlyMeanwhile)
{
    Fill({{"PC", "anna", "x", 0, false},
          {"192.168.1.20", "2345»139", "", 0, false, platform::inet_addr("192.168.1.5")}});
    main->SetCurrentRow(2);
    main->CloseClick();
    ASSERT_EQ(tcpTable.closed.size(), 1u);
    const platform::Connection& row = tcpTable.closed[0];
    EXPECT_EQ(row.family, platform::AddressFamily::IPv4);
    EXPECT_EQ(row.local.V4(), platform::inet_addr("192.168.1.5"));
    EXPECT_EQ(row.remote.V4(), platform::inet_addr("192.168.1.20"));
    EXPECT_EQ(row.remote.port, 2345);
    EXPECT_EQ(row.local.port, 139);
    EXPECT_TRUE(samba.ended.empty());
    EXPECT_FALSE(poller.Paused());
    EXPECT_TRUE(poller.Ticking());
}

TEST_F(MainWindowTest, KickingASessionRowEndsEverySessionOfThatComputer)
{
    Fill({{"PC7", "anna", "x", 0, false}});
    main->CloseClick();
    EXPECT_EQ(samba.ended, std::vector<std::string>{"PC7"});
    EXPECT_TRUE(tcpTable.closed.empty());
    EXPECT_FALSE(poller.Paused());
    // The row stays until a poll no longer finds it.
    EXPECT_EQ(main->GridRowCount(), 2);
}

TEST_F(MainWindowTest, AFailedTcpKickShowsTheSystemTextAndStillResumesPolling)
{
    Fill({{"10.1.1.1", "80»5555", "", 0, false, platform::inet_addr("10.1.1.2")}});
    tcpTable.closeResult = 5;
    main->CloseClick();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text.back(), '!');
    EXPECT_FALSE(poller.Paused());
    EXPECT_TRUE(poller.Ticking());
}

// An ordinary user's window with no service to ask: the kick's refusal is
// the program's own box, in the window's language, never the English
// system text in a Hungarian window.
TEST_F(MainWindowTest, ARefusedTcpKickIsToldInTheWindowsLanguage)
{
    fakes::FakeOs os;
    os.exePath = VARDOLIN_BINARY_DIR "/vardolin";
    platform::ScopedInstall<platform::Os> osGuard(os);
    struct BackToHungarian {
        engine::Poller& m;
        ~BackToHungarian() { engine::SwitchLanguage(m, config::kLanguageHungarian); }
    } back{poller};
    const struct {
        std::uint32_t language, code;
        const char* box;
    } cases[] = {
        {config::kLanguageHungarian, platform::ERROR_SERVICE_NOT_ACTIVE, "A szolgáltatás nincs elindítva!"},
        {config::kLanguageHungarian, platform::ERROR_ACCESS_DENIED, "A hozzáférés megtagadva!"},
        {config::kLanguageEnglish, platform::ERROR_SERVICE_NOT_ACTIVE, "The service has not been started!"},
        {config::kLanguageEnglish, platform::ERROR_ACCESS_DENIED, "Access is denied!"},
    };
    for (const auto& c : cases) {
        engine::SwitchLanguage(poller, c.language);
        Fill({{"10.1.1.1", "80»5555", "", 0, false, platform::inet_addr("10.1.1.2")}});
        tcpTable.closeResult = c.code;
        dialogs.shown.clear();
        main->CloseClick();
        ASSERT_EQ(dialogs.shown.size(), 1u) << c.code;
        EXPECT_EQ(dialogs.shown[0].text, c.box);
    }
}

TEST_F(MainWindowTest, UserAndComputerGoOnTheExceptionListAndAreSaved)
{
    resolver.addresses = {{platform::inet_addr("192.168.1.20"), "pc20.lan"}};
    Fill({{"192.168.1.20", "anna", "x", 0, false}, {"PC9", "", "x", 0, false}});
    main->ExceptUserClick();
    main->ExceptComputerClick();
    main->SetCurrentRow(2);
    main->ExceptUserClick();  // empty user: nothing added
    const auto& rows = config::ExceptionTable().Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"ANNA", ""}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"PC20.LAN", "192.168.1.20"}));
    // Saved as they were added; the friend flags follow at once.
    const std::string stored = RegistryText();
    EXPECT_NE(stored.find("\"RobList0\"=\"ANNA,\""), std::string::npos) << stored;
    EXPECT_NE(stored.find("\"RobList1\"=\"PC20.LAN,192.168.1.20\""), std::string::npos) << stored;
    EXPECT_TRUE(Live().Friends[0]);
    EXPECT_FALSE(poller.Paused());
}

TEST_F(MainWindowTest, DetailsListTheRowsUserAndAllFilesListEverything)
{
    Fill({{"PC7", "anna", "x", 0, false}, {"PC8", "bela", "x", 2, false}});
    QString shownTitle;
    std::string shownFilter;
    int shown = 0;
    auto closeWhenShown = [&] {
        QTimer::singleShot(0, files.get(), [&] {
            if (!files->isVisible())
                return;
            ++shown;
            shownTitle = files->windowTitle();
            shownFilter = poller.FilesFilter();
            files->reject();
        });
    };
    // Opens 0: nothing happens.
    closeWhenShown();
    main->SessionDoubleClick();
    QApplication::processEvents();
    EXPECT_EQ(shown, 0);

    main->SetCurrentRow(2);
    closeWhenShown();
    main->SessionDoubleClick();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(shownTitle.toStdString(), "bela által megnyitott fájlok");
    EXPECT_EQ(shownFilter, "bela");

    PollerAccess::OpenCount(poller) = 2;
    closeWhenShown();
    main->FilesClick();
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(shownTitle.toStdString(), "Összes megnyitott fájl");
    EXPECT_EQ(shownFilter, "");
}

}  // namespace
}  // namespace vardolin::testing
