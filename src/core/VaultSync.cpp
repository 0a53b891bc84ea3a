// Synchronisation: every vault zone of both databases read again from the start, then published
// as a whole; share acceptance and a person's first vault; the data fixes run at the end of every
// successful synchronisation.

#include "core/ErrorMessage.h"
#include "core/ItemTaskQueue.h"
#include "core/Vault.h"
#include "core/VaultError.h"
#include "core/sync/DataFixes.h"
#include "core/sync/VaultOutbox.h"
#include "platform/Clock.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/cloud/CloudError.h"
#include "platform/cloud/CloudShareMetadata.h"
#include "platform/files/SettingsError.h"
#include "platform/files/SettingsStore.h"
#include "shared/Text.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// One item record as a synchronisation read it.
struct ReadCopy
{
    Item item;
    ZoneContents::RecordState state;
};

} // namespace

QCoro::Task<> Vault::sync()
{
    // A store without a cloud container shows its cache and has nothing to read.
    if (m_isLocked || !m_container) {
        co_return;
    }
    // A run that began before a lock ends without publishing at its next step; it does not hold
    // back the run of the next unlock.
    if (m_syncing && !m_syncLock.stop_requested()) {
        co_return;
    }
    // After every co_await: nothing is touched once the store went, nothing published after a lock.
    const std::stop_token gone = m_untilGone.token();
    const std::stop_token locked = m_untilLock.token();
    const quint64 run = ++m_syncRun;
    m_syncLock = locked;
    m_changedDuringSync.clear();
    m_syncFailure.reset();
    setSyncing(true);

    QList<VaultInfo> vaults;
    QList<ReadCopy> items;
    QSet<CloudRecordID> fileIDs;
    QSet<CloudZoneID> damagedZones;
    std::optional<QString> failure;
    std::optional<CloudError> cloudFailure;
    QByteArray moveKey;
    try {
        try {
            auto keying = m_container->accountKey(CloudRecords::moveProofPurpose);
            moveKey = co_await keying;
        } catch (const std::exception&) {
            // Without it no record proves a move: every copy is kept.
        }
        for (const bool shared : std::array {false, true}) {
            if (locked.stop_requested()) {
                break;
            }
            CloudDatabase& db = database(shared);
            auto listing = db.allRecordZones();
            const std::vector<CloudZoneID> zones = co_await listing;
            if (locked.stop_requested()) {
                break;
            }
            for (const CloudZoneID& zoneID : zones) {
                if (!zoneID.zoneName.startsWith(CloudRecords::zonePrefix)) {
                    continue;
                }
                auto reading = fetchZone(zoneID, db);
                ZoneContents contents = co_await reading;

                std::optional<CloudShare> share;
                if (!shared) {
                    try {
                        auto fetchingShare = db.fetchRecord(CloudRecordID {CloudShare::recordName, zoneID});
                        const CloudRecord record = co_await fetchingShare;
                        share = record.share;
                    } catch (const std::exception&) {
                        // No share, or none readable: the vault is shown without one.
                    }
                }
                if (locked.stop_requested()) {
                    break;
                }

                VaultInfo vault {contents.name, vaultZoneID(zoneID), shared, share};
                const QString key = vaultKey(vault);
                if (contents.nameless && !shared) {
                    // A creation cut between its zone and its name: finished from the outbox, or
                    // not shown while it holds nothing.
                    const auto made = std::find_if(
                        m_outbox->entries().begin(), m_outbox->entries().end(), [&](const OutboxEntry& entry) {
                            return entry.kind == OutboxEntry::Kind::createVault && entry.vaultKey == key;
                        });
                    if (made != m_outbox->entries().end()) {
                        vault.name = made->name;
                    } else if (contents.items.isEmpty()) {
                        continue;
                    }
                }
                vaults.append(vault);
                for (Item& item : contents.items) {
                    item.vaultID = key;
                    const ZoneContents::RecordState state = contents.records.value(item.id);
                    items.append({std::move(item), state});
                }
                for (const CloudRecordID& fileID : contents.fileIDs) {
                    fileIDs.insert(fileID);
                }
                if (contents.damagedItems) {
                    damagedZones.insert(zoneID);
                }
            }
            if (locked.stop_requested()) {
                break;
            }
        }
    } catch (const std::exception& error) {
        failure = errorMessage(error);
        if (const auto* cloud = dynamic_cast<const CloudError*>(&error)) {
            cloudFailure = *cloud;
        }
    } catch (...) {
        failure = errorMessage(std::current_exception());
    }

    if (gone.stop_requested()) {
        co_return;
    }
    if (locked.stop_requested()) {
        if (m_syncRun == run) {
            setSyncing(false);
        }
        co_return;
    }
    if (failure) {
        m_syncFailure = cloudFailure;
        setSyncError(failure);
        setSyncing(false);
        co_return;
    }

    // Vaults made here and not in the cloud yet stay listed.
    for (const OutboxEntry& entry : m_outbox->entries()) {
        if (entry.kind != OutboxEntry::Kind::createVault) {
            continue;
        }
        const bool read = std::any_of(
            vaults.begin(), vaults.end(), [&](const VaultInfo& vault) { return vaultKey(vault) == entry.vaultKey; });
        if (const auto made = listedVault(entry.vaultKey); made && !read) {
            vaults.append(*made);
        }
    }
    std::stable_sort(vaults.begin(), vaults.end(), vaultOrder);
    const auto vaultOf = [&](const QString& key) -> std::optional<VaultInfo> {
        for (const VaultInfo& vault : std::as_const(vaults)) {
            if (vaultKey(vault) == key) {
                return vault;
            }
        }
        return std::nullopt;
    };

    // One id read from several zones. A copy is the stale half of a move only on this account's
    // own word: the moved copy's record carries this account's proof naming that copy's vault and
    // change tag (finished below), or this store's own move of it still waits in the outbox. Any
    // other copy is kept as an item of its own: what another member writes into a vault they share
    // never makes this store delete anything from a vault they cannot write.
    QHash<QUuid, QList<qsizetype>> copiesOf;
    copiesOf.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        copiesOf[items.at(i).item.id].append(i);
    }
    QList<Item> published;
    published.reserve(items.size());
    QList<std::pair<Item, std::pair<VaultInfo, QString>>> staleHalves;
    QList<std::pair<Item, QString>> ownCopies;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QList<qsizetype>& copies = copiesOf[items.at(i).item.id];
        if (copies.first() != i) {
            continue;
        }
        const QUuid id = items.at(i).item.id;
        if (copies.size() == 1) {
            published.append(items.at(i).item);
            m_outbox->setChangeTag(id, items.at(i).state.changeTag);
            continue;
        }
        QList<qsizetype> live = copies;
        QList<std::pair<Item, std::pair<VaultInfo, QString>>> proven;
        for (const qsizetype mover : copies) {
            const ReadCopy& moved = items.at(mover);
            live.removeIf([&](qsizetype other) {
                const ReadCopy& copy = items.at(other);
                if (other == mover) {
                    return false;
                }
                if (provesMove(moved.state.moveProof, moveKey, id, moved.item.vaultID, copy.item.vaultID,
                        copy.state.changeTag)) {
                    if (const auto vault = vaultOf(copy.item.vaultID)) {
                        proven.append({moved.item, {*vault, copy.state.changeTag}});
                    }
                    return true;
                }
                // Sent again from the outbox, which deletes the old copy only as it was moved.
                return std::any_of(
                    m_outbox->entries().begin(), m_outbox->entries().end(), [&](const OutboxEntry& entry) {
                        return entry.kind == OutboxEntry::Kind::saveItem && entry.item->id == id
                            && entry.item->vaultID == moved.item.vaultID && entry.base
                            && entry.base->vaultID == copy.item.vaultID;
                    });
            });
        }
        if (live.isEmpty()) {
            live = copies; // copies that each claim the other: none is taken for stale
        } else {
            staleHalves.append(proven);
        }
        // The copy in the vault this store has the item in keeps the id.
        QString home;
        if (const qsizetype local = indexOfItem(id); local >= 0) {
            home = m_items.at(local).vaultID;
        }
        qsizetype primary = live.first();
        for (const qsizetype candidate : live) {
            if (items.at(candidate).item.vaultID == home) {
                primary = candidate;
            }
        }
        published.append(items.at(primary).item);
        m_outbox->setChangeTag(id, items.at(primary).state.changeTag);
        for (const qsizetype other : live) {
            if (other == primary) {
                continue;
            }
            Item own = items.at(other).item;
            ownCopies.append({own, items.at(other).state.changeTag});
            own.id = QUuid::createUuidV5(own.id, own.vaultID);
            published.append(own);
        }
    }
    m_outbox->sendAgainWhatTheCloudLacks(published, m_items);
    keepLocalChanges(published);
    setVaults(vaults);
    // Most of what a synchronisation reads is what the store holds already: those items keep what
    // was made of them.
    setItemsByRows(published);
    m_fileIDs = fileIDs;
    m_damagedZones = damagedZones;
    saveCache();
    setSyncError(m_outbox->notices());
    setLoadedOnce(true);

    for (const auto& [copy, readTag] : std::as_const(ownCopies)) {
        m_outbox->keepAsOwnItem(copy, readTag);
    }
    m_outbox->resumeUnsent();
    for (const auto& [item, stale] : std::as_const(staleHalves)) {
        // The store's own unsent move finishes it when it is sent.
        if (!m_outbox->unsentSerial(item.id)) {
            m_outbox->finishMove(item, stale.first, stale.second);
        }
    }
    importPendingFromExtensions();
    if (!locked.stop_requested()) {
        auto migrating = runOwnerMigration(*this, locked);
        co_await migrating;
    }
    if (!locked.stop_requested()) {
        auto reverting = runOwnerMigrationRevert(*this);
        co_await reverting;
    }
    if (!locked.stop_requested()) {
        convertArchivedToTrash(*this);
    }
    if (gone.stop_requested()) {
        co_return;
    }
    if (m_syncRun == run) {
        setSyncing(false);
    }
}

