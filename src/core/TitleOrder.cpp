/*
 * Sorts items by title in one pass of precomputed collation keys, with the comparison rules set in
 * one collator that callers can also get.
 */
#include "core/TitleOrder.h"

#include <QCollatorSortKey>
#include <QLocale>
#include <algorithm>
#include <numeric>

namespace TitleOrder {

QCollator collator()
{
    QCollator collator(QLocale(QLocale::Korean, QLocale::SouthKorea));
    // "Item 2" comes before "Item 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

void sort(QList<Item>& items)
{
    const QCollator order = collator();
    QList<QCollatorSortKey> keys;
    keys.reserve(items.size());
    for (const Item& item : std::as_const(items)) {
        keys.append(order.sortKey(item.title));
    }
    // Indices are sorted, not items, so keys and titles stay aligned: titles "b", "a" give places
    // 1, 0.
    QList<int> places(items.size());
    std::iota(places.begin(), places.end(), 0);
    std::stable_sort(places.begin(), places.end(), [&](int a, int b) {
        const int byKey = keys.at(a).compare(keys.at(b));
        // "a" and "A" have equal keys, so code unit order puts "A" first.
        return byKey != 0 ? byKey < 0 : items.at(a).title < items.at(b).title;
    });
    QList<Item> sorted;
    sorted.reserve(items.size());
    for (const int place : std::as_const(places)) {
        sorted.append(items.at(place));
    }
    items = std::move(sorted);
}

} // namespace TitleOrder
