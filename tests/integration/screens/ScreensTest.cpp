// Every window of the program on a real X server, in Hungarian and in
// English: a screenshot of each (each page of the settings window) saved in
// screens/ of the build folder, and a check that every text fits its control
// and no two controls overlap at the size the window opens with.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <functional>
#include <memory>

#include "Screens.h"
#include "config/ExceptionList.h"
#include "config/Language.h"
#include "config/PortNames.h"
#include "config/Settings.h"
#include "config/widgets/SetupWindow.h"
#include "engine/LanguageSwitch.h"
#include "engine/SessionTable.h"
#include "engine/Monitor.h"
#include "fakes/Fakes.h"
#include "log/Log.h"
#include "log/widgets/LogViewWindow.h"
#include "platform/linux/LinuxRegistry.h"
#include "ui/widgets/AboutWindow.h"
#include "ui/widgets/MainWindow.h"
#include "ui/widgets/OpenFilesWindow.h"
#include "ui/widgets/Windows.h"

using namespace vardolin;

namespace {

// The ampersand marks the shortcut letter and is not drawn, so "&Save" is measured as "Save". The
// text is taken by value because remove() changes it in place.
QString Plain(QString text) { return text.remove(QLatin1Char('&')); }

// Looks upwards from the parent, so a table or text field does not count as inside itself and is
// still audited, while its headers, viewport and editors are left to it. Despite the name, plain
// text and line edits count as well. The walk stops at the window, which is not tested.
bool InsideItemView(const QWidget* w, const QWidget* window)
{
    for (const QWidget* p = w->parentWidget(); p != nullptr && p != window; p = p->parentWidget())
        if (qobject_cast<const QAbstractItemView*>(p) || qobject_cast<const QPlainTextEdit*>(p) ||
            qobject_cast<const QLineEdit*>(p))
            return true;
    return false;
}

// Only these kinds are measured and compared for overlap. A plain container is not, but its
// children are, since Audit lists all descendants. TShape is matched by its class name as a
// string, so renaming the class or its namespace would silently drop it from the audit.
bool IsControl(const QWidget* w)
{
    return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QGroupBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QTabWidget*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || w->inherits("vardolin::config::TShape");
}

// Labels a fault with the object name, or the class name when there is none, then the raw text in
// quotes: an unnamed label reading "Port" becomes QLabel "Port". Controls without a caption branch
// get empty quotes.
std::string Name(const QWidget* w)
{
    return (w->objectName().isEmpty() ? std::string(w->metaObject()->className()) : w->objectName().toStdString()) +
           " \"" +
           (qobject_cast<const QLabel*>(w)            ? qobject_cast<const QLabel*>(w)->text().toStdString()
            : qobject_cast<const QAbstractButton*>(w) ? qobject_cast<const QAbstractButton*>(w)->text().toStdString()
            : qobject_cast<const QGroupBox*>(w)       ? qobject_cast<const QGroupBox*>(w)->title().toStdString()
                                                      : std::string()) +
           "\"";
}

// What does not fit at the window's present size, one line per fault.
std::vector<std::string> Audit(QWidget* window)
{
    std::vector<std::string> faults;
    auto fault = [&](const QWidget* w, const std::string& what) { faults.push_back(Name(w) + ": " + what); };
    // Takes descendants at all depths; the window itself is not in the list.
    const QList<QWidget*> all = window->findChildren<QWidget*>();
    for (QWidget* w : all) {
        // Controls on a tab page that is not current are invisible and skipped here, so a caller
        // must bring up each page in turn and audit it.
        if (!w->isVisible() || w->isWindow() || InsideItemView(w, window) || !IsControl(w))
            continue;
        const QFontMetrics fm = w->fontMetrics();
        // Both rectangles are in the parent's coordinates. A control at x 90 and 20 wide in a
        // parent 100 wide is a fault. Only the direct parent is considered.
        if (QWidget* p = w->parentWidget(); p && !p->rect().contains(w->geometry()))
            fault(w, "reaches outside its parent");
        if (auto* l = qobject_cast<QLabel*>(w); l && l->wordWrap() && !l->text().isEmpty()) {
            // A wrapping label has its lines broken at its own width.
            const QSize need =
                fm.boundingRect(QRect(0, 0, l->contentsRect().width(), 10000), Qt::TextWordWrap, l->text()).size();
            // The 10000 high rectangle leaves the height free, so the text grows downwards as
            // lines are broken. Three lines of 14 pixels need 42 and fail in a label 40 high. The
            // width can fail too, when a single word is wider than the label and cannot be broken.
            if (need.width() > l->contentsRect().width() || need.height() > l->contentsRect().height())
                fault(w, "text needs " + std::to_string(need.width()) + "x" + std::to_string(need.height()) + ", has " +
                             std::to_string(l->contentsRect().width()) + "x" +
                             std::to_string(l->contentsRect().height()));
        } else if (l && !l->text().isEmpty()) {
            // One line: cut off when its glyphs, where the label draws them,
            // reach outside it. The line's box (ascent and descent of the
            // whole font) may be a pixel taller than a label of the designed
            // height with some fonts and still lose nothing; the glyphs of
            // this text in the font at hand are what shows.
            const QString text = l->textFormat() == Qt::PlainText || !Qt::mightBeRichText(l->text())
                                     ? (l->buddy() ? Plain(l->text()) : l->text())
                                     : QTextDocumentFragment::fromHtml(l->text()).toPlainText();
            // Fractional metrics keep the half pixels that centring gives. Say the ascent is 11,
            // the descent 3 and the label 13 high: the line starts at (13 - 14) / 2 = -0.5 and the
            // baseline is at 10.5. Glyphs from 8 above to 2 below it cover 2.5 to 12.5, so the
            // label passes although its line is taller than its box.
            const QFontMetricsF f(l->font());
            const QRectF box = l->contentsRect();
            const Qt::Alignment align = l->alignment();
            // Follows the label's own vertical alignment; whatever is neither top nor bottom is
            // treated as centred.
            const qreal lineTop = align & Qt::AlignTop      ? box.top()
                                  : align & Qt::AlignBottom ? box.bottom() - f.height()
                                                            : box.top() + (box.height() - f.height()) / 2;
            // The tight rectangle is relative to the baseline, with negative values above it, so
            // it is moved down by the line's top plus the ascent to get label coordinates.
            const QRectF ink = f.tightBoundingRect(text).translated(0, lineTop + f.ascent());
            const qreal width = f.horizontalAdvance(text);
            // Half a pixel of tolerance on each limit absorbs rounding in the fractional metrics.
            // The width is the advance of the whole text, not the width of its ink.
            if (width > box.width() + 0.5 || ink.top() < box.top() - 0.5 || ink.bottom() > box.bottom() + 0.5)
                fault(w, "text needs " + std::to_string(width) + " wide, its glyphs from " + std::to_string(ink.top()) +
                             " to " + std::to_string(ink.bottom()) + "; has " + std::to_string(box.width()) +
                             " wide from " + std::to_string(box.top()) + " to " + std::to_string(box.bottom()));
        } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
            // Has to come before the general button branch, because a check box is also a
            // QAbstractButton. The size hint includes the box and its gap to the text, which the
            // text width alone would miss.
            if (c->sizeHint().width() > c->width() || c->sizeHint().height() > c->height())
                fault(w, "check box needs " + std::to_string(c->sizeHint().width()) + ", has " +
                             std::to_string(c->width()));
        } else if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty()) {
            // The text is drawn inside the button's frame.
            const int frameWidth = b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
            // A caption 60 pixels wide in a frame of 2 needs 64. The height must hold the font's
            // line plus 4 pixels, so a 14 pixel line needs a button of at least 18.
            const int need = fm.horizontalAdvance(Plain(b->text())) + 2 * frameWidth;
            if (need > b->width() || fm.height() + 4 > b->height())
                fault(w, "button text needs " + std::to_string(need) + ", has " + std::to_string(b->width()));
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            if (fm.horizontalAdvance(g->title()) + 16 > g->width())
                fault(w, "group title does not fit");
        } else if (auto* e = qobject_cast<QLineEdit*>(w); e && !e->inputMask().isEmpty()) {
            // Only fields with an input mask get here, as the mask fixes how many characters are
            // shown. The displayed text is measured, so the mask's separators and blanks count
            // too; 8 pixels are allowed for the frame and margins.
            if (fm.horizontalAdvance(e->displayText()) + 8 > e->width())
                fault(w, "number field too narrow for its digits");
        } else if (auto* t = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < t->count(); ++i) {
                const QRect r = t->tabBar()->tabRect(i);
                // A tab can fail in two ways: the bar is too short and the tab lies partly outside
                // it, or the tab itself is narrower than its caption.
                if (!t->tabBar()->rect().contains(r) || fm.horizontalAdvance(Plain(t->tabText(i))) > r.width())
                    fault(w, "tab " + t->tabText(i).toStdString() + " is cut off");
            }
        } else if (auto* v = qobject_cast<QTableView*>(w)) {
            QHeaderView* h = v->horizontalHeader();
            for (int c = 0; c < v->model()->columnCount(); ++c) {
                const QString text = v->model()->headerData(c, Qt::Horizontal).toString();
                const int margin = h->style()->pixelMetric(QStyle::PM_HeaderMargin);
                const int need = h->fontMetrics().horizontalAdvance(text) + 2 * margin;
                // The header's margin is counted on both sides: a 50 pixel heading with a margin
                // of 4 needs 58. Hidden columns have no width and would fail without the
                // exception.
                if (!h->isSectionHidden(c) && need > h->sectionSize(c))
                    fault(w, "heading \"" + text.toStdString() + "\" is cut off");
            }
        }
        // Siblings that overlap.
        for (QWidget* o : all) {
            // Geometries can be compared only between children of the same parent. The address
            // comparison makes each pair count once: for A below B the overlap is reported when w
            // is A, and skipped when w is B.
            if (o == w || o->parentWidget() != w->parentWidget() || !o->isVisible() || o->isWindow() || !IsControl(o) ||
                InsideItemView(o, window) || o < w)
                continue;
            // Controls that merely touch are fine: one covering x 0 to 9 and the next starting at
            // 10 do not intersect.
            if (w->geometry().intersects(o->geometry()))
                fault(w, "overlaps " + Name(o));
        }
    }
    // The menu bar is not one of the kinds IsControl accepts, so it is checked apart, and only for
    // a main window.
    if (auto* m = qobject_cast<QMainWindow*>(window); m && m->menuBar()->sizeHint().width() > m->menuBar()->width())
        faults.push_back("menu bar: its items do not all fit");
    return faults;
}

