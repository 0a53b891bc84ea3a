#pragma once

#ifndef Q_MOC_RUN
#include "shared/items/Item.h"
#endif

#include <QPointer>
#include <QWidget>

class Favicons;

// The square icon of an item: its site icon, else a coloured letter (logins) or its kind's symbol.
// Redraws whenever the icon cache gets a new icon.
class ItemIcon : public QWidget
{
    Q_OBJECT

public:
    // `icons` may be null: then no site icon shows.
    ItemIcon(const Item& item, int size, Favicons* icons, QWidget* parent = nullptr);

    // Paints an item's icon into `box`; the item list's rows draw with it too. Letter tiles are opaque,
    // their colour faint over `base` (the application palette's base by default), so a selected row's
    // colour does not show through them.
    static void paint(
        QPainter& painter, const QRectF& box, const Item& item, Favicons* icons, const QColor& base = QColor());

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Item m_item;
    QPointer<Favicons> m_icons;
};
