#pragma once

#include "shared/Item.h"

#include <QCollator>
#include <QList>

// The order of item titles in the main window: Korean collation, digit runs as numbers, letter
// case ignored, and the exact text where the collation sees no difference.
namespace TitleOrder {
QCollator collator();
// Sorts by title; items with the same title keep their order.
void sort(QList<Item>& items);
} // namespace TitleOrder
