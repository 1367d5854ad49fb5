#pragma once
// The settings page "Portok": the port table in an editable grid, with
// buttons to add a row and to delete the current one. The table is the
// running one; leaving the grid checks its rows and removes the bad ones,
// one message each.
//
// The check must not swallow a click: when the focus leaves the grid for a
// button by a mouse press or an access key, the click is still on its way,
// and a message box shown now would take it. The check is then due, and
// runs when that button acts (RunDueCheck at the start of its handler) or
// when the focus moves on without a click.
#include <initializer_list>
#include <vector>

#include "config/widgets/SetupPage.h"

class QPushButton;
class QTableView;

namespace vardolin::config {

class TextTableModel;

class PortsPage : public SetupPage {
    Q_OBJECT
public:
    explicit PortsPage(QWidget* parent = nullptr);

    // Reads the port file into the table; the grid is usable only when it
    // had rows to read. False when the file could not be read.
    bool LoadTable();

    // Buttons outside the page whose handlers start with RunDueCheck; the
    // page's own two are such buttons already.
    void CheckBeforeClicksOf(std::initializer_list<QPushButton*> buttons);
    // Runs the check left due by the focus moving to a button.
    void RunDueCheck();
    // Forgets a due check: the window closed before the click came. The
    // rows stay unchecked, as rows loaded from the file are, until the grid
    // is next left.
    void DropDueCheck() { checkDue_ = false; }

    // "Új sor": a new row at the end, in sight and open for its number.
    void AddRow();
    // "Töröl": the current row goes, without asking; nothing without one.
    void RemoveRow();

    // For the tests.
    QTableView* Grid() const { return grid_; }
    TextTableModel* Cells() const { return cells_; }
    QPushButton* AddButton() const { return add_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Retranslate() override;
    void CheckRows();
    bool IsCheckingButton(const QObject* w) const;
    void OnFocusChanged(QWidget* old, QWidget* now);

    QTableView* grid_ = nullptr;
    TextTableModel* cells_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    std::vector<const QPushButton*> checkingButtons_;
    bool checking_ = false;
    bool checkDue_ = false;
    // How the focus last reached one of the checking buttons.
    Qt::FocusReason buttonFocusReason_ = Qt::OtherFocusReason;
};

}  // namespace vardolin::config