void Vault::keepLocalChanges(QList<Item>& published) const
{
    // What was read may predate a save or deletion made while the run read, or an upload that has
    // not reached the cloud: those items stay as they are here.
    QSet<QUuid> local = m_changedDuringSync;
    for (const OutboxEntry& entry : m_outbox->entries()) {
        if (entry.kind == OutboxEntry::Kind::saveItem) {
            local.insert(entry.item->id);
        } else if (entry.kind == OutboxEntry::Kind::removeItem) {
            local.insert(entry.removedID);
        }
    }
    for (const QUuid& id : local) {
        const qsizetype mine = indexOfItem(id);
        const auto found
            = std::find_if(published.begin(), published.end(), [&](const Item& item) { return item.id == id; });
        const qsizetype read = found == published.end() ? -1 : found - published.begin();
        if (mine < 0 && read >= 0) {
            published.removeAt(read);
        } else if (mine >= 0 && read >= 0) {
            published[read] = m_items.at(mine);
        } else if (mine >= 0) {
            published.append(m_items.at(mine));
        }
    }
}

QCoro::Task<ZoneContents> Vault::fetchZone(CloudZoneID zoneID, CloudDatabase& database)
{
    ZoneContents contents;
    contents.name = QStringLiteral("보관함");
    const QStringList desiredKeys {QStringLiteral("name"), QStringLiteral("payload"), CloudRecords::moveProofKey};
    QByteArray token;
    for (;;) {
        auto asking = database.recordZoneChanges(zoneID, token, desiredKeys);
        const CloudZoneChanges changes = co_await asking;
        for (const CloudRecordResult& result : changes.modificationResults) {
            if (result.error || !result.record) {
                continue;
            }
            const CloudRecord& record = *result.record;
            if (record.recordType == CloudRecords::vaultInfoType) {
                const CloudValue* value = record.encryptedValue(QStringLiteral("name"));
                if (const auto* name = value ? std::get_if<QString>(value) : nullptr) {
                    contents.name = *name;
                    contents.nameless = false;
                }
            } else if (record.recordType == CloudRecords::fileType) {
                contents.fileIDs.append(record.recordID);
            } else if (record.recordType == CloudRecords::itemType) {
                auto item = itemFromRecord(record);
                if (!decodesWhole(record, item)) {
                    contents.damagedItems = true;
                }
                if (item) {
                    const auto text = [&](const QString& key) {
                        const CloudValue* value = record.encryptedValue(key);
                        const auto* string = value ? std::get_if<QString>(value) : nullptr;
                        return string ? *string : QString();
                    };
                    contents.records.insert(item->id, {record.recordChangeTag, text(CloudRecords::moveProofKey)});
                    contents.items.append(std::move(*item));
                }
            }
        }
        // A database that claims more without moving its token would be asked for ever.
        if (!changes.moreComing || changes.changeToken == token) {
            break;
        }
        token = changes.changeToken;
    }
    co_return contents;
}

