#include "SyncFixture.h"
#include "cloud/local/CloudLocalStore.h"
#include "core/ErrorMessage.h"

#include <QProcess>
#include <QTest>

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
        VaultInfo household = owner.vault.vaults().last();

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
    wait(saveRecords({itemRecord(item, cloudZoneID(seen.zoneID))}, guest.vault.cloud().database(true), clock));
    wait(owner.vault.sync());
    ASSERT_EQ(owner.vault.items().size(), 1);
    EXPECT_EQ(owner.vault.items()[0].id, item.id);
    EXPECT_EQ(owner.vault.items()[0].password, item.password);
    EXPECT_EQ(owner.vault.items()[0].vaultID, vaultKey(owner.vault.vaults().first()));
    EXPECT_EQ(owner.vault.items()[0].vaultID, QStringLiteral("p|__defaultOwner__|") + household.zoneID.zoneName);

    // And what A writes reaches B.
    Item fromOwner(QStringLiteral("가스 검침"));
    wait(saveRecords(
        {itemRecord(fromOwner, cloudZoneID(household.zoneID))}, owner.vault.cloud().database(false), clock));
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
        wait(saveRecords({itemRecord(item, cloudZoneID(seen.zoneID))}, guest.vault.cloud().database(true), clock));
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

// Two computers on one item of the shared vault, each saving from the copy it read.
class TwoComputers : public SyncShare
{
protected:
    void SetUp() override
    {
        SyncShare::SetUp();
        if (IsSkipped()) {
            return;
        }
        household = shareHousehold(false);
        Item item(QStringLiteral("와이파이"));
        item.password = QStringLiteral("처음 비밀번호");
        item.vaultID = vaultKey(household);
        device(a).vault.save(item);
        settle(device(a));
        wait(device(b).vault.sync());
        id = item.id;
    }

    static void settle(SyncDevice& device)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return device.vault.runningUploads() == 0; }, 60000));
        device.vault.waitForWrites();
    }
    // Both upload what they have and read again.
    void syncBoth()
    {
        for (const QString& account : {a, b, a}) {
            settle(device(account));
            wait(device(account).vault.sync());
            settle(device(account));
        }
    }
    Item copyOf(const QString& account, const QUuid& itemID)
    {
        for (const Item& item : device(account).vault.items()) {
            if (item.id == itemID) {
                return item;
            }
        }
        ADD_FAILURE() << "no item " << itemID.toString().toStdString();
        return Item();
    }

    VaultInfo household;
    QUuid id;
};

TEST_P(TwoComputers, EditsOfDifferentFieldsAreBothKept)
{
    Item fromA = copyOf(a, id);
    Item fromB = copyOf(b, id); // read before A's change
    fromA.notes = QStringLiteral("공유기는 거실에");
    device(a).vault.save(fromA);
    settle(device(a));
    clock.advanceSeconds(10);
    fromB.password = QStringLiteral("새 비밀번호");
    device(b).vault.save(fromB);
    syncBoth();

    for (const QString& account : {a, b}) {
        SCOPED_TRACE(account.toStdString());
        const Item merged = copyOf(account, id);
        EXPECT_EQ(merged.notes, QStringLiteral("공유기는 거실에"));
        EXPECT_EQ(merged.password, QStringLiteral("새 비밀번호"));
        EXPECT_EQ(device(account).vault.items().size(), 1);
        EXPECT_EQ(device(account).vault.pendingChanges(), 0);
    }
}

