#pragma once

#include <QRectF>
#include <QString>

class QFontMetrics;
class QPainter;

// One line of a row's text in the painter's font and pen, shaped once. A text that fits is laid
// out a single time and drawn from that layout; the general path (measure, cut, then draw) shapes
// it twice. Both look exactly as QPainter::drawText of the same text.
namespace RowText {

// Draws `text` at the left of `rect`, centred vertically, cut with an ellipsis at the right when
// wider than `room` (as `metrics`, of the painter's font, cuts it). Returns the text drawn.
QString drawElided(QPainter& painter, const QFontMetrics& metrics, const QRectF& rect, const QString& text, int room);

// Draws `text` centred in `rect`, as drawText(rect, Qt::AlignCenter, text).
void drawCentred(QPainter& painter, const QRectF& rect, const QString& text);

} // namespace RowText
