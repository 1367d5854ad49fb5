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
#include "engine/Poller.h"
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

TFoKep::TFoKep(engine::Poller& poller, QWidget* parent) : QMainWindow(parent), poller_(poller)
{
    InitIconResources();
    setObjectName(QStringLiteral("FoKep"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The font is the program's one font, set on the application object.

    imIcons[0] = QIcon(QStringLiteral(":/icons/vardolin.png"));
    imIcons[1] = QIcon(QStringLiteral(":/icons/vardolin-alarm.png"));
    QApplication::setWindowIcon(imIcons[0]);

    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(2, 2, 2, 2);
    sgSession = new QTableView(client);
    sgSession->setObjectName(QStringLiteral("sgSession"));
    sgSessionCells = new SessionGridModel([this] { return &poller_.Sessions(); }, this);
    sgSession->setHorizontalHeader(new SessionGridHeader(sgSession));
    sgSession->setModel(sgSessionCells);
    sgSession->setItemDelegate(new SessionGridDelegate(sgSession));
    sgSession->verticalHeader()->hide();
    sgSession->verticalHeader()->setMinimumSectionSize(1);
    sgSession->verticalHeader()->setDefaultSectionSize(GridRowHeight(sgSession->fontMetrics()));
    sgSession->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    sgSession->horizontalHeader()->setMinimumSectionSize(0);
    sgSession->horizontalHeader()->setFixedHeight(GridRowHeight(sgSession->horizontalHeader()->fontMetrics()));
    sgSession->setShowGrid(false);
    sgSession->setWordWrap(false);
    sgSession->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgSession->setSelectionMode(QAbstractItemView::SingleSelection);
    sgSession->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgSession->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    sgSession->setContextMenuPolicy(Qt::PreventContextMenu);
    sgSession->viewport()->installEventFilter(this);
    layout->addWidget(sgSession);
    lblStatus = new QLabel(client);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setWordWrap(true);
    lblStatus->hide();
    layout->addWidget(lblStatus);
    setCentralWidget(client);
    connect(sgSession->selectionModel(), &QItemSelectionModel::currentRowChanged, sgSession->viewport(),
            qOverload<>(&QWidget::update));
    connect(sgSession->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (placingRow_)
                    return;
                if (current.isValid())
                    currentLeft_ = false;
                NoteChosenSession();
            });
    connect(sgSession, &QWidget::customContextMenuRequested, this, &TFoKep::PopupRequested);

    connect(&poller_, &engine::Poller::pollStarting, this, &TFoKep::PollStarting);
    connect(&poller_, &engine::Poller::pollEnded, this, &TFoKep::PollEnded);
    tmrNotify = new QTimer(this);
    tmrNotify->setInterval(1000);
    connect(tmrNotify, &QTimer::timeout, this, &TFoKep::tmrNotifyTimer);
    readingSlow_ = new QTimer(this);
    readingSlow_->setSingleShot(true);
    connect(readingSlow_, &QTimer::timeout, this, [this] {
        if (poller_.Busy() && !closed_) {
            lblStatus->setText(QString::fromStdString(res::Tr(res::sReadingInProgress)));
            lblStatus->show();
        }
    });

    BuildMenus();
    resize(328, 164 + menuBar()->sizeHint().height());

    // FormCreate.
    log::OpenEventSource(true);
    eventSourceOpen_ = log::HasEventSource();
    sgSession_Feltolt(poller_.Sessions());
    mnuKilok->setEnabled(false);
    mnuRobUser->setEnabled(false);
    mnuRobNode->setEnabled(false);
    ShowCounts(0, 0);
    minimizedOnce_ = false;
    SetGridHeader();
    // The design widths, widened where a heading would not fit: 32 pixels held
    // "Opens" in the small bitmap font the layout was drawn for, not in the
    // desktop's default font.
    const int widths[kColumns] = {116, 90, 50, 32, 32, 100};
    QHeaderView* header = sgSession->horizontalHeader();
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin);
    for (int c = 0; c < kColumns; ++c) {
        const QString text = sgSession->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        const int need = header->fontMetrics().horizontalAdvance(text) + 2 * margin + 4;
        sgSession->setColumnWidth(c, std::max(widths[c], need));
    }
    // The process column comes beside the designed five: the window is as
    // much wider, so that every heading still fits.
    ShowProcessColumn();
    if (!sgSession->isColumnHidden(kColProcess))
        resize(width() + sgSession->columnWidth(kColProcess), height());
    log::ClearLogFileName();
    mnuAngol->setData(int(config::kLanguageEnglish));
    mnuMagyar->setData(int(config::kLanguageHungarian));

    config::SetLanguageSwitchListener([this](std::uint32_t id) {
        mnuAngol->setChecked(id == config::kLanguageEnglish);
        mnuMagyar->setChecked(id == config::kLanguageHungarian);
    });
    sgSession->setFocus();
}

