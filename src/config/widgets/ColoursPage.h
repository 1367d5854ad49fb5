#pragma once
// The settings page "Színek": the grid's four colours, each shown in a
// swatch and chosen in the colour dialog. The swatches are copies, taken by
// a save.
#include <QColor>
#include <array>

#include "config/widgets/SetupDialogs.h"
#include "config/widgets/SetupPage.h"

class QLabel;
class QPushButton;

namespace vardolin::config {

struct ProgramSettings;
class ColourSwatch;

class ColoursPage : public SetupPage {
    Q_OBJECT
public:
    // The rows, top to bottom: the exceptions' rows, the enemies' rows, the
    // text, the selection.
    enum Colour { Friend, Enemy, Text, Selection, ColourCount };

    ColoursPage(SetupDialogsSource dialogs, QWidget* parent = nullptr);

    void Fill(const ProgramSettings& s);
    void Take(ProgramSettings& s) const;

    // "Változtat": the colour dialog, starting from the colour last chosen
    // in it; a choice goes into the row's swatch.
    void Choose(Colour row);

    // For the tests.
    ColourSwatch* Swatch(Colour row) const { return swatches_[row]; }

private:
    void Retranslate() override;

    SetupDialogsSource dialogs_;
    QColor lastChosen_ = Qt::black;
    std::array<QLabel*, ColourCount> labels_{};
    std::array<ColourSwatch*, ColourCount> swatches_{};
    std::array<QPushButton*, ColourCount> buttons_{};
};

}  // namespace vardolin::config
