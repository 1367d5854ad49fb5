/*
 * Builds the settings window in code and moves values between its controls and the running
 * settings. The constructor builds the six pages, sets the texts and loads the settings and the
 * port table; a show then fills the controls through FormActivate. The flags and the two tables
 * change the running data at once, while the folder, the numbers, the colours and the sounds wait
 * for SaveClick. Focus changes drive the log options and the check of the port rows, which may be
 * put off until a button's handler runs. Defaults act at once too, with a copy of the former
 * values that done() brings back unless a save has succeeded.
 */
#include "config/widgets/SetupWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDir>
#include <QFocusEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <unistd.h>

#include "config/CommaText.h"
#include "config/ExceptionList.h"
#include "config/Language.h"
#include "config/PortNames.h"
#include "config/Settings.h"
#include "config/SettingsLine.h"
#include "config/widgets/SetupControls.h"
#include "config/widgets/TextTableModel.h"
#include "engine/LanguageSwitch.h"
#include "engine/Monitor.h"
#include "engine/ResolveLookup.h"
#include "log/Errors.h"
#include "log/Log.h"
#include "platform/Dialogs.h"
#include "platform/Sound.h"
#include "res/ConfigTexts.h"
#include "res/SetupTexts.h"
#include "res/Texts.h"
#include "service/ServiceLink.h"
#include "ui/SettingsSaving.h"

