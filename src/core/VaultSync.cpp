// Synchronisation: every vault zone of both databases read again from the start, then published
// as a whole; share acceptance and a person's first vault.

#include "core/ErrorMessage.h"
#include "core/Vault.h"
#include "platform/CloudError.h"

#include <QHash>
#include <algorithm>
#include <array>

namespace {

// One record read from two zones (a move that did not finish) must not show twice: the newest
// change wins, in the place of the first one read.
QList<Item> withoutDuplicateIDs(const QList<Item>& items)
{
    QList<Item> result;
    result.reserve(items.size());
    QHash<QUuid, qsizetype> positions;
    positions.reserve(items.size());
    for (const Item& item : items) {
        const auto found = positions.constFind(item.id);
        if (found == positions.constEnd()) {
            positions.insert(item.id, result.size());
            result.append(item);
        } else if (item.modified > result[*found].modified) {
            result[*found] = item;
        }
    }
    return result;
}

} // namespace

QCoro::Task<> Vault::sync()
{
    // A store without a cloud container shows its cache and has nothing to read.
    if (m_isLocked || !m_container) {
        co_return;
    }
    // A run that began before a lock ends without publishing at its next step; it does not hold
    // back the run of the next unlock.
    if (m_syncing && m_syncLockGeneration == m_lockGeneration) {
        co_return;
    }
    const RunningWork running(*this);
    const quint64 generation = m_lockGeneration;
    const quint64 run = ++m_syncRun;
    m_syncLockGeneration = generation;
    m_changedDuringSync.clear();
    m_syncFailure.reset();
    setSyncing(true);

    QList<VaultInfo> vaults;
    QList<Item> items;
    QSet<CloudRecordID> fileIDs;
    QSet<CloudZoneID> damagedZones;
    std::optional<QString> failure;
    std::optional<CloudError> cloudFailure;
    bool locked = false;
    try {
        for (const bool shared : std::array {false, true}) {
            CloudDatabase& db = database(shared);
            auto listing = db.allRecordZones();
            const std::vector<CloudZoneID> zones = co_await listing;
            if (generation != m_lockGeneration) {
                locked = true;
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
                if (generation != m_lockGeneration) {
                    locked = true;
                    break;
                }

                const VaultInfo vault {contents.name, vaultZoneID(zoneID), shared, share};
                const QString key = vaultKey(vault);
                vaults.append(vault);
                for (Item& item : contents.items) {
                    item.vaultID = key;
                    items.append(std::move(item));
                }
                for (const CloudRecordID& fileID : contents.fileIDs) {
                    fileIDs.insert(fileID);
                }
                if (contents.damagedItems) {
                    damagedZones.insert(zoneID);
                }
            }
            if (locked) {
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

    if (locked || generation != m_lockGeneration) {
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

    std::stable_sort(vaults.begin(), vaults.end(), vaultOrder);
    QList<Item> published = withoutDuplicateIDs(items);
    keepLocalChanges(published);
    // A copy read from another zone than the one the item is published in was left by a move
    // that did not finish; it is finished below (files first, then the old records).
    QHash<QUuid, QString> publishedIn;
    publishedIn.reserve(published.size());
    for (const Item& item : std::as_const(published)) {
        publishedIn.insert(item.id, item.vaultID);
    }
    for (const Item& copy : std::as_const(items)) {
        const auto home = publishedIn.constFind(copy.id);
        if (home == publishedIn.constEnd() || *home == copy.vaultID) {
            continue;
        }
        for (const VaultInfo& vault : std::as_const(vaults)) {
            if (vaultKey(vault) == copy.vaultID) {
                QList<QUuid> attachments;
                for (const Attachment& attachment : copy.attachments) {
                    attachments.append(attachment.id);
                }
                addStray(copy.id, {vault, attachments});
            }
        }
    }
    setVaults(vaults);
    setItems(published);
    m_fileIDs = fileIDs;
    m_damagedZones = damagedZones;
    saveCache();
    setSyncError(std::nullopt);
    setLoadedOnce(true);

    resumeUnsent();
    importPendingFromExtensions();
    if (generation == m_lockGeneration) {
        auto migrating = runOwnerMigration();
        co_await migrating;
    }
    if (generation == m_lockGeneration) {
        auto reverting = runOwnerMigrationRevert();
        co_await reverting;
    }
    if (generation == m_lockGeneration) {
        convertArchivedToTrash();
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
    for (auto it = m_unsent.constBegin(); it != m_unsent.constEnd(); ++it) {
        local.insert(it.key());
    }
    for (const QUuid& id : local) {
        const qsizetype mine = indexOfItem(id);
        const qsizetype read = indexOfId(published, id);
        if (mine < 0 && read >= 0) {
            published.removeAt(read);
        } else if (mine >= 0 && read >= 0) {
            published[read] = m_items.at(mine);
        } else if (mine >= 0) {
            published.append(m_items.at(mine));
        }
    }
}

qsizetype Vault::indexOfId(const QList<Item>& items, const QUuid& id)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i).id == id) {
            return i;
        }
    }
    return -1;
}

QCoro::Task<Vault::ZoneContents> Vault::fetchZone(CloudZoneID zoneID, CloudDatabase& database)
{
    ZoneContents contents {QStringLiteral("보관함"), {}, {}};
    const QStringList desiredKeys {QStringLiteral("name"), QStringLiteral("payload")};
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
                }
            } else if (record.recordType == CloudRecords::fileType) {
                contents.fileIDs.append(record.recordID);
            } else if (record.recordType == CloudRecords::itemType) {
                auto item = itemFromRecord(record);
                if (!decodesWhole(record, item)) {
                    contents.damagedItems = true;
                }
                if (item) {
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
    const RunningWork running(*this);
    const quint64 generation = m_lockGeneration;
    bool accepted = false;
    try {
        if (!m_container) {
            throw CloudError(CloudErrorCode::notAuthenticated);
        }
        auto accepting = m_container->acceptShare(metadata);
        co_await accepting;
        accepted = true;
    } catch (const std::exception& error) {
        showFailure(generation, error);
    }
    if (!accepted) {
        co_return;
    }
    auto syncing = sync();
    co_await syncing;
}

QCoro::Task<> Vault::acceptShare(QString url)
{
    const RunningWork running(*this);
    const quint64 generation = m_lockGeneration;
    std::optional<CloudShareMetadata> metadata;
    try {
        if (!m_container) {
            throw CloudError(CloudErrorCode::notAuthenticated);
        }
        auto fetching = m_container->fetchShareMetadata(url);
        metadata = co_await fetching;
    } catch (const std::exception& error) {
        showFailure(generation, error);
    }
    if (!metadata) {
        co_return;
    }
    auto accepting = acceptShare(*metadata);
    co_await accepting;
}

QCoro::Task<> Vault::createVaultAndAppend(QString name)
{
    const RunningWork running(*this);
    const quint64 generation = m_lockGeneration;
    std::optional<VaultInfo> made;
    try {
        auto creating = createVault(name);
        made = co_await creating;
    } catch (const std::exception& error) {
        showFailure(generation, error);
    }
    // A lock in the meantime emptied the list; the vault shows at the next synchronisation.
    if (!made || generation != m_lockGeneration) {
        co_return;
    }
    QList<VaultInfo> vaults = m_vaults;
    vaults.append(*made);
    setVaults(vaults);
    saveCache();
}
