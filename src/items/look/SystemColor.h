#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

// The named colours of the interface. The hues are fixed; every colour text, lines and surfaces are
// drawn in comes from a palette (the application's unless one is given), so a dark desktop theme
// keeps them readable.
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
QColor accent();
// `color` with its alpha set to `opacity` (0 ... 1).
QColor withOpacity(QColor color, double opacity);

// The text styles of the windows.
enum class TextStyle
{
    primary, // titles and values
    secondary, // labels, subtitles, section headings
    tertiary, // captions and dates
    warning, // error lines
    selected, // text on the selection colour
};

// What text is drawn on.
enum class Surface
{
    window, // sidebars, the detail pane's backdrop, dialogs
    base, // lists, cards, fields
    toast, // the copy notice's material
    selection, // a selected row
};

// Text this far apart from every surface it lies on reads as body text.
inline constexpr double kReadableContrast = 4.5;

QColor surface(Surface surface, const QPalette& palette);
// The colour of a text style: opaque, and at least kReadableContrast against each surface the style
// is drawn on (the window, base and toast surfaces; the selection for `selected`).
QColor text(TextStyle style, const QPalette& palette);
// `palette` with its selection colour darkened or lightened until the selected text reads on it;
// lists whose rows show text on the selection take it.
QPalette withReadableSelection(QPalette palette);
// The contrast ratio of two opaque colours, from 1 to 21.
double contrast(const QColor& a, const QColor& b);
// `palette` with its window and field text (active and inactive) in `style`, for labels of that style.
QPalette styled(QPalette palette, TextStyle style);

// Tinted chips (pills, owner chips): the fill is the tint at 12 % over what the chip lies on (the
// window or a card's base); the text keeps the tint's hue, darkened on a light palette and lightened
// on a dark one until it reads on both fills.
QColor tintFill(const QColor& tint, const QColor& under);
QColor tintText(const QColor& tint, const QPalette& palette);
// A chip on a selected row: the selected text on the selection, deepened.
QColor selectedChipFill(const QPalette& palette);

QColor secondaryText(const QPalette& palette);
QColor tertiaryText(const QPalette& palette);
// The application palette's.
QColor secondaryText();
QColor tertiaryText();
QColor warningText();
// Hairlines and card borders: the text colour, faint.
QColor separator(const QPalette& palette);
QColor separator();
// Symbols beside values, a little lighter than the text.
QColor symbolInk();

// `color` as a style sheet writes it.
QString css(const QColor& color);

// The palette of a dark desktop theme (Adwaita's dark variant), for pictures and tests.
QPalette darkPalette();
} // namespace SystemColor
