#pragma once

#include "shared/items/Item.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QList>
#include <functional>
#include <optional>
#include <vector>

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
// Runs every run on the calling thread.
void inlineShareOut(qsizetype count, qsizetype run, const std::function<void(qsizetype start, qsizetype length)>& task);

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
    // Once every part is made: the same as ranks(items), the merges of a level shared out.
    QList<int> ranks(const ShareOut& shareOut = {});

private:
    int compare(int a, int b) const;

    const QList<Item>& m_items;
    qsizetype m_width;
    std::vector<std::optional<QCollatorSortKey>> m_keys;
    std::vector<int> m_order;
};

// The same as ranks(items), made in parts, each step shared out by `shareOut`.
QList<int> ranks(const QList<Item>& items, const ShareOut& shareOut);
// Sorts by title; items with the same title keep their order.
void sort(QList<Item>& items);
} // namespace TitleOrder
