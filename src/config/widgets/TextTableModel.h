#pragma once
#include <QAbstractTableModel>

#include "config/TextTable.h"

namespace vardolin::config {

// A grid's view of one of the core tables: no copy, every read goes to the
// table and every change of the table reaches the view as it happens. The
// heading row is the program text `headers` (comma text), read in the current
// language each time the view asks, so a language switch only needs
// RetranslateHeaders.
class TextTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    TextTableModel(TextTable& table, const char* headers, bool editable, QObject* parent = nullptr);
    ~TextTableModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    TextTable& Table() { return table_; }
    // Tells the view that the heading texts changed (a language switch).
    void RetranslateHeaders();

private:
    void OnChange(ChangePhase phase, const TableChange& change);

    TextTable& table_;
    const char* headers_;
    bool editable_;
    int subscription_;
};

}  // namespace vardolin::config
