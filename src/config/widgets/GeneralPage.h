#pragma once
// The settings page "Egyebek": the program's flags and the poll interval.
// The flags are the settings themselves: a click acts at once. The interval
// is a copy, taken by a save.
#include <array>

#include "config/widgets/SetupPage.h"

class QCheckBox;
class QGroupBox;
class QLabel;

namespace vardolin::config {

struct ProgramSettings;
class NumberField;

class GeneralPage : public SetupPage {
    Q_OBJECT
public:
    // The flag boxes, top to bottom.
    enum Flag {
        AutoStart,
        ResolveHost,
        WatchTcpIp,
        SmartTcpIp,
        IncomingTcpIp,
        Notify,
        NotifyEvery,
        TrayIcon,
        FlagCount
    };

    explicit GeneralPage(QWidget* parent = nullptr);

    // Shows the interval's copy and the flags.
    void Fill(const ProgramSettings& s);
    // Shows the flags as the settings hold them; the box of every event's
    // notification usable only while notifications are on.
    void ShowFlags(const ProgramSettings& s);
    // True when the interval can be read; otherwise its field has taken the
    // focus back.
    bool CanTake();
    // Takes the interval; throws log::EConvertError when it is no number.
    void Take(ProgramSettings& s);

    // For the tests.
    NumberField* ReadTimerField() const { return readTimer_; }
    QCheckBox* FlagBox(Flag f) const { return flags_[f]; }

private:
    void Retranslate() override;
    // The TCP/IP modes are usable while their box is ticked.
    void EnableTcpIpModes();

    QGroupBox* flagsGroup_ = nullptr;
    std::array<QCheckBox*, FlagCount> flags_{};
    QGroupBox* readTimerGroup_ = nullptr;
    NumberField* readTimer_ = nullptr;
    QLabel* readTimerUnit_ = nullptr;
};

}  // namespace vardolin::config
