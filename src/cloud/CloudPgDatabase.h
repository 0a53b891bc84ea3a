/*
 * Declares the household server's implementation of the CloudDatabase interface. Its operations
 * are coroutines that go through the container for the test hooks and the store, so the object
 * itself holds no connection and no cached records.
 */
#pragma once

#include "platform/CloudDatabase.h"

// A forward declaration is needed: the container's header includes this one and holds two of these
// objects by value.
class CloudPgContainer;

// One database of the household server; its work runs in the container's store.
class CloudPgDatabase final : public CloudDatabase
{
public:
    CloudPgDatabase(CloudPgContainer& container, Scope scope);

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
    // Not owned; the container owns this object as a member.
    CloudPgContainer& m_container;
    Scope m_scope;
};
