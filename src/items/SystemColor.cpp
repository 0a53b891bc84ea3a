/*
 * Fixed palette values: opaque named colours, and text colours that are black with partial alpha,
 * so they take on some of whatever lies beneath.
 */
#include "items/SystemColor.h"

namespace SystemColor {
QColor blue()
{
    return QColor(0x00, 0x7A, 0xFF);
}
QColor indigo()
{
    return QColor(0x58, 0x56, 0xD6);
}
QColor purple()
{
    return QColor(0xAF, 0x52, 0xDE);
}
QColor pink()
{
    return QColor(0xFF, 0x2D, 0x55);
}
QColor orange()
{
    return QColor(0xFF, 0x95, 0x00);
}
QColor teal()
{
    return QColor(0x30, 0xB0, 0xC7);
}
QColor green()
{
    return QColor(0x34, 0xC7, 0x59);
}
QColor brown()
{
    return QColor(0xA2, 0x84, 0x5E);
}
QColor cyan()
{
    return QColor(0x32, 0xAD, 0xE6);
}
QColor mint()
{
    return QColor(0x00, 0xC7, 0xBE);
}
QColor yellow()
{
    return QColor(0xFF, 0xCC, 0x00);
}
QColor gray()
{
    return QColor(0x8E, 0x8E, 0x93);
}
QColor red()
{
    return QColor(0xFF, 0x3B, 0x30);
}
QColor secondaryText()
{
    // The alpha is cut to a whole number: 127.5 becomes 127.
    return QColor(0, 0, 0, int(255 * 0.5));
}
QColor tertiaryText()
{
    return QColor(0, 0, 0, int(255 * 0.26));
}
QColor accent()
{
    return blue();
}

// Works on its own copy and replaces the alpha instead of multiplying it, so an already
// translucent colour loses its old value.
QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}
} // namespace SystemColor
