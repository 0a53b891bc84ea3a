/*
 * Paints a list row in layers: the style's background, the icon, the owner chip, then title,
 * badges and subtitle. The chip is placed first because its left edge bounds both text lines. Each
 * row's data comes from the model through two roles, the Item for the icon and the ItemRowModel
 * for the words, badges and chip. The chip's text widths are cached across paints in mutable
 * members, since painting is const.
 */
#include "items/ItemRowDelegate.h"

#include "items/ItemListModel.h"
#include "items/ItemRowModel.h"
#include "items/RowText.h"
#include "items/look/Favicons.h"
#include "items/look/ItemFonts.h"
#include "items/look/ItemIcon.h"
#include "items/look/OwnerStyle.h"
#include "items/look/Symbols.h"
#include "items/look/SystemColor.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

ItemRowDelegate::ItemRowDelegate(Favicons* icons, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_icons(icons)
{ }

// The cache is keyed by owner alone, so it holds widths for one font at a time and a different
// font empties it. `metrics` must belong to `font`, or wrong widths would stay cached.
int ItemRowDelegate::chipTextWidth(const QFont& font, const QFontMetrics& metrics, const QString& owner) const
{
    // A household has a few owners and every row shows one: each name is measured once per font.
    if (font != m_chipFont) {
        m_chipFont = font;
        m_chipWidths.clear();
    }
    auto found = m_chipWidths.constFind(owner);
    if (found == m_chipWidths.constEnd()) {
        found = m_chipWidths.insert(owner, metrics.horizontalAdvance(owner));
    }
    return *found;
}

QSize ItemRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The height is 34 + 6 + 8 = 48, which paint() takes apart again: 7 off the top and 7 off the
    // bottom leave 34 for the icon. A change here needs the matching change there. 280 stands in
    // when the view gives no width yet.
    return QSize(option.rect.width() > 0 ? option.rect.width() : 280, kIconSize + 6 + 8);
}

void ItemRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Item item = index.data(ItemListModel::ItemRole).value<Item>();
    const ItemRowModel row = index.data(ItemListModel::RowRole).value<ItemRowModel>();
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // With the text gone the style draws only the row's background and selection; any display text
    // left in would show beneath the title drawn below.
    background.text.clear();
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, background.widget);

    // The view goes on using this painter for other rows, so the font, pen and hints set from here
    // on are undone by the restore at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect box = option.rect.adjusted(8, 3 + 4, -8, -3 - 4);
    const QRectF icon(box.left(), box.center().y() - kIconSize / 2.0, kIconSize, kIconSize);
    ItemIcon::paint(*painter, icon, item, m_icons.data(), option.palette.color(QPalette::Base));

    // The owner chip first, so the text knows how much room is left.
    double right = box.right();
    if (row.owner) {
        const QFont font = ItemFonts::sized(11, QFont::Medium);
        const QFontMetrics metrics(font);
        // 14 leaves 7 on either side of the name, and the corner radius of half the height below
        // makes the ends full half circles.
        const double width = chipTextWidth(font, metrics, *row.owner) + 14;
        const double height = metrics.height() + 4;
        const QRectF chip(right - width, box.center().y() - height / 2, width, height);
        // On the selection colour the chip keeps its shape, a deeper capsule under the selected text.
        const bool chipSelected = option.state & QStyle::State_Selected;
        const QColor tint = OwnerStyle::ownerColor(*row.owner);
        QPainterPath capsule;
        capsule.addRoundedRect(chip, height / 2, height / 2);
        painter->fillPath(capsule,
            chipSelected ? SystemColor::selectedChipFill(option.palette) : SystemColor::withOpacity(tint, 0.12));
        painter->setFont(font);
        painter->setPen(chipSelected ? SystemColor::text(SystemColor::TextStyle::selected, option.palette)
                                     : SystemColor::tintText(tint, option.palette));
        RowText::drawCentred(*painter, chip, *row.owner);
        // From here `right` is the limit for title and subtitle, 4 short of the chip; without a
        // chip they run to the box's edge.
        right = chip.left() - 4;
    }

    const bool selected = option.state & QStyle::State_Selected;
    const QColor primary
        = selected ? option.palette.color(QPalette::HighlightedText) : option.palette.color(QPalette::Text);
    const QColor secondary = selected ? primary : SystemColor::secondaryText();
    const double left = icon.right() + 12;
    const QFont titleFont = ItemFonts::font(ItemFonts::Size::body, QFont::DemiBold);
    const QFont subtitleFont = ItemFonts::font(ItemFonts::Size::callout);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    const double textHeight = titleMetrics.height() + 2 + subtitleMetrics.height();
    // Title, a gap of 2 and subtitle are centred as one block, so both lines shift together when a
    // font changes height.
    const double top = box.center().y() - textHeight / 2;

    const int badge = 10;
    const int badges = (row.passkeyBadge ? 1 : 0) + (row.attachmentBadge ? 1 : 0);
    // Badges are reserved before the title is cut: two of them take 2 * (10 + 4) = 28. In a very
    // narrow row the room stops at 0 instead of going negative.
    const double titleRoom = std::max(0.0, right - left - badges * (badge + 4));
    painter->setFont(titleFont);
    painter->setPen(primary);
    const QString title = RowText::drawElided(
        *painter, titleMetrics, QRectF(left, top, titleRoom, titleMetrics.height()), row.title, int(titleRoom));
    // The title is measured again only when badges follow it.
    double x = badges > 0 ? left + titleMetrics.horizontalAdvance(title) + 4 : left;
    const int badgeOffset = (titleMetrics.height() - badge) / 2; // on whole pixels
    const double badgeTop = top + badgeOffset;
    // Badges start after the title as drawn, cut or not. The x step is taken only here because the
    // paperclip is last; a further badge would need the same step after it.
    if (row.passkeyBadge) {
        Symbols::paint(*painter, QStringLiteral("person.badge.key.fill"), QRectF(x, badgeTop, badge, badge), secondary);
        x += badge + 4;
    }
    if (row.attachmentBadge) {
        Symbols::paint(*painter, QStringLiteral("paperclip"), QRectF(x, badgeTop, badge, badge), secondary);
    }
    painter->setFont(subtitleFont);
    painter->setPen(secondary);
    const double subtitleTop = top + titleMetrics.height() + 2;
    RowText::drawElided(*painter, subtitleMetrics, QRectF(left, subtitleTop, right - left, subtitleMetrics.height()),
        row.subtitle, int(std::max(0.0, right - left)));
    painter->restore();
}
