/*
 * Turns each database operation into one call on the local store, made for the container's account
 * and this object's scope. The methods share one pattern: await begin, which may throw and so end
 * the operation before the store is reached, copy what the job needs into locals, then run a
 * lambda through inStore. Errors thrown in the store come back to the awaiting caller.
 */
#include "platform/CloudLocalDatabase.h"

#include "platform/CloudLocalContainer.h"

using Operation = CloudTestHooks::Operation;

// Keeps only a reference; the container owns its databases as members and so outlives them.
CloudLocalDatabase::CloudLocalDatabase(CloudLocalContainer& container, Scope scope)
    : m_container(container)
    , m_scope(scope)
{
}

QCoro::Task<std::vector<CloudZoneID>> CloudLocalDatabase::allRecordZones()
{
    const QString self = co_await m_container.begin(Operation::listZones, m_scope);
    // A local copy lets the lambda capture the value instead of this, so the job on the worker
    // thread reads no member of the database. The methods below do the same.
    const Scope scope = m_scope;
    co_return co_await m_container.inStore<std::vector<CloudZoneID>>(
        [self, scope](CloudLocalStore& store) { return store.zones(self, scope); });
}

QCoro::Task<CloudZoneID> CloudLocalDatabase::saveRecordZone(CloudZoneID zoneID)
{
    // begin gets just the zone's name, for the log; the store gets the whole id.
    const QString self = co_await m_container.begin(Operation::saveZone, m_scope, zoneID.zoneName);
    const Scope scope = m_scope;
    co_return co_await m_container.inStore<CloudZoneID>(
        [self, scope, zoneID](CloudLocalStore& store) { return store.saveZone(self, scope, zoneID); });
}

QCoro::Task<CloudRecord> CloudLocalDatabase::fetchRecord(CloudRecordID recordID)
{
    // A named variable rather than a temporary inside the co_await expression, for the compiler
    // reason given at begin's declaration.
    const QStringList fetched{recordID.recordName};
    const QString self = co_await m_container.begin(Operation::fetchRecord, m_scope, recordID.zoneID.zoneName, fetched);
    const Scope scope = m_scope;
    co_return co_await m_container.inStore<CloudRecord>(
        [self, scope, recordID](CloudLocalStore& store) { return store.fetchRecord(self, scope, recordID); });
}

QCoro::Task<CloudZoneChanges> CloudLocalDatabase::recordZoneChanges(CloudZoneID zoneID, QByteArray changeToken,
                                                                    std::optional<QStringList> desiredKeys)
{
    const QString self
        = co_await m_container.begin(Operation::fetchZoneChanges, m_scope, zoneID.zoneName);
    const Scope scope = m_scope;
    // Read before the job is queued, so a later setBatchSize does not affect a read already under
    // way.
    const int batchSize = m_container.batchSize();
    co_return co_await m_container.inStore<CloudZoneChanges>(
        [self, scope, zoneID, changeToken, desiredKeys, batchSize](CloudLocalStore& store) {
            return store.zoneChanges(self, scope, zoneID, changeToken, desiredKeys, batchSize);
        });
}

QCoro::Task<CloudModifyResult> CloudLocalDatabase::modifyRecords(std::vector<CloudRecord> saving,
                                                                 std::vector<CloudRecordID> deleting,
                                                                 SavePolicy savePolicy, bool atomically)
{
    // These names serve the log and the fault lookup. Saving a and b and deleting c, with a in
    // zone Z, gives saved [a, b], deleted [c] and zoneName Z.
    QStringList saved;
    QStringList deleted;
    for (const CloudRecord& record : saving)
        saved << record.recordID.recordName;
    for (const CloudRecordID& recordID : deleting)
        deleted << recordID.recordName;
    // The first saved record decides the logged zone, or the first deletion if nothing is saved;
    // with both lists empty it stays empty. The store still gets every record's full id.
    QString zoneName;
    if (!saving.empty())
        zoneName = saving.front().recordID.zoneID.zoneName;
    else if (!deleting.empty())
        zoneName = deleting.front().zoneID.zoneName;

    const QString self = co_await m_container.begin(Operation::modifyRecords, m_scope, zoneName, saved, deleted);
    // Taken only after begin succeeds, so a fault on the whole operation leaves the record faults
    // unused. They do not throw here: the map goes to the store's modify along with the records.
    // It is keyed by record name alone, so records of the same name in different zones share an
    // entry.
    auto faults = m_container.recordFaults(self, saved + deleted);
    const Scope scope = m_scope;
    // The vectors are moved only now because the names above were read from them. The remaining
    // values, faults included, are copied into the lambda, which therefore stays valid on the
    // worker thread whatever happens to these locals.
    co_return co_await m_container.inStore<CloudModifyResult>(
        [=, saving = std::move(saving), deleting = std::move(deleting)](CloudLocalStore& store) {
            return store.modify(self, scope, saving, deleting, savePolicy, atomically, faults);
        });
}
