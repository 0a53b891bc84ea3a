/*
 * Adapts the CloudDatabase interface to a store that the container reaches through its worker. An
 * operation describes itself as a hook call, awaits begin for the account's user record name, then
 * wraps its store call in a function and awaits inStore, whose result or error becomes its own.
 * Operations that write records also collect injected faults for single records between those two
 * steps and pass them on to the store. The object keeps only a container reference and a scope, so
 * it has no state that changes between calls.
 */
#pragma once

#include "cloud/CloudTestHooks.h"
#include "platform/cloud/CloudDatabase.h"

#include <functional>

// One database (private or shared) of a cloud container: each operation passes the container's
// test hooks (`begin`), then runs its store call on the container's worker (`inStore`).
// `Container` names its `Store` and makes a store call (`call`), handing it the account's user
// record name where that store takes one.
//
// Tasks and the arguments of awaited calls are kept in named variables: g++ 12 may destroy a
// temporary of a co_await expression twice.
template <typename Container> class CloudAccountDatabase final : public CloudDatabase
{
public:
    CloudAccountDatabase(Container& container, Scope scope)
        : m_container(container)
        , m_scope(scope)
    { }

    Scope scope() const override { return m_scope; }
    QCoro::Task<std::vector<CloudZoneID>> allRecordZones() override;
    QCoro::Task<CloudZoneID> saveRecordZone(CloudZoneID zoneID) override;
    QCoro::Task<CloudZoneID> createRecordZone(CloudZoneID zoneID, std::vector<CloudRecord> records) override;
    QCoro::Task<CloudRecord> fetchRecord(CloudRecordID recordID) override;
    QCoro::Task<CloudZoneChanges> recordZoneChanges(
        CloudZoneID zoneID, QByteArray changeToken, std::optional<QStringList> desiredKeys) override;
    QCoro::Task<CloudModifyResult> modifyRecords(std::vector<CloudRecord> saving, std::vector<CloudRecordID> deleting,
        SavePolicy savePolicy, bool atomically) override;
    QCoro::Task<CloudModifyResult> deleteRecordsIfUnchanged(
        std::vector<CloudConditionalDelete> deleting, bool atomically) override;

private:
    using Operation = CloudTestHooks::Operation;

    // Not owned. Operations use it again after they resume from begin, so it must outlive this
    // object.
    Container& m_container;
    Scope m_scope;
};

template <typename Container> QCoro::Task<std::vector<CloudZoneID>> CloudAccountDatabase<Container>::allRecordZones()
{
    using Store = typename Container::Store;
    // begin comes first in every operation: it supplies the record name the store call needs, and
    // an error it throws ends the operation before any store work is queued.
    auto started = m_container.begin(CloudTestHooks::Call::of(Operation::listZones, m_scope));
    const QString self = co_await started;
    const Scope scope = m_scope;
    // The function captures copies and not this, so the work reads nothing of the database object
    // while it runs elsewhere. Container::call receives the member function to run and its
    // arguments, and decides whether self is passed along.
    std::function<std::vector<CloudZoneID>(Store&)> work
        = [self, scope](Store& store) { return Container::call(store, self, &Store::zones, scope); };
    auto task = m_container.inStore(std::move(work));
    co_return co_await task;
}

template <typename Container>
QCoro::Task<CloudZoneID> CloudAccountDatabase<Container>::saveRecordZone(CloudZoneID zoneID)
{
    using Store = typename Container::Store;
    // zoneID is taken by value, so it lives in the coroutine frame and stays valid across the
    // suspensions, even when the caller's own object is gone.
    auto started = m_container.begin(CloudTestHooks::Call::of(Operation::saveZone, m_scope, zoneID.zoneName));
    const QString self = co_await started;
    const Scope scope = m_scope;
    std::function<CloudZoneID(Store&)> work
        = [self, scope, zoneID](Store& store) { return Container::call(store, self, &Store::saveZone, scope, zoneID); };
    auto task = m_container.inStore(std::move(work));
    co_return co_await task;
}

template <typename Container>
QCoro::Task<CloudZoneID> CloudAccountDatabase<Container>::createRecordZone(
    CloudZoneID zoneID, std::vector<CloudRecord> records)
{
    using Store = typename Container::Store;
    CloudTestHooks::Call call = CloudTestHooks::Call::of(Operation::saveZone, m_scope, zoneID.zoneName);
    // The names serve twice: the hooks see which records come with the new zone, and recordFaults
    // below looks up a fault for each of them. They are copied here because the records themselves
    // are moved into the work later.
    for (const CloudRecord& record : records) {
        call.saved << record.recordID.recordName;
    }
    auto started = m_container.begin(call);
    const QString self = co_await started;
    // The operation is named because recordFaults assumes modifyRecords by default; with the
    // default, faults injected for making a zone would not be found. The map is empty when there
    // are no hooks or no matching faults.
    const std::map<QString, CloudError> faults = m_container.recordFaults(self, call.saved, Operation::saveZone);
    const Scope scope = m_scope;
    std::function<CloudZoneID(Store&)> work
        = [self, scope, zoneID, records = std::move(records), faults](Store& store) {
              return Container::call(store, self, &Store::createZone, scope, zoneID, records, faults);
          };
    auto task = m_container.inStore(std::move(work));
    co_return co_await task;
}