TEST_P(TwoComputers, InAClashTheLaterSaveWinsAndTheOtherValueStaysInSight)
{
    Item fromA = copyOf(a, id);
    Item fromB = copyOf(b, id);
    fromA.title = QStringLiteral("A의 제목");
    fromA.password = QStringLiteral("A의 비밀번호");
    device(a).vault.save(fromA);
    settle(device(a));
    clock.advanceSeconds(10);
    fromB.title = QStringLiteral("B의 제목");
    fromB.password = QStringLiteral("B의 비밀번호");
    device(b).vault.save(fromB);
    syncBoth();

    for (const QString& account : {a, b}) {
        SCOPED_TRACE(account.toStdString());
        const Item merged = copyOf(account, id);
        EXPECT_EQ(merged.title, QStringLiteral("B의 제목"));
        EXPECT_EQ(merged.password, QStringLiteral("B의 비밀번호"));
        EXPECT_TRUE(merged.passwordHistory.contains(QStringLiteral("A의 비밀번호")));
        QStringList titles = this->titles(device(account).vault.items());
        titles.sort();
        EXPECT_EQ(titles, (QStringList {QStringLiteral("A의 제목 (다른 컴퓨터의 사본)"), QStringLiteral("B의 제목")}));
    }
}

// A's change reaches the cloud first, B's 1.1 s later from the copy B read before it. Whichever
// computer's clock is an hour behind, the change the cloud took second wins on both.
TEST_P(TwoComputers, AClockAnHourSlowDoesNotMakeTheLaterSaveLose)
{
    const struct
    {
        const char* name;
        QString slow; // the computer whose clock is behind
        QString round; // marks this row's values
    } cases[] = {
        {"the later computer's clock is slow", b, QStringLiteral("1")},
        {"the earlier computer's clock is slow", a, QStringLiteral("2")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device(c.slow).clock.skewSeconds = -3600;
        Item fromA = copyOf(a, id);
        Item fromB = copyOf(b, id);
        fromA.title = QStringLiteral("A의 제목 ") + c.round;
        fromA.password = QStringLiteral("A의 비밀번호 ") + c.round;
        device(a).vault.save(fromA);
        settle(device(a));
        ASSERT_EQ(device(a).vault.pendingChanges(), 0) << "A's change is in the cloud";
        clock.advanceSeconds(1.1);
        fromB.title = QStringLiteral("B의 제목 ") + c.round;
        fromB.password = QStringLiteral("B의 비밀번호 ") + c.round;
        device(b).vault.save(fromB);
        settle(device(b));
        syncBoth();

        for (const QString& account : {a, b}) {
            SCOPED_TRACE(account.toStdString());
            const Item merged = copyOf(account, id);
            EXPECT_EQ(merged.title, QStringLiteral("B의 제목 ") + c.round);
            EXPECT_EQ(merged.password, QStringLiteral("B의 비밀번호 ") + c.round);
            EXPECT_TRUE(merged.passwordHistory.contains(QStringLiteral("A의 비밀번호 ") + c.round));
            EXPECT_TRUE(titles(device(account).vault.items())
                            .contains(QStringLiteral("A의 제목 %1 (다른 컴퓨터의 사본)").arg(c.round)));
            EXPECT_EQ(device(account).vault.pendingChanges(), 0);
        }
        device(c.slow).clock.skewSeconds = 0;
    }
    // Both rounds' copies, on both computers alike.
    EXPECT_EQ(device(a).vault.items().size(), 3);
    EXPECT_EQ(device(b).vault.items().size(), 3);
}

TEST_P(TwoComputers, AClashMergedWhileLockedKeepsTheOtherValue)
{
    Item fromA = copyOf(a, id);
    Item fromB = copyOf(b, id);
    fromA.title = QStringLiteral("A의 제목");
    device(a).vault.save(fromA);
    settle(device(a));
    clock.advanceSeconds(10);
    // B's send meets A's version only after B locked: the merge, and its copy, end while locked.
    hooks.hold(
        {recordName(b), CloudTestHooks::Operation::modifyRecords, Json::uuidText(id), household.zoneID.zoneName});
    fromB.title = QStringLiteral("B의 제목");
    device(b).vault.save(fromB);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hooks.waiting() == 1; }, 20000));
    device(b).vault.lock();
    hooks.release();
    settle(device(b));
    device(b).vault.didUnlock();
    // The unlock's own synchronisation sends what the file holds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return device(b).vault.pendingChanges() == 0; }, 60000));
    syncBoth();

    for (const QString& account : {a, b}) {
        SCOPED_TRACE(account.toStdString());
        QStringList titles = this->titles(device(account).vault.items());
        titles.sort();
        EXPECT_EQ(titles, (QStringList {QStringLiteral("A의 제목 (다른 컴퓨터의 사본)"), QStringLiteral("B의 제목")}));
        EXPECT_EQ(device(account).vault.pendingChanges(), 0);
    }
}

