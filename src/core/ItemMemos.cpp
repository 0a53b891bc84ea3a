/*
 * Keeps values derived from items and AutoFill entries in hashes, and makes one again only when
 * the stored copy of its source no longer equals what the caller passes in. The encoded JSON and
 * the search texts share one memo per id, so an edit drops both and each is rebuilt when next
 * asked for. References handed out point into the hashes, so a later call that changes those
 * hashes can invalidate them.
 */
#include "core/ItemMemos.h"

#include "shared/AutofillSharedHosts.h"

#include <QSet>

ItemMemos::Memo& ItemMemos::memo(const Item& item)
{
    Memo& memo = m_memos[item.id];
    // Equal items share their texts, so the comparison mostly compares pointers.
    if (!(memo.item == item)) {
        memo = Memo {item, {}, std::nullopt};
    }
    return memo;
}

const QByteArray& ItemMemos::json(const Item& item)
{
    Memo& m = memo(item);
    if (m.json.isNull()) {
        m.json = item.encoded();
    }
    return m.json;
}

const ItemSearchTexts& ItemMemos::searchTexts(const Item& item, const QLocale& locale)
{
    Memo& m = memo(item);
    if (!m.search || m.search->locale != locale) {
        m.search = ItemSearchTexts::of(item, locale);
    }
    return *m.search;
}

void ItemMemos::keepOnly(const QList<Item>& items)
{
    // Addresses of items long gone: start the host cache afresh.
    if (m_hosts.size() > 4 * items.size() + 1'000) {
        m_hosts.clear();
    }
    // Stale memos may stay while neither hash outnumbers the items, say after one removal and one
    // addition not yet looked up. They cost only memory, being compared again before use.
    if (m_memos.size() <= items.size() && m_identities.size() <= items.size()) {
        return;
    }
    QSet<QUuid> held;
    held.reserve(items.size());
    for (const Item& item : items) {
        held.insert(item.id);
    }
    m_memos.removeIf([&](const auto& entry) { return !held.contains(entry.key()); });
    m_identities.removeIf([&](const auto& entry) { return !held.contains(entry.key()); });
}

QList<QByteArray> ItemMemos::jsonList(const QList<Item>& items)
{
    QList<QByteArray> list;
    list.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Item& item = items.at(i);
        // Unchanged texts share their data, so this comparison mostly compares pointers.
        if (i < m_listed.size() && m_listed.at(i) == item) {
            list.append(m_listedJson.at(i));
        } else {
            list.append(json(item));
        }
    }
    // Both lists are replaced together, because the next call reads m_listedJson at the index it
    // matched in m_listed.
    m_listed = items;
    m_listedJson = list;
    return list;
}

void ItemMemos::clear()
{
    m_memos.clear();
    m_listed.clear();
    m_listedJson.clear();
    m_hosts.clear();
    m_identities.clear();
}

const QList<CredentialIdentity>& ItemMemos::identities(
    const AutofillShared::Entry& entry, const std::function<QList<CredentialIdentity>()>& make)
{
    auto& kept = m_identities[entry.id];
    if (kept.first.id.isNull() || !(kept.first == entry)) {
        // `make` must not call identities() itself: an insertion there could rehash and leave
        // `kept` dangling.
        kept = {entry, make()};
    }
    return kept.second;
}

const QString& ItemMemos::autofillHost(const QString& address)
{
    auto found = m_hosts.find(address);
    if (found == m_hosts.end()) {
        found = m_hosts.insert(address, AutofillShared::normalizedHost(address));
    }
    return *found;
}
