/*
 * Builds the stores the tests work on, over a cloud container whose calls the hooks record or over
 * a seeded cache alone, and turns the recorded calls into short lines. Both ways of opening a
 * store end alike: set the identity store, unlock, wait for the first synchronisation. The waits
 * run the Qt event loop for up to 20 seconds and fail the test, without ending it, when time runs
 * out.
 */
#include "OpsFixture.h"

#include "core/sync/CloudRecords.h"

#include <QTest>

namespace {
const QString kAccount = QStringLiteral("household");
}

// The container stays null when the backend is unavailable; SetUp skips the test then, before
// anything uses it. The initialisers need `cloudKeychain`, `hooks` and `household` built first, so
// those must stay declared above `container`.
OpsFixture::OpsFixture(CloudBackend backend)
    : household(backend, home.filePath(QStringLiteral("cloud.sqlite")), cloudKeychain)
    , container(household.unavailableReason().isEmpty()
              ? household.container(kAccount, home.filePath(QStringLiteral("cloud-cache")), &hooks)
              : nullptr)
{
    // The household's one-time fixes already ran on this machine; their own tests clear the flags.
    standardDefaults.setValue(QStringLiteral("organized-2026-12-03"), true);
    standardDefaults.setValue(QStringLiteral("organized-2026-12-03b"), true);
}

Platform OpsFixture::platform()
{
    return StoreLayers::platform(clock);
}

std::unique_ptr<Vault> OpsFixture::openCloudVault()
{
    // The store gets a plain pointer; the fixture keeps owning the container.
    auto vault = std::make_unique<Vault>(platform(), container.get());
    // Set before unlocking, so that identities published from then on reach the recording store.
    vault->autofill().setCredentialIdentityStore(identities);
    vault->didUnlock();
    waitForSync(*vault);
    return vault;
}

std::unique_ptr<Vault> OpsFixture::openCloudVault(const QList<VaultInfo>& vaults, const QList<Item>& items)
{
    // One save per vault with the items whose key matches it. Items of a vault not listed are left
    // out, and the zones must exist already.
    for (const VaultInfo& vault : vaults) {
        std::vector<CloudRecord> records;
        for (const Item& item : items) {
            if (item.vaultID == vaultKey(vault)) {
                records.push_back(itemRecord(item, cloudZoneID(vault.zoneID)));
            }
        }
        wait(saveRecords(std::move(records), privateDatabase(), clock));
    }
    return openCloudVault();
}

std::unique_ptr<Vault> OpsFixture::openLocalVault(const QList<VaultInfo>& vaults, const QList<Item>& items)
{
    // The cache has to be filled before the store that reads it is opened.
    seedCache(vaults, items);
    auto vault = std::make_unique<Vault>(platform());
    vault->autofill().setCredentialIdentityStore(identities);
    vault->didUnlock();
    waitForSync(*vault);
    return vault;
}

VaultInfo OpsFixture::makeZone(const QString& name)
{
    // A fresh UUID keeps zones of the same vault name apart. The zone is saved first because the
    // name record goes into it.
    const CloudZoneID zone = wait(privateDatabase().saveRecordZone(
        {CloudRecords::zonePrefix + QUuid::createUuid().toString(QUuid::WithoutBraces)}));
    wait(saveRecords({vaultInfoRecord(zone, name)}, privateDatabase(), clock));
    return VaultInfo {name, vaultZoneID(zone), false, std::nullopt};
}

void OpsFixture::waitForSync(Vault& vault)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return !vault.syncing(); }, 20000));
}

void OpsFixture::waitForUploads(Vault& vault)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return vault.runningUploads() == 0; }, 20000));
    // The cache and AutoFill writes a save queued, too.
    vault.waitForWrites();
}

QStringList OpsFixture::callLog(const QMap<QString, QString>& labels) const
{
    // A name without a label is printed as it is, so an unexpected record shows up in the log
    // instead of vanishing.
    const auto label = [&](const QString& name) { return labels.value(name, name); };
    const auto names = [&](const QStringList& list) {
        QStringList out;
        for (const QString& name : list) {
            out.append(label(name));
        }
        return out.join(QLatin1Char(','));
    };
    QStringList log;
    for (const CloudTestHooks::Call& call : hooks.calls()) {
        const QString zone = label(call.zoneName);
        switch (call.operation) {
        case CloudTestHooks::Operation::fetchRecord:
            log.append(QStringLiteral("fetch %1 %2").arg(zone, names(call.saved)));
            break;
        case CloudTestHooks::Operation::modifyRecords:
            // A call that both saves and deletes gives two lines, the save first; a call that does
            // neither gives none.
            if (!call.saved.isEmpty()) {
                log.append(QStringLiteral("save %1 %2").arg(zone, names(call.saved)));
            }
            if (!call.deleted.isEmpty()) {
                log.append(QStringLiteral("delete %1 %2").arg(zone, names(call.deleted)));
            }
            break;
        default:
            break;
        }
    }
    return log;
}
