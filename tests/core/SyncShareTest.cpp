#include "SyncFixture.h"
#include "cloud/CloudLocalStore.h"
#include "core/ErrorMessage.h"

#include <QProcess>

namespace {

// Two household accounts on one cloud file; the household vault is shared with the tool, as a
// person would, and accepted through the store.
class SyncShare : public SyncOnBackends
{
protected:
    // qltpass-cloud share, run as a process; the share URL it prints.
    QString shareWithTool(const QString& zoneName, const QString& to, bool readOnly)
    {
        QStringList arguments {QStringLiteral("--file"), cloudFile()};
        QByteArray input;
        QString participant = to;
        if (household.backend() == CloudBackend::postgres) {
            // As the owner, who alone can open the zone's key; the password comes on standard input.
            arguments = QStringList {QStringLiteral("--server"), QString::fromUtf8(household.connInfo(a)),
                QStringLiteral("--password-stdin")};
            input = household.password(a) + '\n';
            participant = household.role(to);
        }
        arguments += QStringList {
            QStringLiteral("share"), QStringLiteral("--zone"), zoneName, QStringLiteral("--to"), participant};
        if (readOnly) {
            arguments.append(QStringLiteral("--read-only"));
        }
        QProcess process;
        process.start(QStringLiteral(QLT_BINARY_DIR "/src/cloudtool/qltpass-cloud"), arguments);
        process.write(input);
        process.closeWriteChannel();
        // However slow the machine (a sanitizer build on two cores): the test timeout ends a hang.
        EXPECT_TRUE(process.waitForFinished(-1));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // A makes "공용" and shares it with B, who accepts; both are synchronised afterwards.
    VaultInfo shareHousehold(bool readOnly)
    {
        SyncDevice& owner = device(a);
        SyncDevice& guest = device(b);
        owner.unlock();
        guest.unlock();
        recordName(b); // B's account exists once B has run
        wait(owner.vault.createVaultAndAppend(householdVaultName()));
        EXPECT_EQ(owner.vault.syncError(), std::nullopt);
        const VaultInfo household = owner.vault.vaults().last();

        const QString url = shareWithTool(household.zoneID.zoneName, b, readOnly);
        EXPECT_TRUE(url.startsWith(CloudLocalStore::shareUrlPrefix)) << url.toStdString();
        wait(guest.vault.acceptShare(url));
        EXPECT_EQ(guest.vault.syncError(), std::nullopt);
        wait(owner.vault.sync());
        return household;
    }

    const QString a = QStringLiteral("A");
    const QString b = QStringLiteral("B");
};

TEST_P(SyncShare, ASharedHouseholdVaultCarriesItemsBothWays)
{
    const VaultInfo household = shareHousehold(false);
    SyncDevice& owner = device(a);
    SyncDevice& guest = device(b);

    // B lists it as shared, under A's user record name.
    ASSERT_EQ(guest.vault.vaults().size(), 1);
    const VaultInfo seen = guest.vault.vaults().first();
    EXPECT_EQ(seen.name, householdVaultName());
    EXPECT_TRUE(seen.shared);
    EXPECT_FALSE(seen.share.has_value());
    const QString key = vaultKey(seen);
    EXPECT_EQ(key, QStringLiteral("s|%1|%2").arg(recordName(a), household.zoneID.zoneName));
    EXPECT_TRUE(key.startsWith(QStringLiteral("s|_")));
    EXPECT_TRUE(household.zoneID.zoneName.startsWith(QStringLiteral("vault-")));

    // A sees its own vault with the share that lists B.
    ASSERT_EQ(owner.vault.vaults().size(), 1);
    ASSERT_TRUE(owner.vault.vaults().first().share.has_value());
    const auto& participants = owner.vault.vaults().first().share->participants;
    EXPECT_TRUE(std::any_of(participants.begin(), participants.end(), [&](const CloudShareParticipant& participant) {
        return participant.userRecordName == recordName(b)
            && participant.acceptanceStatus == CloudShareParticipant::AcceptanceStatus::accepted;
    }));

    // An item B saves there reaches A under A's own key.
    Item item(QStringLiteral("와이파이"));
    item.password = QStringLiteral("집 비밀번호");
    item.vaultID = key;
    wait(saveRecords({itemRecord(item, cloudZoneID(seen.zoneID))}, guest.vault.database(true), clock));
    wait(owner.vault.sync());
    ASSERT_EQ(owner.vault.items().size(), 1);
    EXPECT_EQ(owner.vault.items()[0].id, item.id);
    EXPECT_EQ(owner.vault.items()[0].password, item.password);
    EXPECT_EQ(owner.vault.items()[0].vaultID, vaultKey(owner.vault.vaults().first()));
    EXPECT_EQ(owner.vault.items()[0].vaultID, QStringLiteral("p|__defaultOwner__|") + household.zoneID.zoneName);

    // And what A writes reaches B.
    Item fromOwner(QStringLiteral("가스 검침"));
    wait(saveRecords({itemRecord(fromOwner, cloudZoneID(household.zoneID))}, owner.vault.database(false), clock));
    wait(guest.vault.sync());
    QStringList seenByGuest = titles(guest.vault.items());
    seenByGuest.sort();
    EXPECT_EQ(seenByGuest, (QStringList {QStringLiteral("가스 검침"), QStringLiteral("와이파이")}));
    for (const Item& listed : guest.vault.items()) {
        EXPECT_EQ(listed.vaultID, key);
    }
}

TEST_P(SyncShare, AReadOnlyShareRefusesTheGuestsWrites)
{
    shareHousehold(true);
    SyncDevice& owner = device(a);
    SyncDevice& guest = device(b);
    ASSERT_EQ(guest.vault.vaults().size(), 1);
    const VaultInfo seen = guest.vault.vaults().first();
    const QString refused = QStringLiteral("이 보관함을 바꿀 권한이 없어요.");

    Item item(QStringLiteral("와이파이"));
    try {
        wait(saveRecords({itemRecord(item, cloudZoneID(seen.zoneID))}, guest.vault.database(true), clock));
        ADD_FAILURE() << "a read-only share took a write";
    } catch (const CloudError& error) {
        EXPECT_EQ(error.code(), CloudErrorCode::permissionFailure);
        EXPECT_EQ(errorMessage(error), refused);
    }
    // Not retried: a refusal is no transient error.
    EXPECT_TRUE(clock.waits().empty());

    // The store's own writes show it in syncError and leave the outbox: the cloud will never take
    // them, and the user is told the change was not saved.
    wait(guest.vault.renameVault(seen, QStringLiteral("우리 집")));
    EXPECT_EQ(guest.vault.syncError(), refused + QStringLiteral(" 이 변경은 클라우드에 저장되지 않았어요."));
    EXPECT_EQ(guest.vault.vaults().first().name, QStringLiteral("우리 집"));
    EXPECT_EQ(guest.vault.pendingChanges(), 0);

    wait(owner.vault.sync());
    EXPECT_TRUE(owner.vault.items().isEmpty());
    EXPECT_EQ(owner.vault.vaults().first().name, householdVaultName());
    // The next synchronisation of B puts the cloud's name back.
    wait(guest.vault.sync());
    EXPECT_EQ(guest.vault.vaults().first().name, householdVaultName());
    EXPECT_EQ(guest.vault.syncError(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Backends, SyncShare, ::testing::Values(CloudBackend::local, CloudBackend::postgres), CloudBackendName());

} // namespace
