#pragma once

#include <QColor>
#include <QList>
#include <QString>

// Colours that tell people and titles apart in every view.
namespace OwnerStyle {
// Blue for "가람", pink for "나래", gray for "공용", teal for anyone else.
QColor ownerColor(const QString& name);
// The seed plus the sum of the text's Unicode scalar values, wrapping on overflow.
qint64 scalarSum(const QString& text, qint64 seed = 0);
// Blue, indigo, purple, pink, orange, teal, green, brown, cyan, mint.
const QList<QColor>& letterTilePalette();
// The palette colour of a login's letter tile: the same title always gets the same colour.
QColor letterTileColor(const QString& title);
} // namespace OwnerStyle
