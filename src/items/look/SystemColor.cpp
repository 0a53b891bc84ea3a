/*
 * Computes the interface's colours from fixed hues and a palette. Readable colours come from one
 * search: a starting colour is mixed step by step towards an ink until its contrast suffices on
 * each background given. surface() supplies the backgrounds, text() searches against them, and
 * tintText(), selectedChipFill() and styled() build on these. The overloads without a palette read
 * the application's at each call, so a colour kept by a caller does not follow a later theme
 * change.
 */
#include "items/look/SystemColor.h"

#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <initializer_list>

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
QColor accent()
{
    return blue();
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

namespace {

constexpr double kTintFillOpacity = 0.12;

QColor mix(const QColor& from, const QColor& to, double amount)
{
    // Amount 0 gives `from` and 1 gives `to`; from 45 to 53 at 0.3 a channel becomes about 47.
    // Alpha is not carried over.
    auto channel = [&](double a, double b) { return a + (b - a) * amount; };
    return QColor::fromRgbF(float(channel(from.redF(), to.redF())), float(channel(from.greenF(), to.greenF())),
        float(channel(from.blueF(), to.blueF())));
}

double luminance(const QColor& color)
{
    // Relative luminance as WCAG defines it: channels are made linear before they are weighted.
    // The weights add up to 1, so black gives 0 and white 1.
    auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

// Moves `start` towards `ink` until it reads on every one of `backs`.
QColor readable(const QColor& start, const QColor& ink, std::initializer_list<QColor> backs)
{
    // Step 0 tries the start itself, so a colour that already reads comes back unchanged; each
    // further step adds 5 % of ink. #007AFF under white text, mixed towards black, reaches about
    // 4.0, then 4.4, then 4.8 at step 2, where the search stops.
    for (int step = 0; step <= 20; ++step) {
        const QColor candidate = mix(start, ink, step / 20.0);
        const bool reads = std::all_of(backs.begin(), backs.end(),
            [&](const QColor& back) { return contrast(candidate, back) >= kReadableContrast; });
        if (reads) {
            return candidate;
        }
    }
    // Not even pure ink reached the contrast; it is returned all the same, so the choice of ink
    // sets the limit.
    return ink;
}

QPalette applicationPalette()
{
    return qGuiApp ? QGuiApplication::palette() : QPalette();
}

} // namespace

QColor surface(Surface surface, const QPalette& palette)
{
    switch (surface) {
    case Surface::window:
        return palette.color(QPalette::Window);
    case Surface::base:
        return palette.color(QPalette::Base);
    case Surface::toast:
        return mix(palette.color(QPalette::Base), palette.color(QPalette::Window), 0.3);
    case Surface::selection: {
        // The style's own selection blue is too light under white text; deepen it towards the text's
        // opposite until it reads.
        const QColor text = palette.color(QPalette::HighlightedText);
        // Light text darkens the selection and dark text lightens it; 127 is the middle of the 0
        // to 255 lightness scale.
        const QColor away = text.lightness() > 127 ? QColor(Qt::black) : QColor(Qt::white);
        return readable(palette.color(QPalette::Highlight), away, {text});
    }
    }
    return palette.color(QPalette::Window);
}

QColor text(TextStyle style, const QPalette& palette)
{
    const QColor ink = palette.color(QPalette::Text);
    const QColor window = surface(Surface::window, palette);
    const QColor base = surface(Surface::base, palette);
    const QColor toast = surface(Surface::toast, palette);
    switch (style) {
    case TextStyle::primary:
        return readable(ink, palette.color(QPalette::WindowText), {window, base, toast});
    case TextStyle::secondary:
        // Starts at 60 % ink over the window colour: with darkPalette() a channel goes from 53
        // towards 238 and lands near 164, which passes at once.
        return readable(mix(window, ink, 0.6), ink, {window, base, toast});
    case TextStyle::tertiary:
        return readable(mix(window, ink, 0.4), ink, {window, base, toast});
    case TextStyle::warning:
        return readable(red(), ink, {window, base, toast});
    case TextStyle::selected:
        return readable(palette.color(QPalette::HighlightedText), ink.lightness() > 127 ? ink : QColor(Qt::white),
            {surface(Surface::selection, palette)});
    }
    return ink;
}

QPalette withReadableSelection(QPalette palette)
{
    // surface() reads the current colour group, so each group is made current on a copy and the
    // result keeps its own. Disabled colours stay as they are.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        QPalette one = palette;
        one.setCurrentColorGroup(group);
        palette.setColor(group, QPalette::Highlight, surface(Surface::selection, one));
    }
    return palette;
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The 0.05 keeps the divisor above zero; black against white gives 1.05 / 0.05 = 21. The order
    // of the arguments does not matter.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPalette styled(QPalette palette, TextStyle style)
{
    // Worked out once, before the loop: text() reads the Text role that the loop overwrites.
    const QColor ink = text(style, palette);
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, ink);
        palette.setColor(group, QPalette::Text, ink);
    }
    return palette;
}

QColor tintFill(const QColor& tint, const QColor& under)
{
    return mix(under, tint, kTintFillOpacity);
}

QColor tintText(const QColor& tint, const QPalette& palette)
{
    const QColor ink = palette.color(QPalette::Text);
    // The fills are made from the original tint and stay fixed while the search moves only the
    // text.
    return readable(tint, ink,
        {tintFill(tint, surface(Surface::window, palette)), tintFill(tint, surface(Surface::base, palette))});
}

QColor selectedChipFill(const QPalette& palette)
{
    const QColor onSelection = text(TextStyle::selected, palette);
    const QColor away = onSelection.lightness() > 127 ? QColor(Qt::black) : QColor(Qt::white);
    // A quarter of the way towards the opposite of the text, so the text gains contrast: under
    // white text a channel of 158 drops to about 118.
    return mix(surface(Surface::selection, palette), away, 0.25);
}

QColor secondaryText(const QPalette& palette)
{
    return text(TextStyle::secondary, palette);
}

QColor tertiaryText(const QPalette& palette)
{
    return text(TextStyle::tertiary, palette);
}

QColor secondaryText()
{
    return secondaryText(applicationPalette());
}

QColor tertiaryText()
{
    return tertiaryText(applicationPalette());
}

QColor warningText()
{
    return text(TextStyle::warning, applicationPalette());
}

QColor separator(const QPalette& palette)
{
    return withOpacity(palette.color(QPalette::Text), 0.12);
}

QColor separator()
{
    return separator(applicationPalette());
}

QColor symbolInk()
{
    return withOpacity(applicationPalette().color(QPalette::Text), 0.8);
}

QString css(const QColor& color)
{
    // Alpha is written from 0 to 255, not as a fraction: accent() gives rgba(0,122,255,255).
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

QPalette darkPalette()
{
    const QColor window(0x35, 0x35, 0x35);
    const QColor base(0x2D, 0x2D, 0x2D);
    const QColor text(0xEE, 0xEE, 0xEC);
    const QColor dimmed(0x91, 0x91, 0x90);
    QPalette palette(QColor(0x3A, 0x3A, 0x3A), window);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0x15, 0x53, 0x9E));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(0x1E, 0x1E, 0x1E));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, dimmed);
    palette.setColor(QPalette::Link, QColor(0x62, 0xA0, 0xEA));
    palette.setColor(QPalette::LinkVisited, QColor(0x9A, 0x8C, 0xE8));
    // Setting a role without a group fills all groups, so the disabled text colours must come
    // after the lines above.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, dimmed);
    }
    return palette;
}
} // namespace SystemColor
