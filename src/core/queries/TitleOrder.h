#pragma once

#include "shared/items/Item.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QList>

// The order of item titles in the main window: Korean collation, digit runs as numbers, letter
// case ignored, and the exact text where the collation sees no difference.
namespace TitleOrder {
QCollator collator();
// Each item's place in title order; items with the same title share one.
QList<int> ranks(const QList<Item>& items);
// The same, given each title's sort key under collator() (made elsewhere, on other threads).
QList<int> ranks(const QList<Item>& items, const QList<QCollatorSortKey>& keys);
// Sorts by title; items with the same title keep their order.
void sort(QList<Item>& items);
} // namespace TitleOrder