QCoro::Task<> Vault::acceptShare(CloudShareMetadata metadata)
{
    const std::stop_token locked = m_untilLock.token();
    bool accepted = false;
    try {
        if (!m_container) {
            throw CloudError(CloudErrorCode::notAuthenticated);
        }
        auto accepting = m_container->acceptShare(metadata);
        co_await accepting;
        accepted = true;
    } catch (const std::exception& error) {
        if (!locked.stop_requested()) {
            setSyncError(errorMessage(error));
        }
    }
    if (!accepted || locked.stop_requested()) {
        co_return;
    }
    auto syncing = sync();
    co_await syncing;
}

QCoro::Task<> Vault::acceptShare(QString url)
{
    const std::stop_token locked = m_untilLock.token();
    std::optional<CloudShareMetadata> metadata;
    try {
        if (!m_container) {
            throw CloudError(CloudErrorCode::notAuthenticated);
        }
        auto fetching = m_container->fetchShareMetadata(url);
        metadata = co_await fetching;
    } catch (const std::exception& error) {
        if (!locked.stop_requested()) {
            setSyncError(errorMessage(error));
        }
    }
    if (!metadata || locked.stop_requested()) {
        co_return;
    }
    auto accepting = acceptShare(*metadata);
    co_await accepting;
}

QCoro::Task<> Vault::createVaultAndAppend(QString name)
{
    // Listed at once and made in the cloud from the outbox, whenever the cloud can be reached.
    if (m_isLocked || name.isEmpty()) {
        co_return;
    }
    const VaultInfo made {
        name, vaultZoneID(CloudZoneID {CloudRecords::zonePrefix + Json::uuidText(QUuid::createUuid())})};
    const QList<VaultInfo> before = m_vaults;
    QList<VaultInfo> vaults = before;
    vaults.append(made);
    setVaults(vaults);
    OutboxEntry entry;
    entry.kind = OutboxEntry::Kind::createVault;
    entry.vaultKey = vaultKey(made);
    entry.name = name;
    if (!m_outbox->enqueue(std::move(entry))) {
        setVaults(before);
        setSyncError(userMessage(VaultError::notWritten));
        co_return;
    }
    saveCache();
    // Callers that wait see the cloud's answer too (a failure in syncError).
    auto sending = m_itemTasks->waitFor(vaultKey(made));
    co_await sending;
}
