// The outbox on its own, over a store that only records what it is told and the local cloud
// stand-in: a change reaches the cloud once whatever kills the process, a lock in the middle of a
// send leaves the locked store alone and the file right, and a merge keeps the losing values.
#include "core/sync/VaultOutbox.h"

#include "../KillPointMachine.h"
#include "cloud/CloudTestHooks.h"
#include "core/ItemTaskQueue.h"
#include "core/VaultError.h"
#include "core/disk/CacheKey.h"
#include "core/sync/CloudRecords.h"
#include "core/sync/OutboxStore.h"
#include "support/CloudTasks.h"
#include "support/KilledChild.h"
#include "support/TempHome.h"

#include <QProcessEnvironment>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

// A store that holds nothing but its vaults and notes what the outbox tells it.
class RecordingOutboxStore final : public OutboxStore
{
public:
    std::optional<VaultInfo> listedVault(const QString& key) const override
    {
        return vaults.contains(key) ? std::optional(vaults.value(key)) : std::nullopt;
    }
    void applyConfirmed(const Item& held) override { told.append(QStringLiteral("applied ") + held.notes); }
    void dropConfirmed(const QUuid& id, quint64 serial) override
    {
        told.append(QStringLiteral("dropped %1 %2").arg(Json::uuidText(id)).arg(serial));
    }
    bool keepConflictCopy(const Item& copy) override
    {
        told.append(QStringLiteral("copy ") + copy.notes);
        copies.append(copy);
        return takesCopies;
    }
    void vaultMoved(const QString& oldKey, const VaultInfo& vault) override
    {
        told.append(QStringLiteral("moved ") + oldKey + QStringLiteral(" ") + vaultKey(vault));
    }
    void showError(const QString& message) override { told.append(QStringLiteral("error ") + message); }
    void pendingChanged() override { ++pendingSignals; }

    QHash<QString, VaultInfo> vaults;
    QStringList told;
    QList<Item> copies;
    bool takesCopies = true;
    int pendingSignals = 0;
};

// Fixed, so the killed child and the parent name the same things.
const CloudZoneID kZone {CloudRecords::zonePrefix + QStringLiteral("outbox-test")};
const QUuid kItemID = QUuid::fromString(QStringLiteral("{6a3f1c52-0d8e-4b7a-9f21-5c6d7e8f9a01}"));
const QUuid kFileID = QUuid::fromString(QStringLiteral("{6a3f1c52-0d8e-4b7a-9f21-5c6d7e8f9a02}"));
const QByteArray kBody = QByteArrayLiteral("pdf");

const char* const kOutboxHold = "QLT_OUTBOX_HOLD";
// What KillPointTest.cpp's write() and rename() of this program stop at.
const char* const kKillAtRename = "QLT_KILL_AT_RENAME";
const char* const kKillAtAppend = "QLT_KILL_AT_OUTBOX_APPEND";

// One machine's outbox: its layers, the store, the queue and the outbox, made over a home that a
// killed process may have used before.
struct OutboxMachine
{
    explicit OutboxMachine(const QString& home, CloudTestHooks* hooks = nullptr)
        : machine(home, hooks)
        , platform(machine.platform())
    {
        const VaultInfo vault {QStringLiteral("가람"), vaultZoneID(kZone)};
        store.vaults.insert(vaultKey(vault), vault);
    }

    // What an unlock does: the entries from disk, then changes taken and sent.
    void unlock()
    {
        outbox.load(cacheKey(platform.privateKeychain));
        outbox.open();
    }
    QString vault() const { return store.vaults.keys().constFirst(); }
    bool settle()
    {
        return QTest::qWaitFor([&] { return tasks.running() == 0; }, 60000);
    }
    CloudDatabase& database() { return machine.cloud.privateCloudDatabase(); }

