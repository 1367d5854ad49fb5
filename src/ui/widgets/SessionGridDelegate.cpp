#include "ui/widgets/SessionGridDelegate.h"

#include <algorithm>

#include <QPainter>
#include <QTableView>

#include "config/Settings.h"
#include "ui/SessionGridModel.h"

namespace vardolin::ui {

int GridRowHeight(const QFontMetrics& metrics) { return std::max(16, metrics.height() + 3); }
namespace {
// The lines between cells take the last pixel column (and, in the header,
// the last pixel row) of each cell's rectangle.
const QColor kGridLine(128, 128, 128);
constexpr int kMaxCellText = 255;
}  // namespace

QColor FromColorRef(std::uint32_t bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

void DrawGridCell(QPainter* painter, const QRect& rect, const QString& text, const QColor& background,
                  const QColor& textColor, const QFont& font)
{
    painter->save();
    painter->fillRect(rect, background);
    painter->setClipRect(rect);
    painter->setFont(font);
    painter->setPen(textColor);
    // DT_LEFT | DT_TOP: no margin, clipped, "&" underlines the next character,
    // a line break starts a new line inside the cell.
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, text.left(kMaxCellText));
    painter->restore();
}

SessionGridDelegate::SessionGridDelegate(QTableView* view) : QStyledItemDelegate(view), view_(view) {}

void SessionGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const config::ProgramSettings& s = config::Settings();
    const int dataRow = index.row();
    const QColor background = FromColorRef(index.data(SessionGridModel::FriendRole).toBool() ? s.FriendColour
                                                                                             : s.EnemyColour);
    const QModelIndex current = view_->currentIndex();
    const bool isCurrent = current.isValid() && current.row() == dataRow;
    const QColor text = FromColorRef(isCurrent ? s.ColorSelect : s.ColorText);
    QRect cell = option.rect.adjusted(0, 0, -1, 0);
    DrawGridCell(painter, cell, index.data(Qt::DisplayRole).toString(), background, text, option.font);
    // Vertical lines between data cells; none between data rows.
    painter->fillRect(QRect(option.rect.right(), option.rect.top(), 1, option.rect.height()), kGridLine);
}

SessionGridHeader::SessionGridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(false);
    setHighlightSections(false);
    setSectionResizeMode(QHeaderView::Interactive);
    setStretchLastSection(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void SessionGridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    const QString text = model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
    const QColor silver(192, 192, 192);
    DrawGridCell(painter, rect.adjusted(0, 0, -1, -1), text, silver, FromColorRef(config::Settings().ColorText),
                 font());
    // Lines between fixed cells both ways.
    painter->fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), kGridLine);
    painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), kGridLine);
}

}  // namespace vardolin::ui
