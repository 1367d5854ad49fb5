/*
 * Builds a grid of four sound rows and moves their file names between the edits and
 * ProgramSettings. One row index ties everything together: it picks the widgets, the grid row and
 * the entry of kSoundRows that names the setting. Fill loads the edits and Take writes them back;
 * in between, Browse and Play work on the edit's text alone, so a choice can be heard before it
 * reaches the settings.
 */
#include "config/widgets/SoundsPage.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include "config/Settings.h"
#include "platform/Sound.h"

namespace vardolin::config {
namespace {

// Each row's part of the controls' design names and its setting.
struct SoundRow {
    const char* name;
    std::string ProgramSettings::*setting;
};
// Indexed by the enum Sound, so the order here must match it: a swapped pair would load and store
// the wrong setting under a label.
const SoundRow kSoundRows[SoundsPage::SoundCount] = {
    {"BaratSoundI", &ProgramSettings::FriendArrivalSound},
    {"BaratSoundO", &ProgramSettings::FriendDepartureSound},
    {"EllensegSoundI", &ProgramSettings::EnemyArrivalSound},
    {"EllensegSoundO", &ProgramSettings::EnemyDepartureSound},
};

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

SoundsPage::SoundsPage(SetupDialogsSource dialogs, QWidget* parent) : SetupPage(parent), dialogs_(std::move(dialogs))
{
    setObjectName(QStringLiteral("TsSound"));
    auto* page = new QGridLayout(this);
    page->setContentsMargins(6, 6, 6, 6);
    page->setVerticalSpacing(4);
    page->setHorizontalSpacing(4);
    for (int i = 0; i < SoundCount; ++i) {
        const QLatin1String name(kSoundRows[i].name);
        labels_[i] = new QLabel(this);
        files_[i] = new QLineEdit(this);
        files_[i]->setObjectName(QStringLiteral("ed") + name);
        browse_[i] = new QPushButton(this);
        browse_[i]->setObjectName(QStringLiteral("Btn") + name);
        play_[i] = new QToolButton(this);
        play_[i]->setObjectName(QStringLiteral("sbtn") + name);
        play_[i]->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
        play_[i]->setAutoRaise(true);
        page->addWidget(labels_[i], i, 0);
        page->addWidget(files_[i], i, 1);
        page->addWidget(browse_[i], i, 2);
        page->addWidget(play_[i], i, 3);
        // i is captured by value because the loop variable is gone when a click comes.
        connect(browse_[i], &QPushButton::clicked, this, [this, i] { Browse(Sound(i)); });
        connect(play_[i], &QToolButton::clicked, this, [this, i] { Play(Sound(i)); });
    }
    page->setColumnStretch(1, 1);
    // The empty row below the last one takes the spare height, which keeps the sound rows together
    // at the top.
    page->setRowStretch(SoundCount, 1);
    // Needs the labels and buttons made above, since it writes through their pointers.
    Retranslate();
}

void SoundsPage::Retranslate()
{
    labels_[FriendArrives]->setText(tr("Kivétel jött hangja:"));
    labels_[FriendLeaves]->setText(tr("Kivétel ment hangja:"));
    labels_[EnemyArrives]->setText(tr("Ellenség jött hangja:"));
    labels_[EnemyLeaves]->setText(tr("Ellenség ment hangja:"));
    // Like buttons of one page share their access key: it moves among them.
    for (QPushButton* b : browse_)
        b->setText(tr("&Tallóz"));
}

void SoundsPage::Fill(const ProgramSettings& s)
{
    for (int i = 0; i < SoundCount; ++i)
        files_[i]->setText(Q(s.*kSoundRows[i].setting));
}

// Writes every row, so an emptied edit clears its setting.
void SoundsPage::Take(ProgramSettings& s) const
{
    for (int i = 0; i < SoundCount; ++i)
        s.*kSoundRows[i].setting = files_[i]->text().toStdString();
}

void SoundsPage::Browse(Sound row)
{
    QLineEdit* edit = files_[row];
    // With a file already in the edit, or no MediaPath set, folder_ goes to the dialog as it
    // stands.
    if (edit->text().isEmpty() && !Settings().MediaPath.empty())
        folder_ = Q(Settings().MediaPath);
    const std::optional<QString> file = dialogs_().OpenSoundFile(window(), tr("Hangfájlok|*.wav"), folder_);
    if (!file)
        return;
    // An absolute path keeps the name valid whatever the working directory is later.
    edit->setText(QFileInfo(*file).absoluteFilePath());
}

void SoundsPage::Play(Sound row) const
{
    const QString file = files_[row]->text();
    if (!file.isEmpty())
        platform::PlaySoundFile(file.toStdString());
}

}  // namespace vardolin::config
