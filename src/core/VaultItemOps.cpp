// The operations that change items: each changes memory, the outbox, the sealed cache and
// AutoFill at once; the outbox (VaultOutbox.cpp) then writes the cloud database.
#include "core/ErrorMessage.h"
#include "core/ItemTaskQueue.h"
#include "core/Vault.h"
#include "core/VaultError.h"
#include "core/sync/CloudRecords.h"
#include "core/sync/VaultOutbox.h"
#include "platform/Clock.h"
#include "platform/cloud/CloudError.h"
#include "platform/files/PrivateFiles.h"
#include "platform/secrets/Crypto.h"

#include <QFile>
#include <exception>

int Vault::runningUploads() const
{
    return m_itemTasks->running();
}

qsizetype Vault::indexOfItem(const QUuid& id) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).id == id) {
            return i;
        }
    }
    return -1;
}

bool Vault::save(const Item& item, const QList<AddedFile>& added, const QList<Attachment>& removed)
{
    // A locked store holds no items; a save now would leave one behind in memory while locked.
    if (m_isLocked) {
        return false;
    }
    Item copy = item;
    copy.modified = m_platform.clock.now();
    if (copy.vaultID.isEmpty()) {
        if (const auto fallback = myVault()) {
            copy.vaultID = vaultKey(*fallback);
        }
    }
    const qsizetype index = indexOfItem(copy.id);
    OutboxEntry entry;
    entry.kind = OutboxEntry::Kind::saveItem;
    entry.item = copy;
    if (index >= 0) {
        entry.base = m_items.at(index);
        entry.baseTag = m_outbox->changeTag(copy.id);
    }
    for (const auto& [attachment, body] : added) {
        entry.addedFiles.append(attachment.id);
    }
    for (const Attachment& attachment : removed) {
        entry.removedFiles.append(attachment.id);
    }
    // The bodies are on disk, sealed, before the outbox that names them and before a task reads
    // them back; the change is on disk before memory shows it. Either failing refuses the save.
    const auto key = added.isEmpty() ? std::nullopt : m_cache.key();
    QList<QUuid> written;
    bool stored = added.isEmpty() || key.has_value();
    for (const auto& [attachment, body] : added) {
        if (!stored || !Outbox::writeBody(m_outbox->folder(), *key, attachment.id, body)) {
            stored = false;
            break;
        }
        written.append(attachment.id);
    }
    if (!stored || !m_outbox->enqueue(std::move(entry))) {
        for (const QUuid& id : written) {
            Outbox::removeBody(m_outbox->folder(), id);
        }
        setSyncError(userMessage(VaultError::notWritten));
        return false;
    }
    ItemChanges changes;
    if (index >= 0) {
        m_items[index] = copy;
        changes.changed.insert(copy.id);
    } else {
        m_items.append(copy);
        changes.added.insert(copy.id);
    }
    m_sync.changedHere(copy.id);
    itemsDidChange(changes);
    saveLater();
    return true;
}

void Vault::move(const QSet<QUuid>& ids, const VaultInfo::ZoneID& zoneID, bool shared)
{
    const QString target = vaultKey(zoneID, shared);
    // Stored order, so that a move of many items uploads in the order the list shows them.
    QList<QUuid> order;
    for (const Item& item : m_items) {
        if (ids.contains(item.id) && item.vaultID != target) {
            order.append(item.id);
        }
    }
    for (const QUuid& id : order) {
        const qsizetype index = indexOfItem(id);
        if (index < 0 || m_items.at(index).vaultID == target) {
            continue;
        }
        Item item = m_items.at(index);
        item.vaultID = target;
        save(item);
    }
}

void Vault::trash(const QSet<QUuid>& ids)
{
    const QList<Item> snapshot = m_items;
    for (const Item& item : snapshot) {
        if (ids.contains(item.id) && !item.trashed) {
            trash(item);
        }
    }
}

bool Vault::trash(const Item& edited, const QList<AddedFile>& added, const QList<Attachment>& removed)
{
    Item trashed = edited;
    trashed.trashed = true;
    return save(trashed, added, removed);
}

void Vault::restore(const QSet<QUuid>& ids, const std::optional<VaultInfo>& into)
{
    const std::optional<QString> target = into ? std::optional(vaultKey(*into)) : std::nullopt;
    const QList<Item> snapshot = m_items;
    for (const Item& item : snapshot) {
        if (ids.contains(item.id) && (item.trashed || (target && item.vaultID != *target))) {
            // Restoring and moving in one save: two saves of one item would upload twice.
            Item restored = item;
            restored.trashed = false;
            if (target) {
                restored.vaultID = *target;
            }
            save(restored);
        }
    }
}

void Vault::deletePermanently(const Item& given)
{
    if (m_isLocked) {
        return;
    }
    // A copy first: the argument may be an element of m_items, which the removal destroys.
    const Item item = given; // NOLINT(performance-unnecessary-copy-initialization)

    // What the cloud may hold of the item: what it held before an unsent save (which never needs
    // to go out now) and what that save may have written already; else the item as it is here.
    // Each record goes only while it is still that: another computer's newer change stays.
    QList<OutboxEntry::Removal> removals;
    const auto unsent = m_outbox->unsentSave(item.id);
    if (unsent) {
        if (unsent->base) {
            removals.append({unsent->base->vaultID, unsent->baseTag, *unsent->base, true});
        }
        removals.append({unsent->item->vaultID, QString(), *unsent->item, true});
    } else {
        const auto& entries = m_outbox->entries();
        const bool sending = std::any_of(entries.begin(), entries.end(),
            [&](const OutboxEntry& entry) { return entry.subject() == Json::uuidText(item.id); });
        removals.append({item.vaultID, sending ? QString() : m_outbox->changeTag(item.id), item, true});
    }
    removals.removeIf([&](const OutboxEntry::Removal& removal) {
        return std::none_of(m_vaults.begin(), m_vaults.end(),
            [&](const VaultInfo& vault) { return vaultKey(vault) == removal.vaultKey; });
    });
    if (removals.isEmpty()) {
        if (unsent) {
            m_outbox->leave({unsent->serial});
        }
    } else {
        OutboxEntry entry;
        entry.kind = OutboxEntry::Kind::removeItem;
        entry.removedID = item.id;
        entry.removals = removals;
        if (!m_outbox->enqueue(std::move(entry), unsent ? std::optional(unsent->serial) : std::nullopt)) {
            setSyncError(userMessage(VaultError::notWritten));
            return;
        }
    }
    if (unsent) {
        for (const QUuid& file : unsent->addedFiles) {
            Outbox::removeBody(m_outbox->folder(), file);
        }
    }
    m_items.removeIf([&](const Item& candidate) { return candidate.id == item.id; });
    m_sync.changedHere(item.id);
    ItemChanges changes;
    changes.removed.insert(item.id);
    itemsDidChange(changes);
    saveCache();
}

void Vault::emptyTrash()
{
    for (const Item& item : trashedItems()) {
        deletePermanently(item);
    }
}

// What a save writes after it returns: the sealed cache and AutoFill, each on a writer thread of its
// own, each in the order the saves came.
void Vault::saveLater()
{
    if (m_isLocked) {
        return;
    }
    // Whatever reads the keychains or the store's settings is taken here, on the store's thread;
    // the writers get the items as they stand (shared, not copied), keys and paths, and encode,
    // seal and write on their own.
    m_cache.writeLater(m_vaults, m_items);
    emit autofillPublishing();
    m_autofill.publish(m_vaults, m_items, m_me);
}
