// The search score of every item, over folded texts kept beside the items.
#include "core/Vault.h"

QList<std::optional<int>> Vault::searchRanks(const QString& query)
{
    const QLocale locale;
    const SearchQuery folded = SearchQuery::of(query, locale);
    QList<std::optional<int>> ranks;
    ranks.reserve(m_items.size());
    m_memos.keepOnly(m_items);
    for (const Item& item : std::as_const(m_items)) {
        ranks.append(folded.empty ? std::optional(0) : m_memos.searchTexts(item, locale).rank(folded));
    }
    return ranks;
}
