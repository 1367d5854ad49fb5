/*
 * Edits the running exception list through a grid, two edits and two buttons. The grid's model
 * reads the shared exception table directly, so the page keeps no copy of the list and has nothing
 * to take at a save. Add and Remove change the list while the poller is paused. An event filter on
 * the edits and the grid follows the focus and decides which button can be used.
 */
#include "config/widgets/ExceptionListPage.h"

#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "config/CommaText.h"
#include "config/ExceptionList.h"
#include "config/widgets/SetupPage.h"
#include "config/widgets/TextTableModel.h"
#include "engine/Poller.h"
#include "engine/ResolveLookup.h"
#include "res/ConfigTexts.h"
#include "res/Texts.h"

namespace vardolin::config {

ExceptionListPage::ExceptionListPage(engine::Poller& poller, QWidget* parent) : SetupPage(parent), poller_(poller)
{
    setObjectName(QStringLiteral("TsRobinson"));

    caption_ = new QLabel(this);
    caption_->setObjectName(QStringLiteral("lblRobinson"));
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("edtRobName"));
    address_ = new QLineEdit(this);
    address_->setObjectName(QStringLiteral("edtRobAddr"));
    add_ = new QPushButton(this);
    add_->setObjectName(QStringLiteral("btnUj"));
    remove_ = new QPushButton(this);
    remove_->setObjectName(QStringLiteral("btnTorol"));
    // Needs both buttons to exist already. They start unusable and wait for a focus change.
    DisableButtons();

    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("sgRobinson"));
    cells_ = new TextTableModel(ExceptionTable(), res::sExceptionsHeader, false, this);
    grid_->setModel(cells_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 4);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid_->horizontalHeader()->setStretchLastSection(true);

    auto* side = new QVBoxLayout;
    side->setSpacing(3);
    side->addWidget(name_);
    side->addWidget(address_);
    side->addWidget(add_);
    side->addWidget(remove_);
    side->addStretch();

    auto* page = new QGridLayout(this);
    page->setContentsMargins(4, 4, 4, 4);
    page->setSpacing(3);
    page->addWidget(caption_, 0, 0);
    page->addWidget(grid_, 1, 0);
    page->addLayout(side, 1, 1);
    page->setColumnStretch(0, 1);

    // The filter sits on the three widgets whose focus chooses the button. The buttons are not
    // watched, so when a click moves the focus onto one of them, it stays usable.
    name_->installEventFilter(this);
    address_->installEventFilter(this);
    grid_->installEventFilter(this);
    connect(add_, &QPushButton::clicked, this, &ExceptionListPage::Add);
    connect(remove_, &QPushButton::clicked, this, &ExceptionListPage::Remove);
    // Comes last because it writes into the caption, the edits, the buttons and the model made
    // above.
    Retranslate();
}

void ExceptionListPage::Retranslate()
{
    caption_->setText(tr("Kivételek listája:"));
    add_->setText(tr("Hozzáad"));
    // The two edits have no captions of their own: show which is which.
    const std::vector<std::string> heads = ReadCommaText(res::Tr(res::sExceptionsHeader));
    // The edits borrow the grid's headings, the first for the name and the second for the address.
    // The size checks give an empty hint when the heading text has fewer parts, instead of reading
    // past its end.
    name_->setPlaceholderText(heads.size() > 0 ? QString::fromStdString(heads[0]) : QString());
    address_->setPlaceholderText(heads.size() > 1 ? QString::fromStdString(heads[1]) : QString());
    remove_->setText(tr("Töröl"));
    // The grid keeps its rows; only its heading row is read again.
    cells_->RetranslateHeaders();
    FitColumns();
}

void ExceptionListPage::FitColumns() { FitGridColumns(grid_, {115, 75}); }

void ExceptionListPage::Fill()
{
    name_->clear();
    address_->clear();
}

void ExceptionListPage::DisableButtons()
{
    add_->setEnabled(false);
    remove_->setEnabled(false);
}

void ExceptionListPage::Add()
{
    // The pause is held by this object until the method returns, so it spans both adding the entry
    // and the lookup that follows. The entry has to be in the list before the check runs.
    engine::PollPause pause(poller_);
    AddException(name_->text().toStdString(), address_->text().toStdString());
    CheckExceptions(engine::ResolveLookup());
}

void ExceptionListPage::Remove()
{
    const QModelIndex current = grid_->currentIndex();
    // DeleteException is given rows counted from 1, while the model counts from 0: the top row is
    // model row 0 and goes out as 1. That leaves 0 free to mean that no row is current, as in an
    // emptied list.
    const int row = current.isValid() ? current.row() + 1 : 0;
    if (row < 1)
        return;
    engine::PollPause pause(poller_);
    DeleteException(row);
    // Done while the pause still holds, and after the deletion, so that the friends are found from
    // the shortened list.
    poller_.RefreshFriends();
}

bool ExceptionListPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        // In an edit, a new entry is being written; in the grid, a row is
        // chosen, which only a list with rows has.
        if (watched == name_ || watched == address_) {
            add_->setEnabled(true);
            remove_->setEnabled(false);
        } else if (watched == grid_) {
            add_->setEnabled(false);
            if (ExceptionTable().RowCount() > 0)
                remove_->setEnabled(true);
        }
    }
    // The focus event is only observed here. Whether it goes on to the widget is left to the base
    // class's answer.
    return SetupPage::eventFilter(watched, event);
}

}  // namespace vardolin::config
