#pragma once

#include "core/queries/ItemRows.h"
#include "core/queries/SidebarFilter.h"
#include "shared/items/Item.h"
#include "shared/items/ItemSearch.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

class ItemMemos;
class ItemStore;
class QLocale;

// What the open's workers make of the opened items for the first search: their folded search
// texts, the index over them and each item's place in title order, and the items they were made of.
struct FoldedItems
{
    QList<Item> items;
    QList<ItemSearchTexts> texts;
    SearchIndex index;
    QList<int> titleRanks;
};

// The questions the views ask of the store's items. The store holds one (Vault::queries()) over
// itself, its item memos and the texts its open folded; it keeps the folded search texts, the
// search index and the title order beside the items until they change, so a keystroke sorts by
// integers.
class ItemQueries
{
public:
    // The search texts, index and title order the open made of the items, in the locale asked for
    // (Vault::takeFoldedItems); they fit the store's items while these are the items they were made of.
    using TakeFolded = std::function<std::optional<FoldedItems>(const QLocale& locale)>;

    ItemQueries(const ItemStore& store, ItemMemos& memos, TakeFolded takeFolded);
    ItemQueries(const ItemQueries&) = delete;
    ItemQueries& operator=(const ItemQueries&) = delete;

    // The items the list shows for a filter and a search text: those that pass the filter and match
    // the search, by score, then by title (or newest change first when "sortRecent" is on).
    // Given as places in the store's list, which they share: no item is copied.
    ItemRows filteredRows(const SidebarFilter& filter, const QString& search);
    // The same items, copied.
    QList<Item> filteredItems(const SidebarFilter& filter, const QString& search);
    // At most 8 active, unarchived items: those named by "recentIDs" in that order, topped up with
    // the most recently changed others.
    QList<Item> recentItems() const;
    static constexpr int kRecentCount = 8;
    // The favourites of the home page: the items the favourites filter lists, in title order.
    QList<Item> favorites() const;
    // The search score (Item::searchRank) of every item of the store, in the same order.
    QList<std::optional<int>> searchRanks(const QString& query);
    // The place of every item of the store in title order, aligned with it.
    const QList<int>& titleRanks();

    // The items were assigned: the texts and the title order are made again when next asked.
    void itemsChanged();
    // Where the title order of the items as they are now may be made elsewhere (the open's
    // workers, Vault::takeTitleRanks): asked before ordering them here; empty when it was not.
    void setTakeTitleRanks(std::function<QList<int>()> take) { m_takeTitleRanks = std::move(take); }
    // At a lock: the index goes too.
    void clear();

private:
    const ItemStore& m_store;
    ItemMemos& m_memos;
    TakeFolded m_takeFolded;
    std::function<QList<int>()> m_takeTitleRanks;
    QList<ItemSearchTexts> m_searchTexts;
    // The items whose texts came from the open and are not yet in the memos: they go there at the
    // next change of the items, which is when the memos are first asked for them.
    QList<Item> m_unadopted;
    SearchIndex m_searchIndex;
    QList<int> m_titleRanks;
};
