/*
 * Maps an item kind to its label, symbol name and tint. The symbol names are keys into
 * Symbols::paint, which compares them exactly apart from a trailing ".fill", so a new one needs a
 * branch there or its tile stays blank.
 */
#include "items/look/KindStyle.h"

#include "items/look/SystemColor.h"

KindStyle KindStyle::of(ItemKind kind)
{
    const QString name = ItemKinds::label(kind);
    // There is no default case, so a compiler that checks switches can point out a kind added
    // later.
    switch (kind) {
    case ItemKind::login:
        return {name, QStringLiteral("key.fill"), SystemColor::blue()};
    case ItemKind::card:
        return {name, QStringLiteral("creditcard.fill"), SystemColor::orange()};
    case ItemKind::bank:
        return {name, QStringLiteral("building.columns.fill"), SystemColor::green()};
    case ItemKind::note:
        return {name, QStringLiteral("note.text"), SystemColor::yellow()};
    case ItemKind::identity:
        return {name, QStringLiteral("person.text.rectangle.fill"), SystemColor::teal()};
    case ItemKind::passport:
        return {name, QStringLiteral("globe.asia.australia.fill"), SystemColor::indigo()};
    case ItemKind::license:
        return {name, QStringLiteral("app.badge.fill"), SystemColor::purple()};
    case ItemKind::wifi:
        return {name, QStringLiteral("wifi"), SystemColor::cyan()};
    case ItemKind::document:
        return {name, QStringLiteral("doc.fill"), SystemColor::gray()};
    }
    // Reached only by a value outside the cases above: gray, with no symbol.
    return {name, QString(), SystemColor::gray()};
}
