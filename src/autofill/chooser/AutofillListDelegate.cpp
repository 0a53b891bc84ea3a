/*
 * Draws the chooser's list one model line at a time. sizeHint() gives each kind of line its
 * height, and paint() places its parts at offsets that rely on those heights, so the two must be
 * changed together. Account rows go on to paintRow(), which draws the trailing item before the
 * texts because its width decides where they are cut. The live code and its ring are computed from
 * the clock at each paint, so they move on only when the view repaints.
 */
#include "autofill/chooser/AutofillListDelegate.h"

#include "autofill/chooser/AutofillListModel.h"
#include "autofill/chooser/SiteIcon.h"
#include "items/detail/CodeRing.h"
#include "items/look/ItemFonts.h"
#include "items/look/Symbols.h"
#include "items/look/SystemColor.h"
#include "platform/Clock.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kSide = 16; // the list's padding
constexpr int kRowPadding = 14;
// Counted from the row's left edge. The texts start at 14 + 42 + 12 = 68 in a big row and at 62 in
// a small one, so the divider begins just right of that in both.
constexpr int kDividerIndent = 70;
const QColor kGroupBackground(255, 255, 255);

using Line = AutofillListModel::Line;

std::optional<QImage> optionalImage(const QImage& image)
{
    return image.isNull() ? std::nullopt : std::optional<QImage>(image);
}

} // namespace

// The model and the clock are kept as references and must outlive the delegate. Both callbacks are
// called during painting, so they should return quickly.
AutofillListDelegate::AutofillListDelegate(const AutofillListModel& model, const Clock& clock,
    std::function<QImage(const QString& host)> icons, std::function<bool(int line)> pressed, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
    , m_clock(clock)
    , m_icons(std::move(icons))
    , m_pressed(std::move(pressed))
{ }

QSize AutofillListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Line& line = m_model.line(index.row());
    const int width = option.rect.width();
    switch (line.kind) {
    case Line::Kind::header:
        // The icon takes 52, with 8 above it as in paint() and 22 left below, 82 in all.
        return {width, 52 + 8 + 22};
    case Line::Kind::groupTitle:
        return {width, 22 + 8};
    case Line::Kind::row:
        // The first number is the icon size of AccountRowModel and must follow it. The icon is
        // centred, so a big row of 66 leaves 12 above and below it, and a small row of 54 leaves
        // 9.
        return {width, line.row->label.big ? 42 + 24 : 36 + 18};
    case Line::Kind::message:
        return {width, 40 + 24};
    }
    // A line of another kind is a blank gap: paint() has no case for it.
    return {width, 20};
}

void AutofillListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Line& line = m_model.line(index.row());
    // Only the sides are inset. Rows keep their full height, so the backgrounds of neighbouring
    // rows meet and look like one box.
    const QRect area = option.rect.adjusted(kSide, 0, -kSide, 0);
    // The view uses one painter for its items, so the pen, font and render hint set here must not
    // leak into the next one.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    switch (line.kind) {
    case Line::Kind::header: {
        const QRectF icon(area.left(), area.top() + 8, 52, 52);
        SiteIcon::paint(*painter, icon, optionalImage(m_icons(line.text)), SiteIcon::initial(QString(), line.text));
        // The width loses 66: the icon's 52 and the gap of 14.
        const QRect text(area.left() + 52 + 14, area.top() + 8, area.width() - 66, 52);
        painter->setPen(Qt::black);
        painter->setFont(ItemFonts::font(ItemFonts::Size::title3, QFont::Bold));
        const QFontMetrics metrics(painter->font());
        // The title is moved down by 6 and the detail up by 6, which draws the two lines together
        // within the icon's height.
        painter->drawText(text.adjusted(0, 6, 0, 0), Qt::AlignLeft | Qt::AlignTop,
            metrics.elidedText(line.text, Qt::ElideRight, text.width()));
        painter->setPen(SystemColor::secondaryText());
        painter->setFont(ItemFonts::font(ItemFonts::Size::callout));
        painter->drawText(text.adjusted(0, 0, 0, -6), Qt::AlignLeft | Qt::AlignBottom, line.detail);
        break;
    }
    case Line::Kind::groupTitle:
        painter->setPen(SystemColor::secondaryText());
        painter->setFont(ItemFonts::font(ItemFonts::Size::caption, QFont::DemiBold));
        painter->drawText(area.adjusted(4, 0, 0, -4), Qt::AlignLeft | Qt::AlignBottom, line.text);
        break;
    case Line::Kind::row:
        paintRow(*painter, area, index.row(), m_pressed(index.row()));
        break;
    case Line::Kind::message:
        painter->setPen(SystemColor::secondaryText());
        painter->setFont(ItemFonts::font(ItemFonts::Size::body));
        painter->drawText(area.adjusted(0, 40, 0, 0), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, line.text);
        break;
    }
    painter->restore();
}

