#include "ui/widgets/OpenFilesWindow.h"

#include <QEvent>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>

#include "config/CommaText.h"
#include "engine/Poller.h"
#include "res/EngineTexts.h"
#include "res/Texts.h"
#include "ui/StringGridModel.h"
#include "ui/widgets/SessionGridDelegate.h"

namespace vardolin::ui {
namespace {
constexpr int kColumns = 3;
}

ToFiles::ToFiles(engine::Poller& poller, QWidget* parent) : QDialog(parent), poller_(poller)
{
    setObjectName(QStringLiteral("oFiles"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
    resize(336, 197);

    sgFiles = new QTableView(this);
    sgFiles->setObjectName(QStringLiteral("sgFiles"));
    sgFilesCells = new StringGridModel(kColumns, this);
    sgFiles->setHorizontalHeader(new SessionGridHeader(sgFiles));
    sgFiles->setModel(sgFilesCells);
    sgFiles->verticalHeader()->hide();
    sgFiles->verticalHeader()->setMinimumSectionSize(1);
    sgFiles->verticalHeader()->setDefaultSectionSize(GridRowHeight(sgFiles->fontMetrics()));
    sgFiles->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    sgFiles->horizontalHeader()->setMinimumSectionSize(0);
    sgFiles->horizontalHeader()->setFixedHeight(GridRowHeight(sgFiles->horizontalHeader()->fontMetrics()));
    sgFiles->setShowGrid(false);
    sgFiles->setWordWrap(false);
    sgFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    sgFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgFiles->setGeometry(4, 0, 328, 128);
    sgFiles->viewport()->installEventFilter(this);

    btnRendben = new QPushButton(this);
    btnRendben->setObjectName(QStringLiteral("btnRendben"));
    btnRendben->resize(75, 24);
    btnRendben->setDefault(true);
    connect(btnRendben, &QPushButton::clicked, this, &QDialog::accept);
    RetranslateUi();

    // FormCreate. The grid follows every reading of the files, hidden or
    // not.
    connect(&poller_, &engine::Poller::filesRead, this, [this] { sgFiles_Feltolt(poller_.Files()); });
    sgFilesCells->SetHeader(config::ReadCommaText(res::Tr(res::sFilesHeader)));
    sgFiles->setColumnWidth(0, 50);
    sgFiles->setColumnWidth(1, 200);
    sgFiles->setColumnWidth(2, 80);
    sgFiles_Feltolt(poller_.Files());
    btnRendben->setFocus();
}

void ToFiles::RetranslateUi()
{
    setWindowTitle(tr("Nyitott fájlok"));
    btnRendben->setText(tr("&Bezár"));
    // The designed 75 by 24, or as large as the caption needs in this font.
    btnRendben->resize(btnRendben->sizeHint().expandedTo(QSize(75, 24)));
}

void ToFiles::sgFiles_Feltolt(const engine::TSgF& table)
{
    sgFilesCells->SetDataRows(table.Count);
    for (int i = 0; i < table.Count; ++i) {
        const std::size_t k = std::size_t(i);
        sgFilesCells->SetCell(i, 0, QString::fromStdString(table.Ids[k]));
        sgFilesCells->SetCell(i, 1, QString::fromStdString(table.Paths[k]));
        sgFilesCells->SetCell(i, 2, QString::fromStdString(table.Users[k]));
    }
    sgFilesCells->Commit();
}

void ToFiles::FormActivate()
{
    poller_.ReadOpenFiles();  // the grid follows through filesRead
}

void ToFiles::FormResize()
{
    // The grid spans the width (the dialog's margins aside) above the
    // centred button.
    const int ch = height(), cw = width();
    sgFiles->setGeometry(0, 0, cw, std::max(0, ch - btnRendben->height() - 16));
    btnRendben->move((cw - btnRendben->width()) / 2, ch - btnRendben->height() - 8);
    FitColumns();
}

void ToFiles::FitColumns()
{
    // The rows' own width, inside the frame and beside the vertical scroll
    // bar while it shows: the columns never need a horizontal one.
    const int q = (sgFiles->viewport()->width() - sgFiles->columnWidth(0)) / 7;
    sgFiles->setColumnWidth(1, std::max(0, 5 * q - 3));
    sgFiles->setColumnWidth(2, std::max(0, 2 * q - 3));
}

bool ToFiles::eventFilter(QObject* watched, QEvent* e)
{
    // The viewport narrows when the vertical scroll bar comes.
    if (watched == sgFiles->viewport() && e->type() == QEvent::Resize)
        FitColumns();
    return QDialog::eventFilter(watched, e);
}

bool ToFiles::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    return QDialog::event(e);
}

void ToFiles::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    FormResize();
}

void ToFiles::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::LanguageChange)
        RetranslateUi();
    QDialog::changeEvent(e);
}

}  // namespace vardolin::ui
