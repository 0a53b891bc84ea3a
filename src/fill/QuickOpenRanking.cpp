/*
 * Filters the items to those with a password and, when there is no search, sorts them by how
 * closely they belong to the target application or site. results() gets one word from
 * rankingWord() and has relevanceRank() grade each item against it, lower being better.
 */
#include "fill/QuickOpenRanking.h"

#include "fill/LoginMatcher.h"

#include <algorithm>
#include <utility>

QuickOpenRanking::QuickOpenRanking(
    std::optional<DesktopApp> target, std::optional<QString> site, std::optional<QString> appKey)
    : m_target(std::move(target))
    , m_site(std::move(site))
    , m_appKey(std::move(appKey).value_or(QString()))
{ }

QString QuickOpenRanking::rankingWord() const
{
    if (m_site) {
        // For example, "Shop.example.com" gives "shop".
        return m_site->section(QLatin1Char('.'), 0, 0).toLower();
    }
    return LoginMatcher::nameWord(m_target);
}

int QuickOpenRanking::relevanceRank(const Item& item, const QString& word) const
{
    // A bound application wins over everything, even for an item without a username.
    if (item.apps.contains(m_appKey)) {
        return 0;
    }
    const bool named = !item.username.isEmpty();
    if (!word.isEmpty()) {
        bool related = item.title.toLower().contains(word);
        for (const QString& url : item.urls) {
            related = related || url.toLower().contains(word);
        }
        if (related) {
            return named ? 1 : 2;
        }
    }
    return named ? 3 : 4;
}

QList<Item> QuickOpenRanking::results(const QList<Item>& myItems, const QString& search) const
{
    QList<Item> rows;
    for (const Item& item : myItems) {
        // An item without a password could not be filled, so it is left out of searches too.
        if (!item.password.isEmpty() && (search.isEmpty() || item.searchRank(search))) {
            rows.append(item);
        }
    }
    if (search.isEmpty()) {
        const QString word = rankingWord();
        QList<std::pair<int, Item>> ranked;
        ranked.reserve(rows.size());
        for (const Item& item : std::as_const(rows)) {
            ranked.append({relevanceRank(item, word), item});
        }
        // Ties on rank go by title; equal titles keep their incoming order.
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : a.second.title < b.second.title;
        });
        rows.clear();
        for (const auto& entry : std::as_const(ranked)) {
            rows.append(entry.second);
        }
    }
    // Cut only after sorting, so the 30 kept are the best ranked.
    return rows.mid(0, kMaxRows);
}
