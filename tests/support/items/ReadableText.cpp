/*
 * Measures the contrast of label text as it would appear, and lets a test do so under different
 * application palettes. A test puts a palette in force with PaletteScope, builds its window and
 * passes the root to unreadableLabels.
 */
#include "support/items/ReadableText.h"

#include "items/look/SystemColor.h"

#include <QApplication>
#include <QLabel>
#include <QStyle>

std::vector<NamedPalette> lightAndDarkPalettes()
{
    return {{"light", QApplication::style()->standardPalette()}, {"dark", SystemColor::darkPalette()}};
}

PaletteScope::PaletteScope(const QPalette& palette)
    : m_old(QApplication::palette())
{
    // The initializer has already saved the old palette. Nested scopes end in reverse order, so
    // the outermost puts back the first palette.
    QApplication::setPalette(palette);
}

PaletteScope::~PaletteScope()
{
    QApplication::setPalette(m_old);
}

QStringList unreadableLabels(const QWidget& root)
{
    QStringList found;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        // Visibility is judged relative to root, so the window itself need not be shown.
        if (label->text().isEmpty() || !label->isVisibleTo(&root) || !label->isEnabled()) {
            continue;
        }
        const QPalette& palette = label->palette();
        const QColor ink = palette.color(QPalette::Active, label->foregroundRole());
        for (const auto surface : {QPalette::Window, QPalette::Base}) {
            // A translucent colour (the placeholder's) reads as it lands on the surface.
            const QColor back = palette.color(QPalette::Active, surface);
            const double alpha = ink.alphaF();
            // Blends ink over surface by alpha: black at alpha 0.5 on white gives 0 * 0.5 + 1 *
            // 0.5 = 0.5 per channel, a mid grey, and that grey is what gets compared.
            const QColor seen = QColor::fromRgbF(float(ink.redF() * alpha + back.redF() * (1 - alpha)),
                float(ink.greenF() * alpha + back.greenF() * (1 - alpha)),
                float(ink.blueF() * alpha + back.blueF() * (1 - alpha)));
            const double ratio = SystemColor::contrast(seen, back);
            if (ratio < SystemColor::kReadableContrast) {
                found << QStringLiteral("%1: %2").arg(label->text()).arg(ratio, 0, 'f', 2);
                // One failing surface is enough, so a label is listed once, with the ratio of the
                // first that fails; Window is tried before Base.
                break;
            }
        }
    }
    return found;
}