TFoKep::~TFoKep()
{
    // A window taken down without its close (a test, an aborted start-up)
    // still gives back the event source it registered.
    if (eventSourceOpen_)
        log::CloseEventSource();
    config::SetLanguageSwitchListener({});
    if (Windows().FoKep == this)
        Windows().FoKep = nullptr;
}

namespace {
// Menu commands run once the menu has closed, not inside its key or mouse
// handling: the modal windows they open then start from a closed menu.
template <class Owner, class Slot>
QAction* AddQueued(Owner* menu, TFoKep* window, Slot slot)
{
    QAction* a = menu->addAction(QString());
    QObject::connect(a, &QAction::triggered, window, slot, Qt::QueuedConnection);
    return a;
}
}  // namespace

void TFoKep::BuildMenus()
{
    QMenuBar* bar = menuBar();
    mnuMuvel = bar->addMenu(QString());
    mnuKilok = AddQueued(mnuMuvel, this, &TFoKep::CloseClick);
    mnuDetail = AddQueued(mnuMuvel, this, &TFoKep::sgSessionDblClick);
    mnuFiles = AddQueued(mnuMuvel, this, &TFoKep::mnuFilesClick);
    mnuRobUser = AddQueued(mnuMuvel, this, &TFoKep::pmnuRobUserClick);
    mnuRobNode = AddQueued(mnuMuvel, this, &TFoKep::pmnuRobNodeClick);
    mnuLogView = AddQueued(mnuMuvel, this, &TFoKep::mnuLogViewClick);
    mnuLogView->setEnabled(false);
    mnuHistory = AddQueued(mnuMuvel, this, &TFoKep::mnuHistoryClick);
    mnuHistory->setEnabled(false);
    connect(mnuMuvel, &QMenu::aboutToShow, this, &TFoKep::mnuMuvelClick);

    mnuBeallit = bar->addMenu(QString());
    mnuSetup = AddQueued(mnuBeallit, this, &TFoKep::mnuSetupClick);
    mnuNyelv = mnuBeallit->addMenu(QString());
    mnuAngol = mnuNyelv->addAction(QString());
    mnuMagyar = mnuNyelv->addAction(QString());
    mnuAngol->setCheckable(true);
    mnuMagyar->setCheckable(true);
    connect(mnuAngol, &QAction::triggered, this,
            [this] { engine::SwitchLanguage(poller_, config::kLanguageEnglish); });
    connect(mnuMagyar, &QAction::triggered, this,
            [this] { engine::SwitchLanguage(poller_, config::kLanguageHungarian); });
    mnuFrissit = mnuBeallit->addAction(QString());
    mnuFrissit->setCheckable(true);
    mnuFrissit->setChecked(true);
    // A checkable action has inverted its mark already when it triggers.
    connect(mnuFrissit, &QAction::triggered, this, [this] { poller_.SetRefresh(mnuFrissit->isChecked()); });
    connect(mnuBeallit, &QMenu::aboutToShow, this, &TFoKep::mnuBeallitClick);

    mnuInfo = AddQueued(bar, this, &TFoKep::mnuInfoClick);
    mnuRendben = AddQueued(bar, this, &TFoKep::RendbenClick);
    mnuMemory = AddQueued(bar, this, &TFoKep::mnuMemoryClick);
    mnuMemory->setVisible(false);

    pmnuTabla = new QMenu(this);
    pmnuKilok = AddQueued(pmnuTabla, this, &TFoKep::CloseClick);
    pmnuDetail = AddQueued(pmnuTabla, this, &TFoKep::sgSessionDblClick);
    pmnuRobUser = AddQueued(pmnuTabla, this, &TFoKep::pmnuRobUserClick);
    pmnuRobNode = AddQueued(pmnuTabla, this, &TFoKep::pmnuRobNodeClick);

    // The same actions as the menu bar's, so that they run the same code
    // and are enabled by the same rule when their menu opens.
    pmnuTray = new QMenu(this);
    pmnuTrayShow = AddQueued(pmnuTray, this, &TFoKep::BringForward);
    pmnuTray->addSeparator();
    pmnuTray->addAction(mnuMuvel->menuAction());
    pmnuTray->addAction(mnuBeallit->menuAction());
    pmnuTray->addAction(mnuInfo);
    pmnuTray->addAction(mnuRendben);
    RetranslateUi();
}

