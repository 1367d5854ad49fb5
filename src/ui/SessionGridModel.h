#pragma once
// The session grid's model over the monitor's live session table: every
// cell is read from the table itself when the view asks, escaped for display
// (log::EscapeControls) so that a client's name cannot spoof the grid. After
// a poll the rows that left are removed, the rows that stayed are moved to
// their new places and the new ones inserted, as the merge matched them, so
// the view's current row and scroll position follow the sessions themselves.
// Grid row 0 is the header, shown by the view's header; grid row r >= 1 is
// model row r - 1.
#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Clock.h"

namespace vardolin::engine {
class SessionTable;
}

namespace vardolin::ui {

class SessionGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumns = 6;  // the last one: the process column
    // The role under which a row answers whether it is a friend's (its own
    // friend flag); the delegate colours rows by it.
    static constexpr int FriendRole = Qt::UserRole + 1;

    // live gives the table the monitor holds now: a shown table that is no
    // longer the live one (a poll replaced it, the tables were released) is
    // never read, until the next Show.
    explicit SessionGridModel(std::function<const engine::SessionTable*()> live, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The header cells; missing cells are empty, extra ones dropped.
    void SetHeader(const std::vector<std::string>& cells);
    // Grid rows, the header included (so never below 1).
    int GridRowCount() const { return int(rows_.size()) + 1; }
    // The text of a grid cell as the table holds it; row 0 is the header.
    // "" outside the grid.
    QString Cell(int gridRow, int column) const;

    // ShowSessions: shows table. carried (the merge's result: for each
    // row of table the row of `base` it continues, -1 for an arrival) moves
    // the rows when base is the table shown until now; without it, or after
    // another table, the rows are rewritten where they stand. The Time
    // column of rows without a time text (TCP/IP rows) shows the time since
    // the row was first seen, taken now.
    void Show(const engine::SessionTable* table, const std::vector<int>* carried = nullptr,
              const engine::SessionTable* base = nullptr);

    // The table shown since the last Show (only compared, never read once
    // it is not the live one).
    const engine::SessionTable* Shown() const { return table_; }

private:
    const engine::SessionTable* Table() const;
    QString Text(int row, int column) const;
    void ShowInPlace(const engine::SessionTable* table);
    void ShowMoved(const engine::SessionTable* table, const std::vector<int>& carried);

    std::function<const engine::SessionTable*()> live_;
    const engine::SessionTable* table_ = nullptr;
    // Model row -> row of table_; -1 for a row on its way out.
    std::vector<int> rows_;
    // When the table was shown: the Time column of a row without a time
    // text (a TCP/IP row) is the time from its first sighting to then.
    platform::LocalTime shownAt_{};
    std::vector<QString> header_;
};

}  // namespace vardolin::ui
