#include "core/queries/TitleOrder.h"

#include <QCollatorSortKey>
#include <QLocale>
#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

namespace TitleOrder {

QCollator collator()
{
    QCollator collator(QLocale(QLocale::Korean, QLocale::SouthKorea));
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

namespace {

QList<int> ranksByKeys(const QList<Item>& items, const QList<QCollatorSortKey>& keys)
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

// Parts of about this many titles are sorted on their own, then merged in pairs: a few dozen
// parts, so that the threads share them evenly.
constexpr qsizetype kParts = 32;

} // namespace

QList<int> ranks(const QList<Item>& items)
{
    const QCollator order = collator();
    QList<QCollatorSortKey> keys;
    keys.reserve(items.size());
    for (const Item& item : items) {
        keys.append(order.sortKey(item.title));
    }
    return ranksByKeys(items, keys);
}

QList<int> ranks(const QList<Item>& items, const ShareOut& shareOut)
{
    const qsizetype count = items.size();
    const qsizetype width = std::max<qsizetype>(1, (count + kParts - 1) / kParts);
    const qsizetype parts = (count + width - 1) / width;
    const Item* const titled = items.constData();
    std::vector<std::optional<QCollatorSortKey>> keys(static_cast<size_t>(count));
    std::vector<int> order(static_cast<size_t>(count));
    std::vector<int> merged(static_cast<size_t>(count));
    const auto compare = [&](int a, int b) {
        const int byKey = keys[size_t(a)]->compare(*keys[size_t(b)]);
        return byKey != 0 ? byKey : QString::compare(titled[a].title, titled[b].title);
    };
    const auto less = [&](int a, int b) { return compare(a, b) < 0; };
    const auto partsOf = [&](const std::function<void(qsizetype from, qsizetype to)>& each) {
        shareOut(parts, 1, [&](qsizetype start, qsizetype length) {
            for (qsizetype part = start; part < start + length; ++part) {
                each(part * width, std::min(count, (part + 1) * width));
            }
        });
    };
    partsOf([&](qsizetype from, qsizetype to) {
        // One per thread: a collator makes its sort keys through state of its own.
        thread_local const QCollator titleCollator = collator();
        for (qsizetype i = from; i < to; ++i) {
            keys[size_t(i)] = titleCollator.sortKey(titled[i].title);
        }
        std::iota(order.begin() + from, order.begin() + to, int(from));
        std::stable_sort(order.begin() + from, order.begin() + to, less);
    });
    // Merged in pairs of sorted runs; a merge takes the earlier run's first where titles are equal,
    // as one stable sort of the whole does.
    for (qsizetype run = width; run < count; run *= 2) {
        const qsizetype pairs = (count + 2 * run - 1) / (2 * run);
        shareOut(pairs, 1, [&](qsizetype start, qsizetype length) {
            for (qsizetype pair = start; pair < start + length; ++pair) {
                const auto from = order.begin() + pair * 2 * run;
                const auto middle = order.begin() + std::min(count, (pair * 2 + 1) * run);
                const auto to = order.begin() + std::min(count, (pair * 2 + 2) * run);
                std::merge(from, middle, middle, to, merged.begin() + (from - order.begin()), less);
            }
        });
        order.swap(merged);
    }
    // Equal titles share the rank of the first of them.
    std::vector<char> same(static_cast<size_t>(count));
    partsOf([&](qsizetype from, qsizetype to) {
        for (qsizetype place = std::max<qsizetype>(from, 1); place < to; ++place) {
            same[size_t(place)] = compare(order[size_t(place - 1)], order[size_t(place)]) == 0;
        }
    });
    QList<int> result(count);
    for (qsizetype place = 0, rank = 0; place < count; ++place) {
        if (!same[size_t(place)]) {
            rank = place;
        }
        result[order[size_t(place)]] = int(rank);
    }
    partsOf([&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            keys[size_t(i)].reset();
        }
    });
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