void TFoKep::RetranslateUi()
{
    if (sgSessionCells != nullptr)
        SetGridHeader();
    mnuMuvel->setTitle(tr("&Műveletek"));
    mnuKilok->setText(tr("K&ilök"));
    mnuDetail->setText(tr("&Részletek"));
    mnuFiles->setText(tr("&Nyitott fájlok"));
    mnuRobUser->setText(tr("&User -> Kivételek listája"));
    mnuRobNode->setText(tr("&Computer -> Kivételek listája"));
    mnuLogView->setText(tr("&Log megtekintés"));
    mnuHistory->setText(tr("&Előzmények"));
    mnuBeallit->setTitle(tr("&Beállítások"));
    mnuSetup->setText(tr("&Alapbeállítások"));
    mnuNyelv->setTitle(tr("&Nyelv"));
    mnuAngol->setText(tr("&Angol"));
    mnuMagyar->setText(tr("&Magyar"));
    mnuFrissit->setText(tr("&Frissítés"));
    mnuInfo->setText(tr("&Info"));
    mnuRendben->setText(tr("&Rendben"));
    mnuMemory->setText(tr("&Memória"));
    pmnuKilok->setText(tr("&Kilök"));
    pmnuDetail->setText(tr("&Részletek"));
    pmnuRobUser->setText(tr("&User -> Kivételek listája"));
    pmnuRobNode->setText(tr("&Computer -> Kivételek listája"));
    pmnuTrayShow->setText(QString::fromStdString(res::Tr(res::sTrayShow)));
    ShowTrayState();
    ShowSessionListStatus();
}

void TFoKep::FollowSettingsWindow(config::TSetup& setup)
{
    connect(&setup, &config::TSetup::readTimerSaved, this,
            [this](std::int32_t seconds) { poller_.SetReadTimer(seconds); });
    connect(&setup, &config::TSetup::gridColoursChanged, this, [this] {
        if (sgSession != nullptr)
            sgSession->viewport()->update();
    });
    // The window may go first (a test's teardown): the link is asked
    // through a guard.
    setup.AttachServiceLink([self = QPointer<TFoKep>(this)] { return self ? self->ServiceLinkOf() : nullptr; });
}

void TFoKep::AttachInstance(TMainInstance* guard)
{
    if (guard != nullptr)
        guard->onBringForward = [this] { BringForward(); };
}

void TFoKep::AttachNotifier(DesktopNotifier* notifier)
{
    if (notifier != nullptr)
        connect(notifier, &DesktopNotifier::actionInvoked, this, &TFoKep::RunSessionAction, Qt::QueuedConnection);
}

