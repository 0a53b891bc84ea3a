#pragma once

#include "platform/secrets/CredentialIdentityStore.h"
#include "shared/browser/AutofillSharedEntry.h"
#include "shared/items/Item.h"
#include "shared/items/ItemSearch.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QStringList>
#include <QUuid>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

// What the store derives from each item, kept beside it until the item changes, each checked
// against what it was made from at every use. Two parts:
// - the folded search texts, so a keystroke folds nothing again: the store's thread only;
// - what the writes need (the encoded JSON, normalised hosts and credential identities), used
//   mostly on the writers' threads while the store's thread may clear it at a lock: behind locks.
class ItemMemos
{
public:
    // The store's thread.
    const ItemSearchTexts& searchTexts(const Item& item, const QLocale& locale);
    // Forgets the search texts of items no longer held, and makes room for those of `items`.
    void keepOnly(const QList<Item>& items);
    // Takes the search texts of `items`, folded elsewhere, in their order.
    void adoptSearchTexts(const QList<Item>& items, const QList<ItemSearchTexts>& texts);
    // Both parts (at a lock: they hold passwords).
    void clear();
    // Shares what the memos hold with a holder never destroyed, so freeing them later frees nothing.
    void keepUntilExit();

    // Any thread. Rises at every clear(): work taken on before a clear, given the epoch it was
    // taken on in, uses the memos without adding to them, so nothing of a locked store is kept.
    quint64 epoch() const { return m_epoch; }
    // The encoded JSON of every item, in order; forgets that of items not listed.
    QList<QByteArray> jsonList(const QList<Item>& items, std::optional<quint64> epoch = std::nullopt);
    // The credential identities of every entry, in order, made by `make` (given the entry's distinct
    // non-empty normalised hosts, in the order first met) for an entry that is new or differs from
    // the one they were made for. Forgets those of entries not listed.
    using MakeIdentities = std::function<QList<CredentialIdentity>(const AutofillShared::Entry&, const QStringList&)>;
    QList<CredentialIdentity> identities(
        const QList<AutofillShared::Entry>& entries, const MakeIdentities& make, std::optional<quint64> epoch);
    // Entry::encoded of every entry, in order, encoded again only for an entry that is new or
    // differs from the one it was encoded for. Forgets those of entries not listed.
    QList<QByteArray> encodedEntries(const QList<AutofillShared::Entry>& entries, std::optional<quint64> epoch);

private:
    // The parts of an item its search texts are made from, not a copy of the whole item: a memo
    // stands while these are equal (they share their texts with the item, so this holds no text twice).
    struct Searched
    {
        QString title;
        QString username;
        QStringList urls;
        QStringList tags;
        QString notes;
        QList<Field> extra;

        static Searched of(const Item& item);
        bool sameAs(const Item& item) const;
    };
    struct SearchMemo
    {
        Searched from;
        std::optional<ItemSearchTexts> search;
    };
    struct JsonMemo
    {
        Item item {Item::Blank {}};
        QByteArray json;
    };
    // What AutoFill's write derives from one entry, each part made when first asked for.
    struct FillMemo
    {
        AutofillShared::Entry entry;
        std::optional<QList<CredentialIdentity>> identities;
        std::optional<QByteArray> json;
    };
    // The memo of `entry` when `keep`, a fresh one for an entry new or changed; else `scratch`, emptied.
    FillMemo& fillMemo(const AutofillShared::Entry& entry, bool keep, FillMemo& scratch);
    QStringList hostsOf(const QStringList& urls, bool keep);
    bool current(std::optional<quint64> epoch) const { return !epoch || *epoch == m_epoch; }

    QHash<QUuid, SearchMemo> m_search;

    // Read without a lock, so taking it never waits for a writer.
    std::atomic<quint64> m_epoch = 0;
    // One lock for the cache's writer, one for AutoFill's, so their writes never wait on each other.
    std::mutex m_jsonMutex;
    QHash<QUuid, JsonMemo> m_json;
    std::mutex m_fillMutex;
    QHash<QString, QString> m_hosts;
    QHash<QUuid, FillMemo> m_fill;
};
