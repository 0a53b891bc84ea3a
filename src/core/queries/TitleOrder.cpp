#include "core/queries/TitleOrder.h"

#include <QCollatorSortKey>
#include <QLocale>
#include <algorithm>
#include <numeric>

namespace TitleOrder {

QCollator collator()
{
    QCollator collator(QLocale(QLocale::Korean, QLocale::SouthKorea));
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

QList<int> ranks(const QList<Item>& items)
{
    const QCollator order = collator();
    QList<QCollatorSortKey> keys;
    keys.reserve(items.size());
    for (const Item& item : items) {
        keys.append(order.sortKey(item.title));
    }
    return ranks(items, keys);
}

QList<int> ranks(const QList<Item>& items, const QList<QCollatorSortKey>& keys)
{
    const auto compare = [&](int a, int b) {
        const int byKey = keys.at(a).compare(keys.at(b));
        return byKey != 0 ? byKey : QString::compare(items.at(a).title, items.at(b).title);
    };
    QList<int> places(items.size());
    std::iota(places.begin(), places.end(), 0);
    std::stable_sort(places.begin(), places.end(), [&](int a, int b) { return compare(a, b) < 0; });
    QList<int> result(items.size());
    for (int place = 0, rank = 0; place < places.size(); ++place) {
        if (place > 0 && compare(places.at(place - 1), places.at(place)) != 0) {
            rank = place;
        }
        result[places.at(place)] = rank;
    }
    return result;
}

void sort(QList<Item>& items)
{
    const QList<int> rank = ranks(items);
    QList<int> places(items.size());
    std::iota(places.begin(), places.end(), 0);
    std::stable_sort(places.begin(), places.end(), [&](int a, int b) { return rank.at(a) < rank.at(b); });
    QList<Item> sorted;
    sorted.reserve(items.size());
    for (const int place : std::as_const(places)) {
        sorted.append(items.at(place));
    }
    items = std::move(sorted);
}

} // namespace TitleOrder
