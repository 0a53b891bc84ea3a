/*
 * Sets up the simulated computers of a synchronisation test and acts on their clouds. device() and
 * otherComputer() build a SyncDevice on first use and keep it in m_devices, so later calls for the
 * same name reach the same store and container. makeZone() and the put helpers write through the
 * container's databases, past the device's Vault, which learns of the records only when it
 * synchronises.
 */
#include "SyncFixture.h"

#include "shared/JsonCoding.h"

#include <QCoreApplication>
#include <QElapsedTimer>

QCoro::Task<std::vector<CloudZoneID>> ScriptedDatabase::allRecordZones()
{
    // In a coroutine the throw is kept in the task and surfaces where the task is awaited, not at
    // the call. listFailure stays set, so listings go on failing until the test resets it.
    if (listFailure) {
        throw *listFailure;
    }
    auto listing = m_inner.allRecordZones();
    std::vector<CloudZoneID> zones = co_await listing;
    co_return zones;
}

// The folder is account plus computer, "A" or "A-2", so two computers of one account share its
// cloud but no files. Members are initialised in the header's order, which matters here: cloud
// needs ownCloud, container needs cloud, and vault needs container and clock. The parameter hides
// the member clock, so this->clock is what hands the vault the skewed one.
SyncDevice::SyncDevice(TempHome& home, const QString& account, Clock& clock, CloudHousehold& household,
    CloudTestHooks& hooks, const QString& computer)
    : StoreLayers(home.filePath(account + computer))
    , ownCloud(household.container(account, home.filePath(account + computer + QStringLiteral("/cloud-cache")), &hooks))
    , cloud(*ownCloud)
    , container(cloud)
    , clock(clock)
    , vault(platform(this->clock), &container)
{ }

void SyncDevice::unlock()
{
    vault.didUnlock();
    waitUntilSyncEnds(vault);
}

SyncDevice& SyncFixture::device(const QString& account)
{
    // For a new name operator[] inserts an empty pointer, and the reference lets it be filled in
    // place. The device lives on the heap until the fixture ends, so references handed out stay
    // valid.
    auto& slot = m_devices[account];
    if (!slot) {
        slot = std::make_unique<SyncDevice>(home, account, clock, household, hooks);
    }
    return *slot;
}

SyncDevice& SyncFixture::otherComputer(const QString& account)
{
    const QString computer = QStringLiteral("-2");
    auto& slot = m_devices[account + computer];
    if (!slot) {
        slot = std::make_unique<SyncDevice>(home, account, clock, household, hooks, computer);
    }
    return *slot;
}

QString SyncFixture::recordName(const QString& account)
{
    return wait(device(account).cloud.userRecordName());
}

void waitUntilSyncEnds(const Vault& vault)
{
    QElapsedTimer timer;
    timer.start();
    // The 30 s are real time, not the fixture's virtual clock. Events must be processed meanwhile,
    // since the synchronisation advances through this thread's event loop.
    while (vault.syncing() && timer.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // A failed ASSERT returns from this function only: the test is marked as failed, but its
    // caller runs on.
    ASSERT_FALSE(vault.syncing()) << "the synchronisation did not end";
}

CloudZoneID SyncFixture::makeZone(
    const QString& account, const QString& zoneName, const std::optional<QString>& vaultName)
{
    CloudZoneID zone = wait(device(account).cloud.privateCloudDatabase().saveRecordZone(CloudZoneID {zoneName}));
    // No name leaves the zone without an info record; an empty name still writes one.
    if (vaultName) {
        putRecords(account, false, {vaultInfoRecord(zone, *vaultName)});
    }
    return zone;
}

void SyncFixture::putRecords(const QString& account, bool shared, std::vector<CloudRecord> records)
{
    CloudAccountContainer& cloud = device(account).cloud;
    CloudDatabase& database = shared ? cloud.sharedCloudDatabase() : cloud.privateCloudDatabase();
    const CloudModifyResult result
        = wait(database.modifyRecords(std::move(records), {}, CloudDatabase::SavePolicy::allKeys, true));
    // Errors of single records come back in the result, so each one is checked here.
    for (const CloudRecordResult& saved : result.saveResults) {
        ASSERT_FALSE(saved.error.has_value()) << saved.error->numericCode();
    }
}

Item SyncFixture::putItem(const QString& account, const CloudZoneID& zone, const QString& title, bool shared)
{
    // The caller gets the item with the id that was written, so it can edit the copy and put it
    // again as the same record.
    Item item(title);
    putRecords(account, shared, {itemRecord(item, zone)});
    return item;
}

void SyncFixture::shareZone(const QString& owner, const QString& zoneName, const QString& to, bool readOnly)
{
    recordName(to); // the account exists once it has run
    const QString url = household.share(device(owner).cloud, zoneName, to,
        readOnly ? CloudShareParticipant::Permission::readOnly : CloudShareParticipant::Permission::readWrite);
    CloudAccountContainer& cloud = device(to).cloud;
    const CloudShareMetadata metadata = wait(cloud.fetchShareMetadata(url));
    wait(cloud.acceptShare(metadata));
}

void SyncFixture::injectFault(const QString& account, CloudTestHooks::Operation operation, int count,
    CloudErrorCode code, std::optional<double> retryAfterSeconds, const QString& recordName)
{
    // The parameter recordName hides the method of that name, hence the qualified call below.
    CloudTestHooks::Fault fault;
    // Either of the account's names; the user record name is the one every backend knows.
    fault.account = SyncFixture::recordName(account);
    fault.operation = operation;
    fault.count = count;
    fault.code = code;
    fault.retryAfterSeconds = retryAfterSeconds;
    fault.recordName = recordName;
    hooks.injectFault(fault);
}

// The hooks are shared by all devices of the fixture, so this counts every account's calls; tests
// compare a count taken before with one taken after.
int SyncFixture::callsOf(CloudTestHooks::Operation operation) const
{
    int count = 0;
    for (const auto& call : hooks.calls()) {
        count += call.operation == operation ? 1 : 0;
    }
    return count;
}

QStringList SyncFixture::names(const QList<VaultInfo>& vaults)
{
    QStringList result;
    for (const VaultInfo& vault : vaults) {
        result.append(vault.name);
    }
    return result;
}

QStringList SyncFixture::titles(const QList<Item>& items)
{
    QStringList result;
    for (const Item& item : items) {
        result.append(item.title);
    }
    return result;
}
