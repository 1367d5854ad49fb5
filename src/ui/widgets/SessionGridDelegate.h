#pragma once
// DrawSessionCell: every cell of the session grid, the header included, is
// drawn by one rule: a solid background (silver for the header, the friend or
// enemy colour for a data row), the text in ColorText (ColorSelect on the
// current row), at the top left of the cell with no margin, an "&" marking the
// next character as underlined. The view's own selection and focus painting
// is never used.
#include <QColor>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <cstdint>

class QTableView;

namespace vardolin::ui {

// A Windows colour value 0x00BBGGRR.
QColor FromColorRef(std::uint32_t bgr);

// The height of a grid row, the header's included: the designed 16 pixels,
// or the line height of the font and a margin where that needs more.
int GridRowHeight(const QFontMetrics& metrics);

// Fills rect with background and draws text as the grid draws cell text.
void DrawGridCell(QPainter* painter, const QRect& rect, const QString& text, const QColor& background,
                  const QColor& textColor, const QFont& font);

class SessionGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SessionGridDelegate(QTableView* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QTableView* view_;
};

// The header row, drawn by the same rule (grid row 0).
class SessionGridHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit SessionGridHeader(QWidget* parent = nullptr);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

}  // namespace vardolin::ui
