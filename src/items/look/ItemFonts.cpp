/*
 * Turns a pixel size into a font: each named size carries its pixel count as its enum value, so
 * font casts it and calls sized.
 */
#include "items/look/ItemFonts.h"

#include <QFontDatabase>

namespace ItemFonts {

QFont sized(int pixels, QFont::Weight weight, bool monospaced)
{
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QFont font(Size size, QFont::Weight weight, bool monospaced)
{
    return sized(int(size), weight, monospaced);
}

} // namespace ItemFonts
