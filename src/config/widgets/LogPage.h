#pragma once
// The settings page "Loggolás": the log folder, the log options and how
// many log files are kept. The options reach the log level when the focus
// leaves their group; the folder and the count are taken by a save.
#include <array>
#include <string>

#include "config/widgets/SetupDialogs.h"
#include "config/widgets/SetupPage.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vardolin::config {

struct ProgramSettings;
class NumberField;

class LogPage : public SetupPage {
    Q_OBJECT
public:
    // The option boxes, in the order of the log level's bits on screen.
    enum Option { ArrivalsAndDepartures, Exceptions, FileOperations, NetworkErrors, EventLog, OptionCount };

    LogPage(SetupDialogsSource dialogs, QWidget* parent = nullptr);

    // Shows the settings' copies: the folder, the count, the options read
    // from the log level. folderRootOnly says beside the folder that only
    // root changes it.
    void Fill(const ProgramSettings& s, bool folderRootOnly);
    // True when the count field can be read; otherwise it has taken the
    // focus back.
    bool CanTake();
    // Takes the folder (asking to create a missing one), the options and
    // the count, in that order; throws log::EConvertError for a count that
    // is no number, after the folder and the options were taken.
    void Take(ProgramSettings& s);

    // "Tallóz": the folder of the file chosen in the save dialog goes into
    // the folder's edit.
    void BrowseFolder();

    // For the tests.
    QLineEdit* FolderEdit() const { return folder_; }
    NumberField* KeptFilesField() const { return keptFiles_; }
    QCheckBox* OptionBox(Option o) const { return options_[o]; }

private:
    void Retranslate() override;
    void BoxesToOptions();
    void OnFocusChanged(QWidget* old, QWidget* now);

    SetupDialogsSource dialogs_;
    QGroupBox* folderGroup_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QPushButton* browse_ = nullptr;
    // Beside the log folder for anyone but root while the service keeps
    // the settings: the folder is where it writes as root, so only root
    // changes it.
    QLabel* folderRootOnly_ = nullptr;
    QGroupBox* optionsGroup_ = nullptr;
    std::array<QCheckBox*, OptionCount> options_{};
    QGroupBox* keptFilesGroup_ = nullptr;
    NumberField* keptFiles_ = nullptr;
    QLabel* keptFilesNote_ = nullptr;
};

}  // namespace vardolin::config