// Builds the windows anew for each test, on a temporary folder and fakes. The order of the members
// matters: they are destroyed from the last to the first, so a guard goes before the object it was
// given, and the monitor goes before the fakes.
class Screens : public ::testing::Test {
protected:
    QTemporaryDir dir;
    fakes::FakeOs os;  // only the executable's folder: modules, Ports.dat, logs
    fakes::FakeDialogs dialogs;
    platform::ScopedInstall<platform::Os> osGuard{os};
    platform::ScopedInstall<platform::Dialogs> dialogsGuard{dialogs};
    engine::Monitor monitor;
    std::unique_ptr<platform::Registry> registry;
    std::unique_ptr<platform::ScopedInstall<platform::Registry>> registryGuard;
    std::unique_ptr<ui::MainWindow> main;
    std::unique_ptr<config::SettingsWindow> setup;
    std::unique_ptr<ui::AboutWindow> about;
    std::unique_ptr<ui::OpenFilesWindow> files;
    std::unique_ptr<log::LogViewWindow> logView;
    // Outside the temporary folder, so the pictures remain after the test.
    QString shots = QStringLiteral(VARDOLIN_BINARY_DIR "/screens");

    void SetUp() override
    {
        // Must come first: without a display Main.cpp creates no application object, and no widget
        // may be built without one. A failure here skips the test body but TearDown still runs,
        // which is harmless for the windows because their pointers are still null.
        ASSERT_EQ(screens::DisplayError(), "");
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.path() + "/";
        os.exePath = (folder + "vardolin").toStdString();
        // The program's own file, for the version line of the About window.
        ASSERT_TRUE(QFile::copy(VARDOLIN_EXE, folder + "vardolin"));
        for (const char* m : {"vardolin.ENU", "vardolin.HUN"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(VARDOLIN_BINARY_DIR "/") + m, folder + m));
        {
            // The inner block closes the file, and so writes it out, before anything below can
            // read it. The last row has an empty description.
            QFile ports(folder + "Ports.dat");
            ASSERT_TRUE(ports.open(QIODevice::WriteOnly));
            ports.write("21,ftp,\"file transfer\"\r\n25,smtp,\"mail server\"\r\n139,netbios-ssn,\r\n");
        }
        {
            // Closed at the end of its block as well, before the path is handed to the file
            // registry. The dword values are hexadecimal, so 0000000a would mean ten.
            QFile reg(folder + "registry.reg");
            ASSERT_TRUE(reg.open(QIODevice::WriteOnly));
            reg.write("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\n"
                      "\"UserLanguage\"=dword:0000040e\n\"ReadTimer\"=dword:00000002\n\"LogLevel\"=dword:00000009\n"
                      "\"SoundIBarat\"=\"/usr/share/sounds/alsa/Front_Center.wav\"\n\n"
                      "[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin\\Robinson]\n"
                      "\"RobList0\"=\"LOCALHOST,127.0.0.1\"\n\"RobList1\"=\"SERVER,10.0.0.2\"\n");
        }
        // An existing folder is fine. The result is not looked at here; if the folder cannot be
        // made, saving the picture in Shoot fails the test.
        QDir().mkpath(shots);
        registry = platform::MakeFileRegistry({(folder + "registry.reg").toStdString(),
                                               (folder + "autostart").toStdString(),
                                               (folder + "sounds").toStdString()});
        registryGuard = std::make_unique<platform::ScopedInstall<platform::Registry>>(*registry);
        // By now the program folder, its files and the registry are all in place, so whatever the
        // engine looks up while starting comes from the test's data.
        monitor.InitializeEngine();

        // The five windows in the order of the start-up.
        main = std::make_unique<ui::MainWindow>(monitor);
        // This hook does nothing but return false, so a poll made through it brings no data from
        // the machine into the pictures.
        main->PollFunction = [] { return false; };
        // The table holds plain pointers; the fixture keeps ownership, so TearDown has to empty
        // the table once the windows are gone.
        ui::Windows().Main = main.get();
        setup = std::make_unique<config::SettingsWindow>(monitor, main.get());
        main->FollowSettingsWindow(*setup);
        ui::Windows().Setup = setup.get();
        about = std::make_unique<ui::AboutWindow>(main.get());
        ui::Windows().About = about.get();
        files = std::make_unique<ui::OpenFilesWindow>(monitor, main.get());
        ui::Windows().Files = files.get();
        logView = std::make_unique<log::LogViewWindow>(main.get());
        ui::Windows().LogView = logView.get();
        config::Settings().LogPath = folder.toStdString();
        // Written after LogPath is set, so that it goes to the temporary folder. The LogViewer
        // test looks for this word in the viewer, so the two must be changed together.
        log::WriteLog(log::lkEvent, "Vardolin képernyőkép");
    }

