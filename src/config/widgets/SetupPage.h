#pragma once
// What the settings pages share: each is a widget that reads its texts again
// when the language changes, and a few helpers of their controls.
#include <QWidget>
#include <initializer_list>

class QTableView;

namespace vardolin::config {

class SetupPage : public QWidget {
    Q_OBJECT
public:
    ~SetupPage() override;

protected:
    using QWidget::QWidget;
    // Sets every text of the page in the language now loaded; a page calls
    // it once at the end of its constructor.
    virtual void Retranslate() = 0;
    void changeEvent(QEvent* event) override;
};

// True when w is ancestor or lies inside it.
bool IsWithin(const QWidget* w, const QWidget* ancestor);

// The design widths of the grid's columns, from the first, each widened
// where its heading would not fit.
void FitGridColumns(QTableView* grid, std::initializer_list<int> widths);

}  // namespace vardolin::config
