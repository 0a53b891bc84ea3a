#pragma once

#include "shared/items/Item.h"

#include <QList>
#include <QString>
#include <QStringList>

// The items' titles, in their order.
inline QStringList titles(const QList<Item>& items)
{
    QStringList result;
    for (const Item& item : items) {
        result.append(item.title);
    }
    return result;
}

// A new login with a title and a password.
inline Item login(const QString& title, const QString& password)
{
    Item item(title);
    item.password = password;
    return item;
}
