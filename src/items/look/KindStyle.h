#pragma once

#include "shared/items/Item.h"

#include <QColor>
#include <QString>

// How a kind is named and drawn: the pill of the detail header and the kind tile of an item icon.
struct KindStyle
{
    QString name;
    QString symbol;
    QColor tint;

    friend bool operator==(const KindStyle&, const KindStyle&) = default;

    static KindStyle of(ItemKind kind);
};
