#pragma once

#include "shared/items/Item.h"

#include <QColor>
#include <QString>
#include <optional>

// Which face an item's icon shows and with what.
struct ItemIconModel
{
    enum class Face
    {
        favicon, // the site icon on a white tile
        letter, // a login's monogram on its palette colour
        kind, // the kind's symbol on the kind colour
    };

    Face face = Face::kind;
    QColor color; // palette colour of a letter tile, kind colour of a kind tile
    QString text; // the monogram or the symbol name

    friend bool operator==(const ItemIconModel&, const ItemIconModel&) = default;

    // The host whose site icon the item shows: its first website, else a card's or bank's brand.
    static std::optional<QString> host(const Item& item);
    static ItemIconModel of(const Item& item, bool hasSiteIcon);
    // The tile behind a letter: its colour faint over the view's base, and opaque.
    static QColor letterTile(const QColor& color, const QColor& base);
};