template <typename Container>
QCoro::Task<CloudRecord> CloudAccountDatabase<Container>::fetchRecord(CloudRecordID recordID)
{
    using Store = typename Container::Store;
    CloudTestHooks::Call call = CloudTestHooks::Call::of(Operation::fetchRecord, m_scope, recordID.zoneID.zoneName);
    // The name of the record to read travels in the saved list of the hook call; nothing is
    // written by this operation.
    call.saved << recordID.recordName;
    auto started = m_container.begin(call);
    const QString self = co_await started;
    const Scope scope = m_scope;
    std::function<CloudRecord(Store&)> work = [self, scope, recordID](Store& store) {
        return Container::call(store, self, &Store::fetchRecord, scope, recordID);
    };
    auto task = m_container.inStore(std::move(work));
    co_return co_await task;
}

template <typename Container>
QCoro::Task<CloudZoneChanges> CloudAccountDatabase<Container>::recordZoneChanges(
    CloudZoneID zoneID, QByteArray changeToken, std::optional<QStringList> desiredKeys)
{
    using Store = typename Container::Store;
    auto started = m_container.begin(CloudTestHooks::Call::of(Operation::fetchZoneChanges, m_scope, zoneID.zoneName));
    const QString self = co_await started;
    const Scope scope = m_scope;
    // Read before the work is queued, so a later setBatchSize affects only reads that have not
    // come this far.
    const int batchSize = m_container.batchSize();
    // The change token and desired keys are passed on untouched, including an absent key list;
    // what they mean is up to the store.
    std::function<CloudZoneChanges(Store&)> work = [self, scope, zoneID, changeToken, desiredKeys, batchSize](
                                                       Store& store) {
        return Container::call(store, self, &Store::zoneChanges, scope, zoneID, changeToken, desiredKeys, batchSize);
    };
    auto task = m_container.inStore(std::move(work));
    co_return co_await task;
}

template <typename Container>
QCoro::Task<CloudModifyResult> CloudAccountDatabase<Container>::modifyRecords(
    std::vector<CloudRecord> saving, std::vector<CloudRecordID> deleting, SavePolicy savePolicy, bool atomically)
{
    using Store = typename Container::Store;
    // Built while both vectors are still full, since the work below moves them away. Later steps
    // use the names kept in this call, not the vectors.
    const CloudTestHooks::Call call = CloudTestHooks::Call::ofModify(m_scope, saving, deleting);
    auto started = m_container.begin(call);
    const QString self = co_await started;
    // One map covers both lists, keyed by record name alone. Saving "a" and deleting "b" asks for
    // faults on "a", then "b". If a name is in both lists, it is asked for twice and the first
    // fault found stays, because emplace does not replace an entry.
    const std::map<QString, CloudError> faults = m_container.recordFaults(self, call.saved + call.deleted);
    const Scope scope = m_scope;
    std::function<CloudModifyResult(Store&)> work = [self, scope, saving = std::move(saving),
                                                        deleting = std::move(deleting), savePolicy, atomically,
                                                        faults](Store& store) {
        return Container::call(store, self, &Store::modify, scope, saving, deleting, savePolicy, atomically, faults);
    };
    auto task = m_container.inStore(std::move(work));
    co_return co_await task;
}

template <typename Container>
QCoro::Task<CloudModifyResult> CloudAccountDatabase<Container>::deleteRecordsIfUnchanged(
    std::vector<CloudConditionalDelete> deleting, bool atomically)
{
    using Store = typename Container::Store;
    // The hook call takes plain record IDs, so they are copied out of the conditional deletions.
    // The full deletions, with their conditions, still go to the store.
    std::vector<CloudRecordID> recordIDs;
    recordIDs.reserve(deleting.size());
    for (const CloudConditionalDelete& deletion : deleting) {
        recordIDs.push_back(deletion.recordID);
    }
    const CloudTestHooks::Call call = CloudTestHooks::Call::ofModify(m_scope, {}, recordIDs);
    auto started = m_container.begin(call);
    const QString self = co_await started;
    // Uses the default operation, so a fault injected on a record for modifyRecords is also met by
    // a conditional delete.
    const std::map<QString, CloudError> faults = m_container.recordFaults(self, call.deleted);
    const Scope scope = m_scope;
    // Moving the deletions is possible only now, after their IDs were copied. atomically and the
    // faults go along, so the store applies them together with the conditions.
    std::function<CloudModifyResult(Store&)> work
        = [self, scope, deleting = std::move(deleting), atomically, faults](Store& store) {
              return Container::call(store, self, &Store::deleteIfUnchanged, scope, deleting, atomically, faults);
          };
    auto task = m_container.inStore(std::move(work));
    co_return co_await task;
}