void TFoKep::RunSessionAction(const QString& action, const ShownSession& session)
{
    if (closed_)
        return;
    if (action == QLatin1String(kActionKick)) {
        if (!KickSession(session))
            platform::ShowMessage(log::FormatArgs(res::Tr(res::sNotifySessionGone),
                                                  {log::EscapeControls(session.computer.toStdString()),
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

void TFoKep::PollStarting()
{
    if (closed_)
        return;
    if (!minimizedOnce_) {
        // The settings are loaded by now: with the tray icon the program
        // goes there.
        UpdateTray();
        MinimizeApplication();
        minimizedOnce_ = true;
    }
    // The reading runs on the poller's poll thread; the window keeps
    // answering meanwhile, and says so once it takes longer than a tick.
    readingSlow_->start(std::max(1, poller_.IntervalMs()));
}

void TFoKep::PollEnded(const engine::PollEnd& end)
{
    readingSlow_->stop();
    if (closed_)
        return;
    if (end.result && end.applied)
        StartAttention();
    const engine::TSgS& live = poller_.Sessions();
    sgSession_Feltolt(live);
    sgSession->setContextMenuPolicy(live.Count > 0 ? Qt::CustomContextMenu : Qt::PreventContextMenu);
    ShowCounts(poller_.SessionCount(), poller_.OpenCount());
    UpdateTray();
    ShowSessionListStatus();
    if (serviceLink_ != nullptr && serviceLink_->ConnectionsMade() != serviceConnectionsSeen_) {
        // A new connection to the service may carry another right than the
        // one that made this window fall back to level 10: the next poll
        // asks for the full list again.
        serviceConnectionsSeen_ = serviceLink_->ConnectionsMade();
        poller_.AskFullListAgain();
    }
}

void TFoKep::MinimizeApplication()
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

bool TFoKep::AwayInTray() const { return tray_ && !isVisible(); }

void TFoKep::UpdateTray()
{
    const bool want = config::Settings().TrayIcon && !closed_ && TrayIcon::Available();
    if (want && !tray_) {
        tray_ = std::make_unique<TrayIcon>(imIcons[0], imIcons[1], pmnuTray);
        connect(tray_.get(), &TrayIcon::bringForwardRequested, this, &TFoKep::BringForward);
    } else if (!want && tray_) {
        // The window must not stay hidden without its icon.
        const bool away = !isVisible();
        tray_.reset();
        if (away && !closed_)
            showMinimized();
    }
    ShowTrayState();
}

void TFoKep::ShowTrayState()
{
    if (tray_)
        tray_->ShowState(poller_.SessionCount(), poller_.OpenCount(), tmrNotify->isActive());
}

void TFoKep::SetGridHeader()
{
    std::vector<std::string> cells = config::ReadCommaText(res::Tr(res::sSessionHeader));
    cells.resize(kColProcess);
    cells.push_back(res::Tr(res::sProcessHeader));
    sgSessionCells->SetHeader(cells);
}

void TFoKep::ShowProcessColumn()
{
    // The owners are read with the TCP/IP connections: without them the
    // column would stay empty, and the room is the other columns'.
    const bool shown = config::Settings().WatchTcpIp;
    if (sgSession->isColumnHidden(kColProcess) != !shown) {
        sgSession->setColumnHidden(kColProcess, !shown);
        FormResize();
    }
}

void TFoKep::sgSession_Feltolt(const engine::TSgS& table)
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
    const engine::TSgS* shown = sgSessionCells->Shown();
    sgSessionCells->Show(&table, poller_.CarriedFrom(&table, shown), shown);
    placingRow_ = false;
    if (before > 0) {
        const int now = RowOfSession(*sgSessionCells, chosen);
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

void TFoKep::NoteChosenSession()
{
    const int r = CurrentRow();
    chosen_ = r > 0 ? SessionOnRow(*sgSessionCells, r) : ShownSession{};
}

void TFoKep::ShowCounts(std::uint32_t x, std::uint32_t y)
{
    SetApplicationTitle(QStringLiteral("%1/%2 - Vardolin").arg(x).arg(y));
    setWindowTitle(ApplicationTitle());
}

void TFoKep::FormResize()
{
    // The width the rows are drawn in: inside the frame, and beside the
    // vertical scroll bar while it shows, so that the columns never need a
    // horizontal one.
    const int w = sgSession->viewport()->width() - sgSession->columnWidth(kColTime) -
                  sgSession->columnWidth(kColOpens) - sgSession->columnWidth(kColConns) -
                  (sgSession->isColumnHidden(kColProcess) ? 0 : sgSession->columnWidth(kColProcess));
    const int u = w / 16;
    // A window too narrow for the rule gives negative widths; the columns
    // then shrink to nothing.
    sgSession->setColumnWidth(kColComputer, std::max(0, 9 * u - 3));
    sgSession->setColumnWidth(kColUser, std::max(0, 7 * u - 3));
}

// ---------------------------------------------------------------- grid rows

int TFoKep::CurrentRow() const
{
    const QModelIndex i = sgSession->currentIndex();
    return i.isValid() ? i.row() + 1 : 0;
}

void TFoKep::SetCurrentRow(int gridRow, int column)
{
    if (gridRow < 1 || gridRow > sgSessionCells->rowCount())
        return;
    const QModelIndex i = sgSessionCells->index(gridRow - 1, std::max(0, column));
    sgSession->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TFoKep::PlaceCurrentRow(int gridRow)
{
    placingRow_ = true;
    QItemSelectionModel* selection = sgSession->selectionModel();
    if (gridRow >= 1 && gridRow <= sgSessionCells->rowCount()) {
        const QModelIndex i = sgSessionCells->index(gridRow - 1, std::max(0, sgSession->currentIndex().column()));
        selection->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
        selection->clearSelection();
        selection->clearCurrentIndex();
    }
    placingRow_ = false;
    NoteChosenSession();
}

int TFoKep::GridRowCount() const { return sgSessionCells->GridRowCount(); }

std::string TFoKep::CellText(int gridRow, int column) const
{
    return sgSessionCells->Cell(gridRow, column).toStdString();
}

// The current row asks the table it shows, never its own texts back.
bool TFoKep::RowHasOpens() const
{
    const int row = sgSessionCells->TableRow(CurrentRow());
    return row >= 0 && sgSessionCells->ShownLive()->Opens[row] > 0;
}

bool TFoKep::IsTcpRow() const
{
    const int row = sgSessionCells->TableRow(CurrentRow());
    return row >= 0 && sgSessionCells->ShownLive()->IsTcp(row);
}

// ---------------------------------------------------------------- actions

bool TFoKep::RowsInSight() const { return !tray_ || (isVisible() && !isMinimized()); }

void TFoKep::CloseClick()
{
    if (CurrentRow() < 1 || !RowsInSight())
        return;
    // Looked up by what the row showed: inside a tick's message box the
    // table may already be the next poll's while the grid is not.
    KickSession(chosen_);
}

bool TFoKep::KickSession(const ShownSession& session)
{
    PollPause pause(poller_);
    const engine::TSgS* t = &poller_.Sessions();
    const int row = t != nullptr ? TableRowOfSession(*t, session) : -1;
    if (row < 0)
        return false;
    poller_.KickRow(row);
    return true;
}

void TFoKep::sgSessionDblClick()
{
    if (!RowHasOpens() || !RowsInSight())
        return;
    const int r = CurrentRow();
    const std::string filter = CellText(r, kColUser);
    ToFiles* files = Windows().Files;
    if (files == nullptr)
        return;
    poller_.SetFilesFilter(filter);
    files->setWindowTitle(QString::fromStdString(res::Tr(res::sFilesOf))
                              .replace(QLatin1String("%s"), QString::fromStdString(log::EscapeControls(filter))));
    files->exec();
}

void TFoKep::mnuFilesClick()
{
    if (GridRowCount() < 2 || poller_.OpenCount() < 1)
        return;
    ToFiles* files = Windows().Files;
    if (files == nullptr)
        return;
    poller_.SetFilesFilter({});
    files->setWindowTitle(QString::fromStdString(res::Tr(res::sAllFiles)));
    files->exec();
}

void TFoKep::pmnuRobUserClick()
{
    if (GridRowCount() < 2 || CurrentRow() < 1 || !RowsInSight())
        return;
    AddUserToExceptions(CellText(CurrentRow(), kColUser));
}

void TFoKep::AddUserToExceptions(const std::string& u)
{
    PollPause pause(poller_);
    if (u.empty())
        return;
    config::sgRobinson_Add(u, std::string());
    config::sgRobinson_Check(engine::ResolveLookup());
    SaveHeld(serviceLink_, SaveExceptionList, {});
}

void TFoKep::pmnuRobNodeClick()
{
    if (GridRowCount() < 2 || CurrentRow() < 1 || !RowsInSight())
        return;
    AddComputerToExceptions(CellText(CurrentRow(), kColComputer));
}

void TFoKep::AddComputerToExceptions(const std::string& c)
{
    PollPause pause(poller_);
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
    config::sgRobinson_Add(name, address);
    config::sgRobinson_Check(engine::ResolveLookup());
    SaveHeld(serviceLink_, SaveExceptionList, {});
}

void TFoKep::mnuMuvelClick()
{
    const engine::Poller& e = poller_;
    const int liveCount = poller_.Sessions().Count;
    // The row actions need a row the user can see: none is current once
    // the user's session has left the grid, and from the tray icon's menu
    // the window's rows are out of sight.
    const bool row = CurrentRow() > 0 && RowsInSight();
    mnuDetail->setEnabled(!e.ListRestricted() && RowHasOpens() && row);
    mnuFiles->setEnabled(!e.ListRestricted() && e.OpenCount() > 0);
    mnuKilok->setEnabled(GridRowCount() > 1 && row);
    mnuLogView->setEnabled((config::Settings().LogLevel & 13) != 0);
    mnuRobUser->setEnabled(liveCount > 0 && row);
    mnuRobNode->setEnabled(liveCount > 0 && row);
}

bool TFoKep::pmnuTablaPopup(const QPoint& globalPos)
{
    const QPoint p = sgSession->viewport()->mapFromGlobal(globalPos);
    const bool inside = sgSession->viewport()->rect().contains(p);
    const int modelRow = inside ? sgSession->rowAt(p.y()) : -1;
    const int column = inside ? sgSession->columnAt(p.x()) : -1;
    const int row = modelRow < 0 ? -1 : modelRow + 1;
    if (row < 1)
        return false;
    SetCurrentRow(row, column);
    const int liveCount = poller_.Sessions().Count;
    pmnuDetail->setEnabled(!poller_.ListRestricted() && RowHasOpens());
    pmnuKilok->setEnabled(liveCount > 0);
    return true;
}

void TFoKep::PopupRequested(const QPoint&)
{
    // The pointer decides the row also when the keyboard asked for the menu.
    const QPoint at = QCursor::pos();
    if (pmnuTablaPopup(at))
        pmnuTabla->exec(at);
}

void TFoKep::RendbenClick() { MinimizeApplication(); }

void TFoKep::mnuInfoClick()
{
    if (TAbout* about = Windows().About)
        about->exec();
}

void TFoKep::mnuSetupClick()
{
    if (config::TSetup* setup = Windows().Setup) {
        setup->OpenOnLoggingPage();
    }
}

void TFoKep::mnuBeallitClick() { mnuFrissit->setChecked(poller_.Ticking()); }

void TFoKep::mnuFrissitClick()
{
    mnuFrissit->setChecked(!mnuFrissit->isChecked());
    poller_.SetRefresh(mnuFrissit->isChecked());
}

void TFoKep::mnuLogViewClick()
{
    const std::string path = log::LogFilePath();
    if (log::LogFileName().empty() || !QFileInfo(QString::fromStdString(path)).isFile())
        return;
    if (log::TLogView* view = Windows().LogView)
        view->exec();
}

void TFoKep::AttachHistoryStore(std::function<std::string()> path)
{
    historyPath_ = std::move(path);
    mnuHistory->setEnabled(bool(historyPath_));
}

void TFoKep::mnuHistoryClick()
{
    if (!historyPath_)
        return;
    // One history window, made when first asked for, reopened on the store
    // that is the current one then.
    auto* window = findChild<history::THistory*>();
    if (window == nullptr)
        window = new history::THistory(this);
    window->OpenStore(historyPath_());
    window->show();
    window->raise();
    window->activateWindow();
}

void TFoKep::mnuMemoryClick() {}

// ---------------------------------------------------------------- attention

void TFoKep::StartAttention()
{
    QApplication::setWindowIcon(imIcons[1]);
    QGuiApplication::sync();
    tmrNotify->start();
    // A Wayland client is never told that it was minimised; that it is not
    // the active window is what it can know.
    if (QWindow* w = windowHandle(); w != nullptr && (isMinimized() || AwayInTray() || !isActiveWindow()))
        RequestAttention(*w);
    ShowTrayState();
}

void TFoKep::SetAlert(bool on)
{
    QWindow* w = windowHandle();
    if (w == nullptr)
        return;
    SetDemandsAttention(*w, on);
    alertShown_ = on;
}

void TFoKep::tmrNotifyTimer()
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
    tmrNotify->stop();
    trayAlarmShown_ = false;
    if (alertShown_)
        SetAlert(false);
    QApplication::setWindowIcon(imIcons[0]);
    QGuiApplication::sync();
    ShowTrayState();
}

// ---------------------------------------------------------------- closing

void TFoKep::CloseWithoutAsking()
{
    closeWithoutAsking_ = true;
    if (!closed_)
        close();
}

void TFoKep::closeEvent(QCloseEvent* event)
{
    if (closed_ || FormClose()) {
        event->accept();
        return;
    }
    event->ignore();
}

bool TFoKep::FormClose()
{
    engine::Poller& e = poller_;
    if (!closeWithoutAsking_) {
        const int answer = platform::ShowMessage(res::Tr(res::sCloseQuestion), windowTitle().toStdString(),
                                                 platform::MB_YESNO | platform::MB_ICONQUESTION);
        if (answer != platform::IDYES)
            return false;
    }
    log::WriteLog(log::lkEvent, res::Tr(res::sLogEnd));
    closed_ = true;
    tray_.reset();
    // No poll follows; a reading still in flight is not applied any more.
    e.Stop();
    tmrNotify->stop();
    log::CloseEventSource();
    eventSourceOpen_ = false;
    emit closedForGood();
    return true;
}

// ---------------------------------------------------------------- events

void TFoKep::BringForward()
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

void TFoKep::ShowSessionListStatus()
{
    if (lblStatus == nullptr)
        return;
    StatusInputs in;
    in.link = serviceLink_ != nullptr ? serviceLink_->State() : service::LinkState::Direct;
    in.sessionListResult = poller_.SessionListResult();
    in.level10 = poller_.ListRestricted();
    in.serviceGroup = config::Settings().ServiceGroup;
    in.socketPath = service::SocketPath();
    in.distrust = serviceLink_ != nullptr ? serviceLink_->Distrust() : std::string();
    const QString text = QString::fromStdString(StatusLineText(in));
    lblStatus->setText(text);
    lblStatus->setVisible(!text.isEmpty());
}

void TFoKep::resizeEvent(QResizeEvent* event) { QMainWindow::resizeEvent(event); }

void TFoKep::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        RetranslateUi();
    QMainWindow::changeEvent(event);
}

bool TFoKep::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == sgSession->viewport()) {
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
            sgSessionDblClick();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace vardolin::ui