    // The tests share one process, so the global tables, settings and log name are put back for
    // the next one. The windows go in the reverse order of their creation: main was handed to the
    // other four and must outlive them. The registry is uninstalled last.
    void TearDown() override
    {
        logView.reset();
        files.reset();
        about.reset();
        setup.reset();
        main.reset();
        ui::Windows() = ui::AppWindows{};
        config::SetResourceModule(nullptr);
        config::ExceptionTable().Clear();
        config::PortTable().Clear();
        config::Settings() = config::ProgramSettings{};
        log::ClearLogFileName();
        registryGuard.reset();
    }

    // Keeps handling events for the whole time, even when none are waiting, because the X server
    // and the window manager answer asynchronously. A single processEvents() could return before
    // their replies have arrived.
    static void Settle(int ms = 150)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // The window as the X server shows it, frame included.
    void Shoot(QWidget* w, const QString& name)
    {
        Settle();
        // Read after Settle, since the frame's size is known only once the window manager has put
        // it around the window.
        const QRect frame = w->frameGeometry();
        // Window 0 means the whole screen, which is what brings the window manager's frame into
        // the picture; grabbing the widget would give its client area alone.
        const QPixmap shot = w->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        EXPECT_EQ(shot.size(), frame.size()) << name.toStdString() << " at " << frame.x() << "," << frame.y();
        EXPECT_TRUE(shot.save(shots + "/" + name + ".png")) << name.toStdString();
        std::printf("%s: client %dx%d\n", name.toUtf8().constData(), w->width(), w->height());
    }