void AutofillListDelegate::paintRow(QPainter& painter, const QRect& rect, int index, bool pressed) const
{
    const Line& line = m_model.line(index);
    const AccountRowModel& row = line.row->label;
    // The group's rounded background: top corners on its first row, bottom corners on its last.
    constexpr double radius = 16;
    QPainterPath background;
    const QRectF box(rect);
    // An end that must stay square is pushed 16 past the row, so that its rounded corners fall
    // outside the clip. A middle row of 54 gives a shape 86 high that is cut back to 54 with
    // straight sides; the only row of a group keeps all four corners.
    const QRectF extended = box.adjusted(0, line.firstInGroup ? 0 : -radius, 0, line.lastInGroup ? 0 : radius);
    background.addRoundedRect(extended, radius, radius);
    QPainterPath clip;
    clip.addRect(box);
    painter.fillPath(background.intersected(clip), kGroupBackground);
    if (pressed) {
        // The press shade uses the same clipped shape, so it follows the group's round corners.
        painter.fillPath(background.intersected(clip), QColor(0, 0, 0, 15));
    }
    if (!line.lastInGroup) {
        painter.setPen(QPen(QColor(0, 0, 0, 30), 1));
        painter.drawLine(QPointF(box.left() + kDividerIndent, box.bottom()), QPointF(box.right(), box.bottom()));
    }

    const int size = row.iconSize;
    const QRectF icon(box.left() + kRowPadding, box.center().y() - size / 2.0, size, size);
    SiteIcon::paint(painter, icon, optionalImage(m_icons(row.iconHost)), SiteIcon::initial(row.letter, row.iconHost));

    // The trailing item decides how much room the texts have.
    double trailingWidth = 0;
    if (row.trailing == AccountRowModel::Trailing::liveCode) {
        // Without a ring for the secret nothing is drawn, and the trailing width stays 0, which
        // gives the texts the room.
        if (const auto ring = CodeRing::at(row.secret, m_clock.now())) {
            const QColor colour = ring->urgent() ? SystemColor::red() : Qt::black;
            painter.setFont(ItemFonts::font(ItemFonts::Size::body, QFont::DemiBold, true));
            const QFontMetrics metrics(painter.font());
            const double codeWidth = metrics.horizontalAdvance(ring->code);
            const QRectF ringBox(box.right() - kRowPadding - 16, box.center().y() - 8, 16, 16);
            painter.setPen(colour);
            painter.drawText(QRectF(ringBox.left() - 8 - codeWidth, box.top(), codeWidth, box.height()),
                Qt::AlignVCenter | Qt::AlignRight, ring->code);
            painter.setPen(QPen(QColor(0, 0, 0, 26), 2.5));
            // The inset is half the pen's 2.5, which keeps the whole stroke inside the 16 by 16
            // box.
            painter.drawEllipse(ringBox.adjusted(1.25, 1.25, -1.25, -1.25));
            QPen arc(ring->urgent() ? SystemColor::red() : SystemColor::accent(), 2.5);
            arc.setCapStyle(Qt::RoundCap);
            painter.setPen(arc);
            // Qt counts arcs in sixteenths of a degree from three o'clock, with positive angles
            // anticlockwise. The arc thus starts at twelve o'clock and runs clockwise: a fraction
            // of 0.25 gives -1440, a quarter turn.
            painter.drawArc(ringBox.adjusted(1.25, 1.25, -1.25, -1.25), 90 * 16, -int(ring->fraction() * 360 * 16));
            trailingWidth = 16 + 8 + codeWidth;
        }
    } else if (row.trailing == AccountRowModel::Trailing::badge) {
        Symbols::paint(painter, row.badge, QRectF(box.right() - kRowPadding - 20, box.center().y() - 10, 20, 20),
            SystemColor::accent());
        trailingWidth = 20;
    } else if (row.trailing == AccountRowModel::Trailing::clock) {
        // "clock.badge.checkmark": a clock face with a small check at its corner.
        const QRectF face(box.right() - kRowPadding - 14, box.center().y() - 7, 13, 13);
        painter.setPen(QPen(SystemColor::tertiaryText(), 1.3));
        painter.drawEllipse(face);
        painter.drawLine(face.center(), face.center() - QPointF(0, 4));
        painter.drawLine(face.center(), face.center() + QPointF(3, 0));
        painter.drawPolyline(QPolygonF({face.bottomRight() + QPointF(-3, -1), face.bottomRight() + QPointF(-1, 1),
            face.bottomRight() + QPointF(3, -4)}));
        trailingWidth = 17;
    }

    const double textLeft = icon.right() + 12;
    // The 8 is the gap before the trailing item. In a small row 400 wide with a badge, the texts
    // start at 62 and get 400 - 14 - 20 - 8 - 62 = 296.
    const double textWidth = box.right() - kRowPadding - trailingWidth - 8 - textLeft;
    const QFont titleFont = ItemFonts::font(ItemFonts::Size::body, row.big ? QFont::DemiBold : QFont::Normal);
    const QFont ownerFont = ItemFonts::font(ItemFonts::Size::caption2, QFont::DemiBold);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics ownerMetrics(ownerFont);
    // Holds 12 for the padding inside the pill and 6 for the gap before it: an owner text 30 wide
    // reserves 48, of which the pill itself takes 42. The owner is not shortened; the title gives
    // way instead, down to a width of 0.
    const double pillWidth = row.owner.isEmpty() ? 0 : ownerMetrics.horizontalAdvance(row.owner) + 12 + 6;
    const QString title = titleMetrics.elidedText(row.title, Qt::ElideRight, int(std::max(0.0, textWidth - pillWidth)));
    const double titleTop = box.center().y() - titleMetrics.height() - 1;
    painter.setFont(titleFont);
    painter.setPen(Qt::black);
    // Drawing at a point sets the baseline, so the ascent is added to the top of the line. The
    // title ends 1 above the row's centre and the second line starts 2 below it.
    painter.drawText(QPointF(textLeft, titleTop + titleMetrics.ascent()), title);
    if (!row.owner.isEmpty()) {
        const int pillOffset = (titleMetrics.height() - ownerMetrics.height() - 3) / 2; // on whole pixels
        // The pill follows the title as shortened, so it sits right behind a short title and does
        // not move to the end of the row.
        const QRectF pill(textLeft + titleMetrics.horizontalAdvance(title) + 6, titleTop + pillOffset, pillWidth - 6,
            ownerMetrics.height() + 3);
        QPainterPath capsule;
        capsule.addRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        painter.fillPath(capsule, QColor(0, 0, 0, 18));
        painter.setFont(ownerFont);
        painter.setPen(SystemColor::secondaryText());
        painter.drawText(pill, Qt::AlignCenter, row.owner);
    }
    const QFont secondFont = ItemFonts::font(ItemFonts::Size::callout);
    const QFontMetrics secondMetrics(secondFont);
    painter.setFont(secondFont);
    painter.setPen(SystemColor::secondaryText());
    // The pill stands only beside the title, so the second line may use the full text width.
    painter.drawText(QPointF(textLeft, box.center().y() + 2 + secondMetrics.ascent()),
        secondMetrics.elidedText(row.secondLine, Qt::ElideRight, int(std::max(0.0, textWidth))));
}
