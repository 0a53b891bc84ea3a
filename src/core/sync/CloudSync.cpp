// Synchronisation: every vault zone of both databases read again from the start, then settled
// into what the store publishes.

#include "core/sync/CloudSync.h"

#include "core/sync/CloudRecords.h"
#include "core/sync/VaultOutbox.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/cloud/CloudError.h"
#include "platform/cloud/CloudShareMetadata.h"
#include "shared/Text.h"

#include <QHash>
#include <algorithm>
#include <array>

CloudSync::CloudSync(CloudContainer* container, Clock& clock)
    : m_container(container)
    , m_clock(clock)
{ }

CloudDatabase& CloudSync::database(bool shared) const
{
    if (!m_container) {
        throw CloudError(CloudErrorCode::notAuthenticated);
    }
    return shared ? m_container->sharedCloudDatabase() : m_container->privateCloudDatabase();
}

quint64 CloudSync::begin(std::stop_token locked)
{
    m_runLock = std::move(locked);
    m_changedDuringRun.clear();
    return ++m_run;
}

QCoro::Task<ZoneReads> CloudSync::read(std::stop_token locked)
{
    ZoneReads read;
    try {
        auto keying = m_container->accountKey(CloudRecords::moveProofPurpose);
        read.moveKey = co_await keying;
    } catch (const std::exception&) {
        // Without it no record proves a move: every copy is kept.
    }
    for (const bool shared : std::array {false, true}) {
        if (locked.stop_requested()) {
            co_return read;
        }
        CloudDatabase& db = database(shared);
        auto listing = db.allRecordZones();
        const std::vector<CloudZoneID> zones = co_await listing;
        for (const CloudZoneID& zoneID : zones) {
            if (locked.stop_requested()) {
                co_return read;
            }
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

            const VaultInfo vault {contents.name, vaultZoneID(zoneID), shared, share};
            const QString key = vaultKey(vault);
            read.vaults.append(vault);
            if (contents.nameless && !shared) {
                read.nameless.insert(key);
            }
            for (Item& item : contents.items) {
                item.vaultID = key;
                const ZoneContents::RecordState state = contents.records.value(item.id);
                read.items.append({std::move(item), state});
            }
            for (const CloudRecordID& fileID : contents.fileIDs) {
                read.fileIDs.insert(fileID);
            }
            if (contents.damagedItems) {
                read.damagedZones.insert(zoneID);
            }
        }
    }
    co_return read;
}

namespace {

const OutboxEntry* madeHere(const VaultOutbox& outbox, const QString& key)
{
    for (const OutboxEntry& entry : outbox.entries()) {
        if (entry.kind == OutboxEntry::Kind::createVault && entry.vaultKey == key) {
            return &entry;
        }
    }
    return nullptr;
}

// A creation cut between its zone and its name is finished from the outbox; a nameless zone of
// nobody's making is not shown while it holds nothing. Vaults made here and not in the cloud yet
// stay listed.
QList<VaultInfo> listedVaults(ZoneReads& read, const QList<VaultInfo>& held, const VaultOutbox& outbox)
{
    QSet<QString> filled;
    for (const auto& [item, state] : std::as_const(read.items)) {
        filled.insert(item.vaultID);
    }
    QList<VaultInfo> vaults;
    for (VaultInfo vault : std::as_const(read.vaults)) {
        const QString key = vaultKey(vault);
        if (read.nameless.contains(key)) {
            if (const OutboxEntry* made = madeHere(outbox, key)) {
                vault.name = made->name;
            } else if (!filled.contains(key)) {
                const CloudZoneID zoneID = cloudZoneID(vault.zoneID);
                read.fileIDs.removeIf([&](const CloudRecordID& fileID) { return fileID.zoneID == zoneID; });
                read.damagedZones.remove(zoneID);
                continue;
            }
        }
        vaults.append(vault);
    }
    for (const OutboxEntry& entry : outbox.entries()) {
        if (entry.kind != OutboxEntry::Kind::createVault) {
            continue;
        }
        const bool listed = std::any_of(
            vaults.begin(), vaults.end(), [&](const VaultInfo& vault) { return vaultKey(vault) == entry.vaultKey; });
        const auto made = std::find_if(
            held.begin(), held.end(), [&](const VaultInfo& vault) { return vaultKey(vault) == entry.vaultKey; });
        if (!listed && made != held.end()) {
            vaults.append(*made);
        }
    }
    std::stable_sort(vaults.begin(), vaults.end(), vaultOrder);
    return vaults;
}

} // namespace

