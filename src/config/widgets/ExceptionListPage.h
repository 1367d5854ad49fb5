#pragma once
// The settings page "Kivételek": the exception list in a grid, with a name
// and an address edit to add an entry and a button to delete the current
// row. The list is the running one: a change holds the poll still and the
// grid's friends are found again at once.
#include "config/widgets/SetupPage.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace vardolin::engine {
class Poller;
}

namespace vardolin::config {

class TextTableModel;

class ExceptionListPage : public SetupPage {
    Q_OBJECT
public:
    explicit ExceptionListPage(engine::Poller& poller, QWidget* parent = nullptr);

    // Empties the two edits, as every opening of the window does.
    void Fill();
    // Both buttons unusable, as when the page is chosen: the focus decides
    // which one acts.
    void DisableButtons();

    // "Hozzáad": the name and the address as a new entry (a name already in
    // the list is refused); blank fields are looked up.
    void Add();
    // "Töröl": the current row goes; nothing without one.
    void Remove();

    // For the tests.
    QLineEdit* NameEdit() const { return name_; }
    QPushButton* AddButton() const { return add_; }
    QPushButton* RemoveButton() const { return remove_; }
    QTableView* Grid() const { return grid_; }
    TextTableModel* Cells() const { return cells_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Retranslate() override;
    void FitColumns();

    engine::Poller& poller_;
    QLabel* caption_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* address_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    QTableView* grid_ = nullptr;
    TextTableModel* cells_ = nullptr;
};

}  // namespace vardolin::config
