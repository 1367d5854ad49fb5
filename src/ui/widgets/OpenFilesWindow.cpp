#include "ui/widgets/OpenFilesWindow.h"

#include <QEvent>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>

#include "config/CommaText.h"
#include "engine/Monitor.h"
#include "res/EngineTexts.h"
#include "res/Texts.h"
#include "ui/StringGridModel.h"
#include "ui/widgets/SessionGridDelegate.h"

namespace vardolin::ui {
namespace {
constexpr int kColumns = 3;
}

OpenFilesWindow::OpenFilesWindow(engine::Monitor& monitor, QWidget* parent) : QDialog(parent), monitor_(monitor)
{
    setObjectName(QStringLiteral("oFiles"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
    resize(336, 197);

    fileGrid = new QTableView(this);
    fileGrid->setObjectName(QStringLiteral("sgFiles"));
    fileCells = new StringGridModel(kColumns, this);
    fileGrid->setHorizontalHeader(new SessionGridHeader(fileGrid));
    fileGrid->setModel(fileCells);
    fileGrid->verticalHeader()->hide();
    fileGrid->verticalHeader()->setMinimumSectionSize(1);
    fileGrid->verticalHeader()->setDefaultSectionSize(GridRowHeight(fileGrid->fontMetrics()));
    fileGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    fileGrid->horizontalHeader()->setMinimumSectionSize(0);
    fileGrid->horizontalHeader()->setFixedHeight(GridRowHeight(fileGrid->horizontalHeader()->fontMetrics()));
    fileGrid->setShowGrid(false);
    fileGrid->setWordWrap(false);
    fileGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    fileGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    fileGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fileGrid->setGeometry(4, 0, 328, 128);
    fileGrid->viewport()->installEventFilter(this);

    okButton = new QPushButton(this);
    okButton->setObjectName(QStringLiteral("btnRendben"));
    okButton->resize(75, 24);
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    RetranslateUi();

    // FormCreate.
    monitor_.LiveFiles = std::make_unique<engine::FileTable>();
    fileCells->SetHeader(config::ReadCommaText(res::Tr(res::sFilesHeader)));
    fileGrid->setColumnWidth(0, 50);
    fileGrid->setColumnWidth(1, 200);
    fileGrid->setColumnWidth(2, 80);
    ShowFiles(*monitor_.LiveFiles);
    okButton->setFocus();
}

void OpenFilesWindow::RetranslateUi()
{
    setWindowTitle(tr("Nyitott fájlok"));
    okButton->setText(tr("&Bezár"));
    // The designed 75 by 24, or as large as the caption needs in this font.
    okButton->resize(okButton->sizeHint().expandedTo(QSize(75, 24)));
}

void OpenFilesWindow::ShowFiles(const engine::FileTable& table)
{
    fileCells->SetDataRows(table.Count);
    for (int i = 0; i < table.Count; ++i) {
        const std::size_t k = std::size_t(i);
        fileCells->SetCell(i, 0, QString::fromStdString(table.Ids[k]));
        fileCells->SetCell(i, 1, QString::fromStdString(table.Paths[k]));
        fileCells->SetCell(i, 2, QString::fromStdString(table.Users[k]));
    }
    fileCells->Commit();
}

void OpenFilesWindow::FormActivate()
{
    monitor_.ReadOpenFiles();
    if (monitor_.LiveFiles)
        ShowFiles(*monitor_.LiveFiles);
}

void OpenFilesWindow::FormResize()
{
    // The grid spans the width (the dialog's margins aside) above the
    // centred button.
    const int ch = height(), cw = width();
    fileGrid->setGeometry(0, 0, cw, std::max(0, ch - okButton->height() - 16));
    okButton->move((cw - okButton->width()) / 2, ch - okButton->height() - 8);
    FitColumns();
}

void OpenFilesWindow::FitColumns()
{
    // The rows' own width, inside the frame and beside the vertical scroll
    // bar while it shows: the columns never need a horizontal one.
    const int q = (fileGrid->viewport()->width() - fileGrid->columnWidth(0)) / 7;
    fileGrid->setColumnWidth(1, std::max(0, 5 * q - 3));
    fileGrid->setColumnWidth(2, std::max(0, 2 * q - 3));
}

bool OpenFilesWindow::eventFilter(QObject* watched, QEvent* e)
{
    // The viewport narrows when the vertical scroll bar comes.
    if (watched == fileGrid->viewport() && e->type() == QEvent::Resize)
        FitColumns();
    return QDialog::eventFilter(watched, e);
}

bool OpenFilesWindow::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    return QDialog::event(e);
}

void OpenFilesWindow::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    FormResize();
}

void OpenFilesWindow::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::LanguageChange)
        RetranslateUi();
    QDialog::changeEvent(e);
}

}  // namespace vardolin::ui
