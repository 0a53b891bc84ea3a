/*
 * Draws a row from the item stored under the list model's ItemRole, working inwards from the row
 * rectangle to the content, the icon and then the text beside it. The highlighted row also gets a
 * rounded background and a hint on the right, whose width is taken from the text. sizeHint()
 * reserves height for the icon or two text lines, whichever is taller.
 */
#include "fill/QuickOpenRowDelegate.h"

#include "items/ItemListModel.h"
#include "items/look/Favicons.h"
#include "items/look/ItemIcon.h"
#include "items/look/SystemColor.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

QuickOpenRowDelegate::QuickOpenRowDelegate(Favicons* icons, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_icons(icons)
{ }

QSize QuickOpenRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const QFontMetrics metrics(option.font);
    // With a font height of 17, two lines and a gap make 35, more than the icon's 30, so the row
    // is 35 + 16 = 51 high.
    return {option.rect.width(), std::max(kIconSize, metrics.height() * 2 + 1) + 16};
}

void QuickOpenRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Item item = index.data(ItemListModel::ItemRole).value<Item>();
    const bool selected = option.state & QStyle::State_Selected;
    // The view uses one painter for its rows, so pen, font and render hints must be restored at
    // the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF row = QRectF(option.rect).adjusted(8, 1, -8, -1);
    if (selected) {
        QPainterPath shape;
        shape.addRoundedRect(row, 8, 8);
        painter->fillPath(shape, option.palette.highlight());
    }
    const QRectF content = row.adjusted(12, 8, -12, -8);
    const QRectF iconBox(content.left(), content.center().y() - kIconSize / 2.0, kIconSize, kIconSize);
    // The QPointer turns null if the icon store is deleted first, so no dangling pointer is passed
    // on.
    ItemIcon::paint(*painter, iconBox, item, m_icons.data());

    QFont titleFont = option.font;
    titleFont.setWeight(QFont::DemiBold);
    QFont captionFont = option.font;
    captionFont.setPointSizeF(option.font.pointSizeF() * 0.85);
    captionFont.setWeight(QFont::DemiBold);
    const QColor primary = selected ? SystemColor::text(SystemColor::TextStyle::selected, option.palette)
                                    : option.palette.color(QPalette::Text);
    const QColor secondary = selected ? primary : SystemColor::secondaryText(option.palette);
    const QString enter = QStringLiteral("↩ 입력");
    // Zero on other rows, which lets their text use the full width.
    const qreal enterWidth = selected ? QFontMetricsF(captionFont).horizontalAdvance(enter) + 12 : 0;
    // In an unselected row 600 wide, content spans 20 to 580 and the icon ends at 50, so text
    // starts at 62 and is 518 wide.
    const QRectF text(
        iconBox.right() + 12, content.top(), content.right() - iconBox.right() - 12 - enterWidth, content.height());
    const QFontMetricsF titleMetrics(titleFont);
    painter->setFont(titleFont);
    painter->setPen(primary);
    // The title sits at the bottom of the upper half and the username at the top of the lower
    // half, so the pair stays together around the middle at any row height.
    painter->drawText(QRectF(text.left(), text.top(), text.width(), text.height() / 2), Qt::AlignLeft | Qt::AlignBottom,
        titleMetrics.elidedText(item.title, Qt::ElideRight, text.width()));
    painter->setFont(option.font);
    painter->setPen(secondary);
    painter->drawText(QRectF(text.left(), text.center().y() + 1, text.width(), text.height() / 2),
        Qt::AlignLeft | Qt::AlignTop,
        QFontMetricsF(option.font).elidedText(item.username, Qt::ElideRight, text.width()));
    if (selected) {
        painter->setFont(captionFont);
        painter->setPen(primary);
        painter->drawText(QRectF(content.right() - enterWidth, content.top(), enterWidth, content.height()),
            Qt::AlignRight | Qt::AlignVCenter, enter);
    }
    painter->restore();
}
