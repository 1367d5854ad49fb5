#include "config/widgets/SetupWindow.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <unistd.h>

#include "config/ExceptionList.h"
#include "config/Settings.h"
#include "config/SettingsLine.h"
#include "config/widgets/ColoursPage.h"
#include "config/widgets/ExceptionListPage.h"
#include "config/widgets/GeneralPage.h"
#include "config/widgets/LogPage.h"
#include "config/widgets/PortsPage.h"
#include "config/widgets/SoundsPage.h"
#include "engine/LanguageSwitch.h"
#include "engine/Poller.h"
#include "engine/ResolveLookup.h"
#include "log/Errors.h"
#include "log/Log.h"
#include "platform/Dialogs.h"
#include "res/SetupTexts.h"
#include "res/Texts.h"
#include "service/ServiceLink.h"
#include "ui/SettingsSaving.h"

namespace vardolin::config {

SettingsWindow::SettingsWindow(engine::Poller& poller, QWidget* parent) : QDialog(parent), poller_(poller)
{
    setObjectName(QStringLiteral("Setup"));
    // Caption and close box only: no minimise or maximise box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("PcSetup"));
    // Every tab stays in sight, as the multi-line tabs of the design keep them.
    pages_->setUsesScrollButtons(false);
    pages_->tabBar()->setExpanding(false);
    const SetupDialogsSource dialogs = [this]() -> SetupDialogs& { return Dialogs(); };
    log_ = new LogPage(dialogs);
    pages_->addTab(log_, QString());
    exceptions_ = new ExceptionListPage(poller_);
    pages_->addTab(exceptions_, QString());
    general_ = new GeneralPage;
    pages_->addTab(general_, QString());
    colours_ = new ColoursPage(dialogs);
    pages_->addTab(colours_, QString());
    sounds_ = new SoundsPage(dialogs);
    pages_->addTab(sounds_, QString());
    ports_ = new PortsPage;
    pages_->addTab(ports_, QString());

    save_ = new QPushButton(this);
    save_->setObjectName(QStringLiteral("btnMent"));
    defaults_ = new QPushButton(this);
    defaults_->setObjectName(QStringLiteral("btnDefault"));
    back_ = new QPushButton(this);
    back_->setObjectName(QStringLiteral("btnVissza"));
    back_->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addWidget(save_);
    buttons->addWidget(defaults_);
    buttons->addStretch();
    buttons->addWidget(back_);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->setSpacing(4);
    outer->addWidget(pages_);
    outer->addLayout(buttons);

    connect(save_, &QPushButton::clicked, this, &SettingsWindow::SaveClick);
    connect(defaults_, &QPushButton::clicked, this, &SettingsWindow::btnDefaultClick);
    connect(back_, &QPushButton::clicked, this, &SettingsWindow::CancelClick);
    connect(pages_, &QTabWidget::currentChanged, this, &SettingsWindow::OnPageChosen);
    // Each of the three starts by running a port check left due.
    ports_->CheckBeforeClicksOf({save_, defaults_, back_});

    RetranslateUi();
    FormCreate();
    resize(QSize(342, 190).expandedTo(minimumSizeHint()));
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::RetranslateUi()
{
    setWindowTitle(tr("Beállítások"));
    pages_->setTabText(pages_->indexOf(log_), tr("Loggolás"));
    pages_->setTabText(pages_->indexOf(exceptions_), tr("Kivételek"));
    pages_->setTabText(pages_->indexOf(general_), tr("Egyebek"));
    pages_->setTabText(pages_->indexOf(colours_), tr("Színek"));
    pages_->setTabText(pages_->indexOf(sounds_), tr("Hangok"));
    pages_->setTabText(pages_->indexOf(ports_), tr("Portok"));
    save_->setText(tr("&Beállítások mentése"));
    defaults_->setText(tr("Alapértékek"));
    back_->setText(tr("&Vissza"));
}

void SettingsWindow::FormCreate()
{
    LoadSettings(engine::ResolveLookup());
    log::PurgeLogs();
    // A port file that cannot be read ends the creation here, before the
    // language step.
    const bool portsRead = ports_->LoadTable();
    general_->ShowFlags(Settings());
    if (!portsRead)
        return;
    engine::SwitchLanguage(poller_,
                           Settings().UserLanguage == kLanguageHungarian ? kLanguageHungarian : kLanguageEnglish);
}

void SettingsWindow::SetDialogs(SetupDialogs* dialogs) { dialogs_ = dialogs; }

SetupDialogs& SettingsWindow::Dialogs()
{
    if (dialogs_ != nullptr)
        return *dialogs_;
    if (!qtDialogs_)
        qtDialogs_ = std::make_unique<QtSetupDialogs>();
    return *qtDialogs_;
}

int SettingsWindow::OpenOnLoggingPage()
{
    pages_->setCurrentWidget(log_);
    return exec();
}

void SettingsWindow::FormActivate()
{
    const ProgramSettings& s = Settings();
    shownLogPath_ = s.LogPath;
    // Said while the service keeps the settings: its log folder is root's.
    const service::ServiceLink* link = ServiceLinkNow();
    log_->Fill(s, ::geteuid() != 0 && link != nullptr && link->ServiceWrites());
    exceptions_->Fill();
    general_->Fill(s);
    colours_->Fill(s);
    sounds_->Fill(s);
}

void SettingsWindow::SaveClick()
{
    ports_->RunDueCheck();
    // A number field without its first digit never lets a save start: the
    // field has already taken the focus back, or does so now.
    if (!log_->CanTake() || !general_->CanTake())
        return;
    ProgramSettings& s = Settings();
    try {
        log_->Take(s);
        general_->Take(s);
    } catch (const log::EConvertError& e) {
        // What was taken so far stays taken; nothing is written.
        log::ReportError(e.what());
        return;
    }
    config::LogSettings();

    emit readTimerSaved(s.ReadTimer);
    colours_->Take(s);
    sounds_->Take(s);
    emit gridColoursChanged();

    // A registry that refuses a value has already told the user; the port
    // file does not depend on it and is still written. Once saved, the
    // defaults are what the file holds: leaving the window keeps them.
    // While the service runs the files are root's, and the save goes
    // through it.
    if (ui::SaveHeld(ServiceLinkNow(), ui::SaveSettingsAndList | ui::SavePortTable, shownLogPath_)) {
        beforeDefaults_.reset();
        shownLogPath_ = s.LogPath;
    }
}

void SettingsWindow::CancelClick()
{
    ports_->RunDueCheck();
    close();
}

void SettingsWindow::btnDefaultClick()
{
    ports_->RunDueCheck();
    // One click must not throw the exception list away.
    if (platform::ShowMessage(res::Tr(res::sDefaultsQuestion), res::sProgramTitle,
                              platform::MB_YESNO | platform::MB_ICONQUESTION | platform::MB_DEFBUTTON2) !=
        platform::IDYES)
        return;
    // Kept from the first defaults on: a second click must not make the
    // defaults what leaving brings back.
    if (!beforeDefaults_)
        beforeDefaults_ = BeforeDefaults{Settings(), ExceptionTable().Rows()};
    SetDefaults();
    Settings().LogPath = DefaultLogFolder();
    CheckExceptions(engine::ResolveLookup());
    // Show the defaults at once: a save made now must not take the old
    // values back from the controls.
    FormActivate();
}

void SettingsWindow::OnPageChosen(int index)
{
    if (pages_->widget(index) == exceptions_)
        exceptions_->DisableButtons();
}

void SettingsWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        RetranslateUi();
    QDialog::changeEvent(event);
}

void SettingsWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous show is the window manager restoring the window: the
    // user's edits stay.
    if (event->spontaneous())
        return;
    FormActivate();
    back_->setFocus();
}

void SettingsWindow::done(int result)
{
    ports_->DropDueCheck();
    RestoreFromBeforeDefaults();
    QDialog::done(result);
}

void SettingsWindow::RestoreFromBeforeDefaults()
{
    if (!beforeDefaults_)
        return;
    BeforeDefaults before = std::move(*beforeDefaults_);
    beforeDefaults_.reset();
    engine::PollPause pause(poller_);
    Settings() = std::move(before.settings);
    ExceptionTable().Assign(std::move(before.exceptions));
    poller_.RefreshFriends();
    LogLevel2Options(true);
    general_->ShowFlags(Settings());
    emit gridColoursChanged();
}

}  // namespace vardolin::config
