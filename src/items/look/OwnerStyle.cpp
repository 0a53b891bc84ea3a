/*
 * Derives colours from text: owners by comparing names, login titles by summing their code points
 * and taking the remainder as an index into a fixed palette.
 */
#include "items/look/OwnerStyle.h"

#include "items/look/SystemColor.h"
#include "shared/Text.h"

namespace OwnerStyle {

QColor ownerColor(const QString& name)
{
    if (Text::equal(name, QStringLiteral("가람"))) {
        return SystemColor::blue();
    }
    if (Text::equal(name, QStringLiteral("나래"))) {
        return SystemColor::pink();
    }
    if (Text::equal(name, QStringLiteral("공용"))) {
        return SystemColor::gray();
    }
    return SystemColor::teal();
}

qint64 scalarSum(const QString& text, qint64 seed)
{
    // Summed unsigned, because signed overflow is undefined while this wraps.
    quint64 sum = quint64(seed);
    qsizetype index = 0;
    while (index < text.size()) {
        // The loop relies on this call to move index past the code point it returns.
        sum += quint64(Text::nextCodePoint(text, index));
    }
    return qint64(sum);
}

const QList<QColor>& letterTilePalette()
{
    // Order and length matter: letterTileColor takes the remainder by ten, and moving an entry
    // recolours existing titles.
    static const QList<QColor> palette {SystemColor::blue(), SystemColor::indigo(), SystemColor::purple(),
        SystemColor::pink(), SystemColor::orange(), SystemColor::teal(), SystemColor::green(), SystemColor::brown(),
        SystemColor::cyan(), SystemColor::mint()};
    return palette;
}

QColor letterTileColor(const QString& title)
{
    const qint64 sum = scalarSum(title, 0);
    // The absolute value of the smallest integer does not exist; its remainder does.
    const qint64 index = sum % 10;
    // "AB" sums to 65 + 66 = 131, remainder 1, so indigo; an empty title gives 0, blue.
    return letterTilePalette().at(int(index < 0 ? -index : index));
}

} // namespace OwnerStyle
