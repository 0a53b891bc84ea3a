/*
 * Draws an item's rounded tile with a site icon, a letter or a symbol on it. paintEvent passes the
 * widget's item to paint(), which asks Favicons for an image and lets ItemIconModel pick the face.
 * That request may start a download; versionChanged then repaints the widget, and the next paint
 * finds the icon in memory.
 */
#include "items/ItemIcon.h"

#include "items/Favicons.h"
#include "items/ItemIconModel.h"
#include "items/Symbols.h"
#include "items/SystemColor.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

ItemIcon::ItemIcon(const Item& item, int size, Favicons* icons, QWidget* parent)
    : QWidget(parent)
    , m_item(item)
    , m_icons(icons)
{
    setFixedSize(size, size);
    if (icons) {
        connect(icons, &Favicons::versionChanged, this, qOverload<>(&QWidget::update));
    }
}

void ItemIcon::paint(QPainter& painter, const QRectF& box, const Item& item, Favicons* icons, const QColor& base)
{
    const auto host = ItemIconModel::host(item);
    // An item without a host asks with an empty string, for which Favicons::image returns nothing
    // and starts no download.
    const std::optional<QImage> image = icons ? icons->image(host.value_or(QString())) : std::nullopt;
    const ItemIconModel model = ItemIconModel::of(item, image.has_value());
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
        // On a 50 pixel square tile the inset is 8 on each side, leaving 34 by 34; a 64 by 32
        // image is scaled to 34 by 17 and centred.
        const QRectF inner = box.adjusted(size * 0.16, size * 0.16, -size * 0.16, -size * 0.16);
        const QSizeF fitted = QSizeF(image->size()).scaled(inner.size(), Qt::KeepAspectRatio);
        const QRectF target(inner.center().x() - fitted.width() / 2, inner.center().y() - fitted.height() / 2,
            fitted.width(), fitted.height());
        // The image must hold a value here, so ItemIconModel::of may choose this face only when
        // told that there is one.
        painter.drawImage(target, *image);
        break;
    }
    case ItemIconModel::Face::letter: {
        // A valid base is the caller's own background colour; without one the tile is derived from
        // the application palette.
        painter.fillPath(tile,
            ItemIconModel::letterTile(
                model.color, base.isValid() ? base : QGuiApplication::palette().color(QPalette::Base)));
        QFont font;
        // A 16 pixel tile gives 6.72, cut to 6. The lower bound of 1 matters for tiny tiles, as Qt
        // does not accept a pixel size of 0.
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
    // Undoes the font, pen and render hints set above, so a caller can go on drawing with its own
    // painter state.
    painter.restore();
}

void ItemIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_item, m_icons.data());
}
