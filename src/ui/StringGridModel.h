#pragma once
// The cells of a string grid (the session grid, the open-files grid) as a
// table model. Grid row 0 is the header, shown by the view's header; grid row
// r >= 1 is model row r - 1. A fill writes every shown row in full and adds
// or takes rows at the end only, never by a reset, so the view keeps its
// current row until the window moves it to where its session went. Cells
// hold the texts as they came; the view gets them escaped for display
// (log::EscapeControls), so a client's name cannot spoof the grid.
#include <QAbstractTableModel>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "platform/Clock.h"

namespace vardolin::engine {
class SessionTable;
}

namespace vardolin::ui {

class StringGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit StringGridModel(int columns, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The header cells; missing cells are empty, extra ones dropped.
    void SetHeader(const std::vector<std::string>& cells);

    // Grid rows, the header included (so never below 1).
    int GridRowCount() const { return dataRows_ + 1; }
    // The text of a grid cell; row 0 is the header. "" outside the grid.
    QString Cell(int gridRow, int column) const;

    // A fill: set the number of data rows, write them, then Commit so the
    // view repaints what it shows.
    void SetDataRows(int count);
    void SetCell(int dataRow, int column, QString text)
    {
        cells_[std::size_t(dataRow) * std::size_t(columns_) + std::size_t(column)] = std::move(text);
    }
    void Commit();

    // The role under which a data row answers whether it is a friend's; the
    // delegate colours rows by it.
    static constexpr int FriendRole = Qt::UserRole + 1;
    // Where a row's friend flag comes from: the session table the grid
    // shows, by data row. Without one no row is a friend's.
    void SetFriendSource(std::function<bool(int dataRow)> source) { friendOf_ = std::move(source); }

private:
    std::function<bool(int)> friendOf_;
    int columns_;
    int dataRows_ = 0;
    std::vector<QString> header_;
    std::vector<QString> cells_;
};

// ShowSessions: the session grid from a session table. The Time column
// shows the table's time text, or for rows without one (TCP/IP rows) the time
// since the row was first seen, taken at this fill.
void FillSessionGrid(StringGridModel& grid, const engine::SessionTable& table);

// A row of the session grid as the user sees it: its computer and its user
// (on a TCP/IP row the ports), and which of the rows that show both texts it
// is, counted from 0 (two sessions of one user from one computer show the
// same texts). This is what the current row follows from poll to poll.
struct ShownSession {
    QString computer;
    QString user;
    int occurrence = 0;
};

namespace detail {
inline constexpr int kComputerColumn = 0, kUserColumn = 1;

// The row (0-based) among count rows whose texts match at the session's
// occurrence, or the last match; -1 when nothing matches.
template <class Matches>
int FindOccurrence(int count, int occurrence, Matches matches)
{
    int last = -1, seen = 0;
    for (int i = 0; i < count; ++i) {
        if (!matches(i))
            continue;
        if (seen++ == occurrence)
            return i;
        last = i;
    }
    return last;
}
}  // namespace detail

// The session on grid row gridRow (1 and up) of a session grid (any model
// with Cell and GridRowCount).
template <class Grid>
ShownSession SessionOnRow(const Grid& grid, int gridRow)
{
    ShownSession s{grid.Cell(gridRow, detail::kComputerColumn), grid.Cell(gridRow, detail::kUserColumn), 0};
    for (int r = 1; r < gridRow; ++r)
        if (grid.Cell(r, detail::kComputerColumn) == s.computer && grid.Cell(r, detail::kUserColumn) == s.user)
            ++s.occurrence;
    return s;
}
// The grid row that shows that session: the row with both texts at its
// occurrence, or the last such row when fewer are left; 0 when no row
// shows them any more.
template <class Grid>
int RowOfSession(const Grid& grid, const ShownSession& session)
{
    return 1 + detail::FindOccurrence(grid.GridRowCount() - 1, session.occurrence, [&](int i) {
               return grid.Cell(i + 1, detail::kComputerColumn) == session.computer &&
                      grid.Cell(i + 1, detail::kUserColumn) == session.user;
           });
}
// The same search in a session table; its data row, or -1.
int TableRowOfSession(const engine::SessionTable& table, const ShownSession& session);

// Whether data row `dataRow` of a session table is on the exception list;
// false when there is no table or no such row (it was released or shrank).
bool TableRowIsFriend(const engine::SessionTable* table, int dataRow);

}  // namespace vardolin::ui