    // A save of `item` as the store makes it: its body sealed in the folder first.
    bool save(const Item& item, const std::optional<Item>& base = std::nullopt, const QString& baseTag = {})
    {
        OutboxEntry entry;
        entry.kind = OutboxEntry::Kind::saveItem;
        entry.item = item;
        entry.base = base;
        entry.baseTag = baseTag;
        if (!item.attachments.isEmpty()) {
            const auto key = cacheKey(platform.privateKeychain);
            if (!key || !Outbox::writeBody(outbox.folder(), *key, kFileID, kBody)) {
                return false;
            }
            entry.addedFiles = {kFileID};
        }
        return outbox.enqueue(std::move(entry));
    }

    KillPointMachine machine;
    Platform platform;
    RecordingOutboxStore store;
    ItemTaskQueue tasks;
    VaultOutbox outbox {store, platform, &machine.cloud, tasks};
};

Item bankItem(const QString& vault, const QString& notes, bool withFile = false)
{
    Item item(QStringLiteral("은행"));
    item.id = kItemID;
    item.vaultID = vault;
    item.username = QStringLiteral("kim");
    item.notes = notes;
    item.created = Date::fromUnix(1'800'000'000);
    item.modified = item.created;
    if (withFile) {
        item.attachments = {{kFileID, QStringLiteral("통장.pdf"), 3}};
    }
    return item;
}

class VaultOutboxTest : public ::testing::Test, protected CloudTasks
{
protected:
    void SetUp() override
    {
        OutboxMachine setup(home.path());
        wait(setup.database().saveRecordZone(kZone));
        wait(saveRecords({vaultInfoRecord(kZone, QStringLiteral("가람"))}, setup.database(), setup.machine.clock));
    }

    // The item record in the cloud, if there is one.
    std::optional<std::pair<Item, QString>> inCloud(OutboxMachine& machine)
    {
        try {
            const CloudRecord record = wait(machine.database().fetchRecord({Json::uuidText(kItemID), kZone}));
            const auto item = itemFromRecord(record);
            return item ? std::optional(std::pair {*item, record.recordChangeTag}) : std::nullopt;
        } catch (const CloudError&) {
            return std::nullopt;
        }
    }

    // Another computer's write over the item as it is in the cloud now.
    void writeFromElsewhere(OutboxMachine& machine, const QString& notes)
    {
        const auto [item, tag] = inCloud(machine).value();
        Item theirs = item;
        theirs.notes = notes;
        CloudRecord record = itemRecord(theirs, kZone);
        record.recordChangeTag = tag;
        wait(saveRecordIfUnchanged(record, machine.database(), machine.machine.clock));
    }

    TempHome home;
    CloudTestHooks hooks;
};

struct OutboxKill
{
    const char* name;
    QString hold; // "item" or "body": the write held when the child is killed
    QString renameAt; // "outbox.bin:n"
    QString appendAt; // "n"
    bool madeBeforeTheKill; // the change was on disk when the process died
};

class OutboxKillPoints : public VaultOutboxTest, public ::testing::WithParamInterface<OutboxKill>
{
};

TEST_P(OutboxKillPoints, AChangeOnDiskReachesTheCloudOnceAfterARestart)
{
    const OutboxKill& point = GetParam();
    QProcessEnvironment env;
    env.insert(QString::fromLatin1(kOutboxHold), point.hold);
    env.insert(QString::fromLatin1(kKillAtRename), point.renameAt);
    env.insert(QString::fromLatin1(kKillAtAppend), point.appendAt);
    ASSERT_TRUE(KilledChild::runUntilKillPoint(home.path(), QStringLiteral("OutboxKillChild.DISABLED_Run"), env))
        << "the child did not reach the kill point";

    {
        OutboxMachine restarted(home.path());
        restarted.unlock();
        EXPECT_EQ(restarted.outbox.entries().size(), point.madeBeforeTheKill ? 1 : 0);
        restarted.outbox.resumeUnsent();
        ASSERT_TRUE(restarted.settle());
        EXPECT_TRUE(restarted.outbox.entries().isEmpty());
        // Sent again over its own earlier write, it merges with itself: no copy, no error.
        EXPECT_TRUE(restarted.store.copies.isEmpty());
        EXPECT_FALSE(restarted.store.told.join(u'\n').contains(QStringLiteral("error")))
            << restarted.store.told.join(u'\n').toStdString();

        const auto cloud = inCloud(restarted);
        ASSERT_EQ(cloud.has_value(), point.madeBeforeTheKill);
        if (cloud) {
            Item sent = cloud->first;
            sent.vaultID = restarted.vault();
            EXPECT_EQ(sent, bankItem(restarted.vault(), QStringLiteral("새 메모"), true));
            EXPECT_EQ(wait(fetchFileBody(restarted.database(), kFileID, kZone)), kBody);
        }
    }
    // The file says the same to the next start.
    OutboxMachine again(home.path());
    again.unlock();
    EXPECT_TRUE(again.outbox.entries().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Outbox, OutboxKillPoints,
    ::testing::Values(
        // Before the entry is in the file: the change was never made.
        OutboxKill {"BeforeTheEntryIsWritten", {}, QStringLiteral("outbox.bin:1"), {}, false},
        OutboxKill {"WhileTheItemIsSent", QStringLiteral("item"), {}, {}, true},
        // The item record is in the cloud; its body and the confirmation are not.
        OutboxKill {"AfterTheItemWasWritten", QStringLiteral("body"), {}, {}, true},
        // Everything is in the cloud; the record that lets the entry go is not in the file.
        OutboxKill {"WhileTheConfirmationIsWritten", {}, {}, QStringLiteral("1"), true}),
    [](const ::testing::TestParamInfo<OutboxKill>& info) { return std::string(info.param.name); });

TEST(OutboxKillChild, DISABLED_Run)
{
    CloudTestHooks hooks;
    const QString hold = qEnvironmentVariable(kOutboxHold);
    if (!hold.isEmpty()) {
        const QUuid held = hold == QStringLiteral("item") ? kItemID : kFileID;
        hooks.hold({{}, CloudTestHooks::Operation::modifyRecords, Json::uuidText(held), {}});
    }
    OutboxMachine machine(KilledChild::folder(), &hooks);
    machine.unlock();
    ASSERT_TRUE(machine.save(bankItem(machine.vault(), QStringLiteral("새 메모"), true)));
    [[maybe_unused]] const bool never = QTest::qWaitFor(
        [&] {
            if (hooks.waiting() > 0) {
                KilledChild::stopHere();
            }
            return false;
        },
        120000);
    FAIL() << "the kill point was not reached";
}

// A lock while a change is sent: the store hears nothing more, and the file is right at the unlock.
struct OutboxLockCase
{
    const char* name;
    std::optional<CloudErrorCode> failure; // what the held write meets once let go
    bool secondSaveWaits; // a later save of the item waits in the queue behind the held one
    QString inCloudAfterTheLock; // the notes the cloud holds before the unlock ("": none)
    qsizetype waitingAtTheUnlock;
};

class OutboxLock : public VaultOutboxTest, public ::testing::WithParamInterface<OutboxLockCase>
{
};

TEST_P(OutboxLock, WorkEndingAfterALockTellsTheStoreNothingAndLeavesTheFileRight)
{
    const OutboxLockCase& lock = GetParam();
    OutboxMachine machine(home.path(), &hooks);
    machine.unlock();
    hooks.hold({{}, CloudTestHooks::Operation::modifyRecords, Json::uuidText(kItemID), {}});
    ASSERT_TRUE(machine.save(bankItem(machine.vault(), QStringLiteral("첫 메모"), true)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hooks.waiting() == 1; }, 60000));
    if (lock.secondSaveWaits) {
        // As the store makes it: from the version being sent.
        ASSERT_TRUE(machine.save(bankItem(machine.vault(), QStringLiteral("둘째 메모"), true),
            bankItem(machine.vault(), QStringLiteral("첫 메모"), true)));
    }
    if (lock.failure) {
        hooks.injectFault({QStringLiteral("household"), CloudTestHooks::Operation::modifyRecords, 1, *lock.failure,
            std::nullopt, {}});
    }

    machine.outbox.dropFromMemory();
    const QStringList toldBefore = machine.store.told;
    hooks.release();
    ASSERT_TRUE(machine.settle());
    EXPECT_EQ(machine.store.told, toldBefore) << "a locked store is told nothing";
    const auto cloud = inCloud(machine);
    EXPECT_EQ(cloud ? cloud->first.notes : QString(), lock.inCloudAfterTheLock);
    // A confirmed change's body leaves the folder at once; a failed one's stays for the next send.
    EXPECT_EQ(QFile::exists(Outbox::bodyPath(machine.outbox.folder(), kFileID)), lock.failure.has_value());

    machine.unlock();
    EXPECT_EQ(machine.outbox.entries().size(), lock.waitingAtTheUnlock);
    machine.outbox.resumeUnsent();
    ASSERT_TRUE(machine.settle());
    EXPECT_TRUE(machine.outbox.entries().isEmpty());
    EXPECT_EQ(inCloud(machine).value().first.notes,
        lock.secondSaveWaits ? QStringLiteral("둘째 메모") : QStringLiteral("첫 메모"));
    OutboxMachine again(home.path());
    again.unlock();
    EXPECT_TRUE(again.outbox.entries().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Outbox, OutboxLock,
    ::testing::Values(OutboxLockCase {"ConfirmedAfterTheLock", std::nullopt, false, QStringLiteral("첫 메모"), 0},
        OutboxLockCase {"FailedAfterTheLock", CloudErrorCode::quotaExceeded, false, {}, 1},
        // The queued save starts after the lock: it is not sent then, and not dropped either.
        OutboxLockCase {"QueuedBehindItWhenLocked", std::nullopt, true, QStringLiteral("첫 메모"), 1}),
    [](const ::testing::TestParamInfo<OutboxLockCase>& info) { return std::string(info.param.name); });

// Another computer changed the same field since the save began: the cloud holds the later write,
// and the losing value is kept as a copy, or the change waits when it cannot be.
struct OutboxMergeCase
{
    const char* name;
    bool lockedWhileSent;
    bool storeTakesCopies;
    QString inCloud; // the notes the cloud holds afterwards
    QStringList told; // what the store heard, in order
    qsizetype waitingAfterwards; // entries in the file after the next unlock
};

class OutboxMerge : public VaultOutboxTest, public ::testing::WithParamInterface<OutboxMergeCase>
{
};

TEST_P(OutboxMerge, AClashKeepsTheLosingValueAsACopy)
{
    const OutboxMergeCase& merge = GetParam();
    OutboxMachine machine(home.path(), &hooks);
    machine.store.takesCopies = merge.storeTakesCopies;
    const Item original = bankItem(machine.vault(), QStringLiteral("처음 메모"));
    wait(saveRecords({itemRecord(original, kZone)}, machine.database(), machine.machine.clock));
    const QString readTag = inCloud(machine).value().second;
    writeFromElsewhere(machine, QStringLiteral("저쪽 메모"));
    const QString theirTag = inCloud(machine).value().second;

    machine.unlock();
    hooks.hold({{}, CloudTestHooks::Operation::modifyRecords, Json::uuidText(kItemID), {}});
    ASSERT_TRUE(machine.save(bankItem(machine.vault(), QStringLiteral("이쪽 메모")), original, readTag));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hooks.waiting() == 1; }, 60000));
    if (merge.lockedWhileSent) {
        machine.outbox.dropFromMemory();
    }
    machine.store.told.clear();
    hooks.release();
    ASSERT_TRUE(machine.settle());

    EXPECT_EQ(inCloud(machine).value().first.notes, merge.inCloud);
    QStringList told = merge.told;
    told.replaceInStrings(QStringLiteral("<id>"), Json::uuidText(kItemID));
    told.replaceInStrings(QStringLiteral("<not written>"), userMessage(VaultError::notWritten));
    EXPECT_EQ(machine.store.told, told);
    for (const Item& copy : std::as_const(machine.store.copies)) {
        // Named after the version it lost to, so a merge done again makes the same copy.
        EXPECT_EQ(copy.id, QUuid::createUuidV5(kItemID, theirTag));
    }

    machine.unlock();
    OutboxMachine again(home.path());
    again.unlock();
    ASSERT_EQ(again.outbox.entries().size(), merge.waitingAfterwards);
    if (merge.lockedWhileSent) {
        // The copy went straight into the file, for the unlock to show and send.
        const OutboxEntry& kept = again.outbox.entries().constFirst();
        EXPECT_EQ(kept.item->id, QUuid::createUuidV5(kItemID, theirTag));
        EXPECT_EQ(kept.item->notes, QStringLiteral("저쪽 메모"));
    }
}

