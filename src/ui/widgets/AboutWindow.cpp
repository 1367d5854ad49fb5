#include "ui/widgets/AboutWindow.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/TextCase.h"
#include "engine/Resolve.h"
#include "log/Log.h"
#include "platform/NameLookup.h"
#include "res/AboutTexts.h"
#include "res/Texts.h"
#include "res/VersionText.h"

namespace vardolin::ui {
namespace {

// "%s" of a program text filled with one value (a value holding "%s" stays
// as it is).
QString FormatOne(const char* format, const std::string& value)
{
    QString text = QString::fromStdString(res::Tr(format));
    const qsizetype at = text.indexOf(QLatin1String("%s"));
    // Only the first marker is filled: "a %s b %s" with "x" gives "a x b %s". A translation
    // without a marker comes back unchanged and the value is dropped.
    if (at >= 0)
        text.replace(at, 2, QString::fromStdString(value));
    return text;
}

QLabel* BlackLabel(QWidget* parent)
{
    auto* l = new QLabel(parent);
    // The text colour is pinned here, so a desktop theme with light text does not change it.
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    l->setPalette(p);
    return l;
}

}  // namespace

AboutWindow::AboutWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("About"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    pnlInfo = new QFrame(this);
    pnlInfo->setObjectName(QStringLiteral("pnlInfo"));
    pnlInfo->setFrameStyle(QFrame::Panel | QFrame::Raised);
    pnlInfo->setLineWidth(2);

    ProductName = BlackLabel(pnlInfo);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    ProductName->setText(QStringLiteral("Vardolin"));
    ProductName->setAlignment(Qt::AlignCenter);
    QFont big(QStringLiteral("Times New Roman"), 16, QFont::Bold);
    big.setStyleHint(QFont::Serif);
    ProductName->setFont(big);

    lblVersion = BlackLabel(pnlInfo);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblAuthors = BlackLabel(pnlInfo);
    lblAuthors->setObjectName(QStringLiteral("lblAuthors"));
    lblPurpose = BlackLabel(pnlInfo);
    lblPurpose->setObjectName(QStringLiteral("lblPurpose"));
    lblLicence = BlackLabel(pnlInfo);
    lblLicence->setObjectName(QStringLiteral("lblLicence"));
    for (QLabel* l : {lblVersion, lblAuthors, lblPurpose, lblLicence})
        l->setAlignment(Qt::AlignHCenter);
    exceptionNameLabel = new QLabel(pnlInfo);
    exceptionNameLabel->setObjectName(QStringLiteral("lblcName"));
    exceptionAddressLabel = new QLabel(pnlInfo);
    exceptionAddressLabel->setObjectName(QStringLiteral("lblcAddress"));
    for (QLabel* l : {exceptionNameLabel, exceptionAddressLabel})
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* info = new QVBoxLayout(pnlInfo);
    info->setContentsMargins(12, 4, 12, 8);
    info->setSpacing(2);
    info->addWidget(ProductName);
    info->addWidget(lblVersion);
    info->addSpacing(4);
    info->addWidget(lblAuthors);
    info->addWidget(lblPurpose);
    info->addWidget(lblLicence);
    info->addSpacing(6);
    info->addWidget(exceptionNameLabel);
    info->addWidget(exceptionAddressLabel);

    okButton = new QPushButton(this);
    okButton->setObjectName(QStringLiteral("btnRendben"));
    okButton->setMinimumSize(75, 25);
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addStretch();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 6);
    outer->setSpacing(6);
    outer->addWidget(pnlInfo);
    outer->addLayout(buttons);

    lblVersion->setText(FormatOne(res::sAboutVersion, ""));
    RetranslateUi();
    okButton->setFocus();
}

void AboutWindow::FitToTexts()
{
    // Filled only as the window opens, the name and address lines are
    // counted from the start, one line of the font each.
    for (QLabel* l : {exceptionNameLabel, exceptionAddressLabel})
        l->setMinimumHeight(l->fontMetrics().height());
    // The designed size, or larger where the texts in this font need it: a
    // size from the layouts, which ask every label for its font's lines.
    // The panel's layout first: its hint would otherwise be the one from
    // before the texts changed, until the event loop got to it.
    for (QLayout* l : {pnlInfo->layout(), layout()}) {
        l->invalidate();
        l->activate();
    }
    setFixedSize(kDesignedSize.expandedTo(layout()->totalSizeHint()));
}

void AboutWindow::RetranslateUi()
{
    setWindowTitle(tr("Vardolin névjegy"));
    lblAuthors->setText(tr("Írták: a Vardolin fejlesztői"));
    lblPurpose->setText(tr("Megmutatja, ki kapcsolódik a géphez"));
    lblLicence->setText(tr("Szabad szoftver, GNU GPL 3"));
    okButton->setText(tr("&OK"));
    FitToTexts();
}

void AboutWindow::FormActivate()
{
    lblVersion->setText(FormatOne(res::sAboutVersion, res::OwnVersionText()));
    std::string name;
    if (const platform::Result r = platform::Use<platform::NameLookup>().HostName(name); r.ok()) {
        // The buffer holds 256 bytes and the name ends at its first zero byte.
        std::string host = name.substr(0, std::min(name.find('\0'), std::size_t(255)));
        exceptionNameLabel->setText(FormatOne(res::sAboutPcName, config::UpperCase(host)));
        exceptionAddressLabel->setText(FormatOne(res::sAboutIpAddress, engine::ResolveName(host)));
    } else {
        exceptionNameLabel->clear();
        exceptionAddressLabel->clear();
        log::LogError("getHostName", long(r.code));
    }
    FitToTexts();
}

void AboutWindow::showEvent(QShowEvent* event)
{
    // Each opening shows fresh lines, even where the window manager does not
    // hand the window the activation.
    QDialog::showEvent(event);
    FormActivate();
}

void AboutWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        RetranslateUi();
    else if (event->type() == QEvent::FontChange)
        FitToTexts();
    else if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
    QDialog::changeEvent(event);
}

}  // namespace vardolin::ui
