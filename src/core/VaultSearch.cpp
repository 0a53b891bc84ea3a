// The search score of every item, over folded texts kept beside the items.
#include "core/Vault.h"

QList<std::optional<int>> Vault::searchRanks(const QString& query)
{
    const QLocale locale;
    const SearchQuery folded = SearchQuery::of(query, locale);
    if (folded.empty) {
        return QList<std::optional<int>>(m_items.size(), 0);
    }
    if (m_searchTexts.size() != m_items.size()
        || (!m_searchTexts.isEmpty() && m_searchTexts.first().locale != locale)) {
        if (!takeFoldedSearchTexts(locale)) {
            m_memos.keepOnly(m_items);
            m_searchTexts.clear();
            m_searchTexts.reserve(m_items.size());
            for (const Item& item : std::as_const(m_items)) {
                m_searchTexts.append(m_memos.searchTexts(item, locale));
            }
        }
        m_searchIndex = SearchIndex(m_searchTexts);
    }
    // The list was emptied (its texts then match in size) or the index was dropped at a lock.
    if (m_searchIndex.size() != m_searchTexts.size()) {
        m_searchIndex = SearchIndex(m_searchTexts);
    }
    return m_searchIndex.ranks(folded);
}