    void Check(QWidget* w, const QString& name)
    {
        // Each fault is a separate non-fatal failure, so one run lists all of them.
        for (const std::string& f : Audit(w))
            ADD_FAILURE() << name.toStdString() << ": " << f;
    }

    // The picture is taken before the check, so a window with faults still leaves one to look at,
    // and the wait inside Shoot lets the layout finish before it is measured. A failed ASSERT here
    // leaves this helper only; the calling test goes on.
    void ShowAndCheck(QWidget* w, const QString& name)
    {
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w)) << name.toStdString();
        Shoot(w, name);
        Check(w, name);
    }
};

// Each window in Hungarian, then in English after a switch at run time.
void ForBothLanguages(engine::Monitor& monitor, const std::function<void(const QString& suffix)>& show)
{
    for (const char* lang : {"hu", "en"}) {
        SCOPED_TRACE(lang);
        // Both passes use the same window objects, so the second also shows whether texts set in
        // Hungarian are replaced. The suffix passed on, "-hu" or "-en", ends the picture's name
        // and tells a test which wording to expect.
        engine::SwitchLanguage(monitor,
                               std::string(lang) == "hu" ? config::kLanguageHungarian : config::kLanguageEnglish);
        show(QStringLiteral("-") + lang);
    }
}

TEST_F(Screens, MainWindow)
{
    ForBothLanguages(monitor, [&](const QString& suffix) {
        main->move(40, 40);
        ShowAndCheck(main.get(), "main" + suffix);
        main->hide();
    });
}

