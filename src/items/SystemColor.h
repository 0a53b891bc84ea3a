#pragma once

#include <QColor>

// The named colours of the interface, as the desktop's light appearance draws them.
namespace SystemColor {
QColor blue();
QColor indigo();
QColor purple();
QColor pink();
QColor orange();
QColor teal();
QColor green();
QColor brown();
QColor cyan();
QColor mint();
QColor yellow();
QColor gray();
QColor red();
QColor secondaryText();
QColor tertiaryText();
QColor accent();
// `color` with its alpha set to `opacity` (0 ... 1).
QColor withOpacity(QColor color, double opacity);
} // namespace SystemColor
