/*
 * Shows four colour settings as swatches and lets the user replace them through the colour dialog.
 * Fill copies the settings into the swatches, Choose changes one swatch, and Take writes all four
 * back. Until Take runs, a chosen colour exists only on the page. The row table ties each swatch
 * to its setting by index, so one loop serves building, filling and taking.
 */
#include "config/widgets/ColoursPage.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "config/Settings.h"
#include "config/widgets/SetupControls.h"

namespace vardolin::config {
namespace {

// Each row's part of the controls' design names and its setting.
struct ColourRow {
    const char* name;
    std::uint32_t ProgramSettings::*setting;
};
// The order must follow the Colour enum, since the same number picks the label, the swatch and the
// setting. Index 1 is Enemy and has to stay on EnemyColour, or the label would name another colour
// than the one saved.
constexpr ColourRow kColourRows[ColoursPage::ColourCount] = {
    {"Barat", &ProgramSettings::FriendColour},
    {"Ellenseg", &ProgramSettings::EnemyColour},
    {"Text", &ProgramSettings::ColorText},
    {"Select", &ProgramSettings::ColorSelect},
};

}  // namespace

ColoursPage::ColoursPage(SetupDialogsSource dialogs, QWidget* parent) : SetupPage(parent), dialogs_(std::move(dialogs))
{
    setObjectName(QStringLiteral("TsColor"));
    auto* page = new QGridLayout(this);
    page->setContentsMargins(8, 6, 8, 6);
    page->setVerticalSpacing(4);
    for (int i = 0; i < ColourCount; ++i) {
        const QLatin1String name(kColourRows[i].name);
        labels_[i] = new QLabel(this);
        swatches_[i] = new ColourSwatch(this);
        // The table's part is wrapped in fixed ones: row 0 gives ShpBarat here and BtnBaratColor
        // for its button.
        swatches_[i]->setObjectName(QStringLiteral("Shp") + name);
        buttons_[i] = new QPushButton(this);
        buttons_[i]->setObjectName(QStringLiteral("Btn") + name + QStringLiteral("Color"));
        page->addWidget(labels_[i], i, 0);
        page->addWidget(swatches_[i], i, 1);
        page->addWidget(buttons_[i], i, 2);
        connect(buttons_[i], &QPushButton::clicked, this, [this, i] { Choose(Colour(i)); });
    }
    page->setColumnStretch(1, 1);
    // The empty row below the last one takes the spare height, which keeps the four rows together
    // at the top.
    page->setRowStretch(ColourCount, 1);
    Retranslate();
}

void ColoursPage::Retranslate()
{
    labels_[Friend]->setText(tr("Kivétel színe:"));
    labels_[Enemy]->setText(tr("Ellenség színe:"));
    labels_[Text]->setText(tr("Szöveg színe:"));
    labels_[Selection]->setText(tr("Kijelölés színe:"));
    // Like buttons of one page share their access key: it moves among them.
    for (QPushButton* b : buttons_)
        b->setText(tr("Vál&toztat"));
}

void ColoursPage::Fill(const ProgramSettings& s)
{
    for (int i = 0; i < ColourCount; ++i)
        swatches_[i]->SetColor(FromColorRef(s.*kColourRows[i].setting));
}

void ColoursPage::Take(ProgramSettings& s) const
{
    for (int i = 0; i < ColourCount; ++i)
        s.*kColourRows[i].setting = ToColorRef(swatches_[i]->Color());
}

void ColoursPage::Choose(Colour row)
{
    const QColor tooltip = QApplication::palette().color(QPalette::ToolTipBase);
    const std::optional<QColor> c = dialogs_().ChooseColor(window(), lastChosen_, tooltip);
    if (!c)
        return;
    // One memory serves all four rows, so the next dialog starts from this colour whichever row
    // opens it. A cancelled dialog returns earlier and leaves both the memory and the swatch
    // alone.
    lastChosen_ = *c;
    swatches_[row]->SetColor(*c);
}

}  // namespace vardolin::config