// Twenty sessions at the designed size, and the line that says why the
// server's own are missing: the vertical scroll bar takes its room from the
// first two columns, no horizontal one appears, every heading and the line
// fit.
TEST_F(Screens, MainWindowWithTwentyRowsAndTheStatusLine)
{
    auto t = std::make_unique<engine::SessionTable>();
    for (int i = 0; i < 20; ++i)
        t->AddRow("WORKSTATION-" + std::to_string(i), "user" + std::to_string(i), "01:02:03", 12, 3, 0);
    monitor.LiveSessions = std::move(t);
    // The table has been moved into the monitor and t is now null, so the rows must be reached
    // through LiveSessions.
    main->ShowSessions(*monitor.LiveSessions);
    QTableView* grid = main->sessionGrid;
    ForBothLanguages(monitor, [&](const QString& suffix) {
        // Set in each pass, because the end of the pass clears it again and the English one would
        // otherwise have no status line.
        monitor.SessionEnumResult = 5;  // refused: not root
        main->ShowSessionListStatus();
        main->move(40, 40);
        ShowAndCheck(main.get(), "main-20-rows" + suffix);
        ASSERT_TRUE(grid->verticalScrollBar()->isVisible());
        EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
        int columns = 0;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            columns += grid->columnWidth(c);
        // The viewport is what remains beside the vertical scroll bar, so a sum no larger than its
        // width means no column is pushed out of sight.
        EXPECT_LE(columns, grid->viewport()->width());
        EXPECT_TRUE(main->lblStatus->isVisible());
        EXPECT_TRUE(main->lblStatus->text().contains(suffix == "-hu" ? "rootként" : "as root"))
            << main->lblStatus->text().toStdString();
        EXPECT_TRUE(main->lblStatus->text().contains("sudo vardolin"));

        // The next good reading takes the line away; the grid gets the room.
        const int gridHeight = grid->height();
        monitor.SessionEnumResult = 0;
        main->ShowSessionListStatus();
        // The layout is redone through posted events; without handling them the grid would still
        // have its old height.
        Settle();
        EXPECT_FALSE(main->lblStatus->isVisible());
        EXPECT_GT(grid->height(), gridHeight);
        main->hide();
    });
    monitor.SessionEnumResult = 0;
}

