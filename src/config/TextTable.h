#pragma once
#include <functional>
#include <string>
#include <vector>

namespace vardolin::config {

// A change of a table, announced to its listeners once before and once after
// it happens, so a Qt item model can wrap it in begin/end calls:
//   Reset         everything may have changed (load, sort, clear)
//   RowsInserted  rows first..last are new (indexes after the change)
//   RowsRemoved   rows first..last go away (indexes before the change)
//   CellChanged   the cell (first, column) got a new text (after only)
struct TableChange {
    enum Kind { Reset, RowsInserted, RowsRemoved, CellChanged };
    Kind kind = Reset;
    int first = 0;
    int last = -1;
    int column = -1;
};
enum class ChangePhase { Before, After };

// A grid of texts with a fixed number of columns; row 0 is the first data
// row (a grid's heading row is not part of the table). This is the one copy
// of the data: the window's grid shows it through a model, and everything
// the program looks up reads it directly.
class TextTable {
public:
    using Row = std::vector<std::string>;
    using Listener = std::function<void(ChangePhase, const TableChange&)>;

    explicit TextTable(int columns) : columns_(columns) {}
    TextTable(const TextTable&) = delete;
    TextTable& operator=(const TextTable&) = delete;

    int RowCount() const { return int(rows_.size()); }
    int ColumnCount() const { return columns_; }
    const std::vector<Row>& Rows() const { return rows_; }
    // An empty text outside the table.
    const std::string& Cell(int row, int column) const;

    // Outside the table: nothing happens (false).
    bool SetCell(int row, int column, std::string text);
    // Missing cells are empty, surplus ones dropped.
    void AddRow(Row cells = {});
    // Outside 0..RowCount()-1: nothing happens (false).
    bool DeleteRow(int row);
    void Clear();
    void Assign(std::vector<Row> rows);

    // Listeners are called in the order they subscribed.
    int Subscribe(Listener listener);
    void Unsubscribe(int id);

private:
    Row Fit(Row cells) const;
    void Notify(ChangePhase phase, const TableChange& change);

    int columns_;
    std::vector<Row> rows_;
    std::vector<std::pair<int, Listener>> listeners_;
    int nextId_ = 1;
};

}  // namespace vardolin::config
