#include "ui/widgets/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStyle>
#include <QPointer>
#include <QTableView>
#include <QVBoxLayout>
#include <QWindow>

#include "config/CommaText.h"
#include "config/Language.h"
#include "config/widgets/SetupWindow.h"
#include "config/ExceptionList.h"
#include "config/Settings.h"
#include "config/TextCase.h"
#include "engine/LanguageSwitch.h"
#include "engine/Resolve.h"
#include "engine/SessionKick.h"
#include "engine/SessionTable.h"
#include "engine/Monitor.h"
#include "engine/TcpKick.h"
#include "history/widgets/HistoryWindow.h"
#include "log/Log.h"
#include "log/LogFormat.h"
#include "platform/Dialogs.h"
#include "platform/Win32Errors.h"
#include "platform/AddressText.h"
#include "res/EngineTexts.h"
#include "res/DesktopTexts.h"
#include "res/MainWindowTexts.h"
#include "res/ServiceTexts.h"
#include "service/ServiceLink.h"
#include "ui/SettingsSaving.h"
#include "service/SocketPath.h"
#include "ui/SessionGridModel.h"
#include "ui/StatusLine.h"
#include "ui/StringGridModel.h"
#include "ui/widgets/AttentionHint.h"
#include "ui/widgets/DesktopNotifier.h"
#include "ui/widgets/MainInstance.h"
#include "ui/widgets/OpenFilesWindow.h"
#include "ui/widgets/SessionGridDelegate.h"
#include "ui/widgets/TrayIcon.h"
#include "ui/widgets/Windows.h"

#include "engine/ResolveLookup.h"
#include "log/widgets/LogViewWindow.h"
#include "ui/widgets/AboutWindow.h"

// The icons live in a resource file of a static library: its registration
// must be pulled in by name.
static void InitIconResources() { Q_INIT_RESOURCE(icons); }

