/*
 * Runs vault creation against two cloud backends and checks what happens when saving the new
 * vault's zone fails. Both tests judge the attempts from the calls the hooks record, filtered by
 * zonesAsked(), so each round clears that record before it creates anything. One test holds a zone
 * save until its name has been taken elsewhere; the other injects error codes and compares the
 * number of tries. Each then synchronises and looks at the resulting vault list.
 */
#include "sync/SyncFixture.h"

#include <QTest>

namespace {

using Operation = CloudTestHooks::Operation;

class VaultCreate : public SyncOnBackends
{
protected:
    // The zones A asked to make with a vault's name, in order.
    QStringList zonesAsked()
    {
        // Looked up on first use and kept, because recorded calls name the account by its record
        // name, not by "A".
        if (self.isEmpty()) {
            self = recordName(a);
        }
        QStringList zones;
        for (const CloudTestHooks::Call& call : hooks.calls()) {
            // Only a save carrying exactly the vault info record counts, so the bare zone saved by
            // the taker stays out even when the taker is A.
            if (call.operation == Operation::saveZone && call.account == self
                && call.saved == QStringList {CloudRecords::vaultInfoName}) {
                zones.append(call.zoneName);
            }
        }
        return zones;
    }
    std::optional<VaultInfo> listed(const Vault& vault, const VaultInfo::ZoneID& zoneID)
    {
        for (const VaultInfo& info : vault.vaults()) {
            if (info.zoneID == zoneID) {
                return info;
            }
        }
        return std::nullopt;
    }

    const QString a = QStringLiteral("A");
    const QString b = QStringLiteral("B");
    QString self;
};

TEST_P(VaultCreate, AVaultWhoseZoneNameIsTakenMeanwhileIsMadeUnderAnotherId)
{
    SyncDevice& device = this->device(a);
    device.unlock();
    // Who takes the name first: this account on another computer, or another member.
    for (const QString& taker : {a, b}) {
        SCOPED_TRACE(taker.toStdString());
        // The result is dropped. The call comes before clearCalls() so that whatever it records is
        // wiped too.
        recordName(taker);
        hooks.clearCalls();
        hooks.hold({recordName(a), Operation::saveZone, {}, {}});

        // Kept as a task, not awaited: it cannot finish before release(), and its chosen name is
        // read while it hangs.
        QCoro::Task<VaultInfo> creating = device.vault.cloud().createVault(QStringLiteral("다온"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return hooks.waiting() == 1; }, 20000));
        ASSERT_EQ(zonesAsked().size(), 1);
        const QString taken = zonesAsked().first();
        // Has to complete before release(), so that the held save meets a name already in use.
        wait(this->device(taker).cloud.privateCloudDatabase().saveRecordZone(CloudZoneID {taken}));
        hooks.release();
        const VaultInfo made = wait(std::move(creating));

        const QStringList asked = zonesAsked();
        ASSERT_EQ(asked.size(), 2);
        EXPECT_EQ(asked.first(), taken);
        EXPECT_EQ(made.zoneID.zoneName, asked.last());
        EXPECT_NE(made.zoneID.zoneName, taken);
        EXPECT_TRUE(made.zoneID.zoneName.startsWith(QStringLiteral("vault-")));
        EXPECT_EQ(made.name, QStringLiteral("다온"));

        // A synchronisation reads the new vault back with its name.
        wait(device.vault.sync());
        EXPECT_EQ(device.vault.syncError(), std::nullopt);
        const std::optional<VaultInfo> read = listed(device.vault, made.zoneID);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->name, QStringLiteral("다온"));
    }
}

TEST_P(VaultCreate, AVaultGivesUpOnTakenNamesAfterAFewTriesAndPassesOtherFailuresOn)
{
    const struct
    {
        const char* name;
        int count;
        CloudErrorCode code;
        int attempts;
    } cases[] = {
        {"every name taken", -1, CloudErrorCode::constraintViolation, 3},
        {"offline", 1, CloudErrorCode::networkUnavailable, 1},
        {"network failure", 1, CloudErrorCode::networkFailure, 1},
        {"service unavailable", 1, CloudErrorCode::serviceUnavailable, 1},
        {"rate limited", 1, CloudErrorCode::requestRateLimited, 1},
        {"zone busy", 1, CloudErrorCode::zoneBusy, 1},
    };
    SyncDevice& device = this->device(a);
    device.unlock();
    const QList<VaultInfo> before = device.vault.vaults();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hooks.clearCalls();
        hooks.clearFaults();
        clock.clearWaits();
        injectFault(a, Operation::saveZone, c.count, c.code);
        EXPECT_EQ(codeOf(device.vault.cloud().createVault(QStringLiteral("다온"))), int(c.code));
        EXPECT_EQ(zonesAsked().size(), c.attempts);
        // Zero removed means each of the three tries drew a different name.
        EXPECT_EQ(zonesAsked().removeDuplicates(), 0);
        // Not even a rate limit makes creation wait.
        EXPECT_TRUE(clock.waits().empty());
    }
    hooks.clearFaults();
    // No failed round may leave a zone behind.
    EXPECT_EQ(wait(device.cloud.privateCloudDatabase().allRecordZones()).size(), 0u);
    wait(device.vault.sync());
    EXPECT_EQ(device.vault.vaults(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Backends, VaultCreate, ::testing::Values(CloudBackend::local, CloudBackend::postgres), CloudBackendName());

} // namespace
