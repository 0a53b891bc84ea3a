#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

// The small line symbols of the item views ("key.fill", "doc.on.doc", "eye" ...), drawn as paths so
// they need no icon theme or symbol font. An unknown name draws nothing.
namespace Symbols {
void paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& color);
QIcon icon(const QString& name, const QColor& color, int size = 16);
} // namespace Symbols
