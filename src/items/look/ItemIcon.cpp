/*
 * Draws an item's square icon, as a widget or for a caller that brings its own painter. A paint
 * asks the icon cache for the host's image, lets ItemIconModel choose the face by whether an image
 * came, and hands both to paintFace. Kind tiles on whole, unscaled pixels go through QPixmapCache;
 * the rest are drawn directly. The cache's versionChanged signal brings the widget back to paint,
 * so an icon missing at first can show later.
 */
#include "items/look/ItemIcon.h"

#include "items/look/Favicons.h"
#include "items/look/ItemIconModel.h"
#include "items/look/Symbols.h"
#include "items/look/SystemColor.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <cmath>

ItemIcon::ItemIcon(const Item& item, int size, Favicons* icons, QWidget* parent)
    : QWidget(parent)
    , m_item(item)
    , m_icons(icons)
{
    setFixedSize(size, size);
    if (icons) {
        // The signal names no host, so any new icon repaints this widget, whichever item it was
        // for.
        connect(icons, &Favicons::versionChanged, this, qOverload<>(&QWidget::update));
    }
}

namespace {

// `image` must not be null for the favicon face; the other faces don't read it. All measures are
// shares of the box width, so the box is taken to be square.
void paintFace(
    QPainter& painter, const QRectF& box, const ItemIconModel& model, const QImage* image, const QColor& base)
{
    const double size = box.width();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath tile;
    tile.addRoundedRect(box, size * 0.24, size * 0.24);
    switch (model.face) {
    case ItemIconModel::Face::favicon: {
        painter.fillPath(tile, Qt::white);
        painter.setPen(QPen(QColor(0, 0, 0, 20), 1));
        painter.drawPath(tile);
        const QRectF inner = box.adjusted(size * 0.16, size * 0.16, -size * 0.16, -size * 0.16);
        // Scaled to fit and centred without distortion: in a 50 pixel box the inner square is 34
        // wide, and a 64 x 32 icon becomes 34 x 17.
        const QSizeF fitted = QSizeF(image->size()).scaled(inner.size(), Qt::KeepAspectRatio);
        const QRectF target(inner.center().x() - fitted.width() / 2, inner.center().y() - fitted.height() / 2,
            fitted.width(), fitted.height());
        painter.drawImage(target, *image);
        break;
    }
    case ItemIconModel::Face::letter: {
        painter.fillPath(tile, ItemIconModel::letterTile(model.color, base));
        QFont font;
        // A font needs a pixel size of at least 1: a 20 pixel icon gives 8, a 2 pixel one would
        // give 0.
        font.setPixelSize(qMax(1, int(size * 0.42)));
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(model.color);
        painter.drawText(box, Qt::AlignCenter, model.text);
        break;
    }
    case ItemIconModel::Face::kind: {
        QLinearGradient gradient(box.topLeft(), box.bottomLeft());
        gradient.setColorAt(0, model.color.lighter(115));
        gradient.setColorAt(1, model.color);
        painter.fillPath(tile, gradient);
        const double side = size * 0.42;
        Symbols::paint(painter, model.text,
            QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side), Qt::white);
        break;
    }
    }
    painter.restore();
}

} // namespace

void ItemIcon::paint(QPainter& painter, const QRectF& box, const Item& item, Favicons* icons, const QColor& base)
{
    const auto host = ItemIconModel::host(item);
    const std::optional<QImage> image = icons ? icons->image(host.value_or(QString())) : std::nullopt;
    // The favicon face is chosen just when an image is there, which is what lets paintFace
    // dereference it.
    const ItemIconModel model = ItemIconModel::of(item, image.has_value());
    const QColor back = base.isValid() ? base : QGuiApplication::palette().color(QPalette::Base);
    const QPointF at = box.topLeft();
    const QTransform& device = painter.deviceTransform();
    // A copied tile matches a drawn one only if no pixel is split: position, size and translation
    // must be whole, and the painter must not scale or rotate.
    const bool whole = at == at.toPoint() && box.size() == QSizeF(box.size().toSize())
        && device.type() <= QTransform::TxTranslate && device.dx() == std::round(device.dx())
        && device.dy() == std::round(device.dy());
    // Only the kinds' tiles: a letter drawn onto a clear tile would lose the smoothing text gets
    // on the row's own colour.
    if (model.face != ItemIconModel::Face::kind || !whole) {
        paintFace(painter, box, model, image ? &*image : nullptr, back);
        return;
    }
    // A list shows the same few kind tiles on most rows: each is drawn once per look and size, then
    // copied; on whole pixels the copy is what drawing there gives.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    // Rows share a tile only when all these values agree; a look that gains another input needs it
    // in the key, or stale tiles would show.
    const QString key = QStringLiteral("itemicon/%1/%2/%3/%4/%5x%6@%7")
                            .arg(int(model.face))
                            .arg(model.color.rgba())
                            .arg(model.text)
                            .arg(back.rgba())
                            .arg(box.width())
                            .arg(box.height())
                            .arg(ratio);
    QPixmap tile;
    if (!QPixmapCache::find(key, &tile)) {
        tile = QPixmap((box.size() * ratio).toSize());
        tile.setDevicePixelRatio(ratio);
        // A new pixmap's content is undefined, and the area outside the rounded corners is never
        // painted.
        tile.fill(Qt::transparent);
        QPainter tilePainter(&tile);
        paintFace(tilePainter, QRectF(QPointF(0, 0), box.size()), model, nullptr, back);
        // Painting must end before the pixmap is shared with the cache.
        tilePainter.end();
        QPixmapCache::insert(key, tile);
    }
    painter.drawPixmap(at, tile);
}

void ItemIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The guarded pointer turns null when the cache is destroyed, and the item is then drawn
    // without a site icon.
    paint(painter, QRectF(rect()), m_item, m_icons.data());
}
