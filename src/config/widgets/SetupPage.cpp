#include "config/widgets/SetupPage.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>
#include <algorithm>

namespace vardolin::config {

SetupPage::~SetupPage()
{
    // Deleting the controls, after this, moves the focus: a page's handler
    // of focus changes must not run on a page that is half gone.
    disconnect(qApp, nullptr, this, nullptr);
}

void SetupPage::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        Retranslate();
    QWidget::changeEvent(event);
}

bool IsWithin(const QWidget* w, const QWidget* ancestor)
{
    for (; w != nullptr; w = w->parentWidget())
        if (w == ancestor)
            return true;
    return false;
}

void FitGridColumns(QTableView* grid, std::initializer_list<int> widths)
{
    QHeaderView* h = grid->horizontalHeader();
    int column = 0;
    for (int w : widths) {
        const QString text = grid->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        const int margin = h->style()->pixelMetric(QStyle::PM_HeaderMargin);
        const int need = h->fontMetrics().horizontalAdvance(text) + 2 * margin + 8;
        grid->setColumnWidth(column++, std::max(w, need));
    }
}

}  // namespace vardolin::config
