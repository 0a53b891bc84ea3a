#pragma once

#include "core/VaultInfo.h"
#include "core/sync/CloudRecords.h"
#include "core/sync/ZoneContents.h"
#include "shared/items/Item.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <stop_token>
#include <utility>

#ifndef Q_MOC_RUN
#include <QCoro/QCoroTask>
#endif

class Clock;
class CloudContainer;
class CloudDatabase;
struct CloudShareMetadata;
class VaultOutbox;

// Every vault zone of both databases as one synchronisation read it, before one id's copies are
// settled.
struct ZoneReads
{
    QList<VaultInfo> vaults;
    // Keys of the vaults read without a "VaultInfo" record.
    QSet<QString> nameless;
    QList<std::pair<Item, ZoneContents::RecordState>> items;
    QSet<CloudRecordID> fileIDs;
    QSet<CloudZoneID> damagedZones;
    // The account's key of move proofs; empty when it could not be had.
    QByteArray moveKey;
};

// What the store publishes of a synchronisation, and the outbox work that follows it.
struct SyncOutcome
{
    QList<VaultInfo> vaults;
    QList<Item> items;
    // Copies of one id kept as items of their own: the copy as read and its record's change tag.
    QList<std::pair<Item, QString>> ownCopies;
    // The stale halves of this account's proven moves: the moved item, and the vault and change
    // tag of the copy it left behind.
    struct StaleHalf
    {
        Item moved;
        VaultInfo vault;
        QString changeTag;
    };
    QList<StaleHalf> staleHalves;
};

// The synchronisation engine: reads every vault zone of both databases from the start and settles
// what the store publishes; the store applies it. Between runs it keeps the run under way, the ids
// changed here meanwhile, and the "File" records and damaged zones the last published run read.
// It belongs to the store's thread.
class CloudSync
{
public:
    // Over the account's container (none: nothing is read and every cloud operation fails with
    // code 9) and the clock of retries; both must outlive it.
    CloudSync(CloudContainer* container, Clock& clock);
    CloudSync(const CloudSync&) = delete;
    CloudSync& operator=(const CloudSync&) = delete;

    bool hasCloud() const { return m_container != nullptr; }
    // The private database for owned vaults, the shared one for shares to this account.
    CloudDatabase& database(bool shared) const;

    // A run begins under the store's lock token; what is saved here from now on wins over what it
    // reads. Its number.
    quint64 begin(std::stop_token locked);
    // The last run began under a lock that has not come yet.
    bool runsUnderThisLock() const { return !m_runLock.stop_requested(); }
    bool isLast(quint64 run) const { return run == m_run; }
    // A save or deletion made here.
    void changedHere(const QUuid& id) { m_changedDuringRun.insert(id); }

    // Reads every vault zone. Stops early, with a worthless result, once `locked` is stopped;
    // nothing of the engine is touched after that. Throws the cloud's failure.
    QCoro::Task<ZoneReads> read(std::stop_token locked);
    // One id read from several zones: the stale halves of this account's own moves are dropped,
    // other copies become items of their own. The outbox's change tags follow what was read, what
    // the cloud lacks is sent again, and the store's own unsent or newer items win. The "File"
    // records and damaged zones read are kept from here on.
    // `vaults` and `items` are the store's as they stand.
    SyncOutcome settle(ZoneReads read, const QList<VaultInfo>& vaults, const QList<Item>& items, VaultOutbox& outbox);

    // The "File" records seen by the last published run, less those deleted since.
    const QSet<CloudRecordID>& fileIDs() const { return m_fileIDs; }
    void forgetFile(const CloudRecordID& fileID) { m_fileIDs.remove(fileID); }
    // An item of the zone did not decode whole in the last published run.
    bool isDamaged(const CloudZoneID& zoneID) const { return m_damagedZones.contains(zoneID); }

    // A new zone with its "VaultInfo" record in the private database.
    QCoro::Task<VaultInfo> createVault(QString name);
    // The share a URL names (qltpass --accept-share), and its acceptance; both throw.
    QCoro::Task<CloudShareMetadata> shareMetadata(QString url);
    QCoro::Task<> acceptShare(CloudShareMetadata metadata);

private:
    void keepLocalChanges(QList<Item>& published, const QList<Item>& held, const VaultOutbox& outbox) const;

    CloudContainer* m_container;
    Clock& m_clock;
    quint64 m_run = 0;
    std::stop_token m_runLock;
    QSet<QUuid> m_changedDuringRun;
    QSet<CloudRecordID> m_fileIDs;
    QSet<CloudZoneID> m_damagedZones;
};

// Reads one zone completely, in as many batches as the database answers with.
QCoro::Task<ZoneContents> fetchZone(CloudZoneID zoneID, CloudDatabase& database);
