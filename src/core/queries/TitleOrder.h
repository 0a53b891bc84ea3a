#pragma once

#include "shared/items/Item.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QList>
#include <optional>
#include <vector>

// The order of item titles in the main window: Korean collation, digit runs as numbers, letter
// case ignored, and the exact text where the collation sees no difference.
namespace TitleOrder {
QCollator collator();
// Each item's place in title order; items with the same title share one.
QList<int> ranks(const QList<Item>& items);
// The ranks of a long list made in parts: each part's sort keys made and its titles sorted on
// their own, parts on several threads at once, then the parts merged in pairs.
class Parts
{
public:
    // `items` must outlive the parts.
    explicit Parts(const QList<Item>& items);
    qsizetype count() const;
    // Any thread, one part each at a time.
    void make(qsizetype part);
    // Once every part is made: the same as ranks(items).
    QList<int> ranks();

private:
    int compare(int a, int b) const;

    const QList<Item>& m_items;
    qsizetype m_width;
    std::vector<std::optional<QCollatorSortKey>> m_keys;
    std::vector<int> m_order;
};

// Sorts by title; items with the same title keep their order.
void sort(QList<Item>& items);
} // namespace TitleOrder
