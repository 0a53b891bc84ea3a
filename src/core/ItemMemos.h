#pragma once

#include "platform/CredentialIdentityStore.h"
#include "shared/AutofillSharedEntry.h"
#include "shared/Item.h"
#include "shared/ItemSearch.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QUuid>
#include <functional>
#include <optional>

// What the store derives from each item, kept beside it until the item changes: its encoded JSON
// (so a cache write encodes only what changed) and its folded search texts (so a keystroke folds
// nothing again). A memo is checked against the item it was made from at every use.
class ItemMemos
{
public:
    const QByteArray& json(const Item& item);
    // The encoded JSON of every item, in order. An item found unchanged at the place it had in the
    // list of the last call is taken from that call without a lookup.
    QList<QByteArray> jsonList(const QList<Item>& items);
    const ItemSearchTexts& searchTexts(const Item& item, const QLocale& locale);
    // Forgets the memos of items no longer held.
    void keepOnly(const QList<Item>& items);
    void clear();
    // AutofillShared::normalizedHost of a stored address, kept by address.
    const QString& autofillHost(const QString& address);
    // The credential identities of an AutoFill entry, made by `make` when the entry is new or
    // differs from the one they were made for.
    const QList<CredentialIdentity>& identities(
        const AutofillShared::Entry& entry, const std::function<QList<CredentialIdentity>()>& make);

private:
    struct Memo
    {
        Item item {Item::Blank {}};
        QByteArray json;
        std::optional<ItemSearchTexts> search;
    };
    Memo& memo(const Item& item);

    QHash<QUuid, Memo> m_memos;
    QList<Item> m_listed;
    QList<QByteArray> m_listedJson;
    QHash<QString, QString> m_hosts;
    QHash<QUuid, std::pair<AutofillShared::Entry, QList<CredentialIdentity>>> m_identities;
};
