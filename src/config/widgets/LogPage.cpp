/*
 * Edits where the log is written, what goes into it and how many log files are kept. The folder
 * and the file count are copies that reach the settings in Take. The option boxes go through a
 * middle stage: a click copies them to the shared SetupOptions(), and the log level is made from
 * those copies when the focus leaves the group or when Take runs. Fill goes the other way, from
 * the level to the copies to the boxes. CanTake should come before Take.
 */
#include "config/widgets/LogPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/Settings.h"
#include "config/widgets/SetupControls.h"
#include "config/widgets/SetupPage.h"
#include "log/Log.h"
#include "platform/Dialogs.h"
#include "res/SetupTexts.h"
#include "res/Texts.h"

namespace vardolin::config {
namespace {

// The boxes' design names and their copies of the log level's bits.
struct OptionRow {
    const char* objectName;
    bool SettingsWindowOptions::*copy;
    // The cell in the options grid, counted from 0; the boxes fill two columns.
    int row, column;
};
// The order must match the page's option enum, by which Retranslate labels the boxes. The position
// on the page comes from the row and column, so it can change without touching the order.
constexpr OptionRow kOptionRows[LogPage::OptionCount] = {
    {"chkLogInOut", &SettingsWindowOptions::LogInOut, 0, 0}, {"chkLogBarat", &SettingsWindowOptions::LogFriends, 1, 0},
    {"chkLogFiles", &SettingsWindowOptions::LogFiles, 2, 0}, {"chkLogDebug", &SettingsWindowOptions::LogDebug, 0, 1},
    {"chkLogEvent", &SettingsWindowOptions::LogEvent, 1, 1},
};

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

LogPage::LogPage(SetupDialogsSource dialogs, QWidget* parent) : SetupPage(parent), dialogs_(std::move(dialogs))
{
    setObjectName(QStringLiteral("TsLogging"));

    folderGroup_ = new QGroupBox(this);
    folderGroup_->setObjectName(QStringLiteral("grpPath"));
    folder_ = new QLineEdit(folderGroup_);
    folder_->setObjectName(QStringLiteral("edtPath"));
    browse_ = new QPushButton(folderGroup_);
    browse_->setObjectName(QStringLiteral("btnBrowse"));
    folderRootOnly_ = new QLabel(folderGroup_);
    folderRootOnly_->setObjectName(QStringLiteral("lblPathRootOnly"));
    folderRootOnly_->setWordWrap(true);
    // Hidden until Fill is told that only root may change the folder.
    folderRootOnly_->setVisible(false);
    auto* folderRows = new QVBoxLayout(folderGroup_);
    folderRows->setContentsMargins(6, 2, 6, 4);
    folderRows->setSpacing(2);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder_, 1);
    folderRow->addWidget(browse_);
    folderRows->addLayout(folderRow);
    folderRows->addWidget(folderRootOnly_);

    optionsGroup_ = new QGroupBox(this);
    optionsGroup_->setObjectName(QStringLiteral("grpLogOptions"));
    auto* optionGrid = new QGridLayout(optionsGroup_);
    optionGrid->setContentsMargins(6, 2, 6, 4);
    optionGrid->setVerticalSpacing(0);
    for (int i = 0; i < OptionCount; ++i) {
        options_[i] = new QCheckBox(optionsGroup_);
        options_[i]->setObjectName(QLatin1String(kOptionRows[i].objectName));
        optionGrid->addWidget(options_[i], kOptionRows[i].row, kOptionRows[i].column);
        // This has to be clicked, which setChecked does not emit. With toggled, the first box
        // changed in Fill would copy all five boxes back, and the ones not yet filled would
        // overwrite their options with old states.
        connect(options_[i], &QCheckBox::clicked, this, [this] { BoxesToOptions(); });
    }

    keptFilesGroup_ = new QGroupBox(this);
    keptFilesGroup_->setObjectName(QStringLiteral("grpLogPurge"));
    keptFiles_ = new NumberField(2, keptFilesGroup_);
    keptFiles_->setObjectName(QStringLiteral("MskLogPurge"));
    keptFiles_->setFixedWidth(keptFiles_->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 12);
    keptFilesNote_ = new QLabel(keptFilesGroup_);
    keptFilesNote_->setObjectName(QStringLiteral("LblLogPurge2"));
    auto* keptRow = new QHBoxLayout(keptFilesGroup_);
    keptRow->setContentsMargins(6, 2, 6, 4);
    keptRow->addWidget(keptFiles_);
    keptRow->addWidget(keptFilesNote_, 1);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(4, 4, 4, 4);
    page->setSpacing(2);
    page->addWidget(folderGroup_);
    page->addWidget(optionsGroup_);
    page->addWidget(keptFilesGroup_);
    page->addStretch();

