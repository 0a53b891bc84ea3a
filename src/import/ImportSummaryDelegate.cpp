/*
 * Paints each summary row itself from the model's roles, without the base class's drawing. A row
 * learns its place in the card from its neighbours' SectionRole, so nothing is remembered between
 * calls. The same role picks the height in sizeHint() and the layout in paint(), and the two have
 * to stay in step.
 */
#include "import/ImportSummaryDelegate.h"

#include "import/ImportSummaryModel.h"
#include "items/look/SystemColor.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kRowHeight = 26;
constexpr int kSectionHeight = 30;
constexpr int kInset = 14;
} // namespace

void ImportSummaryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Pen, font and clip are changed below and the view reuses the painter for the next row, so
    // both ways out, the heading's early return included, must restore it.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect area = option.rect;
    const bool section = index.data(ImportSummaryModel::SectionRole).toBool();
    const QString label = index.data(Qt::DisplayRole).toString();
    QFont font = option.font;
    if (section) {
        font.setPixelSize(12);
        font.setWeight(QFont::DemiBold);
        painter->setFont(font);
        painter->setPen(SystemColor::secondaryText());
        painter->drawText(area.adjusted(4, 0, -4, -6), Qt::AlignLeft | Qt::AlignBottom, label);
        painter->restore();
        return;
    }
    // Rows of one section share a rounded card; the first and last row round its corners.
    const QAbstractItemModel* model = index.model();
    // For the rows heading, A, B, heading, A is first and B is last; a lone row between headings
    // is both.
    const bool first
        = index.row() == 0 || model->index(index.row() - 1, 0).data(ImportSummaryModel::SectionRole).toBool();
    const bool last = index.row() + 1 == model->rowCount()
        || model->index(index.row() + 1, 0).data(ImportSummaryModel::SectionRole).toBool();
    QPainterPath card;
    // A side that joins a neighbour is pushed out by 8 pixels, the corner radius, and the clip
    // cuts it off again. A middle row from 26 to 52 gets a box from 18 to 60, so only straight
    // edges remain visible.
    const QRectF box = QRectF(area).adjusted(0, first ? 0 : -8, 0, last ? 0 : 8);
    card.addRoundedRect(box, 8, 8);
    painter->setClipRect(area);
    painter->fillPath(card, SystemColor::withOpacity(SystemColor::gray(), 0.12));
    // The separator belongs to the lower of two rows, so a card has none at its top. The 0.5
    // centres the line on one pixel row.
    if (!first) {
        painter->setPen(QPen(SystemColor::withOpacity(SystemColor::gray(), 0.3), 1));
        painter->drawLine(
            QPointF(area.left() + kInset, area.top() + 0.5), QPointF(area.right() - kInset, area.top() + 0.5));
    }
    font.setPixelSize(13);
    painter->setFont(font);
    // Ordinary rows have no such colour and yield an invalid QColor, which is used only when
    // WarningRole is true.
    const QColor warning = index.data(Qt::ForegroundRole).value<QColor>();
    const QColor text
        = index.data(ImportSummaryModel::WarningRole).toBool() ? warning : option.palette.color(QPalette::Text);
    const QRect inner = area.adjusted(kInset, 0, -kInset, 0);
    painter->setPen(text);
    painter->drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, label);
    painter->setPen(index.data(ImportSummaryModel::WarningRole).toBool() ? warning : SystemColor::secondaryText());
    painter->drawText(inner, Qt::AlignRight | Qt::AlignVCenter, index.data(ImportSummaryModel::ValueRole).toString());
    painter->restore();
}

QSize ImportSummaryDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const bool section = index.data(ImportSummaryModel::SectionRole).toBool();
    return {0, section ? kSectionHeight : kRowHeight};
}
