#pragma once
// SettingsWindow, the settings window: every setting, the exception list and the
// port table on six pages. Created once at start-up (hidden), where it loads
// the settings, purges old logs, reads the port table and applies the stored
// language; opened modally from the main window.
#include <QColor>
#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/Settings.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QToolButton;

namespace vardolin::engine {
class Monitor;
}
namespace vardolin::service {
class ServiceLink;
}

namespace vardolin::config {

class NumberField;
class ColourSwatch;
class TextTableModel;

// The three common dialogs of the window; tests give scripted ones.
class SetupDialogs {
public:
    virtual ~SetupDialogs() = default;
    // The log file's save dialog: the chosen full path, or nothing.
    virtual std::optional<QString> SaveLogFile(QWidget* parent, const QString& title, const QString& filter,
                                               const QString& fileName, const QString& folder) = 0;
    // The sound file's open dialog; folder "" keeps the dialog's own.
    virtual std::optional<QString> OpenSoundFile(QWidget* parent, const QString& filter, const QString& folder) = 0;
    // The colour dialog, starting from start, with firstCustom as its first
    // custom colour.
    virtual std::optional<QColor> ChooseColor(QWidget* parent, const QColor& start, const QColor& firstCustom) = 0;
};

class SettingsWindow : public QDialog {
    Q_OBJECT
public:
    // Pauses and tells this monitor around its changes of what the poll
    // reads.
    explicit SettingsWindow(engine::Monitor& monitor, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    // nullptr goes back to the Qt dialogs.
    void SetDialogs(SetupDialogs* dialogs);

    // The way to the monitor service, asked when the window opens and at
    // each save: while the service keeps the settings, saves go through it
    // and the log folder is root's. Unset or null: the window writes the
    // files itself.
    void AttachServiceLink(std::function<service::ServiceLink*()> link) { serviceLink_ = std::move(link); }

    // Shows the window modally on the page "Loggolás", as the main window's
    // menu item opens it.
    int OpenOnLoggingPage();

    // The window's handlers, named after control and event. FormActivate
    // fills the copies of the settings; it runs once per opening, never when
    // the focus comes back from a dialog, a message box or another program.
    void FormActivate();
    void SaveClick();
    void CancelClick();
    void btnDefaultClick();
    void btnBrowseClick();
    void FriendColourClick() { ColorClick(0); }
    void EnemyColourClick() { ColorClick(1); }
    void BtnTextColorClick() { ColorClick(2); }
    void BtnSelectColorClick() { ColorClick(3); }
    void BrowseFriendArrivalSoundClick() { SoundBrowseClick(0); }
    void BrowseFriendDepartureSoundClick() { SoundBrowseClick(1); }
    void BrowseEnemyArrivalSoundClick() { SoundBrowseClick(2); }
    void BrowseEnemyDepartureSoundClick() { SoundBrowseClick(3); }
    void PlayFriendArrivalSoundClick() { SoundPlayClick(0); }
    void PlayFriendDepartureSoundClick() { SoundPlayClick(1); }
    void PlayEnemyArrivalSoundClick() { SoundPlayClick(2); }
    void PlayEnemyDepartureSoundClick() { SoundPlayClick(3); }
    void chkTCPIPClick();
    void grpLogOptionsExit();
    void PcSetupChange(int page);
    void ExceptionNameEntered();
    void ExceptionGridEntered();
    void NewClick();
    void DeleteClick();
    void AddPortClick();
    void DeletePortClick();
    void PortGridLeft();

signals:
    // A save took the poll interval (seconds); the main window's timer
    // follows it.
    void readTimerSaved(std::int32_t seconds);
    // The grid's colours may be new (a save, or leaving after the defaults):
    // the main window repaints its grid.
    void gridColoursChanged();

public:
    // The controls, named as the window's design names them.
    QTabWidget* PcSetup = nullptr;
    QWidget* LoggingPage = nullptr;
    QWidget* ExceptionListPage = nullptr;
    QWidget* OtherPage = nullptr;
    QWidget* ColoursPage = nullptr;
    QWidget* SoundsPage = nullptr;
    QWidget* PortsPage = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* btnDefault = nullptr;
    QPushButton* cancelButton = nullptr;

    QGroupBox* grpPath = nullptr;
    QLineEdit* edtPath = nullptr;
    QPushButton* btnBrowse = nullptr;
    // Beside the log folder for anyone but root while the service keeps
    // the settings: the folder is where it writes as root, so only root
    // changes it.
    QLabel* lblPathRootOnly = nullptr;
    QGroupBox* grpLogOptions = nullptr;
    QCheckBox* chkLogInOut = nullptr;
    QCheckBox* logFriendsCheck = nullptr;
    QCheckBox* chkLogFiles = nullptr;
    QCheckBox* chkLogDebug = nullptr;
    QCheckBox* chkLogEvent = nullptr;
    QGroupBox* grpLogPurge = nullptr;
    NumberField* MskLogPurge = nullptr;
    QLabel* LblLogPurge2 = nullptr;

    QLabel* exceptionsLabel = nullptr;
    QLineEdit* exceptionNameEdit = nullptr;
    QLineEdit* exceptionAddressEdit = nullptr;
    QPushButton* newButton = nullptr;
    QPushButton* deleteButton = nullptr;
    QTableView* exceptionGrid = nullptr;
    TextTableModel* exceptionCells = nullptr;

    QGroupBox* grpSettings = nullptr;
    QCheckBox* ChkStartup = nullptr;
    QCheckBox* chkResolveHost = nullptr;
    QCheckBox* chkTCPIP = nullptr;
    QCheckBox* chkSmartTCPIP = nullptr;
    // Only connections made to this computer: to a port it listens on.
    QCheckBox* chkIncomingTCPIP = nullptr;
    QCheckBox* chkNotify = nullptr;
    QCheckBox* chkNotifyEvery = nullptr;
    QCheckBox* chkTrayIcon = nullptr;
    QGroupBox* grpTimer = nullptr;
    NumberField* mskTimer = nullptr;
    QLabel* lblTimer = nullptr;

    // The colour rows, top to bottom: Barat, Ellenseg, Text, Select.
    std::array<QLabel*, 4> lblColor{};
    std::array<ColourSwatch*, 4> Shp{};
    std::array<QPushButton*, 4> BtnColor{};
    ColourSwatch* friendSwatch = nullptr;
    ColourSwatch* enemySwatch = nullptr;
    ColourSwatch* ShpText = nullptr;
    ColourSwatch* ShpSelect = nullptr;

    // The sound rows, top to bottom: BaratSoundI, BaratSoundO,
    // EllensegSoundI, EllensegSoundO.
    std::array<QLabel*, 4> lblSound{};
    std::array<QLineEdit*, 4> edSound{};
    std::array<QPushButton*, 4> BtnSound{};
    std::array<QToolButton*, 4> sbtnSound{};

    QTableView* portGrid = nullptr;
    TextTableModel* portCells = nullptr;
    QPushButton* addPortButton = nullptr;
    QPushButton* deletePortButton = nullptr;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    // Every way of leaving the window (Vissza, Esc, the close box) ends here.
    void done(int result) override;

private:
    engine::Monitor& monitor_;
    void BuildLoggingPage();
    void BuildExceptionsPage();
    void BuildOtherPage();
    void BuildColorPage();
    void BuildSoundPage();
    void BuildPortPage();
    void RetranslateUi();
    void FitColumns();
    void FormCreate();
    void ColorClick(int row);
    void SoundBrowseClick(int row);
    void SoundPlayClick(int row);
    void OptionsToBoxes();
    void BoxesToOptions();
    void FlagsToBoxes();
    void OnFocusChanged(QWidget* old, QWidget* now);
    bool IsOwnButton(const QObject* w) const;
    void RunDuePortCheck();
    void RestoreFromBeforeDefaults();
    SetupDialogs& Dialogs();

    service::ServiceLink* ServiceLinkNow() const { return serviceLink_ ? serviceLink_() : nullptr; }

    SetupDialogs* dialogs_ = nullptr;
    std::unique_ptr<SetupDialogs> qtDialogs_;
    std::function<service::ServiceLink*()> serviceLink_;
    QColor cdColor_ = Qt::black;
    QString soundFolder_;
    bool checkingPorts_ = false;
    // The grid was left for a button by a click or an access key: its check
    // runs when that button acts, after the click has been delivered.
    bool portCheckDue_ = false;
    Qt::FocusReason buttonFocusReason_ = Qt::OtherFocusReason;
    // What the defaults replaced, until a save keeps them or leaving the
    // window brings this back.
    struct BeforeDefaults {
        ProgramSettings settings;
        std::vector<std::vector<std::string>> exceptions;
    };
    std::optional<BeforeDefaults> beforeDefaults_;
    // The log folder as the window showed it: a save sends it to the
    // service only when the user changed it.
    std::string shownLogPath_;
};

}  // namespace vardolin::config