    connect(browse_, &QPushButton::clicked, this, &LogPage::BrowseFolder);
    // The signal covers the whole application, so the slot itself has to sort out moves that do
    // not concern this page.
    connect(qApp, &QApplication::focusChanged, this, &LogPage::OnFocusChanged);
    Retranslate();
}

void LogPage::Retranslate()
{
    folderGroup_->setTitle(tr("LOG fájl helye"));
    browse_->setText(tr("&Tallóz"));
    folderRootOnly_->setText(tr("Csak a root változtathatja meg: a szolgáltatás rootként ír ide."));
    optionsGroup_->setTitle(tr("LOG opciók"));
    options_[ArrivalsAndDepartures]->setText(tr("Be- és kilépések"));
    options_[Exceptions]->setText(tr("A kivételeket is"));
    options_[FileOperations]->setText(tr("Fájlműveletek"));
    options_[NetworkErrors]->setText(tr("Hálózati hibák"));
    options_[EventLog]->setText(tr("NT Eventlog"));
    keptFilesGroup_->setTitle(tr("Maximális logfájl szám"));
    keptFilesNote_->setText(tr("(a régebbiek törlődnek)"));
}

void LogPage::Fill(const ProgramSettings& s, bool folderRootOnly)
{
    folder_->setText(Q(s.LogPath));
    folderRootOnly_->setVisible(folderRootOnly);
    keptFiles_->SetNumber(s.LogPurge);
    // Must run before the boxes are set, since they are filled from the copies it refreshes.
    LogLevel2Options(true);
    const SettingsWindowOptions& o = SetupOptions();
    for (int i = 0; i < OptionCount; ++i)
        options_[i]->setChecked(o.*kOptionRows[i].copy);
    // The box still shows its option when it cannot be used; only clicking is blocked.
    options_[EventLog]->setEnabled(o.LogEventEnabled);
}

// Copies all the boxes at once, whichever was clicked. The log level itself is left alone until
// Options2LogLevel runs.
void LogPage::BoxesToOptions()
{
    SettingsWindowOptions& o = SetupOptions();
    for (int i = 0; i < OptionCount; ++i)
        o.*kOptionRows[i].copy = options_[i]->isChecked();
}

bool LogPage::CanTake() { return keptFiles_->ValidateOrRefuse(); }

void LogPage::Take(ProgramSettings& s)
{
    QString path = folder_->text();
    // The stored folder ends in a slash: /var/log/app becomes /var/log/app/, and a path that has
    // one already is not given a second.
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    folder_->setText(path);
    if (QFileInfo(path).isDir()) {
        s.LogPath = path.toStdString();
    } else {
        // A missing folder is created only with the user's consent. This is a modal question, so
        // Take can stop here and wait for an answer.
        const int answer = platform::ShowMessage(res::Tr(res::sLogDirMissing), res::sProgramTitle,
                                                 platform::MB_YESNO | platform::MB_ICONQUESTION);
        // The folder is looked at again after mkpath, so the setting changes only when a directory
        // is really there. On a No or a failed creation, LogPath keeps its value and the edit goes
        // back to showing it.
        if (answer == platform::IDYES && QDir().mkpath(path) && QFileInfo(path).isDir())
            s.LogPath = path.toStdString();
        else
            folder_->setText(Q(s.LogPath));
    }
    // The order matters: Options2LogLevel is passed nothing from the page, so the boxes must be in
    // the shared copies first. Doing both here covers a save made while the focus is still in the
    // options group.
    BoxesToOptions();
    Options2LogLevel();
    s.LogPurge = keptFiles_->Number();
}

void LogPage::BrowseFolder()
{
    // Called first, so that the name offered in the dialog is made anew.
    log::MakeLogFileName();
    const std::optional<QString> chosen = dialogs_().SaveLogFile(window(), tr("LOG fájl helye"), tr("LOG fájlok|*.log"),
                                                                 Q(log::LogFileName()), Q(Settings().LogPath));
    if (!chosen)
        return;
    // Only the folder of the chosen file counts, its name is dropped: /srv/logs/a.log gives
    // /srv/logs/. For a file directly under the root the path is already a slash, hence the test.
    // The result goes only into the edit, and Take decides whether it becomes the setting.
    QString folder = QFileInfo(*chosen).absolutePath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    folder_->setText(folder);
}

void LogPage::OnFocusChanged(QWidget* old, QWidget* now)
{
    // Only a move inside the settings window is a leaving; another window
    // taking the focus (a message box, the main window) is not.
    if (now == nullptr || now->window() != window())
        return;
    // Going from one box to another is no leaving, so the level is not set between two clicks in
    // the group. Moving from a box to the file count, for example, sets it at once, without
    // waiting for a save.
    if (IsWithin(old, optionsGroup_) && !IsWithin(now, optionsGroup_)) {
        BoxesToOptions();
        Options2LogLevel();
    }
}

}  // namespace vardolin::config