namespace vardolin::config {
namespace {

// "LOG fájlok|*.log" in the form the Qt dialogs take: "LOG fájlok (*.log)".
QString QtFilter(const QString& filter)
{
    // Parts are taken two at a time, a name and its pattern: four parts give two filters joined by
    // ";;". Without a complete pair the loop adds nothing and the text is returned as it came.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + QStringLiteral(" (") + parts[i + 1] + QLatin1Char(')');
    return out.isEmpty() ? filter : out.join(QStringLiteral(";;"));
}

// The dialogs that Dialogs() creates when SetDialogs has given no others. Each method blocks until
// its dialog closes and returns nothing on a cancel, which the click handlers take as leaving the
// control as it is.
class QtSetupDialogs final : public SetupDialogs {
public:
    std::optional<QString> SaveLogFile(QWidget* parent, const QString& title, const QString& filter,
                                       const QString& fileName, const QString& folder) override
    {
        QFileDialog dlg(parent, title, folder, QtFilter(filter));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setDefaultSuffix(QStringLiteral("LOG"));
        // Only the folder is taken; an existing file is no reason to ask.
        dlg.setOption(QFileDialog::DontConfirmOverwrite);
        dlg.selectFile(fileName);
        // The list is tested as well as the answer, since constFirst must not be called on an
        // empty list.
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return std::nullopt;
        return dlg.selectedFiles().constFirst();
    }
    std::optional<QString> OpenSoundFile(QWidget* parent, const QString& filter, const QString& folder) override
    {
        const QString file = QFileDialog::getOpenFileName(parent, QString(), folder, QtFilter(filter));
        if (file.isEmpty())
            return std::nullopt;
        return file;
    }
    std::optional<QColor> ChooseColor(QWidget* parent, const QColor& start, const QColor& firstCustom) override
    {
        // The custom colours belong to the process, not to one dialog, so the slot is filled
        // before each call to have the current tooltip colour in it.
        QColorDialog::setCustomColor(0, firstCustom);
        const QColor c = QColorDialog::getColor(start, parent);
        if (!c.isValid())
            return std::nullopt;
        return c;
    }
};

// Climbs the parent chain starting with w itself, so a widget lies within itself. A cell's editor
// is a descendant of its grid and counts as inside it. A null w gives false, so OnFocusChanged can
// pass an old widget that is null.
bool IsWithin(const QWidget* w, const QWidget* ancestor)
{
    for (; w != nullptr; w = w->parentWidget())
        if (w == ancestor)
            return true;
    return false;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// The order matters: the pages come first because the connections, the event filters and
// RetranslateUi all use their controls. FormCreate follows, since it sets boxes and enables the
// port grid.
SettingsWindow::SettingsWindow(engine::Monitor& monitor, QWidget* parent) : QDialog(parent), monitor_(monitor)
{
    setObjectName(QStringLiteral("Setup"));
    // Caption and close box only: no minimise or maximise box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    PcSetup = new QTabWidget(this);
    PcSetup->setObjectName(QStringLiteral("PcSetup"));
    // Every tab stays in sight, as the multi-line tabs of the design keep them.
    PcSetup->setUsesScrollButtons(false);
    PcSetup->tabBar()->setExpanding(false);
    BuildLoggingPage();
    BuildExceptionsPage();
    BuildOtherPage();
    BuildColorPage();
    BuildSoundPage();
    BuildPortPage();

    saveButton = new QPushButton(this);
    saveButton->setObjectName(QStringLiteral("btnMent"));
    btnDefault = new QPushButton(this);
    btnDefault->setObjectName(QStringLiteral("btnDefault"));
    cancelButton = new QPushButton(this);
    cancelButton->setObjectName(QStringLiteral("btnVissza"));
    // Enter pressed in a line edit clicks the default button, so it leaves the window and does not
    // save.
    cancelButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addWidget(saveButton);
    buttons->addWidget(btnDefault);
    buttons->addStretch();
    buttons->addWidget(cancelButton);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->setSpacing(4);
    outer->addWidget(PcSetup);
    outer->addLayout(buttons);

    connect(saveButton, &QPushButton::clicked, this, &SettingsWindow::SaveClick);
    connect(btnDefault, &QPushButton::clicked, this, &SettingsWindow::btnDefaultClick);
    connect(cancelButton, &QPushButton::clicked, this, &SettingsWindow::CancelClick);
    // Connected only after the pages are in: adding the first tab already emits currentChanged.
    connect(PcSetup, &QTabWidget::currentChanged, this, &SettingsWindow::PcSetupChange);
    // This signal reports focus moves of the whole application, so the handler must sort out those
    // of other windows, and the destructor must cut the connection.
    connect(qApp, &QApplication::focusChanged, this, &SettingsWindow::OnFocusChanged);
    // How the focus reached a button tells whether a click is on its way.
    for (QPushButton* b : {saveButton, btnDefault, cancelButton, addPortButton, deletePortButton})
        b->installEventFilter(this);

    RetranslateUi();
    FormCreate();
    // Sized last because minimumSizeHint depends on the texts just set; the larger of the two is
    // taken for width and for height separately.
    resize(QSize(342, 190).expandedTo(minimumSizeHint()));
}

SettingsWindow::~SettingsWindow()
{
    // QDialog's own destructor hides the window, which moves the focus and
    // would call the focus handlers on a SettingsWindow that no longer exists.
    disconnect(qApp, nullptr, this, nullptr);
}

// Makes the page without captions or values: RetranslateUi writes the texts and FormActivate the
// contents. A click on an option box only updates SetupOptions(); the log level follows when the
// focus leaves the group or a save runs.
void SettingsWindow::BuildLoggingPage()
{
    LoggingPage = new QWidget;
    LoggingPage->setObjectName(QStringLiteral("TsLogging"));
    // The tab starts without a caption. RetranslateUi finds it by its page, not by a fixed index,
    // so the tabs can be reordered without mixing up their names.
    PcSetup->addTab(LoggingPage, QString());

    grpPath = new QGroupBox(LoggingPage);
    grpPath->setObjectName(QStringLiteral("grpPath"));
    edtPath = new QLineEdit(grpPath);
    edtPath->setObjectName(QStringLiteral("edtPath"));
    btnBrowse = new QPushButton(grpPath);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    lblPathRootOnly = new QLabel(grpPath);
    lblPathRootOnly->setObjectName(QStringLiteral("lblPathRootOnly"));
    lblPathRootOnly->setWordWrap(true);
    // Hidden until FormActivate has looked at the user and the service.
    lblPathRootOnly->setVisible(false);
    auto* pathRows = new QVBoxLayout(grpPath);
    pathRows->setContentsMargins(6, 2, 6, 4);
    pathRows->setSpacing(2);
    auto* path = new QHBoxLayout;
    path->addWidget(edtPath, 1);
    path->addWidget(btnBrowse);
    pathRows->addLayout(path);
    pathRows->addWidget(lblPathRootOnly);

    grpLogOptions = new QGroupBox(LoggingPage);
    grpLogOptions->setObjectName(QStringLiteral("grpLogOptions"));
    chkLogInOut = new QCheckBox(grpLogOptions);
    chkLogInOut->setObjectName(QStringLiteral("chkLogInOut"));
    logFriendsCheck = new QCheckBox(grpLogOptions);
    logFriendsCheck->setObjectName(QStringLiteral("chkLogBarat"));
    chkLogFiles = new QCheckBox(grpLogOptions);
    chkLogFiles->setObjectName(QStringLiteral("chkLogFiles"));
    chkLogDebug = new QCheckBox(grpLogOptions);
    chkLogDebug->setObjectName(QStringLiteral("chkLogDebug"));
    chkLogEvent = new QCheckBox(grpLogOptions);
    chkLogEvent->setObjectName(QStringLiteral("chkLogEvent"));
    auto* options = new QGridLayout(grpLogOptions);
    options->setContentsMargins(6, 2, 6, 4);
    options->setVerticalSpacing(0);
    options->addWidget(chkLogInOut, 0, 0);
    options->addWidget(logFriendsCheck, 1, 0);
    options->addWidget(chkLogFiles, 2, 0);
    options->addWidget(chkLogDebug, 0, 1);
    options->addWidget(chkLogEvent, 1, 1);
    // clicked is used and not toggled, because setChecked emits toggled too: filling the boxes one
    // by one in OptionsToBoxes would then write half-filled boxes back into the options.
    for (QCheckBox* c : {chkLogInOut, logFriendsCheck, chkLogFiles, chkLogDebug, chkLogEvent})
        connect(c, &QCheckBox::clicked, this, [this] { BoxesToOptions(); });

    grpLogPurge = new QGroupBox(LoggingPage);
    grpLogPurge->setObjectName(QStringLiteral("grpLogPurge"));
    // Two optional digits after the required one give the mask "900", so the field takes 0 to 999.
    // The width below leaves room for four digits.
    MskLogPurge = new NumberField(2, grpLogPurge);
    MskLogPurge->setObjectName(QStringLiteral("MskLogPurge"));
    MskLogPurge->setFixedWidth(MskLogPurge->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 12);
    LblLogPurge2 = new QLabel(grpLogPurge);
    LblLogPurge2->setObjectName(QStringLiteral("LblLogPurge2"));
    auto* purge = new QHBoxLayout(grpLogPurge);
    purge->setContentsMargins(6, 2, 6, 4);
    purge->addWidget(MskLogPurge);
    purge->addWidget(LblLogPurge2, 1);

    auto* page = new QVBoxLayout(LoggingPage);
    page->setContentsMargins(4, 4, 4, 4);
    page->setSpacing(2);
    page->addWidget(grpPath);
    page->addWidget(grpLogOptions);
    page->addWidget(grpLogPurge);
    page->addStretch();

    connect(btnBrowse, &QPushButton::clicked, this, &SettingsWindow::btnBrowseClick);
}

// Builds the list of exceptions with its two entry fields. The grid is read only: rows change
// through NewClick and DeleteClick, which act on the exception table at once, without waiting for
// a save.
void SettingsWindow::BuildExceptionsPage()
{
    ExceptionListPage = new QWidget;
    ExceptionListPage->setObjectName(QStringLiteral("TsRobinson"));
    PcSetup->addTab(ExceptionListPage, QString());

    exceptionsLabel = new QLabel(ExceptionListPage);
    exceptionsLabel->setObjectName(QStringLiteral("lblRobinson"));
    exceptionNameEdit = new QLineEdit(ExceptionListPage);
    exceptionNameEdit->setObjectName(QStringLiteral("edtRobName"));
    exceptionAddressEdit = new QLineEdit(ExceptionListPage);
    exceptionAddressEdit->setObjectName(QStringLiteral("edtRobAddr"));
    newButton = new QPushButton(ExceptionListPage);
    newButton->setObjectName(QStringLiteral("btnUj"));
    deleteButton = new QPushButton(ExceptionListPage);
    deleteButton->setObjectName(QStringLiteral("btnTorol"));
    // Both buttons start disabled. Entering one of the edits enables adding, and entering a grid
    // that has rows enables deleting.
    newButton->setEnabled(false);
    deleteButton->setEnabled(false);

    exceptionGrid = new QTableView(ExceptionListPage);
    exceptionGrid->setObjectName(QStringLiteral("sgRobinson"));
    exceptionCells = new TextTableModel(ExceptionTable(), res::sExceptionsHeader, false, this);
    exceptionGrid->setModel(exceptionCells);
    exceptionGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    exceptionGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    exceptionGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    exceptionGrid->verticalHeader()->hide();
    exceptionGrid->verticalHeader()->setDefaultSectionSize(exceptionGrid->fontMetrics().height() + 4);
    exceptionGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    exceptionGrid->horizontalHeader()->setStretchLastSection(true);

    auto* side = new QVBoxLayout;
    side->setSpacing(3);
    side->addWidget(exceptionNameEdit);
    side->addWidget(exceptionAddressEdit);
    side->addWidget(newButton);
    side->addWidget(deleteButton);
    side->addStretch();

    auto* page = new QGridLayout(ExceptionListPage);
    page->setContentsMargins(4, 4, 4, 4);
    page->setSpacing(3);
    page->addWidget(exceptionsLabel, 0, 0);
    page->addWidget(exceptionGrid, 1, 0);
    page->addLayout(side, 1, 1);
    page->setColumnStretch(0, 1);

    // The filters let eventFilter see the focus arrive at these three controls, which is what
    // switches the two buttons.
    exceptionNameEdit->installEventFilter(this);
    exceptionAddressEdit->installEventFilter(this);
    exceptionGrid->installEventFilter(this);
    connect(newButton, &QPushButton::clicked, this, &SettingsWindow::NewClick);
    connect(deleteButton, &QPushButton::clicked, this, &SettingsWindow::DeleteClick);
}

// Builds the page of flags and the refresh interval. The boxes write straight into the running
// settings, whereas the interval stays in its field until SaveClick reads it.
void SettingsWindow::BuildOtherPage()
{
    OtherPage = new QWidget;
    OtherPage->setObjectName(QStringLiteral("TsEgyeb"));
    PcSetup->addTab(OtherPage, QString());

    grpSettings = new QGroupBox(OtherPage);
    grpSettings->setObjectName(QStringLiteral("grpSettings"));
    ChkStartup = new QCheckBox(grpSettings);
    ChkStartup->setObjectName(QStringLiteral("ChkStartup"));
    chkResolveHost = new QCheckBox(grpSettings);
    chkResolveHost->setObjectName(QStringLiteral("chkResolveHost"));
    chkTCPIP = new QCheckBox(grpSettings);
    chkTCPIP->setObjectName(QStringLiteral("chkTCPIP"));
    chkSmartTCPIP = new QCheckBox(grpSettings);
    chkSmartTCPIP->setObjectName(QStringLiteral("chkSmartTCPIP"));
    chkIncomingTCPIP = new QCheckBox(grpSettings);
    chkIncomingTCPIP->setObjectName(QStringLiteral("chkIncomingTCPIP"));
    chkNotify = new QCheckBox(grpSettings);
    chkNotify->setObjectName(QStringLiteral("chkNotify"));
    chkNotifyEvery = new QCheckBox(grpSettings);
    chkNotifyEvery->setObjectName(QStringLiteral("chkNotifyEvery"));
    chkTrayIcon = new QCheckBox(grpSettings);
    chkTrayIcon->setObjectName(QStringLiteral("chkTrayIcon"));
    auto* flags = new QGridLayout(grpSettings);
    flags->setContentsMargins(6, 2, 6, 4);
    flags->setVerticalSpacing(0);
    // Column 0 serves as a 16 pixel indent: main boxes span both columns, and boxes that depend on
    // the one above sit in column 1 alone.
    flags->setColumnMinimumWidth(0, 16);
    flags->addWidget(ChkStartup, 0, 0, 1, 2);
    flags->addWidget(chkResolveHost, 1, 0, 1, 2);
    flags->addWidget(chkTCPIP, 2, 0, 1, 2);
    flags->addWidget(chkSmartTCPIP, 3, 1);
    flags->addWidget(chkIncomingTCPIP, 4, 1);
    flags->addWidget(chkNotify, 5, 0, 1, 2);
    flags->addWidget(chkNotifyEvery, 6, 1);
    flags->addWidget(chkTrayIcon, 7, 0, 1, 2);

    grpTimer = new QGroupBox(OtherPage);
    grpTimer->setObjectName(QStringLiteral("grpTimer"));
    // One optional digit gives the mask "90", so the field takes 0 to 99.
    mskTimer = new NumberField(1, grpTimer);
    mskTimer->setObjectName(QStringLiteral("mskTimer"));
    mskTimer->setFixedWidth(mskTimer->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 12);
    lblTimer = new QLabel(grpTimer);
    lblTimer->setObjectName(QStringLiteral("lblTimer"));
    auto* timer = new QHBoxLayout(grpTimer);
    timer->setContentsMargins(6, 2, 6, 4);
    timer->addWidget(mskTimer);
    timer->addWidget(lblTimer, 1);

    auto* page = new QVBoxLayout(OtherPage);
    page->setContentsMargins(4, 4, 4, 4);
    page->setSpacing(2);
    page->addWidget(grpSettings);
    page->addWidget(grpTimer);
    page->addStretch();

    // These four boxes are the flags themselves: a click acts at once.
    connect(ChkStartup, &QCheckBox::clicked, this, [](bool on) { Settings().AutoStart = on; });
    connect(chkResolveHost, &QCheckBox::clicked, this, [](bool on) { Settings().ResolveHost = on; });
    // Besides storing the flag, this enables or greys the two boxes that narrow the TCP/IP
    // watching. Their own flags keep their values while greyed.
    connect(chkTCPIP, &QCheckBox::clicked, this, [this](bool on) {
        Settings().WatchTcpIp = on;
        chkTCPIPClick();
    });
    connect(chkSmartTCPIP, &QCheckBox::clicked, this, [](bool on) { Settings().SmartTcpIp = on; });
    connect(chkIncomingTCPIP, &QCheckBox::clicked, this, [](bool on) { Settings().IncomingTcpIp = on; });
    // NotifyEvery depends on Notify in the same way: it is greyed, not cleared, when Notify goes
    // off.
    connect(chkNotify, &QCheckBox::clicked, this, [this](bool on) {
        Settings().Notify = on;
        chkNotifyEvery->setEnabled(on);
    });
    connect(chkNotifyEvery, &QCheckBox::clicked, this, [](bool on) { Settings().NotifyEvery = on; });
    connect(chkTrayIcon, &QCheckBox::clicked, this, [](bool on) { Settings().TrayIcon = on; });
}

// Builds four equal rows. The row index is a contract: 0 friend, 1 enemy, 2 text, 3 selection, and
// RetranslateUi, FormActivate and SaveClick use the same order, so a change here must be made
// there too.
void SettingsWindow::BuildColorPage()
{
    ColoursPage = new QWidget;
    ColoursPage->setObjectName(QStringLiteral("TsColor"));
    PcSetup->addTab(ColoursPage, QString());
    // These are parts of object names: row 0 gives "ShpBarat" and "BtnBaratColor".
    static const char* const names[4] = {"Barat", "Ellenseg", "Text", "Select"};
    auto* page = new QGridLayout(ColoursPage);
    page->setContentsMargins(8, 6, 8, 6);
    page->setVerticalSpacing(4);
    for (int i = 0; i < 4; ++i) {
        lblColor[i] = new QLabel(ColoursPage);
        Shp[i] = new ColourSwatch(ColoursPage);
        Shp[i]->setObjectName(QStringLiteral("Shp") + QLatin1String(names[i]));
        BtnColor[i] = new QPushButton(ColoursPage);
        BtnColor[i]->setObjectName(QStringLiteral("Btn") + QLatin1String(names[i]) + QStringLiteral("Color"));
        page->addWidget(lblColor[i], i, 0);
        page->addWidget(Shp[i], i, 1);
        page->addWidget(BtnColor[i], i, 2);
        // The row is captured by value; a reference to i would dangle once the loop has ended.
        connect(BtnColor[i], &QPushButton::clicked, this, [this, i] { ColorClick(i); });
    }
    page->setColumnStretch(1, 1);
    page->setRowStretch(4, 1);
    // Second names for the swatches already in Shp, not further widgets.
    friendSwatch = Shp[0];
    enemySwatch = Shp[1];
    ShpText = Shp[2];
    ShpSelect = Shp[3];
}

// Builds four rows of a path, a browse button and a play button. The order is friend arrival,
// friend departure, enemy arrival, enemy departure, and it must match the captions, FormActivate
// and SaveClick.
void SettingsWindow::BuildSoundPage()
{
    SoundsPage = new QWidget;
    SoundsPage->setObjectName(QStringLiteral("TsSound"));
    PcSetup->addTab(SoundsPage, QString());
    static const char* const names[4] = {"BaratSoundI", "BaratSoundO", "EllensegSoundI", "EllensegSoundO"};
    auto* page = new QGridLayout(SoundsPage);
    page->setContentsMargins(6, 6, 6, 6);
    page->setVerticalSpacing(4);
    page->setHorizontalSpacing(4);
    for (int i = 0; i < 4; ++i) {
        lblSound[i] = new QLabel(SoundsPage);
        edSound[i] = new QLineEdit(SoundsPage);
        edSound[i]->setObjectName(QStringLiteral("ed") + QLatin1String(names[i]));
        BtnSound[i] = new QPushButton(SoundsPage);
        BtnSound[i]->setObjectName(QStringLiteral("Btn") + QLatin1String(names[i]));
        sbtnSound[i] = new QToolButton(SoundsPage);
        sbtnSound[i]->setObjectName(QStringLiteral("sbtn") + QLatin1String(names[i]));
        sbtnSound[i]->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
        sbtnSound[i]->setAutoRaise(true);
        page->addWidget(lblSound[i], i, 0);
        page->addWidget(edSound[i], i, 1);
        page->addWidget(BtnSound[i], i, 2);
        page->addWidget(sbtnSound[i], i, 3);
        connect(BtnSound[i], &QPushButton::clicked, this, [this, i] { SoundBrowseClick(i); });
        connect(sbtnSound[i], &QToolButton::clicked, this, [this, i] { SoundPlayClick(i); });
    }
    page->setColumnStretch(1, 1);
    page->setRowStretch(4, 1);
}

// Builds the port table's page. Unlike the exception grid this one is edited in place, so bad rows
// can arise while typing; they are looked for when the focus leaves the grid.
void SettingsWindow::BuildPortPage()
{
    PortsPage = new QWidget;
    PortsPage->setObjectName(QStringLiteral("TsPortok"));
    PcSetup->addTab(PortsPage, QString());

    portGrid = new QTableView(PortsPage);
    portGrid->setObjectName(QStringLiteral("sgPort"));
    portCells = new TextTableModel(PortTable(), res::sPortHeader, true, this);
    portGrid->setModel(portCells);
    portGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    portGrid->setSelectionBehavior(QAbstractItemView::SelectItems);
    // With every trigger on, merely making a cell current opens its editor, which AddPortClick
    // counts on.
    portGrid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    portGrid->verticalHeader()->hide();
    portGrid->verticalHeader()->setDefaultSectionSize(portGrid->fontMetrics().height() + 6);
    portGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    portGrid->horizontalHeader()->setStretchLastSection(true);

    addPortButton = new QPushButton(PortsPage);
    addPortButton->setObjectName(QStringLiteral("btnPortAdd"));
    deletePortButton = new QPushButton(PortsPage);
    deletePortButton->setObjectName(QStringLiteral("btnPortTorol"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(addPortButton);
    buttons->addWidget(deletePortButton);
    buttons->addStretch();

    auto* page = new QVBoxLayout(PortsPage);
    page->setContentsMargins(4, 4, 4, 4);
    page->setSpacing(3);
    page->addWidget(portGrid, 1);
    page->addLayout(buttons);

    connect(addPortButton, &QPushButton::clicked, this, &SettingsWindow::AddPortClick);
    connect(deletePortButton, &QPushButton::clicked, this, &SettingsWindow::DeletePortClick);
}

// Runs once from the constructor and again at each language change, so it needs the controls of
// every page to exist. It sets captions, placeholders and headings but no values, so what the user
// has typed survives a switch of language. Column widths are set anew, including those the user
// has dragged.
void SettingsWindow::RetranslateUi()
{
    setWindowTitle(tr("Beállítások"));
    PcSetup->setTabText(PcSetup->indexOf(LoggingPage), tr("Loggolás"));
    PcSetup->setTabText(PcSetup->indexOf(ExceptionListPage), tr("Kivételek"));
    PcSetup->setTabText(PcSetup->indexOf(OtherPage), tr("Egyebek"));
    PcSetup->setTabText(PcSetup->indexOf(ColoursPage), tr("Színek"));
    PcSetup->setTabText(PcSetup->indexOf(SoundsPage), tr("Hangok"));
    PcSetup->setTabText(PcSetup->indexOf(PortsPage), tr("Portok"));
    saveButton->setText(tr("&Beállítások mentése"));
    btnDefault->setText(tr("Alapértékek"));
    cancelButton->setText(tr("&Vissza"));

    grpPath->setTitle(tr("LOG fájl helye"));
    btnBrowse->setText(tr("&Tallóz"));
    lblPathRootOnly->setText(tr("Csak a root változtathatja meg: a szolgáltatás rootként ír ide."));
    grpLogOptions->setTitle(tr("LOG opciók"));
    chkLogInOut->setText(tr("Be- és kilépések"));
    logFriendsCheck->setText(tr("A kivételeket is"));
    chkLogFiles->setText(tr("Fájlműveletek"));
    chkLogDebug->setText(tr("Hálózati hibák"));
    chkLogEvent->setText(tr("NT Eventlog"));
    grpLogPurge->setTitle(tr("Maximális logfájl szám"));
    LblLogPurge2->setText(tr("(a régebbiek törlődnek)"));

    exceptionsLabel->setText(tr("Kivételek listája:"));
    newButton->setText(tr("Hozzáad"));
    // The two edits have no captions of their own: show which is which.
    const std::vector<std::string> robHeads = ReadCommaText(res::Tr(res::sExceptionsHeader));
    // A heading text with fewer than two entries leaves the placeholder empty instead of reading
    // past the end of the list.
    exceptionNameEdit->setPlaceholderText(robHeads.size() > 0 ? Q(robHeads[0]) : QString());
    exceptionAddressEdit->setPlaceholderText(robHeads.size() > 1 ? Q(robHeads[1]) : QString());
    deleteButton->setText(tr("Töröl"));

    grpSettings->setTitle(tr("Egyéb"));
    // The autostart entry is machine-wide: it starts the program for whoever
    // logs in.
    ChkStartup->setText(tr("&Induljon, amikor egy felhasználó bejelentkezik az asztalra."));
    chkResolveHost->setText(tr("Keresse vissza a nevet a címekből"));
    chkTCPIP->setText(tr("TCP/IP kapcsolatokat is figyelje"));
    chkSmartTCPIP->setText(tr("Szűkített TCP/IP kapcsolatok"));
    chkIncomingTCPIP->setText(tr("Csak a gépre irányuló kapcsolatok"));
    chkNotify->setText(tr("Asztali értesítés, ha ellenség érkezik"));
    chkNotifyEvery->setText(tr("Minden érkezésről és távozásról"));
    chkTrayIcon->setText(tr("Ikon az értesítési területen"));
    grpTimer->setTitle(tr("Frissítési időköz"));
    lblTimer->setText(tr("másodperc"));

    lblColor[0]->setText(tr("Kivétel színe:"));
    lblColor[1]->setText(tr("Ellenség színe:"));
    lblColor[2]->setText(tr("Szöveg színe:"));
    lblColor[3]->setText(tr("Kijelölés színe:"));
    // Like buttons of one page share their access key: it moves among them.
    for (QPushButton* b : BtnColor)
        b->setText(tr("Vál&toztat"));

    lblSound[0]->setText(tr("Kivétel jött hangja:"));
    lblSound[1]->setText(tr("Kivétel ment hangja:"));
    lblSound[2]->setText(tr("Ellenség jött hangja:"));
    lblSound[3]->setText(tr("Ellenség ment hangja:"));
    for (QPushButton* b : BtnSound)
        b->setText(tr("&Tallóz"));

    addPortButton->setText(tr("&Új sor"));
    deletePortButton->setText(tr("&Töröl"));

    // The grids keep their rows; only their heading rows are read again.
    exceptionCells->RetranslateHeaders();
    portCells->RetranslateHeaders();
    // Must follow the new headings, since the widths are measured from them.
    FitColumns();
}

void SettingsWindow::FitColumns()
{
    // The design widths, widened where a heading would not fit.
    auto fit = [](QTableView* grid, std::initializer_list<int> widths) {
        QHeaderView* h = grid->horizontalHeader();
        int column = 0;
        for (int w : widths) {
            const QString text = grid->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
            const int margin = h->style()->pixelMetric(QStyle::PM_HeaderMargin);
            // With a heading 70 pixels wide and a margin of 4, need is 70 + 8 + 8 = 86: a design
            // width of 75 grows to 86, while one of 115 stays.
            const int need = h->fontMetrics().horizontalAdvance(text) + 2 * margin + 8;
            grid->setColumnWidth(column++, std::max(w, need));
        }
    };
    fit(exceptionGrid, {115, 75});
    fit(portGrid, {60, 90, 160});
}

// Loads the data behind the window, once per window. The settings come first, because the flag
// boxes and the choice of language below are read from them.
void SettingsWindow::FormCreate()
{
    LoadSettings(engine::ResolveLookup());
    log::PurgeLogs();
    // A port file that cannot be read ends the creation here, before the
    // language step.
    const bool portsRead = LoadPortTable();
    // Set whether or not the file could be read, so the grid's state fits the table in both cases.
    // FlagsToBoxes likewise runs before the early return.
    portGrid->setEnabled(PortGridEnabled());
    FlagsToBoxes();
    if (!portsRead)
        return;
    // Any stored language other than Hungarian ends up as English.
    engine::SwitchLanguage(monitor_,
                           Settings().UserLanguage == kLanguageHungarian ? kLanguageHungarian : kLanguageEnglish);
}

// The window only keeps the pointer: the caller owns the object and must keep it alive as long as
// a dialog may be opened. Null brings back the Qt dialogs.
void SettingsWindow::SetDialogs(SetupDialogs* dialogs) { dialogs_ = dialogs; }

// Asked anew at each use, so dialogs set after the window was built still take effect. The Qt ones
// are created at the first need and reused afterwards.
SetupDialogs& SettingsWindow::Dialogs()
{
    if (dialogs_ != nullptr)
        return *dialogs_;
    if (!qtDialogs_)
        qtDialogs_ = std::make_unique<QtSetupDialogs>();
    return *qtDialogs_;
}

// Picks the page before exec, so the window appears on it at once. exec shows the window, which
// fills the controls through showEvent, and returns the result given to done().
int SettingsWindow::OpenOnLoggingPage()
{
    PcSetup->setCurrentWidget(LoggingPage);
    return exec();
}

// Shows what SetupOptions() holds at the moment, so LogLevel2Options has to run before it, as in
// FormActivate. setChecked emits no clicked signal, so nothing is written back from here.
void SettingsWindow::OptionsToBoxes()
{
    const SettingsWindowOptions& o = SetupOptions();
    chkLogInOut->setChecked(o.LogInOut);
    logFriendsCheck->setChecked(o.LogFriends);
    chkLogFiles->setChecked(o.LogFiles);
    chkLogDebug->setChecked(o.LogDebug);
    chkLogEvent->setChecked(o.LogEvent);
    chkLogEvent->setEnabled(o.LogEventEnabled);
}

// Copies all five boxes whichever was clicked, a greyed event log box included. The log level
// itself stays as it is until Options2LogLevel runs.
void SettingsWindow::BoxesToOptions()
{
    SettingsWindowOptions& o = SetupOptions();
    o.LogInOut = chkLogInOut->isChecked();
    o.LogFriends = logFriendsCheck->isChecked();
    o.LogFiles = chkLogFiles->isChecked();
    o.LogDebug = chkLogDebug->isChecked();
    o.LogEvent = chkLogEvent->isChecked();
}

// Shows the running flags without triggering their click handlers. It sets the enabled state of
// chkNotifyEvery but not that of the two TCP/IP boxes; chkTCPIPClick does that.
void SettingsWindow::FlagsToBoxes()
{
    const ProgramSettings& s = Settings();
    ChkStartup->setChecked(s.AutoStart);
    chkResolveHost->setChecked(s.ResolveHost);
    chkTCPIP->setChecked(s.WatchTcpIp);
    chkSmartTCPIP->setChecked(s.SmartTcpIp);
    chkIncomingTCPIP->setChecked(s.IncomingTcpIp);
    chkNotify->setChecked(s.Notify);
    chkNotifyEvery->setChecked(s.NotifyEvery);
    chkNotifyEvery->setEnabled(s.Notify);
    chkTrayIcon->setChecked(s.TrayIcon);
}

// Fills the controls from the running settings, so folder, numbers, colours, sounds and exception
// entries not yet saved or added are lost. It runs when the window is shown by the program and
// after the defaults were set.
void SettingsWindow::FormActivate()
{
    const ProgramSettings& s = Settings();
    edtPath->setText(Q(s.LogPath));
    // Remembered apart from the edit and from the setting, both of which a save may change:
    // SaveClick hands it to SaveHeld as the folder in force before.
    shownLogPath_ = s.LogPath;
    // Said while the service keeps the settings: its log folder is root's.
    const service::ServiceLink* link = ServiceLinkNow();
    // The note needs all three: a user who is not root, a link to the service, and a service that
    // does the writing. The null test must come before ServiceWrites.
    lblPathRootOnly->setVisible(::geteuid() != 0 && link != nullptr && link->ServiceWrites());
    exceptionNameEdit->clear();
    exceptionAddressEdit->clear();
    MskLogPurge->SetNumber(s.LogPurge);
    mskTimer->SetNumber(s.ReadTimer);
    // Has to precede OptionsToBoxes, which shows the options and not the log level.
    LogLevel2Options(true);
    OptionsToBoxes();
    Shp[0]->SetColor(FromColorRef(s.FriendColour));
    Shp[1]->SetColor(FromColorRef(s.EnemyColour));
    Shp[2]->SetColor(FromColorRef(s.ColorText));
    Shp[3]->SetColor(FromColorRef(s.ColorSelect));
    edSound[0]->setText(Q(s.FriendArrivalSound));
    edSound[1]->setText(Q(s.FriendDepartureSound));
    edSound[2]->setText(Q(s.EnemyArrivalSound));
    edSound[3]->setText(Q(s.EnemyDepartureSound));
    // The flags are not copies; showing them again keeps what was clicked.
    FlagsToBoxes();
    // FlagsToBoxes leaves the TCP/IP boxes' enabled state alone, so it is brought in line here.
    chkTCPIPClick();
}

// Moves the controls into the running settings step by step and writes the files last. An early
// return does not undo the steps before it. The window stays open afterwards.
void SettingsWindow::SaveClick()
{
    // The check can remove rows, so it must come before the port table is written.
    RunDuePortCheck();
    // A number field without its first digit never lets a save start: the
    // field has already taken the focus back, or does so now.
    if (!MskLogPurge->ValidateOrRefuse() || !mskTimer->ValidateOrRefuse())
        return;
    ProgramSettings& s = Settings();

    QString path = edtPath->text();
    // The folder is kept with a closing slash: "/var/log" becomes "/var/log/", and a path that has
    // one is left alone.
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    edtPath->setText(path);
    if (QFileInfo(path).isDir()) {
        s.LogPath = path.toStdString();
    } else {
        const int answer = platform::ShowMessage(res::Tr(res::sLogDirMissing), res::sProgramTitle,
                                                 platform::MB_YESNO | platform::MB_ICONQUESTION);
        // mkpath creates missing parent folders too, and the second isDir confirms the result.
        // After a No or a failure the edit goes back to the folder in force and the rest of the
        // save still goes on.
        if (answer == platform::IDYES && QDir().mkpath(path) && QFileInfo(path).isDir())
            s.LogPath = path.toStdString();
        else
            edtPath->setText(Q(s.LogPath));
    }

    // Repeated here because a save can start without the focus having left the option group, in
    // which case grpLogOptionsExit has not run.
    BoxesToOptions();
    Options2LogLevel();
    try {
        // The first digit alone does not make a number: "1_5" passes ValidateOrRefuse, but reads
        // as "1 5" and throws here. If only the second field throws, the first has already been
        // stored.
        s.LogPurge = MskLogPurge->Number();
        s.ReadTimer = mskTimer->Number();
    } catch (const log::EConvertError& e) {
        // What was taken so far stays taken; nothing is written.
        log::ReportError(e.what());
        return;
    }
    config::LogSettings();

    // Sent before the files are written, so the new interval is announced even if the write below
    // fails.
    emit readTimerSaved(s.ReadTimer);
    // From here on the arrays are read in the row order in which the colour and sound pages were
    // built.
    s.FriendColour = ToColorRef(Shp[0]->Color());
    s.EnemyColour = ToColorRef(Shp[1]->Color());
    s.ColorText = ToColorRef(Shp[2]->Color());
    s.ColorSelect = ToColorRef(Shp[3]->Color());
    s.FriendArrivalSound = edSound[0]->text().toStdString();
    s.FriendDepartureSound = edSound[1]->text().toStdString();
    s.EnemyArrivalSound = edSound[2]->text().toStdString();
    s.EnemyDepartureSound = edSound[3]->text().toStdString();
    emit gridColoursChanged();

    // A registry that refuses a value has already told the user; the port
    // file does not depend on it and is still written. Once saved, the
    // defaults are what the file holds: leaving the window keeps them.
    // While the service runs the files are root's, and the save goes
    // through it.
    if (ui::SaveHeld(ServiceLinkNow(), ui::SaveSettingsAndList | ui::SavePortTable, shownLogPath_)) {
        // Only a successful save forgets the former values. After a failed one the snapshot stays,
        // and closing the window still takes the defaults back.
        beforeDefaults_.reset();
        shownLogPath_ = s.LogPath;
    }
}

// Leaves through close(), which for a visible dialog ends in done(). Flags already clicked and
// table rows already changed stay in force, unless defaults were set and not saved.
void SettingsWindow::CancelClick()
{
    // Run before closing, because done() drops a check that is still due.
    RunDuePortCheck();
    close();
}

// Puts the defaults into the running settings at once, after a question whose preselected answer
// is No. They are written only by a later save; leaving without one brings the former values back
// through done().
void SettingsWindow::btnDefaultClick()
{
    RunDuePortCheck();
    // One click must not throw the exception list away.
    if (platform::ShowMessage(res::Tr(res::sDefaultsQuestion), res::sProgramTitle,
                              platform::MB_YESNO | platform::MB_ICONQUESTION | platform::MB_DEFBUTTON2) !=
        platform::IDYES)
        return;
    // Kept from the first defaults on: a second click must not make the
    // defaults what leaving brings back.
    if (!beforeDefaults_)
        beforeDefaults_ = BeforeDefaults{Settings(), ExceptionTable().Rows()};
    // The log folder is set after SetDefaults, so that DefaultLogFolder() has the last word on it.
    // CheckExceptions then goes over the list that the defaults have left.
    SetDefaults();
    Settings().LogPath = DefaultLogFolder();
    CheckExceptions(engine::ResolveLookup());
    // Show the defaults at once: a save made now must not take the old
    // values back from the controls.
    FormActivate();
}

// Chooses a folder by way of a save dialog. Only the edit changes; the setting follows in
// SaveClick, which also checks that the folder exists.
void SettingsWindow::btnBrowseClick()
{
    // Called first so that LogFileName() has a current name to offer in the dialog.
    log::MakeLogFileName();
    const std::optional<QString> chosen = Dialogs().SaveLogFile(this, tr("LOG fájl helye"), tr("LOG fájlok|*.log"),
                                                                Q(log::LogFileName()), Q(Settings().LogPath));
    if (!chosen)
        return;
    // Choosing "/var/log/a.LOG" gives "/var/log", and a slash is added. For a file directly under
    // the root the folder is "/" already, which the test keeps from becoming "//".
    QString folder = QFileInfo(*chosen).absolutePath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    edtPath->setText(folder);
}

// Colours only the swatch of the given row, 0 to 3; the setting follows in SaveClick.
void SettingsWindow::ColorClick(int row)
{
    const QColor tooltip = QApplication::palette().color(QPalette::ToolTipBase);
    const std::optional<QColor> c = Dialogs().ChooseColor(this, cdColor_, tooltip);
    if (!c)
        return;
    // One remembered colour serves the four rows, so the next dialog starts from the last colour
    // chosen in any of them, not from its own swatch.
    cdColor_ = *c;
    Shp[std::size_t(row)]->SetColor(*c);
}

void SettingsWindow::SoundBrowseClick(int row)
{
    QLineEdit* edit = edSound[std::size_t(row)];
    // An empty row starts the dialog in the media folder, if one is set. soundFolder_ keeps that
    // folder, so a later browse from a filled row starts there too.
    if (edit->text().isEmpty() && !Settings().MediaPath.empty())
        soundFolder_ = Q(Settings().MediaPath);
    const std::optional<QString> file = Dialogs().OpenSoundFile(this, tr("Hangfájlok|*.wav"), soundFolder_);
    if (!file)
        return;
    edit->setText(QFileInfo(*file).absoluteFilePath());
}

// Plays what stands in the edit, so a sound can be tried before it is saved. An empty edit plays
// nothing.
void SettingsWindow::SoundPlayClick(int row)
{
    const QString file = edSound[std::size_t(row)]->text();
    if (!file.isEmpty())
        platform::PlaySoundFile(file.toStdString());
}

// Only greys or enables the dependent boxes; their ticks and flags stay, so switching TCP/IP back
// on restores the former choice.
void SettingsWindow::chkTCPIPClick()
{
    chkSmartTCPIP->setEnabled(chkTCPIP->isChecked());
    chkIncomingTCPIP->setEnabled(chkTCPIP->isChecked());
}

// Called by OnFocusChanged, since a group box has no signal for being left. The options thus act
// on the log level without a save, but are not written to a file here.
void SettingsWindow::grpLogOptionsExit()
{
    BoxesToOptions();
    Options2LogLevel();
}

void SettingsWindow::PcSetupChange(int page)
{
    // On arrival at the page neither an entry field nor the grid has been entered yet, so neither
    // button has anything to act on.
    if (PcSetup->widget(page) == ExceptionListPage) {
        newButton->setEnabled(false);
        deleteButton->setEnabled(false);
    }
}

// Serves both entry fields, the name and the address. Adding and deleting exclude each other here,
// as the focus tells which of them the user is about to do.
void SettingsWindow::ExceptionNameEntered()
{
    newButton->setEnabled(true);
    deleteButton->setEnabled(false);
}

// Deleting is offered only when the table has a row to delete.
void SettingsWindow::ExceptionGridEntered()
{
    newButton->setEnabled(false);
    if (ExceptionTable().RowCount() > 0)
        deleteButton->setEnabled(true);
}

void SettingsWindow::NewClick()
{
    // The pause object lives to the end of the function, so both adding the row and checking the
    // list happen under it.
    engine::PollPause pause(monitor_);
    AddException(exceptionNameEdit->text().toStdString(), exceptionAddressEdit->text().toStdString());
    CheckExceptions(engine::ResolveLookup());
}

void SettingsWindow::DeleteClick()
{
    const QModelIndex current = exceptionGrid->currentIndex();
    // The view counts rows from 0 and the table from 1: with the third line current, row() is 2
    // and DeleteException gets 3. No current line gives 0, and the handler returns before it
    // pauses anything.
    const int row = current.isValid() ? current.row() + 1 : 0;
    if (row < 1)
        return;
    engine::PollPause pause(monitor_);
    DeleteException(row);
    monitor_.RefreshFriends();
}

void SettingsWindow::AddPortClick()
{
    // Must come before the new row. Were the check still due, moving the focus to the grid below
    // would run it and test the row before its number could be typed.
    RunDuePortCheck();
    // The qualifier is needed: a plain AddPortClick() would call this method again without end.
    config::AddPortClick();
    // The new row at the end, in sight and ready for its number.
    const QModelIndex cell = portCells->index(portCells->rowCount() - 1, pcNumber);
    portGrid->scrollTo(cell);
    if (!portGrid->isEnabled() || !isVisible())
        return;
    portGrid->setFocus(Qt::OtherFocusReason);
    portGrid->setCurrentIndex(cell);
    // Every trigger edits, so the current cell usually has its editor now.
    if (QApplication::focusWidget() == portGrid)
        portGrid->edit(cell);
}

void SettingsWindow::DeletePortClick()
{
    // The check may remove rows, so the current index is read only afterwards; one taken earlier
    // could point at another port.
    RunDuePortCheck();
    const QModelIndex current = portGrid->currentIndex();
    // Turned into a count from 1 as in DeleteClick, with 0 passed on when no cell is current.
    DeletePort(current.isValid() ? current.row() + 1 : 0);
}

// Has the port table drop its bad rows and shows one message for each. A message box runs its own
// event loop, in which further focus changes can call this again; checkingPorts_ turns such calls
// away.
void SettingsWindow::PortGridLeft()
{
    if (checkingPorts_)
        return;
    checkingPorts_ = true;
    // The destructor clears the flag on every way out, an exception included; otherwise one
    // failure would switch the check off for good.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{checkingPorts_};
    // The qualifier picks the function that works on the table, not this method of the same name.
    for (const RemovedPortRow& removed : config::PortGridLeft())
        platform::ShowMessage(removed.message, res::sProgramTitle, platform::MB_OK | platform::MB_ICONINFORMATION);
}

void SettingsWindow::OnFocusChanged(QWidget* old, QWidget* now)
{
    // Only a move inside this window is a leaving; another window taking
    // the focus (a message box, the main window) is not.
    if (now == nullptr || now->window() != this)
        return;
    // Two separate tests, not a choice: this one looks after the option group and the next after
    // the port grid, and old may be null in both.
    if (IsWithin(old, grpLogOptions) && !IsWithin(now, grpLogOptions))
        grpLogOptionsExit();
    // Clicking Save from a cell arrives with the mouse reason, so the check waits for SaveClick;
    // reaching the same button by Tab brings no click, and the check runs at once. Qt delivers
    // FocusIn before it emits focusChanged, so buttonFocusReason_ already belongs to this move.
    if (IsWithin(old, portGrid) && !IsWithin(now, portGrid)) {
        // A message box shown while the mouse button is still down (or while
        // an access key's click is pending) would swallow that click: the
        // button runs the check itself when it acts.
        if (IsOwnButton(now) &&
            (buttonFocusReason_ == Qt::MouseFocusReason || buttonFocusReason_ == Qt::ShortcutFocusReason))
            portCheckDue_ = true;
        else
            PortGridLeft();
    }
    // Pressed and let go elsewhere: no click comes, the check runs now.
    if (IsOwnButton(old) && !IsOwnButton(now))
        RunDuePortCheck();
}

// The five buttons whose handlers begin with RunDuePortCheck. A button added here needs that call
// too, and a place in the constructor's filter list; without the filter its focus reason would be
// a stale one.
bool SettingsWindow::IsOwnButton(const QObject* w) const
{
    return w != nullptr &&
           (w == saveButton || w == btnDefault || w == cancelButton || w == addPortButton || w == deletePortButton);
}

void SettingsWindow::RunDuePortCheck()
{
    if (!portCheckDue_)
        return;
    // Cleared before the check, so a call arriving while its messages are open finds nothing due.
    portCheckDue_ = false;
    PortGridLeft();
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
    // Each show by the program starts from the running settings, so unsaved edits from an earlier
    // opening do not come back.
    FormActivate();
    cancelButton->setFocus();
}

// Accepting, rejecting and closing a visible dialog all end here, which makes it the one place for
// undoing unsaved defaults. That is done before the base class hides the window and lets exec
// return.
void SettingsWindow::done(int result)
{
    // Closed before the click came (Esc with the mouse still down): the rows
    // stay unchecked, as rows loaded from the file are, until the grid is
    // next left.
    portCheckDue_ = false;
    RestoreFromBeforeDefaults();
    QDialog::done(result);
}

// Puts back the settings and the exception rows kept by btnDefaultClick, and does nothing if no
// defaults are waiting. Flags and exceptions changed after the defaults are undone with them; the
// port table is not part of the copy and stays as it is.
void SettingsWindow::RestoreFromBeforeDefaults()
{
    if (!beforeDefaults_)
        return;
    // Taken out and cleared first, so the copy can be put back only once.
    BeforeDefaults before = std::move(*beforeDefaults_);
    beforeDefaults_.reset();
    // Covers the exchange of both the settings and the list, up to the end of the function.
    engine::PollPause pause(monitor_);
    Settings() = std::move(before.settings);
    ExceptionTable().Assign(std::move(before.exceptions));
    monitor_.RefreshFriends();
    // The options are derived from the log level, which has just changed along with the settings.
    LogLevel2Options(true);
    FlagsToBoxes();
    emit gridColoursChanged();
}

// Only watches: it notes how the focus came to a button and switches the exception buttons, then
// leaves the event to the base class, so the controls still receive it.
bool SettingsWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        if (IsOwnButton(watched))
            buttonFocusReason_ = static_cast<QFocusEvent*>(event)->reason();
        if (watched == exceptionNameEdit || watched == exceptionAddressEdit)
            ExceptionNameEntered();
        else if (watched == exceptionGrid)
            ExceptionGridEntered();
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace vardolin::config