namespace vardolin::ui {

// tmrSession as the poll timer rule sees it. A window timer with interval 0
// counts as enabled but never fires; a QTimer with interval 0 would fire on
// every pass of the event loop, so it is kept stopped then.
class MainWindow::TimerAdapter : public engine::TimerControl {
public:
    explicit TimerAdapter(QTimer& t) : t_(t) {}
    void SetEnabled(bool on) override
    {
        enabled_ = on;
        if (on && t_.interval() > 0)
            t_.start();
        else
            t_.stop();
    }
    bool Enabled() const override { return t_.isActive() || (enabled_ && t_.interval() == 0); }
    void SetIntervalMs(std::int32_t ms) override
    {
        const bool on = Enabled();
        t_.setInterval(ms);
        SetEnabled(on);
    }

private:
    QTimer& t_;
    bool enabled_ = false;
};

namespace {
constexpr int kColumns = 6;
constexpr int kColComputer = 0, kColUser = 1, kColTime = 2, kColOpens = 3, kColConns = 4, kColProcess = 5;

using engine::PollPause;

QString& AppTitle()
{
    static QString title = QStringLiteral("0/0 - Vardolin");
    return title;
}
}  // namespace

QString ApplicationTitle() { return AppTitle(); }
void SetApplicationTitle(const QString& title) { AppTitle() = title; }

MainWindow::MainWindow(engine::Monitor& monitor, QWidget* parent) : QMainWindow(parent), monitor_(monitor)
{
    InitIconResources();
    setObjectName(QStringLiteral("FoKep"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The font is the program's one font, set on the application object.

    windowIcons[0] = QIcon(QStringLiteral(":/icons/vardolin.png"));
    windowIcons[1] = QIcon(QStringLiteral(":/icons/vardolin-alarm.png"));
    QApplication::setWindowIcon(windowIcons[0]);

    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(2, 2, 2, 2);
    sessionGrid = new QTableView(client);
    sessionGrid->setObjectName(QStringLiteral("sgSession"));
    sessionCells = new SessionGridModel([this] { return monitor_.LiveSessions.get(); }, this);
    sessionGrid->setHorizontalHeader(new SessionGridHeader(sessionGrid));
    sessionGrid->setModel(sessionCells);
    sessionGrid->setItemDelegate(new SessionGridDelegate(sessionGrid));
    sessionGrid->verticalHeader()->hide();
    sessionGrid->verticalHeader()->setMinimumSectionSize(1);
    sessionGrid->verticalHeader()->setDefaultSectionSize(GridRowHeight(sessionGrid->fontMetrics()));
    sessionGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    sessionGrid->horizontalHeader()->setMinimumSectionSize(0);
    sessionGrid->horizontalHeader()->setFixedHeight(GridRowHeight(sessionGrid->horizontalHeader()->fontMetrics()));
    sessionGrid->setShowGrid(false);
    sessionGrid->setWordWrap(false);
    sessionGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    sessionGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    sessionGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sessionGrid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    sessionGrid->setContextMenuPolicy(Qt::PreventContextMenu);
    sessionGrid->viewport()->installEventFilter(this);
    layout->addWidget(sessionGrid);
    lblStatus = new QLabel(client);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setWordWrap(true);
    lblStatus->hide();
    layout->addWidget(lblStatus);
    setCentralWidget(client);
    connect(sessionGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, sessionGrid->viewport(),
            qOverload<>(&QWidget::update));
    connect(sessionGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (placingRow_)
                    return;
                if (current.isValid())
                    currentLeft_ = false;
                NoteChosenSession();
            });
    connect(sessionGrid, &QWidget::customContextMenuRequested, this, &MainWindow::PopupRequested);

    tmrSession = new QTimer(this);
    tmrSession->setInterval(2000);
    connect(tmrSession, &QTimer::timeout, this, &MainWindow::tmrSessionTimer);
    attentionTimer = new QTimer(this);
    attentionTimer->setInterval(1000);
    connect(attentionTimer, &QTimer::timeout, this, &MainWindow::AttentionTick);
    readingSlow_ = new QTimer(this);
    readingSlow_->setSingleShot(true);
    connect(readingSlow_, &QTimer::timeout, this, [this] {
        if (monitor_.PollBusy && !closed_) {
            lblStatus->setText(QString::fromStdString(res::Tr(res::sReadingInProgress)));
            lblStatus->show();
        }
    });
    timerAdapter_ = std::make_unique<TimerAdapter>(*tmrSession);
    poll_ = std::make_unique<engine::PollTimer>(monitor_, *timerAdapter_);

    BuildMenus();
    resize(328, 164 + menuBar()->sizeHint().height());

    // FormCreate.
    log::OpenEventSource(true);
    eventSourceOpen_ = log::HasEventSource();
    monitor_.LiveSessions = std::make_unique<engine::SessionTable>();
    ShowSessions(*monitor_.LiveSessions);
    kickAction->setEnabled(false);
    exceptUserAction->setEnabled(false);
    exceptComputerAction->setEnabled(false);
    monitor_.SessionCount = 0;
    monitor_.OpenCount = 0;
    ShowCounts(0, 0);
    minimizedOnce_ = false;
    SetGridHeader();
    // The design widths, widened where a heading would not fit: 32 pixels held
    // "Opens" in the small bitmap font the layout was drawn for, not in the
    // desktop's default font.
    const int widths[kColumns] = {116, 90, 50, 32, 32, 100};
    QHeaderView* header = sessionGrid->horizontalHeader();
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin);
    for (int c = 0; c < kColumns; ++c) {
        const QString text = sessionGrid->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        const int need = header->fontMetrics().horizontalAdvance(text) + 2 * margin + 4;
        sessionGrid->setColumnWidth(c, std::max(widths[c], need));
    }
    // The process column comes beside the designed five: the window is as
    // much wider, so that every heading still fits.
    ShowProcessColumn();
    if (!sessionGrid->isColumnHidden(kColProcess))
        resize(width() + sessionGrid->columnWidth(kColProcess), height());
    log::ClearLogFileName();
    englishAction->setData(int(config::kLanguageEnglish));
    hungarianAction->setData(int(config::kLanguageHungarian));

    config::SetLanguageSwitchListener([this](std::uint32_t id) {
        englishAction->setChecked(id == config::kLanguageEnglish);
        hungarianAction->setChecked(id == config::kLanguageHungarian);
    });
    timerAdapter_->SetEnabled(true);
    sessionGrid->setFocus();
}

MainWindow::~MainWindow()
{
    // A window taken down without its close (a test, an aborted start-up)
    // still gives back the event source it registered.
    if (eventSourceOpen_)
        log::CloseEventSource();
    config::SetLanguageSwitchListener({});
    if (Windows().Main == this)
        Windows().Main = nullptr;
}

namespace {
// Menu commands run once the menu has closed, not inside its key or mouse
// handling: the modal windows they open then start from a closed menu.
template <class Owner, class Slot>
QAction* AddQueued(Owner* menu, MainWindow* window, Slot slot)
{
    QAction* a = menu->addAction(QString());
    QObject::connect(a, &QAction::triggered, window, slot, Qt::QueuedConnection);
    return a;
}
}  // namespace

void MainWindow::BuildMenus()
{
    QMenuBar* bar = menuBar();
    actionsMenu = bar->addMenu(QString());
    kickAction = AddQueued(actionsMenu, this, &MainWindow::CloseClick);
    detailsAction = AddQueued(actionsMenu, this, &MainWindow::SessionDoubleClick);
    filesAction = AddQueued(actionsMenu, this, &MainWindow::FilesClick);
    exceptUserAction = AddQueued(actionsMenu, this, &MainWindow::ExceptUserClick);
    exceptComputerAction = AddQueued(actionsMenu, this, &MainWindow::ExceptComputerClick);
    logViewAction = AddQueued(actionsMenu, this, &MainWindow::LogViewClick);
    logViewAction->setEnabled(false);
    historyAction = AddQueued(actionsMenu, this, &MainWindow::HistoryClick);
    historyAction->setEnabled(false);
    connect(actionsMenu, &QMenu::aboutToShow, this, &MainWindow::ActionsMenuOpening);

    settingsMenu = bar->addMenu(QString());
    setupAction = AddQueued(settingsMenu, this, &MainWindow::SetupClick);
    languageMenu = settingsMenu->addMenu(QString());
    englishAction = languageMenu->addAction(QString());
    hungarianAction = languageMenu->addAction(QString());
    englishAction->setCheckable(true);
    hungarianAction->setCheckable(true);
    connect(englishAction, &QAction::triggered, this,
            [this] { engine::SwitchLanguage(monitor_, config::kLanguageEnglish); });
    connect(hungarianAction, &QAction::triggered, this,
            [this] { engine::SwitchLanguage(monitor_, config::kLanguageHungarian); });
    refreshAction = settingsMenu->addAction(QString());
    refreshAction->setCheckable(true);
    refreshAction->setChecked(true);
    // A checkable action has inverted its mark already when it triggers.
    connect(refreshAction, &QAction::triggered, this, [this] { poll_->SetRefresh(refreshAction->isChecked()); });
    connect(settingsMenu, &QMenu::aboutToShow, this, &MainWindow::SettingsMenuOpening);

    aboutAction = AddQueued(bar, this, &MainWindow::AboutClick);
    okAction = AddQueued(bar, this, &MainWindow::OkClick);
    memoryAction = AddQueued(bar, this, &MainWindow::MemoryClick);
    memoryAction->setVisible(false);

    rowMenu = new QMenu(this);
    rowKickAction = AddQueued(rowMenu, this, &MainWindow::CloseClick);
    rowDetailsAction = AddQueued(rowMenu, this, &MainWindow::SessionDoubleClick);
    rowExceptUserAction = AddQueued(rowMenu, this, &MainWindow::ExceptUserClick);
    rowExceptComputerAction = AddQueued(rowMenu, this, &MainWindow::ExceptComputerClick);

    // The same actions as the menu bar's, so that they run the same code
    // and are enabled by the same rule when their menu opens.
    trayMenu = new QMenu(this);
    trayShowAction = AddQueued(trayMenu, this, &MainWindow::BringForward);
    trayMenu->addSeparator();
    trayMenu->addAction(actionsMenu->menuAction());
    trayMenu->addAction(settingsMenu->menuAction());
    trayMenu->addAction(aboutAction);
    trayMenu->addAction(okAction);
    RetranslateUi();
}

void MainWindow::RetranslateUi()
{
    if (sessionCells != nullptr)
        SetGridHeader();
    actionsMenu->setTitle(tr("&Műveletek"));
    kickAction->setText(tr("K&ilök"));
    detailsAction->setText(tr("&Részletek"));
    filesAction->setText(tr("&Nyitott fájlok"));
    exceptUserAction->setText(tr("&User -> Kivételek listája"));
    exceptComputerAction->setText(tr("&Computer -> Kivételek listája"));
    logViewAction->setText(tr("&Log megtekintés"));
    historyAction->setText(tr("&Előzmények"));
    settingsMenu->setTitle(tr("&Beállítások"));
    setupAction->setText(tr("&Alapbeállítások"));
    languageMenu->setTitle(tr("&Nyelv"));
    englishAction->setText(tr("&Angol"));
    hungarianAction->setText(tr("&Magyar"));
    refreshAction->setText(tr("&Frissítés"));
    aboutAction->setText(tr("&Info"));
    okAction->setText(tr("&Rendben"));
    memoryAction->setText(tr("&Memória"));
    rowKickAction->setText(tr("&Kilök"));
    rowDetailsAction->setText(tr("&Részletek"));
    rowExceptUserAction->setText(tr("&User -> Kivételek listája"));
    rowExceptComputerAction->setText(tr("&Computer -> Kivételek listája"));
    trayShowAction->setText(QString::fromStdString(res::Tr(res::sTrayShow)));
    ShowTrayState();
    ShowSessionListStatus();
}

void MainWindow::FollowSettingsWindow(config::SettingsWindow& setup)
{
    connect(&setup, &config::SettingsWindow::readTimerSaved, this,
            [this](std::int32_t seconds) { Poll().SetReadTimer(seconds); });
    connect(&setup, &config::SettingsWindow::gridColoursChanged, this, [this] {
        if (sessionGrid != nullptr)
            sessionGrid->viewport()->update();
    });
    // The window may go first (a test's teardown): the link is asked
    // through a guard.
    setup.AttachServiceLink([self = QPointer<MainWindow>(this)] { return self ? self->ServiceLinkOf() : nullptr; });
}

void MainWindow::AttachInstance(SingleInstance* guard)
{
    if (guard != nullptr)
        guard->onBringForward = [this] { BringForward(); };
}

void MainWindow::AttachNotifier(DesktopNotifier* notifier)
{
    if (notifier != nullptr)
        connect(notifier, &DesktopNotifier::actionInvoked, this, &MainWindow::RunSessionAction, Qt::QueuedConnection);
}

void MainWindow::RunSessionAction(const QString& action, const ShownSession& session)
{
    if (closed_ || !monitor_.LiveSessions)
        return;
    if (action == QLatin1String(kActionKick)) {
        if (!KickSession(session))
            platform::ShowMessage(
                log::FormatArgs(res::Tr(res::sNotifySessionGone), {log::EscapeControls(session.computer.toStdString()),
                                                                   log::EscapeControls(session.user.toStdString())}),
                res::sProgramTitle, platform::MB_OK | platform::MB_ICONINFORMATION);
    } else if (action == QLatin1String(kActionExceptUser)) {
        // The name is what the notification told: it goes on the list
        // whether or not the session is still there.
        AddUserToExceptions(session.user.toStdString());
    } else if (action == QLatin1String(kActionExceptComputer)) {
        AddComputerToExceptions(session.computer.toStdString());
    }
}

// ---------------------------------------------------------------- the tick

void MainWindow::tmrSessionTimer()
{
    if (closed_)
        return;
    // One poll at a time: a tick that comes while the last one still reads
    // the server waits for it; the timer is off until it ends.
    if (!poll_->Begin())
        return;
    if (!minimizedOnce_) {
        // The settings are loaded by now: with the tray icon the program
        // goes there.
        UpdateTray();
        MinimizeApplication();
        minimizedOnce_ = true;
    }
    monitor_.SessionCount = std::uint32_t(monitor_.LiveSessions->Count);
    if (PollFunction) {
        FinishTick(PollFunction(), true);
        return;
    }
    // The reading runs on the monitor's poll thread; the window keeps
    // answering meanwhile, and says so once it takes longer than a tick.
    readingSlow_->start(std::max(1, tmrSession->interval()));
    monitor_.StartPoll([this](bool result, bool applied) { FinishTick(result, applied); });
}

void MainWindow::FinishTick(bool result, bool applied)
{
    readingSlow_->stop();
    // The timer runs again however the rest of the tick ends, an escaping
    // error included.
    struct Done {
        MainWindow& w;
        ~Done()
        {
            w.poll_->End();
            // A close during the tick (the system asked the program to end, the
            // user closed while the server was read) left the tables for
            // the tick to finish with; now they go, and no tick follows.
            if (w.closed_) {
                w.tmrSession->stop();
                w.attentionTimer->stop();
                if (w.releaseAfterTick_)
                    w.ReleaseTables();
            }
        }
    } done{*this};
    if (closed_ || !monitor_.LiveSessions)
        return;
    if (result && applied)
        StartAttention();
    engine::Monitor& e = monitor_;
    ShowSessions(*e.LiveSessions);
    sessionGrid->setContextMenuPolicy(e.LiveSessions->Count > 0 ? Qt::CustomContextMenu : Qt::PreventContextMenu);
    if (applied) {
        e.ReadOpenFiles();
        if (OpenFilesWindow* files = Windows().Files; files != nullptr && e.LiveFiles)
            files->ShowFiles(*e.LiveFiles);
    }
    ShowCounts(e.SessionCount, e.OpenCount);
    UpdateTray();
    ShowSessionListStatus();
    if (serviceLink_ != nullptr && serviceLink_->ConnectionsMade() != serviceConnectionsSeen_) {
        // A new connection to the service may carry another right than the
        // one that made this window fall back to level 10: the next poll
        // asks for the full list again.
        serviceConnectionsSeen_ = serviceLink_->ConnectionsMade();
        e.Level10Fallback = false;
    }
}

void MainWindow::MinimizeApplication()
{
    // The whole program goes to the task bar: every window it shows. With
    // the tray icon the main window leaves the task bar for the tray; an
    // open dialog is minimised, never hidden, which would end it.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible() && w->isWindow() && !(w->windowFlags() & Qt::Popup))
            w->showMinimized();
    if (tray_)
        hide();
    else
        showMinimized();
}

bool MainWindow::AwayInTray() const { return tray_ && !isVisible(); }

void MainWindow::UpdateTray()
{
    const bool want = config::Settings().TrayIcon && !closed_ && TrayIcon::Available();
    if (want && !tray_) {
        tray_ = std::make_unique<TrayIcon>(windowIcons[0], windowIcons[1], trayMenu);
        connect(tray_.get(), &TrayIcon::bringForwardRequested, this, &MainWindow::BringForward);
    } else if (!want && tray_) {
        // The window must not stay hidden without its icon.
        const bool away = !isVisible();
        tray_.reset();
        if (away && !closed_)
            showMinimized();
    }
    ShowTrayState();
}

void MainWindow::ShowTrayState()
{
    if (tray_)
        tray_->ShowState(monitor_.SessionCount, monitor_.OpenCount, attentionTimer->isActive());
}

void MainWindow::SetGridHeader()
{
    std::vector<std::string> cells = config::ReadCommaText(res::Tr(res::sSessionHeader));
    cells.resize(kColProcess);
    cells.push_back(res::Tr(res::sProcessHeader));
    sessionCells->SetHeader(cells);
}

void MainWindow::ShowProcessColumn()
{
    // The owners are read with the TCP/IP connections: without them the
    // column would stay empty, and the room is the other columns'.
    const bool shown = config::Settings().WatchTcpIp;
    if (sessionGrid->isColumnHidden(kColProcess) != !shown) {
        sessionGrid->setColumnHidden(kColProcess, !shown);
        FormResize();
    }
}

void MainWindow::ShowSessions(const engine::SessionTable& table)
{
    ShowProcessColumn();
    // Rows come and go above the current one: it stays with the session the
    // user chose, not with its number, so that a kick never hits the
    // computer that moved up into its place.
    // The model reads the table itself, so what the current row showed is
    // the session noted when it was last shown or chosen: the table it came
    // from may be gone already.
    const int before = CurrentRow();
    const bool hadRows = GridRowCount() > 1;
    const ShownSession chosen = before > 0 ? chosen_ : ShownSession{};
    placingRow_ = true;
    const engine::SessionTable* shown = sessionCells->Shown();
    sessionCells->Show(&table, monitor_.CarriedFrom(&table, shown), shown);
    placingRow_ = false;
    if (before > 0) {
        const int now = RowOfSession(*sessionCells, chosen);
        PlaceCurrentRow(now);
        currentLeft_ = now == 0;
    } else if (!hadRows && !currentLeft_ && table.Count > 0) {
        // The first rows in an empty grid: the first is current, as it is
        // at start-up. After the user's session has gone, nothing is chosen
        // for the user.
        PlaceCurrentRow(1);
    }
    NoteChosenSession();
}

void MainWindow::NoteChosenSession()
{
    const int r = CurrentRow();
    chosen_ = r > 0 ? SessionOnRow(*sessionCells, r) : ShownSession{};
}

void MainWindow::ShowCounts(std::uint32_t x, std::uint32_t y)
{
    SetApplicationTitle(QStringLiteral("%1/%2 - Vardolin").arg(x).arg(y));
    setWindowTitle(ApplicationTitle());
}

void MainWindow::FormResize()
{
    // The width the rows are drawn in: inside the frame, and beside the
    // vertical scroll bar while it shows, so that the columns never need a
    // horizontal one.
    const int w = sessionGrid->viewport()->width() - sessionGrid->columnWidth(kColTime) -
                  sessionGrid->columnWidth(kColOpens) - sessionGrid->columnWidth(kColConns) -
                  (sessionGrid->isColumnHidden(kColProcess) ? 0 : sessionGrid->columnWidth(kColProcess));
    const int u = w / 16;
    // A window too narrow for the rule gives negative widths; the columns
    // then shrink to nothing.
    sessionGrid->setColumnWidth(kColComputer, std::max(0, 9 * u - 3));
    sessionGrid->setColumnWidth(kColUser, std::max(0, 7 * u - 3));
}

// ---------------------------------------------------------------- grid rows

int MainWindow::CurrentRow() const
{
    const QModelIndex i = sessionGrid->currentIndex();
    return i.isValid() ? i.row() + 1 : 0;
}

void MainWindow::SetCurrentRow(int gridRow, int column)
{
    if (gridRow < 1 || gridRow > sessionCells->rowCount())
        return;
    const QModelIndex i = sessionCells->index(gridRow - 1, std::max(0, column));
    sessionGrid->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void MainWindow::PlaceCurrentRow(int gridRow)
{
    placingRow_ = true;
    QItemSelectionModel* selection = sessionGrid->selectionModel();
    if (gridRow >= 1 && gridRow <= sessionCells->rowCount()) {
        const QModelIndex i = sessionCells->index(gridRow - 1, std::max(0, sessionGrid->currentIndex().column()));
        selection->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
        selection->clearSelection();
        selection->clearCurrentIndex();
    }
    placingRow_ = false;
    NoteChosenSession();
}

int MainWindow::GridRowCount() const { return sessionCells->GridRowCount(); }

std::string MainWindow::CellText(int gridRow, int column) const
{
    return sessionCells->Cell(gridRow, column).toStdString();
}

bool MainWindow::RowHasOpens() const
{
    if (GridRowCount() < 2 || CurrentRow() < 1)
        return false;
    return sessionCells->Cell(CurrentRow(), kColOpens).toLongLong() > 0;
}

bool MainWindow::IsTcpRow() const
{
    return GridRowCount() >= 2 && CurrentRow() >= 1 && engine::IsTcpRow(CellText(CurrentRow(), kColUser));
}

// ---------------------------------------------------------------- actions

bool MainWindow::RowsInSight() const { return !tray_ || (isVisible() && !isMinimized()); }

void MainWindow::CloseClick()
{
    if (CurrentRow() < 1 || !RowsInSight())
        return;
    // Looked up by what the row showed: inside a tick's message box the
    // table may already be the next poll's while the grid is not.
    KickSession(chosen_);
}

bool MainWindow::KickSession(const ShownSession& session)
{
    PollPause pause(monitor_);
    const engine::SessionTable* t = monitor_.LiveSessions.get();
    const int row = t != nullptr ? TableRowOfSession(*t, session) : -1;
    if (row < 0)
        return false;
    monitor_.KickRow(row);
    return true;
}

void MainWindow::SessionDoubleClick()
{
    if (!RowHasOpens() || !RowsInSight())
        return;
    const int r = CurrentRow();
    const std::string filter = CellText(r, kColUser);
    OpenFilesWindow* files = Windows().Files;
    if (files == nullptr)
        return;
    monitor_.OpenFilesFilter = filter;
    files->setWindowTitle(QString::fromStdString(res::Tr(res::sFilesOf))
                              .replace(QLatin1String("%s"), QString::fromStdString(log::EscapeControls(filter))));
    files->exec();
}

void MainWindow::FilesClick()
{
    if (GridRowCount() < 2 || monitor_.OpenCount < 1)
        return;
    OpenFilesWindow* files = Windows().Files;
    if (files == nullptr)
        return;
    monitor_.OpenFilesFilter.clear();
    files->setWindowTitle(QString::fromStdString(res::Tr(res::sAllFiles)));
    files->exec();
}

void MainWindow::ExceptUserClick()
{
    if (GridRowCount() < 2 || CurrentRow() < 1 || !RowsInSight())
        return;
    AddUserToExceptions(CellText(CurrentRow(), kColUser));
}

void MainWindow::AddUserToExceptions(const std::string& u)
{
    PollPause pause(monitor_);
    if (u.empty())
        return;
    config::AddException(u, std::string());
    config::CheckExceptions(engine::ResolveLookup());
    SaveHeld(serviceLink_, SaveExceptionList, {});
}

void MainWindow::ExceptComputerClick()
{
    if (GridRowCount() < 2 || CurrentRow() < 1 || !RowsInSight())
        return;
    AddComputerToExceptions(CellText(CurrentRow(), kColComputer));
}

void MainWindow::AddComputerToExceptions(const std::string& c)
{
    PollPause pause(monitor_);
    if (c.empty())
        return;
    std::string name, address;
    // An IPv6 partner is an address whatever it starts with.
    if ((c[0] >= '0' && c[0] <= '9') || platform::inet_pton6(c)) {
        name = config::UpperCase(engine::ResolveAddress(c));
        address = c;
    } else {
        name = c;
        address = engine::ResolveName(c);
    }
    config::AddException(name, address);
    config::CheckExceptions(engine::ResolveLookup());
    SaveHeld(serviceLink_, SaveExceptionList, {});
}

void MainWindow::ActionsMenuOpening()
{
    const engine::Monitor& e = monitor_;
    const int liveCount = monitor_.LiveSessions.get() != nullptr ? monitor_.LiveSessions.get()->Count : 0;
    // The row actions need a row the user can see: none is current once
    // the user's session has left the grid, and from the tray icon's menu
    // the window's rows are out of sight.
    const bool row = CurrentRow() > 0 && RowsInSight();
    detailsAction->setEnabled(!e.Level10Fallback && RowHasOpens() && row);
    filesAction->setEnabled(!e.Level10Fallback && e.OpenCount > 0);
    kickAction->setEnabled(GridRowCount() > 1 && row);
    logViewAction->setEnabled((config::Settings().LogLevel & 13) != 0);
    exceptUserAction->setEnabled(liveCount > 0 && row);
    exceptComputerAction->setEnabled(liveCount > 0 && row);
}

bool MainWindow::RowMenuPopup(const QPoint& globalPos)
{
    const QPoint p = sessionGrid->viewport()->mapFromGlobal(globalPos);
    const bool inside = sessionGrid->viewport()->rect().contains(p);
    const int modelRow = inside ? sessionGrid->rowAt(p.y()) : -1;
    const int column = inside ? sessionGrid->columnAt(p.x()) : -1;
    const int row = modelRow < 0 ? -1 : modelRow + 1;
    if (row < 1)
        return false;
    SetCurrentRow(row, column);
    const int liveCount = monitor_.LiveSessions.get() != nullptr ? monitor_.LiveSessions.get()->Count : 0;
    rowDetailsAction->setEnabled(!monitor_.Level10Fallback && RowHasOpens());
    rowKickAction->setEnabled(liveCount > 0);
    return true;
}

void MainWindow::PopupRequested(const QPoint&)
{
    // The pointer decides the row also when the keyboard asked for the menu.
    const QPoint at = QCursor::pos();
    if (RowMenuPopup(at))
        rowMenu->exec(at);
}

void MainWindow::OkClick() { MinimizeApplication(); }

void MainWindow::AboutClick()
{
    if (AboutWindow* about = Windows().About)
        about->exec();
}

void MainWindow::SetupClick()
{
    if (config::SettingsWindow* setup = Windows().Setup) {
        setup->OpenOnLoggingPage();
    }
}

void MainWindow::SettingsMenuOpening() { refreshAction->setChecked(poll_->RefreshChecked()); }

void MainWindow::RefreshClick()
{
    refreshAction->setChecked(!refreshAction->isChecked());
    poll_->SetRefresh(refreshAction->isChecked());
}

void MainWindow::LogViewClick()
{
    const std::string path = log::LogFilePath();
    if (log::LogFileName().empty() || !QFileInfo(QString::fromStdString(path)).isFile())
        return;
    if (log::LogViewWindow* view = Windows().LogView)
        view->exec();
}

void MainWindow::AttachHistoryStore(std::function<std::string()> path)
{
    historyPath_ = std::move(path);
    historyAction->setEnabled(bool(historyPath_));
}

void MainWindow::HistoryClick()
{
    if (!historyPath_)
        return;
    // One history window, made when first asked for, reopened on the store
    // that is the current one then.
    auto* window = findChild<history::HistoryWindow*>();
    if (window == nullptr)
        window = new history::HistoryWindow(this);
    window->OpenStore(historyPath_());
    window->show();
    window->raise();
    window->activateWindow();
}

void MainWindow::MemoryClick() {}

// ---------------------------------------------------------------- attention

void MainWindow::StartAttention()
{
    QApplication::setWindowIcon(windowIcons[1]);
    QGuiApplication::sync();
    attentionTimer->start();
    // A Wayland client is never told that it was minimised; that it is not
    // the active window is what it can know.
    if (QWindow* w = windowHandle(); w != nullptr && (isMinimized() || AwayInTray() || !isActiveWindow()))
        RequestAttention(*w);
    ShowTrayState();
}

void MainWindow::SetAlert(bool on)
{
    QWindow* w = windowHandle();
    if (w == nullptr)
        return;
    SetDemandsAttention(*w, on);
    alertShown_ = on;
}

void MainWindow::AttentionTick()
{
    if (closed_)
        return;
    if (isMinimized()) {
        SetAlert(!alertShown_);
        return;
    }
    // Away in the tray, the tray icon blinks instead of the task-bar entry.
    if (AwayInTray()) {
        trayAlarmShown_ = !trayAlarmShown_;
        tray_->ShowAlarmIcon(trayAlarmShown_);
        return;
    }
    attentionTimer->stop();
    trayAlarmShown_ = false;
    if (alertShown_)
        SetAlert(false);
    QApplication::setWindowIcon(windowIcons[0]);
    QGuiApplication::sync();
    ShowTrayState();
}

// ---------------------------------------------------------------- closing

void MainWindow::CloseWithoutAsking()
{
    closeWithoutAsking_ = true;
    if (!closed_)
        close();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (closed_ || FormClose()) {
        event->accept();
        return;
    }
    event->ignore();
}

bool MainWindow::FormClose()
{
    engine::Monitor& e = monitor_;
    if (!closeWithoutAsking_) {
        const int answer = platform::ShowMessage(res::Tr(res::sCloseQuestion), windowTitle().toStdString(),
                                                 platform::MB_YESNO | platform::MB_ICONQUESTION);
        if (answer != platform::IDYES)
            return false;
    }
    log::WriteLog(log::lkEvent, res::Tr(res::sLogEnd));
    closed_ = true;
    tray_.reset();
    tmrSession->stop();
    attentionTimer->stop();
    // Inside a tick the tables stay until the tick has returned; a reading
    // still in flight is not applied any more.
    if (e.PollBusy) {
        releaseAfterTick_ = true;
        e.DropPollInFlight();
    } else
        ReleaseTables();
    log::CloseEventSource();
    eventSourceOpen_ = false;
    emit closedForGood();
    return true;
}

void MainWindow::ReleaseTables()
{
    releaseAfterTick_ = false;
    monitor_.LiveSessions.reset();
    monitor_.LiveFiles.reset();
}

// ---------------------------------------------------------------- events

void MainWindow::BringForward()
{
    QWidget* popup = QApplication::activeModalWidget();
    if (popup == nullptr)
        popup = this;
    if (isMinimized() || !isVisible())
        showNormal();
    if (popup->isMinimized())
        popup->showNormal();
    popup->raise();
    popup->activateWindow();
    QGuiApplication::sync();
}

void MainWindow::ShowSessionListStatus()
{
    if (lblStatus == nullptr)
        return;
    StatusInputs in;
    in.link = serviceLink_ != nullptr ? serviceLink_->State() : service::LinkState::Direct;
    in.sessionListResult = monitor_.SessionEnumResult;
    in.level10 = monitor_.Level10Fallback;
    in.serviceGroup = config::Settings().ServiceGroup;
    in.socketPath = service::SocketPath();
    in.distrust = serviceLink_ != nullptr ? serviceLink_->Distrust() : std::string();
    const QString text = QString::fromStdString(StatusLineText(in));
    lblStatus->setText(text);
    lblStatus->setVisible(!text.isEmpty());
}

void MainWindow::resizeEvent(QResizeEvent* event) { QMainWindow::resizeEvent(event); }

void MainWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        RetranslateUi();
    QMainWindow::changeEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == sessionGrid->viewport()) {
        // The viewport, not the grid: it changes width also when the
        // vertical scroll bar comes or goes.
        if (event->type() == QEvent::Resize)
            FormResize();
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            // A right click does not move the current row; the pop-up menu
            // chooses the row under the pointer itself.
            return true;
        }
        if (event->type() == QEvent::MouseButtonDblClick &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            SessionDoubleClick();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace vardolin::ui
