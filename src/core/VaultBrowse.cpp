// The queries of the main window: the filtered and sorted item list, and the recent items.
#include "core/TitleOrder.h"
#include "core/Vault.h"
#include "platform/SettingsStore.h"
#include "shared/SharedDefaults.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>
#include <algorithm>
#include <numeric>

namespace {

// Trashed items are not looked at here; inBase in filteredItems settles that. An archived favorite
// is listed under archived and not under favorites.
bool passesOwnTest(const SidebarFilter& filter, const Item& item)
{
    using Case = SidebarFilter::Case;
    switch (filter.which) {
    case Case::all:
        return !item.archived;
    case Case::favorites:
        return item.favorite && !item.archived;
    case Case::archived:
        return item.archived;
    case Case::vault:
        return item.vaultID == filter.vaultKey && !item.archived;
    case Case::kind:
        return item.kind == filter.kind && !item.archived;
    // These four sets are decided entirely by inBase, so nothing more is asked here, and an
    // archived item in them is not held back by this test.
    case Case::weak:
    case Case::reused:
    case Case::breached:
    case Case::trash:
        return true;
    }
    return false;
}

QSet<QUuid> idsOf(const QList<Item>& items)
{
    QSet<QUuid> ids;
    ids.reserve(items.size());
    for (const Item& item : items) {
        ids.insert(item.id);
    }
    return ids;
}

} // namespace

// Gives each item's place in title order, indexed like m_items. The kept ranks count as current
// whenever the sizes match, so a change of titles or order that leaves the count alone needs
// m_titleRanks cleared first. An empty store returns its empty list at once.
const QList<int>& Vault::titleRanks()
{
    if (m_titleRanks.size() == m_items.size()) {
        return m_titleRanks;
    }
    // One sort key per title is made up front, so the sort compares ready keys and does not
    // collate the same text again at each comparison.
    const QCollator collator = TitleOrder::collator();
    QList<QCollatorSortKey> keys;
    keys.reserve(m_items.size());
    for (const Item& item : std::as_const(m_items)) {
        keys.append(collator.sortKey(item.title));
    }
    QList<int> order(m_items.size());
    std::iota(order.begin(), order.end(), 0);
    // Titles the collation calls equal ("A" and "a") fall back to their exact text, so the order
    // never depends on the store's.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int byKey = keys.at(a).compare(keys.at(b));
        return byKey != 0 ? byKey < 0 : m_items.at(a).title < m_items.at(b).title;
    });
    m_titleRanks.resize(m_items.size());
    // Equal titles share a rank, and the next different title takes its own place: "A", "A", "B"
    // get 0, 0, 2. The shared rank makes such items tie in filteredItems, where the stable sort
    // then keeps the store's order.
    for (int place = 0, rank = 0; place < order.size(); ++place) {
        const int index = order.at(place);
        if (place > 0) {
            const int before = order.at(place - 1);
            if (keys.at(before).compare(keys.at(index)) != 0 || m_items.at(before).title != m_items.at(index).title) {
                rank = place;
            }
        }
        m_titleRanks[index] = rank;
    }
    return m_titleRanks;
}

// An item is listed when it passes the base set, the filter's own test and the search, in that
// order. Indexes are sorted and items copied only at the end.
QList<Item> Vault::filteredItems(const SidebarFilter& filter, const QString& search)
{
    using Case = SidebarFilter::Case;
    const bool sortRecent = m_platform.sharedDefaults.boolValue(SharedDefaults::Keys::sortRecent);

    // Membership of the base set, decided per stored item so the store's order stays.
    QSet<QUuid> listed;
    // The security report is asked for only by the two filters that need it; its first list serves
    // weak, its second reused.
    if (filter.which == Case::weak) {
        listed = idsOf(securityReport().first);
    } else if (filter.which == Case::reused) {
        listed = idsOf(securityReport().second);
    }
    const auto inBase = [&](const Item& item) {
        switch (filter.which) {
        case Case::weak:
        case Case::reused:
            return listed.contains(item.id);
        case Case::breached:
            return !item.trashed && m_breached.contains(item.id);
        case Case::trash:
            return item.trashed;
        default:
            return !item.trashed;
        }
    };

    // Both lists run parallel to m_items, so index i means the same item in all three. An empty
    // rank means the search does not match that item.
    const QList<std::optional<int>> ranks = searchRanks(search);
    const QList<int>& titles = titleRanks();
    struct Row
    {
        int index;
        int score;
    };
    QList<Row> rows;
    for (int i = 0; i < m_items.size(); ++i) {
        const Item& item = m_items.at(i);
        if (inBase(item) && passesOwnTest(filter, item) && ranks.at(i)) {
            rows.append({i, *ranks.at(i)});
        }
    }
    // The lower search score wins before date or title is considered: a row with score 0 precedes
    // one with score 1 even if it was modified earlier. Full ties stay in store order, because
    // rows were appended by rising index.
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        if (a.score != b.score) {
            return a.score < b.score;
        }
        if (sortRecent) {
            // The operands are swapped to put the newest first.
            return m_items.at(b.index).modified < m_items.at(a.index).modified;
        }
        return titles.at(a.index) < titles.at(b.index);
    });
    QList<Item> result;
    result.reserve(rows.size());
    for (const Row& row : std::as_const(rows)) {
        result.append(m_items.at(row.index));
    }
    return result;
}

// The stored ids come first, in their stored order; free places are then filled with the most
// recently modified other items, up to kRecentCount. The pointers lead into m_items, which must
// not change before the copies are made.
QList<Item> Vault::recentItems() const
{
    QList<const Item*> candidates;
    QHash<QUuid, const Item*> byID;
    for (const Item& item : m_items) {
        if (!item.trashed && !item.archived) {
            candidates.append(&item);
            byID.insert(item.id, &item);
        }
    }
    QList<Item> result;
    QSet<QUuid> taken;
    const QStringList ids = m_platform.sharedDefaults.stringListValue(SharedDefaults::Keys::recentIDs);
    for (const QString& text : ids) {
        // Only the upper-case form names an item, as it was written.
        const auto id = Json::parseUuid(text);
        // An id whose item is trashed, archived or gone is missing from byID and yields null, so
        // it uses up no place.
        const Item* item = id && Json::uuidText(*id) == text ? byID.value(*id) : nullptr;
        // An id stored twice is listed once.
        if (item && !taken.contains(item->id) && result.size() < kRecentCount) {
            result.append(*item);
            taken.insert(item->id);
        }
    }
    if (result.size() < kRecentCount) {
        QList<const Item*> others;
        for (const Item* item : std::as_const(candidates)) {
            if (!taken.contains(item->id)) {
                others.append(item);
            }
        }
        std::stable_sort(
            others.begin(), others.end(), [](const Item* a, const Item* b) { return b->modified < a->modified; });
        for (const Item* item : std::as_const(others)) {
            if (result.size() >= kRecentCount) {
                break;
            }
            result.append(*item);
        }
    }
    return result;
}