SyncOutcome CloudSync::settle(
    ZoneReads read, const QList<VaultInfo>& vaults, const QList<Item>& items, VaultOutbox& outbox)
{
    SyncOutcome outcome;
    outcome.vaults = listedVaults(read, vaults, outbox);
    const auto vaultOf = [&](const QString& key) -> std::optional<VaultInfo> {
        for (const VaultInfo& vault : std::as_const(outcome.vaults)) {
            if (vaultKey(vault) == key) {
                return vault;
            }
        }
        return std::nullopt;
    };
    QHash<QUuid, QString> homes;
    homes.reserve(items.size());
    for (const Item& item : items) {
        homes.insert(item.id, item.vaultID);
    }

    // One id read from several zones. A copy is the stale half of a move only on this account's
    // own word: the moved copy's record carries this account's proof naming that copy's vault and
    // change tag (finished afterwards), or this store's own move of it still waits in the outbox.
    // Any other copy is kept as an item of its own: what another member writes into a vault they
    // share never makes this store delete anything from a vault they cannot write.
    const auto& copiesRead = read.items;
    QHash<QUuid, QList<qsizetype>> copiesOf;
    copiesOf.reserve(copiesRead.size());
    for (qsizetype i = 0; i < copiesRead.size(); ++i) {
        copiesOf[copiesRead.at(i).first.id].append(i);
    }
    QList<Item>& published = outcome.items;
    published.reserve(copiesRead.size());
    for (qsizetype i = 0; i < copiesRead.size(); ++i) {
        const QList<qsizetype>& copies = copiesOf[copiesRead.at(i).first.id];
        if (copies.first() != i) {
            continue;
        }
        const QUuid id = copiesRead.at(i).first.id;
        if (copies.size() == 1) {
            published.append(copiesRead.at(i).first);
            outbox.setChangeTag(id, copiesRead.at(i).second.changeTag);
            continue;
        }
        QList<qsizetype> live = copies;
        QList<SyncOutcome::StaleHalf> proven;
        for (const qsizetype mover : copies) {
            const Item& moved = copiesRead.at(mover).first;
            const ZoneContents::RecordState& movedState = copiesRead.at(mover).second;
            live.removeIf([&](qsizetype other) {
                const Item& copy = copiesRead.at(other).first;
                const ZoneContents::RecordState& copyState = copiesRead.at(other).second;
                if (other == mover) {
                    return false;
                }
                if (provesMove(
                        movedState.moveProof, read.moveKey, id, moved.vaultID, copy.vaultID, copyState.changeTag)) {
                    if (const auto vault = vaultOf(copy.vaultID)) {
                        proven.append({moved, *vault, copyState.changeTag});
                    }
                    return true;
                }
                // Sent again from the outbox, which deletes the old copy only as it was moved.
                return std::any_of(outbox.entries().begin(), outbox.entries().end(), [&](const OutboxEntry& entry) {
                    return entry.kind == OutboxEntry::Kind::saveItem && entry.item->id == id
                        && entry.item->vaultID == moved.vaultID && entry.base && entry.base->vaultID == copy.vaultID;
                });
            });
        }
        if (live.isEmpty()) {
            live = copies; // copies that each claim the other: none is taken for stale
        } else {
            outcome.staleHalves.append(proven);
        }
        // The copy in the vault the store has the item in keeps the id.
        const QString home = homes.value(id);
        qsizetype primary = live.first();
        for (const qsizetype candidate : live) {
            if (copiesRead.at(candidate).first.vaultID == home) {
                primary = candidate;
            }
        }
        published.append(copiesRead.at(primary).first);
        outbox.setChangeTag(id, copiesRead.at(primary).second.changeTag);
        for (const qsizetype other : live) {
            if (other == primary) {
                continue;
            }
            Item own = copiesRead.at(other).first;
            outcome.ownCopies.append({own, copiesRead.at(other).second.changeTag});
            own.id = QUuid::createUuidV5(own.id, own.vaultID);
            published.append(own);
        }
    }
    outbox.sendAgainWhatTheCloudLacks(published, items);
    keepLocalChanges(published, items, outbox);
    m_fileIDs = std::move(read.fileIDs);
    m_damagedZones = std::move(read.damagedZones);
    return outcome;
}

