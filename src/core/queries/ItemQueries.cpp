// The queries of the main window: the filtered and sorted item list, the recent items and the
// favourites, and the search score over folded texts kept beside the items.
#include "core/queries/ItemQueries.h"

#include "core/ItemStore.h"
#include "core/queries/BreachCheck.h"
#include "core/queries/ItemMemos.h"
#include "core/queries/TitleOrder.h"
#include "platform/files/SettingsStore.h"
#include "shared/SharedDefaults.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Scores spread wider than this are sorted by comparison rather than counted into buckets.
constexpr int kMostScoreBuckets = 64;

// Whether an untrashed item belongs to the filter's own set (the security filters and the trash
// decide theirs elsewhere).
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
    case Case::weak:
    case Case::reused:
    case Case::breached:
    case Case::trash:
        return true;
    }
    return false;
}

// `rows` in the order of `key(row)`, a value below `buckets`, and as they came within one key.
template <typename Key> QList<int> countedBy(const QList<int>& rows, std::size_t buckets, Key key)
{
    std::vector<int> starts(buckets + 1, 0);
    for (const int row : rows) {
        ++starts[key(row) + 1];
    }
    for (std::size_t bucket = 1; bucket < starts.size(); ++bucket) {
        starts[bucket] += starts[bucket - 1];
    }
    QList<int> sorted(rows.size());
    int* placed = sorted.data();
    for (const int row : rows) {
        placed[starts[key(row)]++] = row;
    }
    return sorted;
}

// The rows in order of score, then of title rank, then of place in the store (`rows` ascending):
// two stable counting passes, since title ranks lie below the item count and scores in a few values.
QList<int> byScoreThenTitle(const QList<int>& rows, const QList<std::optional<int>>& scores,
    const QList<int>& titleRanks, int lowest, int highest)
{
    const int* ranks = titleRanks.constData();
    QList<int> byTitle
        = countedBy(rows, std::size_t(titleRanks.size()), [ranks](int row) { return std::size_t(ranks[row]); });
    if (lowest == highest) {
        return byTitle;
    }
    return countedBy(byTitle, std::size_t(highest - lowest) + 1,
        [&scores, lowest](int row) { return std::size_t(*scores.at(row) - lowest); });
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

ItemQueries::ItemQueries(const ItemStore& store, ItemMemos& memos, TakeFolded takeFolded)
    : m_store(store)
    , m_memos(memos)
    , m_takeFolded(std::move(takeFolded))
{ }

void ItemQueries::itemsChanged()
{
    if (!m_unadopted.isEmpty()) {
        m_memos.adoptSearchTexts(std::exchange(m_unadopted, {}), m_searchTexts);
    }
    m_searchTexts.clear();
    m_titleRanks.clear();
}

void ItemQueries::clear()
{
    // The memos are emptied at a lock: nothing of the locked store goes into them.
    m_unadopted.clear();
    itemsChanged();
    m_searchIndex = SearchIndex();
}

const QList<int>& ItemQueries::titleRanks()
{
    const QList<Item>& items = m_store.items();
    if (m_titleRanks.size() != items.size()) {
        const QList<int> made = m_takeTitleRanks ? m_takeTitleRanks() : QList<int>();
        m_titleRanks = made.size() == items.size() ? made : TitleOrder::ranks(items);
    }
    return m_titleRanks;
}

ItemRows ItemQueries::filteredRows(const SidebarFilter& filter, const QString& search)
{
    using Case = SidebarFilter::Case;
    const QList<Item>& items = m_store.items();
    const bool sortRecent = m_store.platform().sharedDefaults.boolValue(SharedDefaults::Keys::sortRecent);

    // Membership of the base set, decided per stored item so the store's order stays.
    QSet<QUuid> listed;
    if (filter.which == Case::weak) {
        listed = idsOf(m_store.securityReport().first);
    } else if (filter.which == Case::reused) {
        listed = idsOf(m_store.securityReport().second);
    }
    const auto inBase = [&](const Item& item) {
        switch (filter.which) {
        case Case::weak:
        case Case::reused:
            return listed.contains(item.id);
        case Case::breached:
            return !item.trashed && m_store.breachCheck().breached().contains(item.id);
        case Case::trash:
            return item.trashed;
        default:
            return !item.trashed;
        }
    };

    const QList<std::optional<int>> ranks = searchRanks(search);
    const QList<int>& titles = titleRanks();
    QList<int> rows(items.size());
    int* out = rows.data();
    int count = 0;
    int lowest = std::numeric_limits<int>::max();
    int highest = std::numeric_limits<int>::min();
    for (int i = 0; i < items.size(); ++i) {
        const Item& item = items.at(i);
        if (inBase(item) && passesOwnTest(filter, item) && ranks.at(i)) {
            out[count++] = i;
            lowest = std::min(lowest, *ranks.at(i));
            highest = std::max(highest, *ranks.at(i));
        }
    }
    rows.resize(count);
    ItemRows result {items, {}};
    if (!sortRecent && !rows.isEmpty() && std::int64_t(highest) - lowest <= kMostScoreBuckets) {
        result.order = byScoreThenTitle(rows, ranks, titles, lowest, highest);
    } else {
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
            if (*ranks.at(a) != *ranks.at(b)) {
                return *ranks.at(a) < *ranks.at(b);
            }
            if (sortRecent) {
                return items.at(b).modified < items.at(a).modified;
            }
            return titles.at(a) < titles.at(b);
        });
        result.order = std::move(rows);
    }
    return result;
}

