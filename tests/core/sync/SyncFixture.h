#pragma once

#include "../StoreLayers.h"
#include "cloud/CloudAccountContainer.h"
#include "cloud/CloudTestHooks.h"
#include "core/Vault.h"
#include "core/sync/CloudRecords.h"
#include "support/CloudTasks.h"
#include "support/TempHome.h"
#include "support/clock/SkewedClock.h"
#include "support/clock/VirtualClock.h"
#include "support/cloud/CloudHousehold.h"
#include "support/fakes/FakeKeychain.h"

#include <QCoro/QCoroTask>
#include <exception>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>

// A database that passes everything to another one, except what a test makes fail.
class ScriptedDatabase final : public CloudDatabase
{
public:
    explicit ScriptedDatabase(CloudDatabase& inner)
        : m_inner(inner)
    { }

    // Set: listing the zones throws it.
    std::optional<CloudError> listFailure;
    // Set: runs before each zone read or modify operation (conditional deletes too) is passed on.
    std::function<void()> beforeZoneRead;
    std::function<void()> beforeModify;

    Scope scope() const override { return m_inner.scope(); }
    QCoro::Task<std::vector<CloudZoneID>> allRecordZones() override;
    QCoro::Task<CloudZoneID> saveRecordZone(CloudZoneID zoneID) override { return m_inner.saveRecordZone(zoneID); }
    QCoro::Task<CloudZoneID> createRecordZone(CloudZoneID zoneID, std::vector<CloudRecord> records) override
    {
        return m_inner.createRecordZone(zoneID, std::move(records));
    }
    QCoro::Task<CloudRecord> fetchRecord(CloudRecordID recordID) override { return m_inner.fetchRecord(recordID); }
    QCoro::Task<CloudZoneChanges> recordZoneChanges(
        CloudZoneID zoneID, QByteArray changeToken, std::optional<QStringList> desiredKeys) override
    {
        if (beforeZoneRead) {
            beforeZoneRead();
        }
        return m_inner.recordZoneChanges(zoneID, changeToken, desiredKeys);
    }
    QCoro::Task<CloudModifyResult> modifyRecords(std::vector<CloudRecord> saving, std::vector<CloudRecordID> deleting,
        SavePolicy savePolicy, bool atomically) override
    {
        if (beforeModify) {
            beforeModify();
        }
        return m_inner.modifyRecords(std::move(saving), std::move(deleting), savePolicy, atomically);
    }
    QCoro::Task<CloudModifyResult> deleteRecordsIfUnchanged(
        std::vector<CloudConditionalDelete> deleting, bool atomically) override
    {
        if (beforeModify) {
            beforeModify();
        }
        return m_inner.deleteRecordsIfUnchanged(std::move(deleting), atomically);
    }

private:
    CloudDatabase& m_inner;
};

// The container of one account, with databases a test can make fail.
class ScriptedContainer final : public CloudContainer
{
public:
    explicit ScriptedContainer(CloudAccountContainer& inner)
        : inner(inner)
        , privateDatabase(inner.privateCloudDatabase())
        , sharedDatabase(inner.sharedCloudDatabase())
    { }

    QString identifier() const override { return inner.identifier(); }
    CloudDatabase& privateCloudDatabase() override { return privateDatabase; }
    CloudDatabase& sharedCloudDatabase() override { return sharedDatabase; }
    QCoro::Task<CloudShareMetadata> fetchShareMetadata(QString url) override { return inner.fetchShareMetadata(url); }
    QCoro::Task<CloudShare> acceptShare(CloudShareMetadata metadata) override { return inner.acceptShare(metadata); }
    QCoro::Task<QByteArray> accountKey(QString purpose) override { return inner.accountKey(purpose); }

    CloudAccountContainer& inner;
    ScriptedDatabase privateDatabase;
    ScriptedDatabase sharedDatabase;
};

// Turns the event loop until the store's synchronisation has ended.
void waitUntilSyncEnds(const Vault& vault);

// One household account on one machine: its own settings, keychains and folders, its container on
// the household's cloud, and its store.
struct SyncDevice : StoreLayers
{
    // `computer` names another computer of the same account: a profile folder of its own.
    SyncDevice(TempHome& home, const QString& account, Clock& clock, CloudHousehold& household, CloudTestHooks& hooks,
        const QString& computer = {});

    // Unlocks without a prompt and waits for the synchronisation that starts.
    void unlock();

    std::unique_ptr<CloudAccountContainer> ownCloud;
    CloudAccountContainer& cloud;
    ScriptedContainer container;
    // The household's clock as this computer reads it; set skewSeconds for one set wrong.
    SkewedClock clock;
    Vault vault;
};

// Accounts of one household in a temporary home, on one virtual clock: profiles of one local cloud
// file, or members of a household server.
class SyncFixture : public ::testing::Test, protected CloudTasks
{
protected:
    explicit SyncFixture(CloudBackend backend = CloudBackend::local)
        : household(backend, cloudFile(), cloudKeychain)
    { }
    void SetUp() override
    {
        if (const QString reason = household.unavailableReason(); !reason.isEmpty()) {
            GTEST_SKIP() << reason.toStdString();
        }
    }

    SyncDevice& device(const QString& account);
    // The account's store on another computer of its own.
    SyncDevice& otherComputer(const QString& account);
    QString cloudFile() const { return home.filePath(QStringLiteral("cloud.sqlite")); }
    QString recordName(const QString& account);

    static void waitUntilIdle(const Vault& vault) { waitUntilSyncEnds(vault); }

    // Writes straight into an account's cloud, as another machine would.
    CloudZoneID makeZone(const QString& account, const QString& zoneName, const std::optional<QString>& vaultName);
    void putRecords(const QString& account, bool shared, std::vector<CloudRecord> records);
    Item putItem(const QString& account, const CloudZoneID& zone, const QString& title, bool shared = false);
    // Shares an owned zone and accepts it as `to`.
    void shareZone(const QString& owner, const QString& zoneName, const QString& to, bool readOnly = false);

    void injectFault(const QString& account, CloudTestHooks::Operation operation, int count, CloudErrorCode code,
        std::optional<double> retryAfterSeconds = std::nullopt, const QString& recordName = {});
    // A small record of type "VaultInfo" under any name, for saves that only need something to save.
    static CloudRecord vaultInfoLike(const CloudZoneID& zone, const QString& name)
    {
        CloudRecord record = vaultInfoRecord(zone, QStringLiteral("이름"));
        record.recordID.recordName = name;
        return record;
    }
    int callsOf(CloudTestHooks::Operation operation) const;
    static QStringList names(const QList<VaultInfo>& vaults);
    static QStringList titles(const QList<Item>& items);

    TempHome home;
    VirtualClock clock;
    FakeKeychain cloudKeychain;
    CloudTestHooks hooks;
    CloudHousehold household;

private:
    std::map<QString, std::unique_ptr<SyncDevice>> m_devices;
};

// A suite of SyncFixture run against every backend.
class SyncOnBackends : public ::testing::WithParamInterface<CloudBackend>, public SyncFixture
{
protected:
    SyncOnBackends()
        : SyncFixture(GetParam())
    { }
};