void CloudSync::keepLocalChanges(QList<Item>& published, const QList<Item>& held, const VaultOutbox& outbox) const
{
    // What was read may predate a save or deletion made while the run read, or an upload that has
    // not reached the cloud: those items stay as they are here.
    QSet<QUuid> local = m_changedDuringRun;
    for (const OutboxEntry& entry : outbox.entries()) {
        if (entry.kind == OutboxEntry::Kind::saveItem) {
            local.insert(entry.item->id);
        } else if (entry.kind == OutboxEntry::Kind::removeItem) {
            local.insert(entry.removedID);
        }
    }
    if (local.isEmpty()) {
        return;
    }
    QHash<QUuid, qsizetype> mine;
    for (qsizetype i = 0; i < held.size(); ++i) {
        if (local.contains(held.at(i).id) && !mine.contains(held.at(i).id)) {
            mine.insert(held.at(i).id, i);
        }
    }
    for (const QUuid& id : std::as_const(local)) {
        const auto found
            = std::find_if(published.begin(), published.end(), [&](const Item& item) { return item.id == id; });
        const qsizetype read = found == published.end() ? -1 : found - published.begin();
        const auto here = mine.constFind(id);
        if (here == mine.constEnd() && read >= 0) {
            published.removeAt(read);
        } else if (here != mine.constEnd() && read >= 0) {
            published[read] = held.at(*here);
        } else if (here != mine.constEnd()) {
            published.append(held.at(*here));
        }
    }
}

QCoro::Task<ZoneContents> fetchZone(CloudZoneID zoneID, CloudDatabase& database)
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

QCoro::Task<VaultInfo> CloudSync::createVault(QString name)
{
    // The zone and its name are made in one write: no nameless zone is left behind. A zone name that
    // is taken already (another computer or member came first) is tried again under a new id.
    // Nothing of the engine is touched after the first suspension.
    CloudDatabase& privateDatabase = database(false);
    Clock& clock = m_clock;
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        const CloudZoneID zoneID {CloudRecords::zonePrefix + Json::uuidText(QUuid::createUuid())};
        auto making = makeNamedZone(privateDatabase, zoneID, name, false, clock, {});
        if (co_await making) {
            co_return VaultInfo {name, vaultZoneID(zoneID)};
        }
        if (attempt == kAttempts) {
            throw CloudError(CloudErrorCode::constraintViolation);
        }
    }
}

QCoro::Task<CloudShareMetadata> CloudSync::shareMetadata(QString url)
{
    if (!m_container) {
        throw CloudError(CloudErrorCode::notAuthenticated);
    }
    auto fetching = m_container->fetchShareMetadata(url);
    CloudShareMetadata metadata = co_await fetching;
    co_return metadata;
}

QCoro::Task<> CloudSync::acceptShare(CloudShareMetadata metadata)
{
    if (!m_container) {
        throw CloudError(CloudErrorCode::notAuthenticated);
    }
    auto accepting = m_container->acceptShare(metadata);
    co_await accepting;
}
