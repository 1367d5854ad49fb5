/*
 * Keeps rows of text at one fixed width and tells subscribers about each change. Edits of whole
 * rows run between a Before and an After call, while a cell edit is told only afterwards. Rows
 * enter through Fit, so a checked row and column can be used as indexes directly.
 */
#include "config/TextTable.h"

#include <algorithm>

namespace vardolin::config {

const std::string& TextTable::Cell(int row, int column) const
{
    // Static because a reference is returned: the empty text has to outlive the call.
    static const std::string empty;
    if (row < 0 || row >= RowCount() || column < 0 || column >= columns_)
        return empty;
    return rows_[std::size_t(row)][std::size_t(column)];
}

bool TextTable::SetCell(int row, int column, std::string text)
{
    if (row < 0 || row >= RowCount() || column < 0 || column >= columns_)
        return false;
    rows_[std::size_t(row)][std::size_t(column)] = std::move(text);
    Notify(ChangePhase::After, {TableChange::CellChanged, row, row, column});
    return true;
}

TextTable::Row TextTable::Fit(Row cells) const
{
    cells.resize(std::size_t(columns_));
    return cells;
}

void TextTable::AddRow(Row cells)
{
    const int at = RowCount();
    // Built before the row count grows: with three rows present, first and last are both 3 in both
    // phases.
    const TableChange change{TableChange::RowsInserted, at, at, -1};
    Notify(ChangePhase::Before, change);
    rows_.push_back(Fit(std::move(cells)));
    Notify(ChangePhase::After, change);
}

bool TextTable::DeleteRow(int row)
{
    if (row < 0 || row >= RowCount())
        return false;
    const TableChange change{TableChange::RowsRemoved, row, row, -1};
    Notify(ChangePhase::Before, change);
    rows_.erase(rows_.begin() + row);
    Notify(ChangePhase::After, change);
    return true;
}

void TextTable::Clear() { Assign({}); }

void TextTable::Assign(std::vector<Row> rows)
{
    for (auto& r : rows)
        r = Fit(std::move(r));
    // The range 0..-1 is empty, as a reset names no rows.
    const TableChange change{TableChange::Reset, 0, -1, -1};
    Notify(ChangePhase::Before, change);
    rows_ = std::move(rows);
    Notify(ChangePhase::After, change);
}

int TextTable::Subscribe(Listener listener)
{
    const int id = nextId_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void TextTable::Unsubscribe(int id)
{
    listeners_.erase(
        std::remove_if(listeners_.begin(), listeners_.end(), [id](const auto& p) { return p.first == id; }),
        listeners_.end());
}

// Because of the copy, a listener removed during a round may still be called in it, and one added
// then waits for the next.
void TextTable::Notify(ChangePhase phase, const TableChange& change)
{
    // A listener may unsubscribe while being told; work on a copy.
    const auto listeners = listeners_;
    for (const auto& [id, l] : listeners)
        l(phase, change);
}

}  // namespace vardolin::config
