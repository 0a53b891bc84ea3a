#include "core/queries/ItemMemos.h"

#include "shared/browser/AutofillSharedHosts.h"

#include <QSet>

namespace {

// Removes the memos of ids the list does not hold, once there are more memos than elements.
template <typename Memo, typename List, typename Id>
void forgetUnlisted(QHash<QUuid, Memo>& memos, const List& list, Id id)
{
    if (memos.size() <= list.size()) {
        return;
    }
    QSet<QUuid> held;
    held.reserve(list.size());
    for (const auto& element : list) {
        held.insert(id(element));
    }
    memos.removeIf([&](const auto& entry) { return !held.contains(entry.key()); });
}

} // namespace

ItemMemos::Searched ItemMemos::Searched::of(const Item& item)
{
    return Searched {item.title, item.username, item.urls, item.tags, item.notes, item.extra};
}

bool ItemMemos::Searched::sameAs(const Item& item) const
{
    return title == item.title && username == item.username && urls == item.urls && tags == item.tags
        && notes == item.notes && extra == item.extra;
}

const ItemSearchTexts& ItemMemos::searchTexts(const Item& item, const QLocale& locale)
{
    SearchMemo& memo = m_search[item.id];
    // Equal items share their texts, so the comparison mostly compares pointers.
    if (!memo.from.sameAs(item)) {
        memo = SearchMemo {Searched::of(item), std::nullopt};
    }
    if (!memo.search || memo.search->locale != locale) {
        memo.search = ItemSearchTexts::of(item, locale);
    }
    return *memo.search;
}

void ItemMemos::keepOnly(const QList<Item>& items)
{
    forgetUnlisted(m_search, items, [](const Item& item) { return item.id; });
    // Sized once, not grown by rehashing item by item.
    m_search.reserve(items.size());
}

void ItemMemos::adoptSearchTexts(const QList<Item>& items, const QList<ItemSearchTexts>& texts)
{
    keepOnly(items);
    for (qsizetype i = 0; i < items.size() && i < texts.size(); ++i) {
        m_search.insert(items[i].id, SearchMemo {Searched::of(items[i]), texts[i]});
    }
}

void ItemMemos::clear()
{
    m_search.clear();
    const std::scoped_lock lock(m_jsonMutex, m_fillMutex);
    ++m_epoch;
    m_json.clear();
    m_hosts.clear();
    m_identities.clear();
}

void ItemMemos::keepUntilExit()
{
    const std::scoped_lock lock(m_jsonMutex, m_fillMutex);
    struct Kept
    {
        QHash<QUuid, SearchMemo> search;
        QHash<QUuid, JsonMemo> json;
        QHash<QString, QString> hosts;
        QHash<QUuid, std::pair<AutofillShared::Entry, QList<CredentialIdentity>>> identities;
    };
    // Reachable to the end, so leak checkers do not count it.
    static QList<Kept>* kept = new QList<Kept>();
    kept->append(Kept {m_search, m_json, m_hosts, m_identities});
}

QList<QByteArray> ItemMemos::jsonList(const QList<Item>& items, std::optional<quint64> epoch)
{
    const std::lock_guard lock(m_jsonMutex);
    const bool keep = current(epoch);
    if (keep) {
        forgetUnlisted(m_json, items, [](const Item& item) { return item.id; });
    }
    QList<QByteArray> list;
    list.reserve(items.size());
    for (const Item& item : items) {
        const auto found = m_json.constFind(item.id);
        // Equal items share their texts, so the comparison mostly compares pointers.
        if (found != m_json.constEnd() && found->item == item) {
            list.append(found->json);
        } else if (keep) {
            list.append(m_json.insert(item.id, JsonMemo {item, item.encoded()})->json);
        } else {
            list.append(item.encoded());
        }
    }
    return list;
}

QList<CredentialIdentity> ItemMemos::identities(
    const QList<AutofillShared::Entry>& entries, const MakeIdentities& make, std::optional<quint64> epoch)
{
    const std::lock_guard lock(m_fillMutex);
    const bool keep = current(epoch);
    if (keep) {
        forgetUnlisted(m_identities, entries, [](const AutofillShared::Entry& entry) { return entry.id; });
        // Addresses of entries long gone: start the host cache afresh.
        if (m_hosts.size() > 4 * entries.size() + 1'000) {
            m_hosts.clear();
        }
    }
    QList<CredentialIdentity> identities;
    identities.reserve(entries.size() * 2);
    for (const AutofillShared::Entry& entry : entries) {
        const auto found = m_identities.constFind(entry.id);
        if (found != m_identities.constEnd() && found->first == entry) {
            identities.append(found->second);
            continue;
        }
        QList<CredentialIdentity> made = make(entry, hostsOf(entry.urls, keep));
        identities.append(made);
        if (keep) {
            m_identities.insert(entry.id, {entry, std::move(made)});
        }
    }
    return identities;
}

QStringList ItemMemos::hostsOf(const QStringList& urls, bool keep)
{
    QStringList hosts;
    for (const QString& url : urls) {
        const auto found = m_hosts.constFind(url);
        const QString host = found != m_hosts.constEnd() ? *found : AutofillShared::normalizedHost(url);
        if (keep && found == m_hosts.constEnd()) {
            m_hosts.insert(url, host);
        }
        if (!host.isEmpty() && !hosts.contains(host)) {
            hosts.append(host);
        }
    }
    return hosts;
}
