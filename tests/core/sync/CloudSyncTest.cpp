// The synchronisation engine on its own, over the local cloud stand-in and an outbox whose store
// hears nothing: what a run reads of the zones, how one id's copies settle, and what the store's
// own changes keep.
#include "core/sync/CloudSync.h"

#include "../KillPointMachine.h"
#include "core/ItemTaskQueue.h"
#include "core/sync/OutboxStore.h"
#include "core/sync/VaultOutbox.h"
#include "support/CloudTasks.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace {

// Stands behind the outbox without taking part: no vault is listed, and what is confirmed or
// dropped goes nowhere. keepConflictCopy answers true, so the outbox is told a copy was kept
// although nothing is stored.
class QuietStore final : public OutboxStore
{
public:
    std::optional<VaultInfo> listedVault(const QString&) const override { return std::nullopt; }
    void applyConfirmed(const Item&) override { }
    void dropConfirmed(const QUuid&, quint64) override { }
    bool keepConflictCopy(const Item&) override { return true; }
    void vaultMoved(const QString&, const VaultInfo&) override { }
    void showError(const QString&) override { }
    void pendingChanged() override { }
};

const CloudZoneID kGaram {CloudRecords::zonePrefix + QStringLiteral("sync-garam")};
const CloudZoneID kShared {CloudRecords::zonePrefix + QStringLiteral("sync-shared")};
const CloudZoneID kNameless {CloudRecords::zonePrefix + QStringLiteral("sync-nameless")};

