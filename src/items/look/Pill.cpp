/*
 * Measures and paints a capsule chip. The constructor or setMetrics fixes font and padding,
 * sizeHint turns them into a size, and paintEvent lays out symbol and text by the same numbers, so
 * the two must change together.
 */
#include "items/look/Pill.h"

#include "items/look/ItemFonts.h"
#include "items/look/OwnerStyle.h"
#include "items/look/Symbols.h"
#include "items/look/SystemColor.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

Pill::Pill(const QString& text, const QString& symbol, const QColor& tint, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_symbol(symbol)
    , m_tint(tint)
    , m_font(ItemFonts::font(ItemFonts::Size::caption, QFont::Medium))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Pill::setMetrics(const QFont& font, int horizontal, int vertical)
{
    m_font = font;
    m_horizontal = horizontal;
    m_vertical = vertical;
    // The size hint depends on all three values, so the layout has to ask for it again.
    updateGeometry();
}

QSize Pill::sizeHint() const
{
    const QFontMetrics metrics(m_font);
    int width = metrics.horizontalAdvance(m_text) + 2 * m_horizontal;
    if (!m_symbol.isEmpty()) {
        // The symbol's slot is one line height plus a gap of 4; paintEvent steps over the same
        // width.
        width += metrics.height() + 4;
    }
    return QSize(width, metrics.height() + 2 * m_vertical);
}

QColor Pill::ink() const
{
    // Worked out on each call, so it follows the widget's current palette.
    return SystemColor::tintText(m_tint, palette());
}

void Pill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    QPainterPath capsule;
    // A radius of half the height makes the ends full half circles.
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(capsule, SystemColor::withOpacity(m_tint, 0.12));
    painter.setFont(m_font);
    const QColor ink = this->ink();
    painter.setPen(ink);
    const QFontMetrics metrics(m_font);
    double x = m_horizontal;
    if (!m_symbol.isEmpty()) {
        // The symbol is a little smaller than its slot: a line height of 14 gives a side of 11.9
        // in a slot of 18.
        const double side = metrics.height() * 0.85;
        Symbols::paint(painter, m_symbol, QRectF(x, (box.height() - side) / 2, side, side), ink);
        x += metrics.height() + 4;
    }
    painter.drawText(QRectF(x, 0, box.width() - x, box.height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
}

OwnerPill::OwnerPill(const QString& name, QWidget* parent)
    : Pill(name, QString(), OwnerStyle::ownerColor(name), parent)
{
    // Same pixel size and weight as the default chip, but one pixel less padding on each side.
    setMetrics(ItemFonts::sized(11, QFont::Medium), 7, 2);
}
