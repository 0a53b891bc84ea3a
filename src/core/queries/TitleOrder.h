#pragma once

#include "shared/items/Item.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QList>
#include <functional>

// The order of item titles in the main window: Korean collation, digit runs as numbers, letter
// case ignored, and the exact text where the collation sees no difference.
namespace TitleOrder {
QCollator collator();
// Each item's place in title order; items with the same title share one.
QList<int> ranks(const QList<Item>& items);
// Runs `task` over the places [0, count) in runs of `run` places, perhaps on several threads at
// once, and returns when every run is done.
using ShareOut = std::function<void(
    qsizetype count, qsizetype run, const std::function<void(qsizetype start, qsizetype length)>& task)>;
// The same as ranks(items), with the sort keys made and the titles sorted in parts, and the parts
// merged in pairs, each step shared out by `shareOut`.
QList<int> ranks(const QList<Item>& items, const ShareOut& shareOut);
// Sorts by title; items with the same title keep their order.
void sort(QList<Item>& items);
} // namespace TitleOrder
