#include "ui/StringGridModel.h"

#include <algorithm>
#include <cstdint>

#include "engine/Duration.h"
#include "engine/SessionTable.h"
#include "log/LogFormat.h"

namespace vardolin::ui {

StringGridModel::StringGridModel(int columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(columns), header_(std::size_t(columns))
{
}

int StringGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : dataRows_; }

int StringGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant StringGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= dataRows_ || index.column() >= columns_)
        return {};
    if (role == FriendRole)
        return friendOf_ ? friendOf_(index.row()) : false;
    if (role != Qt::DisplayRole)
        return {};
    const QString& cell = cells_[std::size_t(index.row()) * std::size_t(columns_) + std::size_t(index.column())];
    // The cells keep the names as they came, for the actions that match them;
    // what is shown is escaped as in the log. Most cells are plain ASCII and
    // are shown as they are without a round trip through UTF-8.
    const bool plain = std::all_of(cell.begin(), cell.end(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x7F && c.unicode() != '\\';
    });
    if (plain)
        return cell;
    return QString::fromStdString(log::EscapeControls(cell.toStdString()));
}

QVariant StringGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columns_)
        return {};
    return header_[std::size_t(section)];
}

void StringGridModel::SetHeader(const std::vector<std::string>& cells)
{
    for (int c = 0; c < columns_; ++c)
        header_[std::size_t(c)] = std::size_t(c) < cells.size() ? QString::fromStdString(cells[std::size_t(c)])
                                                                : QString();
    emit headerDataChanged(Qt::Horizontal, 0, columns_ - 1);
}

QString StringGridModel::Cell(int gridRow, int column) const
{
    if (column < 0 || column >= columns_ || gridRow < 0 || gridRow > dataRows_)
        return {};
    if (gridRow == 0)
        return header_[std::size_t(column)];
    return cells_[std::size_t(gridRow - 1) * std::size_t(columns_) + std::size_t(column)];
}

void StringGridModel::SetDataRows(int count)
{
    if (count < 0)
        count = 0;
    // Rows are added or taken away at the end only, never by a reset: a reset
    // would drop the view's current row, which must keep its number.
    if (count > dataRows_) {
        beginInsertRows(QModelIndex(), dataRows_, count - 1);
        cells_.resize(std::size_t(count) * std::size_t(columns_));
        dataRows_ = count;
        endInsertRows();
    } else if (count < dataRows_) {
        beginRemoveRows(QModelIndex(), count, dataRows_ - 1);
        cells_.resize(std::size_t(count) * std::size_t(columns_));
        dataRows_ = count;
        endRemoveRows();
    }
}

void StringGridModel::Commit()
{
    if (dataRows_ > 0)
        emit dataChanged(index(0, 0), index(dataRows_ - 1, columns_ - 1), {Qt::DisplayRole});
}

void FillSessionGrid(StringGridModel& grid, const engine::SessionTable& table)
{
    grid.SetDataRows(table.Count);
    for (int i = 0; i < table.Count; ++i) {
        const std::size_t k = std::size_t(i);
        grid.SetCell(i, 0, QString::fromStdString(table.Computers[k]));
        grid.SetCell(i, 1, QString::fromStdString(table.Users[k]));
        if (!table.Times[k].empty()) {
            grid.SetCell(i, 2, QString::fromStdString(table.Times[k]));
        } else {
            const std::int64_t s = std::min<std::int64_t>(engine::ElapsedSeconds(table.FirstSeen[i], platform::Now()),
                                                          UINT32_MAX);
            grid.SetCell(i, 2, QString::fromStdString(engine::FormatDuration(std::uint32_t(s))));
        }
        grid.SetCell(i, 3, QString::number(table.Opens[i]));
        grid.SetCell(i, 4, QString::number(table.Conns[i]));
    }
    grid.Commit();
}

int TableRowOfSession(const engine::SessionTable& table, const ShownSession& session)
{
    // Compared as the grid shows them, so that a text that does not survive
    // the way to the screen unchanged still finds its own row.
    return detail::FindOccurrence(table.Count, session.occurrence, [&](int i) {
        const std::size_t k = std::size_t(i);
        return QString::fromStdString(table.Computers[k]) == session.computer &&
               QString::fromStdString(table.Users[k]) == session.user;
    });
}

bool TableRowIsFriend(const engine::SessionTable* t, int dataRow)
{
    return t != nullptr && dataRow >= 0 && dataRow < t->Count && t->Friends[dataRow];
}

}  // namespace vardolin::ui
