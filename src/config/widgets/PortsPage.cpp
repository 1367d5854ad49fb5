#include "config/widgets/PortsPage.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "config/PortNames.h"
#include "config/widgets/SetupPage.h"
#include "config/widgets/TextTableModel.h"
#include "platform/Dialogs.h"
#include "res/ConfigTexts.h"
#include "res/Texts.h"

namespace vardolin::config {

PortsPage::PortsPage(QWidget* parent) : SetupPage(parent)
{
    setObjectName(QStringLiteral("TsPortok"));

    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("sgPort"));
    cells_ = new TextTableModel(PortTable(), res::sPortHeader, true, this);
    grid_->setModel(cells_);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid_->setEditTriggers(QAbstractItemView::AllEditTriggers);
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid_->horizontalHeader()->setStretchLastSection(true);

    add_ = new QPushButton(this);
    add_->setObjectName(QStringLiteral("btnPortAdd"));
    remove_ = new QPushButton(this);
    remove_->setObjectName(QStringLiteral("btnPortTorol"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add_);
    buttons->addWidget(remove_);
    buttons->addStretch();

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(4, 4, 4, 4);
    page->setSpacing(3);
    page->addWidget(grid_, 1);
    page->addLayout(buttons);

    connect(add_, &QPushButton::clicked, this, &PortsPage::AddRow);
    connect(remove_, &QPushButton::clicked, this, &PortsPage::RemoveRow);
    connect(qApp, &QApplication::focusChanged, this, &PortsPage::OnFocusChanged);
    CheckBeforeClicksOf({add_, remove_});
    Retranslate();
}

void PortsPage::Retranslate()
{
    add_->setText(tr("&Új sor"));
    remove_->setText(tr("&Töröl"));
    // The grid keeps its rows; only its heading row is read again.
    cells_->RetranslateHeaders();
    FitGridColumns(grid_, {60, 90, 160});
}

bool PortsPage::LoadTable()
{
    const bool read = LoadPortTable();
    grid_->setEnabled(PortGridEnabled());
    return read;
}

void PortsPage::CheckBeforeClicksOf(std::initializer_list<QPushButton*> buttons)
{
    // How the focus reaches a button tells whether a click is on its way.
    for (QPushButton* b : buttons) {
        checkingButtons_.push_back(b);
        b->installEventFilter(this);
    }
}

bool PortsPage::IsCheckingButton(const QObject* w) const
{
    return w != nullptr && std::find(checkingButtons_.begin(), checkingButtons_.end(), w) != checkingButtons_.end();
}

void PortsPage::RunDueCheck()
{
    if (!checkDue_)
        return;
    checkDue_ = false;
    CheckRows();
}

void PortsPage::CheckRows()
{
    if (checking_)
        return;
    checking_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{checking_};
    for (const RemovedPortRow& removed : PortGridLeft())
        platform::ShowMessage(removed.message, res::sProgramTitle, platform::MB_OK | platform::MB_ICONINFORMATION);
}

void PortsPage::AddRow()
{
    RunDueCheck();
    AddPortClick();
    const QModelIndex cell = cells_->index(cells_->rowCount() - 1, pcNumber);
    grid_->scrollTo(cell);
    if (!grid_->isEnabled() || !window()->isVisible())
        return;
    grid_->setFocus(Qt::OtherFocusReason);
    grid_->setCurrentIndex(cell);
    // Every trigger edits, so the current cell usually has its editor now.
    if (QApplication::focusWidget() == grid_)
        grid_->edit(cell);
}

void PortsPage::RemoveRow()
{
    RunDueCheck();
    const QModelIndex current = grid_->currentIndex();
    DeletePort(current.isValid() ? current.row() + 1 : 0);
}

void PortsPage::OnFocusChanged(QWidget* old, QWidget* now)
{
    // Only a move inside the settings window is a leaving; another window
    // taking the focus (a message box, the main window) is not.
    if (now == nullptr || now->window() != window())
        return;
    if (IsWithin(old, grid_) && !IsWithin(now, grid_)) {
        // A message box shown while the mouse button is still down (or while
        // an access key's click is pending) would swallow that click: the
        // button runs the check itself when it acts.
        if (IsCheckingButton(now) &&
            (buttonFocusReason_ == Qt::MouseFocusReason || buttonFocusReason_ == Qt::ShortcutFocusReason))
            checkDue_ = true;
        else
            CheckRows();
    }
    // Pressed and let go elsewhere: no click comes, the check runs now.
    if (IsCheckingButton(old) && !IsCheckingButton(now))
        RunDueCheck();
}

bool PortsPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && IsCheckingButton(watched))
        buttonFocusReason_ = static_cast<QFocusEvent*>(event)->reason();
    return SetupPage::eventFilter(watched, event);
}

}  // namespace vardolin::config
