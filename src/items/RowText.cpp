#include "items/RowText.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace {

constexpr int kPlainFlags = Qt::AlignLeft | Qt::AlignVCenter;

// Texts the painter's own path treats specially (line breaks, tabs, length variants) or whose
// blanks at either end it measures differently: those go through it.
bool layableOnce(const QString& text)
{
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace()) {
        return false;
    }
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x9c || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            return false;
        }
    }
    return true;
}

// One unwrapped line of `text` in the painter's font, laid out as the painter lays out a line it
// draws.
class OneLine
{
public:
    OneLine(const QString& text, const QPainter& painter)
        : m_layout(text, painter.font())
    {
        QTextOption option;
        option.setWrapMode(QTextOption::ManualWrap);
        option.setTextDirection(painter.layoutDirection());
        option.setAlignment(Qt::AlignLeft);
        m_layout.setTextOption(option);
        m_layout.setCacheEnabled(true);
        m_layout.beginLayout();
        m_line = m_layout.createLine();
        m_line.setLineWidth(0x01000000);
        m_line.setPosition(QPointF(0, 0));
        m_layout.endLayout();
    }

    double width() const { return m_line.naturalTextWidth(); }

    // Draws the line at the left of `rect` or centred in it, centred vertically; clipped to `rect`
    // when it reaches out of it, as the painter clips.
    void draw(QPainter& painter, const QRectF& rect, bool centred) const
    {
        // The line's exact height, not the rounded-up one QTextLine::height() gives.
        const double height = m_line.ascent() + m_line.descent();
        const double top = rect.y() + (rect.height() - height) / 2;
        const double boundsLeft = centred ? rect.x() + (rect.width() - width()) / 2 : rect.x();
        const bool clip = !rect.contains(QRectF(boundsLeft, top, width(), height));
        if (clip) {
            painter.save();
            painter.setClipRect(rect, Qt::IntersectClip);
        }
        const double left = centred ? rect.x() + (rect.width() - m_line.horizontalAdvance()) / 2 : rect.x();
        m_line.draw(&painter, QPointF(left, top));
        if (clip) {
            painter.restore();
        }
    }

private:
    QTextLayout m_layout;
    QTextLine m_line;
};

} // namespace

namespace RowText {

QString drawElided(QPainter& painter, const QFontMetrics& metrics, const QRectF& rect, const QString& text, int room)
{
    if (layableOnce(text)) {
        const OneLine line(text, painter);
        if (line.width() <= room) {
            line.draw(painter, rect, false);
            return text;
        }
    }
    const QString elided = metrics.elidedText(text, Qt::ElideRight, room);
    painter.drawText(rect, kPlainFlags, elided);
    return elided;
}

void drawCentred(QPainter& painter, const QRectF& rect, const QString& text)
{
    if (!layableOnce(text)) {
        painter.drawText(rect, Qt::AlignCenter, text);
        return;
    }
    OneLine(text, painter).draw(painter, rect, true);
}

} // namespace RowText
