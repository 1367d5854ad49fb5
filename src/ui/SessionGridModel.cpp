#include "ui/SessionGridModel.h"

#include <algorithm>
#include <numeric>

#include "engine/Duration.h"
#include "engine/SessionTable.h"
#include "log/LogFormat.h"
#include "platform/Clock.h"

namespace vardolin::ui {

SessionGridModel::SessionGridModel(std::function<const engine::SessionTable*()> live, QObject* parent)
    : QAbstractTableModel(parent), live_(std::move(live)), header_(kColumns)
{
}

int SessionGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int SessionGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

const engine::SessionTable* SessionGridModel::Table() const
{
    const engine::SessionTable* live = live_ ? live_() : nullptr;
    return table_ != nullptr && table_ == live ? table_ : nullptr;
}

QString SessionGridModel::Text(int row, int column) const
{
    const engine::SessionTable* t = Table();
    if (t == nullptr || row < 0 || row >= int(rows_.size()))
        return {};
    const int r = rows_[std::size_t(row)];
    if (r < 0 || r >= t->Count)
        return {};
    const std::size_t k = std::size_t(r);
    switch (column) {
    case 0: return QString::fromStdString(t->Computers[k]);
    case 1: return QString::fromStdString(t->Users[k]);
    case 2:
        if (!t->Times[k].empty())
            return QString::fromStdString(t->Times[k]);
        // Worked out when asked: a view asks only for the rows it shows,
        // and ten thousand TCP rows would cost a text each per tick.
        return QString::fromStdString(engine::FormatDuration(
            std::uint32_t(std::clamp<std::int64_t>(engine::ElapsedSeconds(t->FirstSeen[r], shownAt_), 0, UINT32_MAX))));
    case 3: return QString::number(t->Opens[r]);
    case 4: return QString::number(t->Conns[r]);
    case 5: return QString::fromStdString(t->Process(r));
    default: return {};
    }
}

QVariant SessionGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()) || index.column() >= kColumns)
        return {};
    if (role == FriendRole) {
        const engine::SessionTable* t = Table();
        const int r = rows_[std::size_t(index.row())];
        return t != nullptr && r >= 0 && r < t->Count && t->Friends[r];
    }
    if (role != Qt::DisplayRole)
        return {};
    const QString cell = Text(index.row(), index.column());
    // The table keeps the names as they came, for the actions that match
    // them; what is shown is escaped as in the log. Most cells are plain
    // ASCII and are shown as they are without a round trip through UTF-8.
    const bool plain = std::all_of(cell.begin(), cell.end(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x7F && c.unicode() != '\\';
    });
    if (plain)
        return cell;
    return QString::fromStdString(log::EscapeControls(cell.toStdString()));
}

QVariant SessionGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns)
        return {};
    return header_[std::size_t(section)];
}

void SessionGridModel::SetHeader(const std::vector<std::string>& cells)
{
    for (int c = 0; c < kColumns; ++c)
        header_[std::size_t(c)] = std::size_t(c) < cells.size() ? QString::fromStdString(cells[std::size_t(c)])
                                                                : QString();
    emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}

QString SessionGridModel::Cell(int gridRow, int column) const
{
    if (column < 0 || column >= kColumns || gridRow < 0 || gridRow > int(rows_.size()))
        return {};
    if (gridRow == 0)
        return header_[std::size_t(column)];
    return Text(gridRow - 1, column);
}

void SessionGridModel::Show(const engine::SessionTable* table, const std::vector<int>* carried,
                            const engine::SessionTable* base)
{
    const int count = table != nullptr ? std::max(0, table->Count) : 0;
    shownAt_ = platform::Now();
    const bool matched = carried != nullptr && table != nullptr && base != nullptr && base == table_ &&
                         int(carried->size()) == count;
    if (matched)
        ShowMoved(table, *carried);
    else
        ShowInPlace(table);
    if (!rows_.empty())
        emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, kColumns - 1), {Qt::DisplayRole, FriendRole});
}

void SessionGridModel::ShowInPlace(const engine::SessionTable* table)
{
    // Rows are added or taken away at the end only, never by a reset: a
    // reset would drop the view's current row, which keeps its number.
    table_ = table;
    const int count = table != nullptr ? std::max(0, table->Count) : 0;
    const int shown = int(rows_.size());
    if (count > shown) {
        beginInsertRows(QModelIndex(), shown, count - 1);
        rows_.resize(std::size_t(count));
        std::iota(rows_.begin(), rows_.end(), 0);
        endInsertRows();
    } else {
        if (count < shown) {
            beginRemoveRows(QModelIndex(), count, shown - 1);
            rows_.resize(std::size_t(count));
            endRemoveRows();
        }
        std::iota(rows_.begin(), rows_.end(), 0);
    }
}

void SessionGridModel::ShowMoved(const engine::SessionTable* table, const std::vector<int>& carried)
{
    const int shown = int(rows_.size());
    const int count = int(carried.size());
    // Each shown row continues as the first new row that carries it; the
    // other rows of a shared identity count as arrivals.
    std::vector<int> next(std::size_t(shown), -1);
    std::vector<bool> arrives(std::size_t(count), true);
    for (int i = 0; i < count; ++i) {
        const int j = carried[std::size_t(i)];
        if (j >= 0 && j < shown && next[std::size_t(j)] < 0) {
            next[std::size_t(j)] = i;
            arrives[std::size_t(i)] = false;
        }
    }
    table_ = table;
    for (int r = 0; r < shown; ++r) {
        const int old = rows_[std::size_t(r)];
        rows_[std::size_t(r)] = old >= 0 && old < shown ? next[std::size_t(old)] : -1;
    }

    // The rows that left, from the bottom up, a run at a time.
    for (int r = int(rows_.size()) - 1; r >= 0;) {
        if (rows_[std::size_t(r)] >= 0) {
            --r;
            continue;
        }
        const int last = r;
        while (r >= 0 && rows_[std::size_t(r)] < 0)
            --r;
        beginRemoveRows(QModelIndex(), r + 1, last);
        rows_.erase(rows_.begin() + (r + 1), rows_.begin() + (last + 1));
        endRemoveRows();
    }

    // The rows that stayed, in their new order.
    if (!std::is_sorted(rows_.begin(), rows_.end())) {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        std::vector<int> sorted = rows_;
        std::sort(sorted.begin(), sorted.end());
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        for (const QModelIndex& p : before) {
            const int row = int(std::lower_bound(sorted.begin(), sorted.end(), rows_[std::size_t(p.row())]) -
                                sorted.begin());
            after.push_back(index(row, p.column()));
        }
        rows_ = std::move(sorted);
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    // The rows that arrived, where they stand in the new table.
    std::size_t at = 0;
    for (int i = 0; i < count;) {
        if (!arrives[std::size_t(i)]) {
            ++at;
            ++i;
            continue;
        }
        const int first = i;
        while (i < count && arrives[std::size_t(i)])
            ++i;
        beginInsertRows(QModelIndex(), int(at), int(at) + (i - first) - 1);
        std::vector<int> added(std::size_t(i - first));
        std::iota(added.begin(), added.end(), first);
        rows_.insert(rows_.begin() + std::ptrdiff_t(at), added.begin(), added.end());
        endInsertRows();
        at += added.size();
    }
}

}  // namespace vardolin::ui
