/*
 * Decides whether site icons are wanted, finds the fallback letter, and paints either the icon or
 * that letter into a rounded tile. The measures in paint() are fractions of the box width, so one
 * routine serves all sizes.
 */
#include "autofill/chooser/SiteIcon.h"

#include "items/look/ItemFonts.h"
#include "items/look/SystemColor.h"
#include "platform/files/SettingsStore.h"
#include "shared/SharedDefaults.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace SiteIcon {

bool iconsOn(const SettingsStore& sharedDefaults)
{
    const auto stored = sharedDefaults.value(SharedDefaults::Keys::siteIcons);
    // A missing value, or one of another type such as the string "false", leaves the icons on.
    return !(stored && stored->typeId() == QMetaType::Bool && !stored->toBool());
}

QString initial(const QString& letter, const QString& host)
{
    // The host steps in only for an empty letter. An empty letter with "example.com" gives "E",
    // while "--" gives the bullet whatever the host is.
    const QString name = letter.isEmpty() ? host : letter;
    for (const QChar c : name) {
        if (c.isLetterOrNumber()) {
            return QString(c).toUpper();
        }
    }
    return QStringLiteral("•");
}

void paint(QPainter& painter, const QRectF& box, const std::optional<QImage>& image, const QString& initial)
{
    // Callers keep drawing with the same painter, so its pen, font and hints are restored at the
    // end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double size = box.width();
    QPainterPath tile;
    tile.addRoundedRect(box, 0.24 * size, 0.24 * size);
    if (image) {
        painter.fillPath(tile, Qt::white);
        painter.setPen(QPen(QColor(0, 0, 0, 20), 1));
        painter.drawPath(tile);
        const QRectF inner = box.adjusted(0.16 * size, 0.16 * size, -0.16 * size, -0.16 * size);
        // In a 72 point box the inner square is 48.96 wide, so a 32 by 16 image becomes 48.96 by
        // 24.48 and is centred.
        const QSizeF fitted = QSizeF(image->size()).scaled(inner.size(), Qt::KeepAspectRatio);
        const QRectF target(inner.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        painter.drawImage(target, *image);
    } else {
        QLinearGradient gradient(box.topLeft(), box.bottomLeft());
        gradient.setColorAt(0, SystemColor::blue().lighter(115));
        gradient.setColorAt(1, SystemColor::blue());
        painter.fillPath(tile, gradient);
        painter.setPen(Qt::white);
        painter.setFont(ItemFonts::sized(int(0.44 * size), QFont::DemiBold));
        painter.drawText(box, Qt::AlignCenter, initial);
    }
    painter.restore();
}

} // namespace SiteIcon
