#pragma once
// The settings page "Hangok": the four sound files of arrivals and
// departures, each with a browse button and a play button. The file names
// are copies, taken by a save.
#include <QString>
#include <array>

#include "config/widgets/SetupDialogs.h"
#include "config/widgets/SetupPage.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace vardolin::config {

struct ProgramSettings;

class SoundsPage : public SetupPage {
    Q_OBJECT
public:
    // The rows, top to bottom.
    enum Sound { FriendArrives, FriendLeaves, EnemyArrives, EnemyLeaves, SoundCount };

    SoundsPage(SetupDialogsSource dialogs, QWidget* parent = nullptr);

    void Fill(const ProgramSettings& s);
    void Take(ProgramSettings& s) const;

    // "Tallóz": the open dialog, in the system's sound folder while the
    // row's edit is empty; a choice goes into the edit.
    void Browse(Sound row);
    // The play button: the edit's file, stopping what plays; an empty edit
    // does nothing.
    void Play(Sound row) const;

    // For the tests.
    QLineEdit* FileEdit(Sound row) const { return files_[row]; }

private:
    void Retranslate() override;

    SetupDialogsSource dialogs_;
    QString folder_;
    std::array<QLabel*, SoundCount> labels_{};
    std::array<QLineEdit*, SoundCount> files_{};
    std::array<QPushButton*, SoundCount> browse_{};
    std::array<QToolButton*, SoundCount> play_{};
};

}  // namespace vardolin::config