// One font for every window: the program's, set on the application; no
// window or control sets its own but the About window's product name.
TEST_F(Screens, EveryWindowDrawsInTheProgramFont)
{
    const QFont font = QApplication::font();
    EXPECT_EQ(font.pixelSize(), 11);
    EXPECT_EQ(font.family(), "MS Sans Serif");
    for (QWidget* window :
         std::initializer_list<QWidget*>{main.get(), setup.get(), about.get(), files.get(), logView.get()}) {
        SCOPED_TRACE(window->objectName().toStdString());
        // The attribute is set by an explicit setFont() on the widget and not by inheriting a
        // font, so it catches even a control that sets the very same font.
        EXPECT_FALSE(window->testAttribute(Qt::WA_SetFont));
        EXPECT_EQ(window->font(), font);
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (w->objectName() == "ProductName")
                continue;
            EXPECT_FALSE(w->testAttribute(Qt::WA_SetFont)) << Name(w);
            // QFontInfo gives the size of the font really used, which can differ from the one
            // asked for.
            EXPECT_EQ(QFontInfo(w->font()).pixelSize(), QFontInfo(font).pixelSize()) << Name(w);
        }
    }
    // Menus and pop-up menus too.
    EXPECT_EQ(QFontInfo(main->rowMenu->font()).pixelSize(), QFontInfo(font).pixelSize());
    EXPECT_EQ(QFontInfo(main->actionsMenu->font()).pixelSize(), QFontInfo(font).pixelSize());
}

TEST_F(Screens, SettingsWindowEveryPage)
{
    ForBothLanguages(monitor, [&](const QString& suffix) {
        for (int page = 0; page < setup->PcSetup->count(); ++page) {
            // The page must be current before the audit, which passes over invisible controls. The
            // page's object name goes into the picture's name and keeps the files apart.
            setup->PcSetup->setCurrentIndex(page);
            ShowAndCheck(setup.get(), "setup-" + setup->PcSetup->widget(page)->objectName() + suffix);
        }
        EXPECT_EQ(setup->windowTitle(), suffix == "-hu" ? "Beállítások" : "Settings");
        setup->hide();
    });
}

// The check of a one-line label, in the fonts at hand: its own line fits,
// the same label two pixels lower than its glyphs or narrower than its text
// is cut off.
TEST_F(Screens, ALabelIsCutOffWhenItsGlyphsAreNot)
{
    QWidget window;
    auto* label = new QLabel(QStringLiteral("Verzió: 2.0 build 312 beta (gÁj)"), &window);
    const QFontMetrics fm(label->font());
    const QRect ink = fm.tightBoundingRect(label->text());
    window.resize(400, 100);
    // One line high and two pixels wider than the text, so neither limit of the audit is reached.
    label->setGeometry(10, 10, fm.horizontalAdvance(label->text()) + 2, fm.height());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(Audit(&window).empty()) << Audit(&window).front();
    // The box is two pixels shorter than the ink, so wherever the line is centred at least one
    // edge of the glyphs sticks out by a pixel or more, beyond the half pixel of tolerance. Both
    // edges together still make one fault.
    label->setGeometry(10, 10, label->width(), ink.height() - 2);
    EXPECT_EQ(Audit(&window).size(), 1u);
    // The height is restored first, so that the width alone causes the single fault expected.
    label->setGeometry(10, 10, fm.horizontalAdvance(label->text()) / 2, fm.height());
    EXPECT_EQ(Audit(&window).size(), 1u);
}

TEST_F(Screens, AboutWindow)
{
    ForBothLanguages(monitor, [&](const QString& suffix) {
        ShowAndCheck(about.get(), "about" + suffix);
        // The number is the same in both languages; only the word before it is translated.
        EXPECT_EQ(about->lblVersion->text(),
                  suffix == "-hu" ? "Verzió: 2.0 build 312 beta" : "Version: 2.0 build 312 beta");
        about->hide();
    });
}

TEST_F(Screens, OpenFilesWindow)
{
    ForBothLanguages(monitor, [&](const QString& suffix) {
        ShowAndCheck(files.get(), "files" + suffix);
        files->hide();
    });
}

TEST_F(Screens, LogViewer)
{
    ForBothLanguages(monitor, [&](const QString& suffix) {
        ShowAndCheck(logView.get(), "logview" + suffix);
        // The entry is the same in both passes, as it is logged text and not a translated caption.
        EXPECT_TRUE(logView->reLogView->toPlainText().contains(QStringLiteral("képernyőkép")));
        logView->hide();
    });
}

}  // namespace
