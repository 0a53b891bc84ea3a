#pragma once

#include <QFont>

// The type sizes of the item views, in pixels.
namespace ItemFonts {
enum class Size
{
    caption2 = 10,
    caption = 11,
    callout = 13,
    body = 14,
    title3 = 17,
    title2 = 20,
};
QFont font(Size size, QFont::Weight weight = QFont::Normal, bool monospaced = false);
QFont sized(int pixels, QFont::Weight weight = QFont::Normal, bool monospaced = false);
} // namespace ItemFonts