QList<Item> ItemQueries::filteredItems(const SidebarFilter& filter, const QString& search)
{
    return filteredRows(filter, search).toList();
}

QList<Item> ItemQueries::recentItems() const
{
    const QList<Item>& items = m_store.items();
    QList<const Item*> candidates;
    QHash<QUuid, const Item*> byID;
    for (const Item& item : items) {
        if (!item.trashed && !item.archived) {
            candidates.append(&item);
            byID.insert(item.id, &item);
        }
    }
    QList<Item> result;
    QSet<QUuid> taken;
    const QStringList ids = m_store.platform().sharedDefaults.stringListValue(SharedDefaults::Keys::recentIDs);
    for (const QString& text : ids) {
        // Only the upper-case form names an item, as it was written.
        const auto id = Json::parseUuid(text);
        const Item* item = id && Json::uuidText(*id) == text ? byID.value(*id) : nullptr;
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

QList<Item> ItemQueries::favorites() const
{
    const SidebarFilter favorites(SidebarFilter::Case::favorites);
    QList<Item> result;
    for (const Item& item : m_store.items()) {
        if (!item.trashed && passesOwnTest(favorites, item)) {
            result.append(item);
        }
    }
    TitleOrder::sort(result);
    return result;
}

QList<std::optional<int>> ItemQueries::searchRanks(const QString& query)
{
    const QList<Item>& items = m_store.items();
    const QLocale locale;
    const SearchQuery folded = SearchQuery::of(query, locale);
    if (folded.empty) {
        return QList<std::optional<int>>(items.size(), 0);
    }
    if (m_searchTexts.size() != items.size()
        || (!m_searchTexts.isEmpty() && m_searchTexts.constFirst().locale != locale)) {
        auto folded = m_takeFolded(locale);
        if (folded && folded->items.constData() == items.constData() && folded->items.size() == items.size()) {
            m_searchTexts = std::move(folded->texts);
            m_searchIndex = std::move(folded->index);
            if (m_titleRanks.size() != items.size()) {
                m_titleRanks = std::move(folded->titleRanks);
            }
            m_unadopted = items;
        } else {
            // Some items changed since the open folded them (a synchronisation): the others are
            // taken from what it made, and only the changed ones folded here.
            if (folded) {
                m_memos.adoptSearchTexts(folded->items, folded->texts);
            }
            m_memos.keepOnly(items);
            m_searchTexts.clear();
            m_searchTexts.reserve(items.size());
            for (const Item& item : std::as_const(items)) {
                m_searchTexts.append(m_memos.searchTexts(item, locale));
            }
            m_searchIndex = SearchIndex(m_searchTexts);
        }
    }
    // The list was emptied (its texts then match in size) or the index was dropped at a lock.
    if (m_searchIndex.size() != m_searchTexts.size()) {
        m_searchIndex = SearchIndex(m_searchTexts);
    }
    return m_searchIndex.ranks(folded);
}
