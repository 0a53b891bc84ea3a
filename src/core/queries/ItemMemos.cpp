#include "core/queries/ItemMemos.h"

#include "platform/ParallelRuns.h"
#include "shared/browser/AutofillSharedHosts.h"

#include <QSet>
#include <algorithm>
#include <vector>

namespace {

// From this many items to encode on, they are shared out to a few threads (the first save after an
// open encodes every item).
constexpr size_t kEncodeSharedFrom = 1'024;
constexpr int kMostEncoders = 4;
constexpr size_t kEncodeRun = 256;
// Every save looks up and compares each item with its memo: 10,000 of them take milliseconds on
// one thread, which the disk would otherwise wait for.
constexpr size_t kCompareSharedFrom = 4'096;
constexpr size_t kCompareRun = 2'048;

// The encoded JSON of items[at[i]] into made[i], on the caller and a few threads when there are many.
void encodeAll(const QList<Item>& items, const std::vector<qsizetype>& at, std::vector<QByteArray>& made)
{
    made.resize(at.size());
    ParallelRuns::run(at.size(), kEncodeRun, kEncodeSharedFrom, kMostEncoders, [&](size_t start, size_t end) {
        for (size_t i = start; i < end; ++i) {
            made[i] = items.at(at[i]).encoded();
        }
    });
}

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
    m_fill.clear();
}

void ItemMemos::keepUntilExit()
{
    const std::scoped_lock lock(m_jsonMutex, m_fillMutex);
    struct Kept
    {
        QHash<QUuid, SearchMemo> search;
        QHash<QUuid, JsonMemo> json;
        QHash<QString, QString> hosts;
        QHash<QUuid, FillMemo> fill;
    };
    // Reachable to the end, so leak checkers do not count it.
    static QList<Kept>* kept = new QList<Kept>();
    kept->append(Kept {m_search, m_json, m_hosts, m_fill});
}

QList<QByteArray> ItemMemos::jsonList(const QList<Item>& items, std::optional<quint64> epoch)
{
    const std::lock_guard lock(m_jsonMutex);
    const bool keep = current(epoch);
    if (keep) {
        forgetUnlisted(m_json, items, [](const Item& item) { return item.id; });
    }
    QList<QByteArray> list(items.size());
    QByteArray* const json = list.data();
    // The items with no memo or a stale one, encoded together afterwards. The memos are only read
    // here (this thread holds their lock), and each run fills its own places.
    std::vector<char> stale(size_t(items.size()), 0);
    ParallelRuns::run(
        size_t(items.size()), kCompareRun, kCompareSharedFrom, kMostEncoders, [&](size_t start, size_t end) {
            for (size_t i = start; i < end; ++i) {
                const Item& item = items.at(qsizetype(i));
                const auto found = m_json.constFind(item.id);
                // Equal items share their texts, so the comparison mostly compares pointers.
                if (found != m_json.constEnd() && found->item == item) {
                    json[i] = found->json;
                } else {
                    stale[i] = 1;
                }
            }
        });
    std::vector<qsizetype> missing;
    for (size_t i = 0; i < stale.size(); ++i) {
        if (stale[i]) {
            missing.push_back(qsizetype(i));
        }
    }
    if (missing.empty()) {
        return list;
    }
    std::vector<QByteArray> made;
    encodeAll(items, missing, made);
    if (keep) {
        m_json.reserve(items.size());
    }
    for (size_t m = 0; m < missing.size(); ++m) {
        const qsizetype i = missing[m];
        list[i] = made[m];
        if (keep) {
            m_json.insert(items.at(i).id, JsonMemo {items.at(i), std::move(made[m])});
        }
    }
    return list;
}

ItemMemos::FillMemo& ItemMemos::fillMemo(const AutofillShared::Entry& entry, bool keep, FillMemo& scratch)
{
    if (!keep) {
        scratch = FillMemo {entry, std::nullopt, std::nullopt};
        return scratch;
    }
    auto found = m_fill.find(entry.id);
    if (found == m_fill.end()) {
        return *m_fill.insert(entry.id, FillMemo {entry, std::nullopt, std::nullopt});
    }
    if (!(found->entry == entry)) {
        *found = FillMemo {entry, std::nullopt, std::nullopt};
    }
    return *found;
}

QList<CredentialIdentity> ItemMemos::identities(
    const QList<AutofillShared::Entry>& entries, const MakeIdentities& make, std::optional<quint64> epoch)
{
    const std::lock_guard lock(m_fillMutex);
    const bool keep = current(epoch);
    if (keep) {
        forgetUnlisted(m_fill, entries, [](const AutofillShared::Entry& entry) { return entry.id; });
        // Addresses of entries long gone: start the host cache afresh.
        if (m_hosts.size() > 4 * entries.size() + 1'000) {
            m_hosts.clear();
        }
    }
    QList<CredentialIdentity> identities;
    identities.reserve(entries.size() * 2);
    FillMemo scratch;
    for (const AutofillShared::Entry& entry : entries) {
        FillMemo& memo = fillMemo(entry, keep, scratch);
        if (!memo.identities) {
            memo.identities = make(entry, hostsOf(entry.urls, keep));
        }
        identities.append(*memo.identities);
    }
    return identities;
}

QList<QByteArray> ItemMemos::encodedEntries(const QList<AutofillShared::Entry>& entries, std::optional<quint64> epoch)
{
    const std::lock_guard lock(m_fillMutex);
    const bool keep = current(epoch);
    if (keep) {
        forgetUnlisted(m_fill, entries, [](const AutofillShared::Entry& entry) { return entry.id; });
        m_fill.reserve(entries.size());
    }
    QList<QByteArray> encoded;
    encoded.reserve(entries.size());
    FillMemo scratch;
    for (const AutofillShared::Entry& entry : entries) {
        FillMemo& memo = fillMemo(entry, keep, scratch);
        if (!memo.json) {
            memo.json = entry.encoded();
        }
        encoded.append(*memo.json);
    }
    return encoded;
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
