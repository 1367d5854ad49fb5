#pragma once
// MainWindow, the main window: the session grid over the live session table, the
// poll timer that drives the engine, the menus with the actions on a row, the
// attention signal and the close that ends the program.
#include <QIcon>
#include <QMainWindow>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/PollTimer.h"
#include "ui/StringGridModel.h"

class QAction;
class QLabel;
class QMenu;
class QTableView;

namespace vardolin::engine {
class Monitor;
class SessionTable;
}  // namespace vardolin::engine

namespace vardolin::config {
class SettingsWindow;
}
namespace vardolin::service {
class ServiceLink;
}

namespace vardolin::ui {

class DesktopNotifier;
class SessionGridModel;
class SingleInstance;
class TrayIcon;

// The application title, the text of the program's task-bar entry; the main
// window's caption follows it. "0/0 - Vardolin" until the first tick.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The window shows and drives this monitor, which outlives it.
    explicit MainWindow(engine::Monitor& monitor, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The controls, named as the window's design names them.
    QTableView* sessionGrid = nullptr;
    SessionGridModel* sessionCells = nullptr;
    // The line under the grid that says why the server's sessions are
    // missing; hidden while the last poll read them.
    QLabel* lblStatus = nullptr;
    QTimer* tmrSession = nullptr;
    QTimer* attentionTimer = nullptr;
    QIcon windowIcons[2];

    QMenu* actionsMenu = nullptr;
    QAction* kickAction = nullptr;
    QAction* detailsAction = nullptr;
    QAction* filesAction = nullptr;
    QAction* exceptUserAction = nullptr;
    QAction* exceptComputerAction = nullptr;
    QAction* logViewAction = nullptr;
    QAction* historyAction = nullptr;
    QMenu* settingsMenu = nullptr;
    QAction* setupAction = nullptr;
    QMenu* languageMenu = nullptr;
    QAction* englishAction = nullptr;
    QAction* hungarianAction = nullptr;
    QAction* refreshAction = nullptr;
    QAction* aboutAction = nullptr;
    QAction* okAction = nullptr;
    QAction* memoryAction = nullptr;

    QMenu* rowMenu = nullptr;
    QAction* rowKickAction = nullptr;
    QAction* rowDetailsAction = nullptr;
    QAction* rowExceptUserAction = nullptr;
    QAction* rowExceptComputerAction = nullptr;

    // The tray icon's menu: the main menu's own actions, and one that
    // brings the window back.
    QMenu* trayMenu = nullptr;
    QAction* trayShowAction = nullptr;

    // The rule that switches tmrSession on and off; the settings window sets
    // the interval through it after a save.
    engine::PollTimer& Poll() { return *poll_; }
    engine::Monitor& Monitor() { return monitor_; }

    // A poll a test gives instead of the monitor's: run at once inside the
    // tick. Empty: the tick starts the monitor's poll, which reads on the
    // monitor's executor and finishes the tick when it is applied.
    std::function<bool()> PollFunction;

    // The single-instance guard of this run; its messages come here.
    void AttachInstance(SingleInstance* guard);
    // The way to the monitor service of this run, whose state the status
    // line tells; null (tests) is a window that reads directly.
    void AttachServiceLink(service::ServiceLink* link) { serviceLink_ = link; }
    // The way to the service, through which a member's saves go; null
    // without one.
    service::ServiceLink* ServiceLinkOf() const { return serviceLink_; }
    // Follows the settings window: its saves set the poll interval and
    // repaint the grid, and it reaches the service through this window's
    // link.
    void FollowSettingsWindow(config::SettingsWindow& setup);
    // Where the history window reads the events, asked each time it opens
    // (the service's store while one writes it, else this run's own); none
    // leaves the menu entry disabled.
    void AttachHistoryStore(std::function<std::string()> path);
    // The desktop notifications of this run; their buttons act here.
    void AttachNotifier(DesktopNotifier* notifier);
    // A notification's button (kActionKick, ...) on the session it told of:
    // the same actions as the pop-up menu's. A kick whose session has gone
    // since is told to the user.
    void RunSessionAction(const QString& action, const ShownSession& session);

    // The tray icon while the settings ask for one and the desktop has a
    // notification area; null otherwise. Follows the settings at each tick.
    TrayIcon* Tray() const { return tray_.get(); }
    void UpdateTray();

    void ShowSessions(const engine::SessionTable& table);
    // The process column is shown while TCP/IP connections are watched.
    void ShowProcessColumn();
    void ShowCounts(std::uint32_t x, std::uint32_t y);
    void FormResize();
    void SetGridHeader();
    // The status line from the result of the last session-list reading.
    void ShowSessionListStatus();

    // The grid's current row (0: none; the header is never current) and its
    // row count, the header included. The current row is the user's choice:
    // a fill keeps it on the same session wherever that session's row went,
    // and leaves no row current once the session is gone, until the user
    // picks one again.
    int CurrentRow() const;
    void SetCurrentRow(int gridRow, int column = 0);
    int GridRowCount() const;
    bool RowHasOpens() const;
    bool IsTcpRow() const;

    // True once the close has gone ahead: no tick runs any more.
    bool Closed() const { return closed_; }
    bool MinimizedOnce() const { return minimizedOnce_; }

    // Closes without the question (the system asks the program to end).
    void CloseWithoutAsking();

    // Brings the running copy forward for a second start: restored when
    // minimised, raised and activated (the open modal window, if any).
    void BringForward();

public slots:
    void tmrSessionTimer();
    void AttentionTick();
    void CloseClick();
    void SessionDoubleClick();
    void FilesClick();
    void ExceptUserClick();
    void ExceptComputerClick();
    void ActionsMenuOpening();
    // False when no menu may open at globalPos (header row, below the rows).
    bool RowMenuPopup(const QPoint& globalPos);
    void OkClick();
    void AboutClick();
    void SetupClick();
    void SettingsMenuOpening();
    void RefreshClick();
    void LogViewClick();
    void HistoryClick();
    void MemoryClick();

signals:
    // The close went ahead; the program's loop may end.
    void closedForGood();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    service::ServiceLink* serviceLink_ = nullptr;
    std::function<std::string()> historyPath_;
    std::uint64_t serviceConnectionsSeen_ = 0;
    class TimerAdapter;

    void BuildMenus();
    void RetranslateUi();
    // The rest of a tick once its poll is applied (or dropped: applied
    // false): the attention, the grid, the open files, counts and status.
    void FinishTick(bool result, bool applied);
    bool FormClose();
    void ReleaseTables();
    void StartAttention();
    void SetAlert(bool on);
    void MinimizeApplication();
    // The window is hidden with only its tray icon showing.
    bool AwayInTray() const;
    // The grid is where the user sees it: not hidden in the tray nor
    // minimised beside its tray icon. The row actions act only then, so that
    // the tray icon's menu never acts on a row nobody can see.
    bool RowsInSight() const;
    void ShowTrayState();
    // The pop-up menu's actions on a session, whichever row shows it now.
    // KickSession: false when the session is no longer in the table.
    bool KickSession(const ShownSession& session);
    void AddUserToExceptions(const std::string& user);
    void AddComputerToExceptions(const std::string& computer);
    void PopupRequested(const QPoint& pos);
    std::string CellText(int gridRow, int column) const;
    // Makes gridRow current (0: none) without counting it as the user's
    // choice.
    void PlaceCurrentRow(int gridRow);

    engine::Monitor& monitor_;
    // Fires one interval after a reading began; if it is still running the
    // status line says so.
    QTimer* readingSlow_ = nullptr;
    std::unique_ptr<TimerAdapter> timerAdapter_;
    std::unique_ptr<engine::PollTimer> poll_;
    std::unique_ptr<TrayIcon> tray_;
    bool trayAlarmShown_ = false;
    bool minimizedOnce_ = false;
    bool closed_ = false;
    bool closeWithoutAsking_ = false;
    bool releaseAfterTick_ = false;
    bool alertShown_ = false;
    bool eventSourceOpen_ = false;
    // A fill is moving the current row: the view's changes are not the user's.
    bool placingRow_ = false;
    // The session the current row shows, noted when it was shown or chosen.
    ShownSession chosen_;
    void NoteChosenSession();
    // The user's row left the grid; no row becomes current by itself until
    // the user picks one.
    bool currentLeft_ = false;
};

}  // namespace vardolin::ui
