/*
 * Shows the program's on/off settings as check boxes and the poll interval as a number field. The
 * two behave differently: a click writes its flag straight into the shared Settings(), while the
 * interval stays in its field until Take. Fill shows both, and a save should ask CanTake before it
 * calls Take. Some boxes depend on another one, and their usable state is refreshed both on a
 * click and on a fill.
 */
#include "config/widgets/GeneralPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "config/Settings.h"
#include "config/widgets/SetupControls.h"

namespace vardolin::config {
namespace {

// Each box's design name and its setting; the boxes under another one are
// indented below it.
struct FlagRow {
    const char* objectName;
    // A member pointer, so the same row serves to show the flag from any ProgramSettings and to
    // write it into the shared one.
    bool ProgramSettings::*setting;
    bool indented;
};
// The order must match the Flag enum: the click handler compares the index with WatchTcpIp and
// Notify, and Retranslate labels the boxes by enum. Index 2 is WatchTcpIp, so chkTCPIP has to stay
// third.
constexpr FlagRow kFlagRows[GeneralPage::FlagCount] = {
    {"ChkStartup", &ProgramSettings::AutoStart, false},
    {"chkResolveHost", &ProgramSettings::ResolveHost, false},
    {"chkTCPIP", &ProgramSettings::WatchTcpIp, false},
    {"chkSmartTCPIP", &ProgramSettings::SmartTcpIp, true},
    // Only connections made to this computer: to a port it listens on.
    {"chkIncomingTCPIP", &ProgramSettings::IncomingTcpIp, true},
    {"chkNotify", &ProgramSettings::Notify, false},
    {"chkNotifyEvery", &ProgramSettings::NotifyEvery, true},
    {"chkTrayIcon", &ProgramSettings::TrayIcon, false},
};

}  // namespace

GeneralPage::GeneralPage(QWidget* parent) : SetupPage(parent)
{
    setObjectName(QStringLiteral("TsEgyeb"));

    flagsGroup_ = new QGroupBox(this);
    flagsGroup_->setObjectName(QStringLiteral("grpSettings"));
    auto* flagGrid = new QGridLayout(flagsGroup_);
    flagGrid->setContentsMargins(6, 2, 6, 4);
    flagGrid->setVerticalSpacing(0);
    flagGrid->setColumnMinimumWidth(0, 16);
    for (int i = 0; i < FlagCount; ++i) {
        const FlagRow& row = kFlagRows[i];
        flags_[i] = new QCheckBox(flagsGroup_);
        flags_[i]->setObjectName(QLatin1String(row.objectName));
        // Column 0 is at least 16 pixels wide and serves as the indent: an indented box starts in
        // column 1, the others span both columns.
        if (row.indented)
            flagGrid->addWidget(flags_[i], i, 1);
        else
            flagGrid->addWidget(flags_[i], i, 0, 1, 2);
        // clicked comes only from the user, not from setChecked, so ShowFlags can set the boxes
        // without writing into the settings.
        connect(flags_[i], &QCheckBox::clicked, this, [this, i](bool on) {
            Settings().*kFlagRows[i].setting = on;
            if (i == WatchTcpIp)
                EnableTcpIpModes();
            else if (i == Notify)
                flags_[NotifyEvery]->setEnabled(on);
        });
    }

    readTimerGroup_ = new QGroupBox(this);
    readTimerGroup_->setObjectName(QStringLiteral("grpTimer"));
    readTimer_ = new NumberField(1, readTimerGroup_);
    readTimer_->setObjectName(QStringLiteral("mskTimer"));
    // Room for three digits in the current font, plus 12 pixels for the frame and margins.
    readTimer_->setFixedWidth(readTimer_->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 12);
    readTimerUnit_ = new QLabel(readTimerGroup_);
    readTimerUnit_->setObjectName(QStringLiteral("lblTimer"));
    auto* timerRow = new QHBoxLayout(readTimerGroup_);
    timerRow->setContentsMargins(6, 2, 6, 4);
    timerRow->addWidget(readTimer_);
    timerRow->addWidget(readTimerUnit_, 1);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(4, 4, 4, 4);
    page->setSpacing(2);
    page->addWidget(flagsGroup_);
    page->addWidget(readTimerGroup_);
    page->addStretch();
    Retranslate();
}

void GeneralPage::Retranslate()
{
    flagsGroup_->setTitle(tr("Egyéb"));
    // The autostart entry is machine-wide: it starts the program for whoever
    // logs in.
    flags_[AutoStart]->setText(tr("&Induljon, amikor egy felhasználó bejelentkezik az asztalra."));
    flags_[ResolveHost]->setText(tr("Keresse vissza a nevet a címekből"));
    flags_[WatchTcpIp]->setText(tr("TCP/IP kapcsolatokat is figyelje"));
    flags_[SmartTcpIp]->setText(tr("Szűkített TCP/IP kapcsolatok"));
    flags_[IncomingTcpIp]->setText(tr("Csak a gépre irányuló kapcsolatok"));
    flags_[Notify]->setText(tr("Asztali értesítés, ha ellenség érkezik"));
    flags_[NotifyEvery]->setText(tr("Minden érkezésről és távozásról"));
    flags_[TrayIcon]->setText(tr("Ikon az értesítési területen"));
    readTimerGroup_->setTitle(tr("Frissítési időköz"));
    readTimerUnit_->setText(tr("másodperc"));
}

// Only the usable state changes. A mode keeps its tick and its setting while TCP/IP watching is
// off, and shows them again as they were when it is turned on.
void GeneralPage::EnableTcpIpModes()
{
    flags_[SmartTcpIp]->setEnabled(flags_[WatchTcpIp]->isChecked());
    flags_[IncomingTcpIp]->setEnabled(flags_[WatchTcpIp]->isChecked());
}

void GeneralPage::ShowFlags(const ProgramSettings& s)
{
    for (int i = 0; i < FlagCount; ++i)
        flags_[i]->setChecked(s.*kFlagRows[i].setting);
    // Set here as well as in the click handler, because setChecked does not run that handler.
    flags_[NotifyEvery]->setEnabled(s.Notify);
}

void GeneralPage::Fill(const ProgramSettings& s)
{
    readTimer_->SetNumber(s.ReadTimer);
    // The flags are not copies; showing them again keeps what was clicked.
    ShowFlags(s);
    // Reads the WatchTcpIp box, not the settings, so it has to follow ShowFlags. In the other
    // order the modes would follow the box's previous state.
    EnableTcpIpModes();
}

// Ask this before Take, which reads the number without giving the focus back to the field.
bool GeneralPage::CanTake() { return readTimer_->ValidateOrRefuse(); }

void GeneralPage::Take(ProgramSettings& s) { s.ReadTimer = readTimer_->Number(); }

}  // namespace vardolin::config