TEST_P(TwoComputers, AMoveWhileTheOtherComputerWritesDeletesNothingOfIt)
{
    wait(device(a).vault.createVaultAndAppend(QStringLiteral("가람")));
    const VaultInfo own = device(a).vault.vaults().last();
    // A's delete of the copy it moved away from waits while B writes a newer one there.
    hooks.hold(
        {recordName(a), CloudTestHooks::Operation::modifyRecords, Json::uuidText(id), household.zoneID.zoneName});
    device(a).vault.move({id}, own.zoneID, own.shared);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hooks.waiting() == 1; }, 20000));
    Item fromB = copyOf(b, id);
    fromB.password = QStringLiteral("B가 고친 비밀번호");
    device(b).vault.save(fromB);
    settle(device(b));
    hooks.release();
    syncBoth();

    // A has its moved item; B's newer version stays in the shared vault, as an item of its own.
    QStringList seenByA;
    for (const Item& item : device(a).vault.items()) {
        seenByA << (item.vaultID == vaultKey(own) ? QStringLiteral("가람:") : QStringLiteral("공용:")) + item.password;
    }
    seenByA.sort();
    EXPECT_EQ(seenByA, (QStringList {QStringLiteral("가람:처음 비밀번호"), QStringLiteral("공용:B가 고친 비밀번호")}));
    ASSERT_EQ(device(b).vault.items().size(), 1);
    EXPECT_EQ(device(b).vault.items().first().password, QStringLiteral("B가 고친 비밀번호"));
}

TEST_P(TwoComputers, ACopyWrittenUnderAPrivateItemsIdIntoTheSharedVaultDeletesNothing)
{
    wait(device(a).vault.createVaultAndAppend(QStringLiteral("가람")));
    const VaultInfo own = device(a).vault.vaults().last();
    Item secret(QStringLiteral("은행"));
    secret.password = QStringLiteral("가람만 아는 비밀번호");
    secret.vaultID = vaultKey(own);
    device(a).vault.save(secret);
    settle(device(a));

    // B writes an item under the same id into the shared vault.
    const VaultInfo seenByB = device(b).vault.vaults().first();
    Item planted = secret;
    planted.vaultID = vaultKey(seenByB);
    planted.password = QStringLiteral("나래의 비밀번호");
    putRecords(b, true, {itemRecord(planted, cloudZoneID(seenByB.zoneID))});
    syncBoth();

    EXPECT_EQ(copyOf(a, secret.id).password, QStringLiteral("가람만 아는 비밀번호"));
    EXPECT_EQ(copyOf(a, secret.id).vaultID, vaultKey(own));
    const CloudRecord kept = wait(
        device(a).cloud.privateCloudDatabase().fetchRecord({Json::uuidText(secret.id), cloudZoneID(own.zoneID)}));
    EXPECT_EQ(itemFromRecord(kept)->password, QStringLiteral("가람만 아는 비밀번호"));
    QStringList inShared;
    for (const Item& item : device(a).vault.items()) {
        if (item.vaultID == vaultKey(household)) {
            inShared << item.password;
        }
    }
    inShared.sort();
    EXPECT_EQ(inShared, (QStringList {QStringLiteral("나래의 비밀번호"), QStringLiteral("처음 비밀번호")}));
}

INSTANTIATE_TEST_SUITE_P(
    Backends, TwoComputers, ::testing::Values(CloudBackend::local, CloudBackend::postgres), CloudBackendName());

INSTANTIATE_TEST_SUITE_P(
    Backends, SyncShare, ::testing::Values(CloudBackend::local, CloudBackend::postgres), CloudBackendName());

} // namespace
