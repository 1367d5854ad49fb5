#pragma once
// SettingsWindow, the settings window: every setting, the exception list and the
// port table on six pages, each a widget of its own that builds, translates,
// shows and takes its part of the settings. The window holds the pages, its
// three buttons and the save. Created once at start-up (hidden), where it
// loads the settings, purges old logs, reads the port table and applies the
// stored language; opened modally from the main window.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "config/widgets/SetupDialogs.h"

class QPushButton;
class QTabWidget;

namespace vardolin::engine {
class Poller;
}
namespace vardolin::service {
class ServiceLink;
}

namespace vardolin::config {

class ColoursPage;
class ExceptionListPage;
class GeneralPage;
class LogPage;
class PortsPage;
class SoundsPage;

class SettingsWindow : public QDialog {
    Q_OBJECT
public:
    // Pauses and tells this poller around its changes of what the poll
    // reads.
    explicit SettingsWindow(engine::Poller& poller, QWidget* parent = nullptr);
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

    // FormActivate fills the pages with copies of the settings; it runs once
    // per opening, never when the focus comes back from a dialog, a message
    // box or another program.
    void FormActivate();
    // "Beállítások mentése": the pages' copies become the settings, which
    // are written with the exception list and the port table.
    void SaveClick();
    // "Vissza": closes the window.
    void CancelClick();
    // "Alapértékek": after a question, every setting and the exception list
    // to the defaults, shown at once; leaving without a save brings back
    // what they replaced.
    void btnDefaultClick();

    // Every way of leaving the window (Vissza, Esc, the close box) ends here.
    void done(int result) override;

    // The pages and the window's own controls, for the tests.
    QTabWidget* Pages() const { return pages_; }
    LogPage& Log() const { return *log_; }
    ExceptionListPage& Exceptions() const { return *exceptions_; }
    GeneralPage& General() const { return *general_; }
    ColoursPage& Colours() const { return *colours_; }
    SoundsPage& Sounds() const { return *sounds_; }
    PortsPage& Ports() const { return *ports_; }
    QPushButton* SaveButton() const { return save_; }
    QPushButton* DefaultsButton() const { return defaults_; }
    QPushButton* BackButton() const { return back_; }

signals:
    // A save took the poll interval (seconds); the main window's timer
    // follows it.
    void readTimerSaved(std::int32_t seconds);
    // The grid's colours may be new (a save, or leaving after the defaults):
    // the main window repaints its grid.
    void gridColoursChanged();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void RetranslateUi();
    void FormCreate();
    void OnPageChosen(int index);
    void RestoreFromBeforeDefaults();
    SetupDialogs& Dialogs();

    service::ServiceLink* ServiceLinkNow() const { return serviceLink_ ? serviceLink_() : nullptr; }

    engine::Poller& poller_;
    QTabWidget* pages_ = nullptr;
    LogPage* log_ = nullptr;
    ExceptionListPage* exceptions_ = nullptr;
    GeneralPage* general_ = nullptr;
    ColoursPage* colours_ = nullptr;
    SoundsPage* sounds_ = nullptr;
    PortsPage* ports_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* defaults_ = nullptr;
    QPushButton* back_ = nullptr;

    SetupDialogs* dialogs_ = nullptr;
    std::unique_ptr<SetupDialogs> qtDialogs_;
    std::function<service::ServiceLink*()> serviceLink_;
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