INSTANTIATE_TEST_SUITE_P(Outbox, OutboxMerge,
    ::testing::Values(
        OutboxMergeCase {"Unlocked", false, true, QStringLiteral("이쪽 메모"),
            {QStringLiteral("copy 저쪽 메모"), QStringLiteral("dropped <id> 1"), QStringLiteral("applied 이쪽 메모")},
            0},
        // The copy cannot be written (a full disk): the change waits, and the cloud keeps theirs.
        OutboxMergeCase {"TheCopyIsNotWritten", false, false, QStringLiteral("저쪽 메모"),
            {QStringLiteral("copy 저쪽 메모"), QStringLiteral("error <not written>")}, 1},
        OutboxMergeCase {"LockedWhileSent", true, true, QStringLiteral("이쪽 메모"), {}, 1}),
    [](const ::testing::TestParamInfo<OutboxMergeCase>& info) { return std::string(info.param.name); });

// A move into a vault where someone else wrote a record under the item's id (a member of the
// household vault): the moved item takes nothing of it, and what they wrote is kept beside it.
TEST_F(VaultOutboxTest, AMoveOntoAnotherItemUnderItsIdTakesNothingOfIt)
{
    OutboxMachine machine(home.path(), &hooks);
    const QString garam = machine.vault();
    const CloudZoneID householdZone {CloudRecords::zonePrefix + QStringLiteral("outbox-household")};
    const VaultInfo household {QStringLiteral("공용"), vaultZoneID(householdZone)};
    wait(machine.database().saveRecordZone(householdZone));
    wait(saveRecords({vaultInfoRecord(householdZone, household.name)}, machine.database(), machine.machine.clock));
    machine.store.vaults.insert(vaultKey(household), household);

    Item original = bankItem(garam, QStringLiteral("내 메모"));
    original.password = QStringLiteral("내 비밀번호");
    wait(saveRecords({itemRecord(original, kZone)}, machine.database(), machine.machine.clock));
    const QString readTag = inCloud(machine).value().second;
    Item planted = bankItem(vaultKey(household), QStringLiteral("심은 메모"));
    planted.password = QStringLiteral("심은 비밀번호");
    wait(saveRecords({itemRecord(planted, householdZone)}, machine.database(), machine.machine.clock));

    machine.unlock();
    Item moved = original;
    moved.vaultID = vaultKey(household);
    ASSERT_TRUE(machine.save(moved, original, readTag));
    ASSERT_TRUE(machine.settle());

    const auto landed = itemFromRecord(wait(machine.database().fetchRecord({Json::uuidText(kItemID), householdZone})));
    ASSERT_TRUE(landed.has_value());
    EXPECT_EQ(landed->notes, QStringLiteral("내 메모"));
    EXPECT_EQ(landed->password, QStringLiteral("내 비밀번호"));
    EXPECT_FALSE(inCloud(machine).has_value()) << "the move finished: the old copy is gone";
    ASSERT_EQ(machine.store.copies.size(), 1);
    EXPECT_EQ(machine.store.copies.constFirst().notes, QStringLiteral("심은 메모"));
    EXPECT_EQ(machine.store.copies.constFirst().password, QStringLiteral("심은 비밀번호"));
    EXPECT_EQ(machine.store.copies.constFirst().vaultID, vaultKey(household));
}

} // namespace
