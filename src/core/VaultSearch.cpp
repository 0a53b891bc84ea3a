// The search score of every item, over folded texts kept beside the items.
#include "core/Vault.h"

QList<std::optional<int>> Vault::searchRanks(const QString& query)
{
    const QLocale locale;
    const SearchQuery folded = SearchQuery::of(query, locale);
    QList<std::optional<int>> ranks;
    ranks.reserve(m_items.size());
    if (folded.empty) {
        ranks.fill(0, m_items.size());
        return ranks;
    }
    if (m_searchTexts.size() != m_items.size()
        || (!m_searchTexts.isEmpty() && m_searchTexts.first().locale != locale)) {
        m_memos.keepOnly(m_items);
        m_searchTexts.clear();
        m_searchTexts.reserve(m_items.size());
        for (const Item& item : std::as_const(m_items)) {
            m_searchTexts.append(m_memos.searchTexts(item, locale));
        }
    }
    for (const ItemSearchTexts& texts : std::as_const(m_searchTexts)) {
        ranks.append(texts.rank(folded));
    }
    return ranks;
}
