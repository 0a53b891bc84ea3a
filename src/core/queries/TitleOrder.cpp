/*
 * Gives each item title a rank in collation order, so that later sorts compare integers instead of
 * texts. ranks does it in one go; Parts does the same work in slices, where make fills and sorts
 * one slice and ranks then merges them all. Both compare by collation key first and exact text
 * second, and must keep doing so alike, or the two ways would give different orders. sort applies
 * the ranks to the list itself.
 */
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
    // Digit runs compare by value: "Item 2" comes before "Item 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

namespace {

// keys[i] must be the sort key of items[i]. Sorts places instead of items, then turns the sorted
// places round into a rank per item.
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
    // A rank is the place of the first of its equals, so ranks can skip numbers: titles b, a, a
    // get 2, 0, 0.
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

// The width is the item count divided by kParts, rounded up: 100 items give a width of 4 and so 25
// parts. It is at least 1, so that count() can divide by it for an empty list, which has no parts.
Parts::Parts(const QList<Item>& items)
    : m_items(items)
    , m_width(std::max<qsizetype>(1, (items.size() + kParts - 1) / kParts))
    , m_keys(static_cast<size_t>(items.size()))
    , m_order(static_cast<size_t>(items.size()))
{ }

qsizetype Parts::count() const
{
    return (m_items.size() + m_width - 1) / m_width;
}

// Both items must have their keys made already: the optionals are read without a check.
int Parts::compare(int a, int b) const
{
    const int byKey = m_keys[size_t(a)]->compare(*m_keys[size_t(b)]);
    return byKey != 0 ? byKey : QString::compare(m_items.at(a).title, m_items.at(b).title);
}

// Writes the keys and the order of its own slice alone, and compares items within it, so different
// parts can run at once without a lock. The vectors got their full size in the constructor and do
// not move meanwhile.
void Parts::make(qsizetype part)
{
    const qsizetype from = part * m_width;
    const qsizetype to = std::min(m_items.size(), from + m_width);
    // One per thread: a collator makes its sort keys through state of its own.
    thread_local const QCollator titleCollator = collator();
    for (qsizetype i = from; i < to; ++i) {
        m_keys[size_t(i)] = titleCollator.sortKey(m_items.at(i).title);
    }
    // The slice holds places in the whole list, not in the part, so the merges can compare across
    // parts.
    std::iota(m_order.begin() + from, m_order.begin() + to, int(from));
    std::stable_sort(m_order.begin() + from, m_order.begin() + to, [this](int a, int b) { return compare(a, b) < 0; });
}

// Call it once, after make has returned for every part: the merges rely on sorted runs, and the
// keys are given up at the end.
QList<int> Parts::ranks()
{
    const qsizetype count = m_items.size();
    const auto less = [this](int a, int b) { return compare(a, b) < 0; };
    std::vector<int> merged(static_cast<size_t>(count));
    // Merged in pairs of sorted runs; a merge takes the earlier run's first where titles are equal,
    // as one stable sort of the whole does.
    for (qsizetype width = m_width; width < count; width *= 2) {
        // Runs double until one covers the list: five runs become three, two, then one. std::min
        // cuts off the last pair; a run without a partner merges with an empty range, which copies
        // it into `merged`, so the swap loses nothing.
        for (qsizetype start = 0; start < count; start += 2 * width) {
            const auto from = m_order.begin() + start;
            const auto middle = m_order.begin() + std::min(count, start + width);
            const auto to = m_order.begin() + std::min(count, start + 2 * width);
            std::merge(from, middle, middle, to, merged.begin() + start, less);
        }
        m_order.swap(merged);
    }
    // Equal titles share the rank of the first of them.
    QList<int> result(count);
    for (qsizetype place = 0, rank = 0; place < count; ++place) {
        if (place > 0 && compare(m_order[size_t(place - 1)], m_order[size_t(place)]) != 0) {
            rank = place;
        }
        result[m_order[size_t(place)]] = int(rank);
    }
    // Frees the sort keys, which are not needed once the ranks exist; compare() cannot be used
    // after this.
    m_keys = {};
    return result;
}

void sort(QList<Item>& items)
{
    const QList<int> rank = ranks(items);
    QList<int> places(items.size());
    std::iota(places.begin(), places.end(), 0);
    // Equal ranks mean equal titles, and the stable sort leaves those in the order they came in.
    std::stable_sort(places.begin(), places.end(), [&](int a, int b) { return rank.at(a) < rank.at(b); });
    QList<Item> sorted;
    sorted.reserve(items.size());
    for (const int place : std::as_const(places)) {
        sorted.append(items.at(place));
    }
    items = std::move(sorted);
}

} // namespace TitleOrder
