/*
 * Adapts a TextTable to Qt's model interface. Reads go straight to the table, and an edit goes
 * through setData to SetCell. The view hears of changes by another path: the table calls the
 * subscribed OnChange, which turns its before and after phases into the signals Qt expects. The
 * table is held by reference, so it must outlive the model.
 */
#include "config/widgets/TextTableModel.h"

#include "config/CommaText.h"
#include "res/Texts.h"

namespace vardolin::config {

TextTableModel::TextTableModel(TextTable& table, const char* headers, bool editable, QObject* parent)
    : QAbstractTableModel(parent), table_(table), headers_(headers), editable_(editable)
{
    subscription_ = table_.Subscribe([this](ChangePhase phase, const TableChange& change) { OnChange(phase, change); });
}

// The subscribed callback holds this; left in place, it would call into a destroyed model.
TextTableModel::~TextTableModel() { table_.Unsubscribe(subscription_); }

// A valid parent is a cell, and cells have no children in a flat table.
int TextTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : table_.RowCount(); }

int TextTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : table_.ColumnCount(); }

QVariant TextTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return QString::fromStdString(table_.Cell(index.row(), index.column()));
}

bool TextTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!editable_ || !index.isValid() || role != Qt::EditRole)
        return false;
    // No dataChanged here: that signal is sent from OnChange when the table reports the change.
    return table_.SetCell(index.row(), index.column(), value.toString().toStdString());
}

Qt::ItemFlags TextTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (editable_)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant TextTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    const std::vector<std::string> cells = ReadCommaText(res::Tr(headers_));
    // A column beyond the heading list gets an empty heading, not Qt's default number.
    if (section < 0 || std::size_t(section) >= cells.size())
        return QString();
    return QString::fromStdString(cells[std::size_t(section)]);
}

void TextTableModel::RetranslateHeaders()
{
    // Without columns the last section would be -1, an invalid range.
    if (table_.ColumnCount() > 0)
        emit headerDataChanged(Qt::Horizontal, 0, table_.ColumnCount() - 1);
}

void TextTableModel::OnChange(ChangePhase phase, const TableChange& change)
{
    // Qt requires the begin call while the old rows still stand and the matching end call once the
    // change is done.
    const bool before = phase == ChangePhase::Before;
    switch (change.kind) {
    case TableChange::Reset: before ? beginResetModel() : endResetModel(); break;
    case TableChange::RowsInserted:
        if (before)
            beginInsertRows({}, change.first, change.last);
        else
            endInsertRows();
        break;
    case TableChange::RowsRemoved:
        if (before)
            beginRemoveRows({}, change.first, change.last);
        else
            endRemoveRows();
        break;
    case TableChange::CellChanged:
        // Told only afterwards, when the new values can be read. A negative column means whole
        // rows: first 2, last 3, column -1 in a five-column table gives cells (2,0) to (3,4).
        if (!before) {
            const QModelIndex from = index(change.first, change.column < 0 ? 0 : change.column);
            const QModelIndex to = index(change.last, change.column < 0 ? table_.ColumnCount() - 1 : change.column);
            emit dataChanged(from, to, {Qt::DisplayRole, Qt::EditRole});
        }
        break;
    }
}

}  // namespace vardolin::config