// Both times are one fixed second, so an item that went through a record can be compared as a
// whole with the one put in. A copy of the result keeps its id, which is how the first test gets
// one id into two zones.
Item item(const QString& title, const CloudZoneID& zone, const QString& notes = {})
{
    Item made(title);
    made.vaultID = vaultKey(VaultInfo {QString(), vaultZoneID(zone)});
    made.notes = notes;
    made.created = Date::fromUnix(1'800'000'000);
    made.modified = made.created;
    return made;
}

QStringList titlesAndNotes(const QList<Item>& items)
{
    QStringList titles;
    for (const Item& each : items) {
        titles.append(each.title + QStringLiteral("/") + each.notes);
    }
    // Sorted, because the tests compare contents and not the order in which a run returns them.
    titles.sort();
    return titles;
}

class CloudSyncTest : public ::testing::Test, protected CloudTasks
{
protected:
    CloudDatabase& database() { return machine.cloud.privateCloudDatabase(); }
    // Saves the zone before the records that go into it. With nullopt for the name no info record
    // is written, which is what makes a zone nameless here.
    void put(const CloudZoneID& zone, const std::optional<QString>& name, const QList<Item>& items)
    {
        wait(database().saveRecordZone(zone));
        std::vector<CloudRecord> records;
        if (name) {
            records.push_back(vaultInfoRecord(zone, *name));
        }
        for (const Item& each : items) {
            records.push_back(itemRecord(each, zone));
        }
        wait(saveRecords(std::move(records), database(), machine.clock));
    }
    // Does the two halves of a run by hand: read, then settle against what the store holds. It
    // does not call begin, so ids a test has marked with changedHere still count when settle
    // decides.
    SyncOutcome run(const QList<VaultInfo>& vaults, const QList<Item>& held)
    {
        ZoneReads read = wait(engine.read(std::stop_source().get_token()));
        return engine.settle(std::move(read), vaults, held, outbox);
    }

    TempHome home;
    KillPointMachine machine {home.path()};
    Platform platform {machine.platform()};
    QuietStore store;
    ItemTaskQueue tasks;
    // Takes store, platform and tasks, which are declared above it. Members are built in that
    // order and destroyed in reverse, so keep the outbox below them.
    VaultOutbox outbox {store, platform, &machine.cloud, tasks};
    CloudSync engine {&machine.cloud, machine.clock};
};

TEST_F(CloudSyncTest, OneIdInTwoVaultsWithoutProofIsTwoItemsAndANamelessEmptyZoneIsNotListed)
{
    const Item bank = item(QStringLiteral("은행"), kGaram);
    Item planted = bank;
    planted.vaultID = vaultKey(VaultInfo {QString(), vaultZoneID(kShared)});
    planted.notes = QStringLiteral("심은 것");
    put(kGaram, QStringLiteral("가람"), {bank});
    put(kShared, QStringLiteral("공용"), {planted});
    put(kNameless, std::nullopt, {});
    // The nameless zone does hold one file record, for a file no item refers to. The run must
    // neither list the zone because of it nor count the file among fileIDs.
    const Attachment file {QUuid::createUuid(), QStringLiteral("통장.pdf"), 3};
    const FileRecord body = fileRecord(file, QByteArrayLiteral("pdf"), VaultInfo {QString(), vaultZoneID(kNameless)});
    wait(saveRecords({body.record}, database(), machine.clock));
    QFile::remove(body.temporaryFile);

    const SyncOutcome outcome = run({}, {bank});

    QStringList names;
    for (const VaultInfo& vault : outcome.vaults) {
        names.append(vault.name);
    }
    EXPECT_EQ(names, (QStringList {QStringLiteral("가람"), QStringLiteral("공용")}));
    ASSERT_EQ(outcome.items.size(), 2);
    // The copy in the vault the store holds the item in keeps the id; the other is its own item.
    EXPECT_EQ(outcome.items.at(0), bank);
    EXPECT_EQ(outcome.items.at(1).notes, QStringLiteral("심은 것"));
    EXPECT_NE(outcome.items.at(1).id, bank.id);
    ASSERT_EQ(outcome.ownCopies.size(), 1);
    EXPECT_EQ(outcome.ownCopies.at(0).first.id, bank.id);
    // Without a move proof neither copy may be taken for the half a move left behind.
    EXPECT_TRUE(outcome.staleHalves.isEmpty());
    EXPECT_TRUE(engine.fileIDs().isEmpty());
}

TEST_F(CloudSyncTest, WhatChangedHereSinceTheRunBeganWinsOverWhatItRead)
{
    const Item kept = item(QStringLiteral("은행"), kGaram, QStringLiteral("읽은 것"));
    const Item deleted = item(QStringLiteral("메일"), kGaram);
    const Item other = item(QStringLiteral("쇼핑"), kGaram);
    put(kGaram, QStringLiteral("가람"), {kept, deleted, other});

    Item edited = kept;
    edited.notes = QStringLiteral("여기서 고친 것");
    const Item added = item(QStringLiteral("새 것"), kGaram);
    engine.begin(std::stop_source().get_token());
    // Three cases of one rule: kept was edited here, deleted is missing from what is held, and
    // added is missing from the cloud. So the edit stays, the mail item does not return, and the
    // new item is not dropped.
    engine.changedHere(kept.id);
    engine.changedHere(deleted.id);
    engine.changedHere(added.id);
    const SyncOutcome outcome = run({}, {edited, other, added});
    EXPECT_EQ(titlesAndNotes(outcome.items),
        (QStringList {QStringLiteral("새 것/"), QStringLiteral("쇼핑/"), QStringLiteral("은행/여기서 고친 것")}));

    // The next run starts afresh: the cloud's copy of an id changed before it is taken.
    engine.begin(std::stop_source().get_token());
    // Nothing is marked now, so the same cloud contents give the opposite result: the mail item
    // comes back and the bank item has the note that was read.
    EXPECT_EQ(titlesAndNotes(run({}, {edited, other}).items),
        (QStringList {QStringLiteral("메일/"), QStringLiteral("쇼핑/"), QStringLiteral("은행/읽은 것")}));
}

TEST_F(CloudSyncTest, ARunStoppedByALockStopsReadingAndEveryOperationNeedsACloud)
{
    put(kGaram, QStringLiteral("가람"), {item(QStringLiteral("은행"), kGaram)});
    std::stop_source lock;
    // The stop is requested before the read begins, so even a named vault that exists is not
    // reported.
    lock.request_stop();
    EXPECT_TRUE(wait(engine.read(lock.get_token())).vaults.isEmpty());

    CloudSync cacheOnly(nullptr, machine.clock);
    EXPECT_FALSE(cacheOnly.hasCloud());
    EXPECT_EQ(codeOf(cacheOnly.createVault(QStringLiteral("다온"))), int(CloudErrorCode::notAuthenticated));
    EXPECT_EQ(codeOf(cacheOnly.shareMetadata(QStringLiteral("qltpass-cloud://share/x"))),
        int(CloudErrorCode::notAuthenticated));
}

} // namespace
