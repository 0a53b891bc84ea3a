/*
 * Runs a whole vault store against a cloud backend and checks what one synchronisation leaves in
 * the vault list, the items, the file ids, the error message and the cloud itself. Most tests
 * first write zones and records into the cloud as account A or B, then unlock a device of A, which
 * reads them, and compare what the store shows. Tests about timing use the shared hooks: an
 * operation is held, the store is locked, saved to or synchronised again meanwhile, and the hold
 * is released only afterwards. Faults are set after the state they must not damage has been read,
 * so that before and after can be compared.
 */
#include "SyncFixture.h"
#include "core/ErrorMessage.h"
#include "shared/JsonCoding.h"
#include "shared/browser/AutofillShared.h"

#include <QTest>
#include <functional>

namespace {

class Sync : public SyncOnBackends
{
protected:
    const QString a = QStringLiteral("A");

    // The next operation of this kind waits until hooks.release().
    void hold(CloudTestHooks::Operation operation, const QString& recordName = {})
    {
        // The hold names account A's record name, so it is meant for A's operations. With no
        // record name given it is tied to the kind of operation alone; with one, as for the share
        // record, to that record.
        hooks.hold({SyncFixture::recordName(a), operation, recordName, {}});
    }
    void waitUntilHeld()
    {
        // Waits for exactly one held operation, for up to 20 seconds. qWaitFor keeps the event
        // loop turning meanwhile, which lets the store's tasks advance to the hold.
        ASSERT_TRUE(QTest::qWaitFor([&] { return hooks.waiting() == 1; }, 20000));
    }
};

// Three vaults cover the three cases: one that B owns and shares with A, one that A owns and
// shares with nobody, and the household one that A owns and shares with B. Only the last may carry
// a share, although A takes part in the first as well.
TEST_P(Sync, ListsVaultsInVaultOrderWithSharesOnlyOnOwnedOnes)
{
    const CloudZoneID narae = makeZone(a, QStringLiteral("vault-N"), QStringLiteral("나래"));
    const CloudZoneID household = makeZone(a, QStringLiteral("vault-H"), householdVaultName());
    makeZone(QStringLiteral("B"), QStringLiteral("vault-G"), QStringLiteral("가람"));
    shareZone(QStringLiteral("B"), QStringLiteral("vault-G"), a);
    shareZone(a, QStringLiteral("vault-H"), QStringLiteral("B"));
    putItem(a, narae, QStringLiteral("메일"));

    // The this-> is needed: the new variable is already in scope in its own initialiser and hides
    // the fixture's device() method.
    SyncDevice& device = this->device(a);
    device.unlock();

    const QList<VaultInfo>& vaults = device.vault.vaults();
    // The shared vault sorts among A's own by name, and the household vault comes last, although
    // it was made before B's vault.
    EXPECT_EQ(names(vaults), (QStringList {QStringLiteral("가람"), QStringLiteral("나래"), householdVaultName()}));
    ASSERT_EQ(vaults.size(), 3);
    EXPECT_TRUE(vaults[0].shared);
    EXPECT_EQ(vaults[0].zoneID.ownerName, recordName(QStringLiteral("B")));
    EXPECT_FALSE(vaults[0].share.has_value());
    EXPECT_FALSE(vaults[1].share.has_value());
    ASSERT_TRUE(vaults[2].share.has_value());
    EXPECT_EQ(vaults[2].zoneID, vaultZoneID(household));
    EXPECT_TRUE(device.vault.loadedOnce());
    EXPECT_EQ(device.vault.syncError(), std::nullopt);
    EXPECT_EQ(titles(device.vault.items()), QStringList {QStringLiteral("메일")});
    // The key of an owned vault carries the default owner and the zone name, parted by bars, and
    // not the account's record name.
    EXPECT_EQ(device.vault.items()[0].vaultID, QStringLiteral("p|__defaultOwner__|vault-N"));
}

// All three zones have a name and an item, so only the zone name can tell them apart: vault-1 is
// read, while notes-1 in A's own database and photos in the shared one are left out.
TEST_P(Sync, ReadsOnlyVaultZonesInEitherDatabase)
{
    const CloudZoneID vault = makeZone(a, QStringLiteral("vault-1"), QStringLiteral("나래"));
    const CloudZoneID other = makeZone(a, QStringLiteral("notes-1"), QStringLiteral("메모"));
    const CloudZoneID foreign = makeZone(QStringLiteral("B"), QStringLiteral("photos"), QStringLiteral("사진"));
    shareZone(QStringLiteral("B"), QStringLiteral("photos"), a);
    putItem(a, vault, QStringLiteral("안"));
    putItem(a, other, QStringLiteral("밖"));
    putItem(QStringLiteral("B"), foreign, QStringLiteral("남의 것"));

    SyncDevice& device = this->device(a);
    device.unlock();

    EXPECT_EQ(names(device.vault.vaults()), QStringList {QStringLiteral("나래")});
    EXPECT_EQ(titles(device.vault.items()), QStringList {QStringLiteral("안")});
}

TEST_P(Sync, AZoneWithoutAReadableNameIsCalledTheDefaultAndShownOnlyWhenItHoldsItems)
{
    // A creation cut between its zone and its name leaves an empty nameless zone: not a vault.
    makeZone(a, QStringLiteral("vault-none"), std::nullopt);
    const CloudZoneID bytes = makeZone(a, QStringLiteral("vault-bytes"), std::nullopt);
    CloudRecord info = vaultInfoRecord(bytes, {});
    // The name is stored as bytes where text is expected. It counts as unreadable even though the
    // bytes spell a proper name, so the default name is shown below.
    info.encryptedValues[QStringLiteral("name")] = QByteArray("나래");
    putRecords(a, false, {info});
    putItem(a, bytes, QStringLiteral("메모"));

    SyncDevice& device = this->device(a);
    device.unlock();

    // One entry, not two: vault-bytes is listed because it holds an item, and the empty vault-none
    // is left out.
    EXPECT_EQ(names(device.vault.vaults()), QStringList {QStringLiteral("보관함")});
    EXPECT_EQ(titles(device.vault.items()), QStringList {QStringLiteral("메모")});
}

TEST_P(Sync, AnItemTakesTheKeyOfTheZoneItWasReadFrom)
{
    const CloudZoneID zone = makeZone(a, QStringLiteral("vault-1"), QStringLiteral("나래"));
    Item item(QStringLiteral("메일"));
    // The item names a vault other than the zone it is written to. The zone has to win, or the
    // item would belong to a vault that does not exist here.
    item.vaultID = QStringLiteral("p|__defaultOwner__|vault-elsewhere");
    putRecords(a, false, {itemRecord(item, zone)});

    SyncDevice& device = this->device(a);
    device.unlock();

    ASSERT_EQ(device.vault.items().size(), 1);
    EXPECT_EQ(device.vault.items()[0].vaultID, QStringLiteral("p|__defaultOwner__|vault-1"));
    EXPECT_EQ(device.vault.items()[0].id, item.id);
}

// Four records differ from one another in one respect each. Only the first is an item: its payload
// is a JSON object in bytes under the item record type, and lacks nothing but an id.
TEST_P(Sync, SkipsRecordsThatAreNoItemsAndKeepsTheIdOfAPayloadWithoutOne)
{
    const CloudZoneID zone = makeZone(a, QStringLiteral("vault-1"), QStringLiteral("나래"));
    const QString name = QStringLiteral("6F1C7A52-4B9E-4D1A-9C3F-2E8D7B6A5C41");
    CloudRecord noId;
    noId.recordType = CloudRecords::itemType;
    noId.recordID = {name, zone};
    noId.encryptedValues[QStringLiteral("payload")] = QByteArray(R"({"title":"아이디 없음"})");
    CloudRecord notJson = noId;
    notJson.recordID.recordName = QStringLiteral("broken");
    notJson.encryptedValues[QStringLiteral("payload")] = QByteArray("{not json");
    // The JSON itself is valid here; the record is skipped because the payload is text and not
    // bytes.
    CloudRecord text = noId;
    text.recordID.recordName = QStringLiteral("text");
    text.encryptedValues[QStringLiteral("payload")] = QStringLiteral(R"({"title":"글자"})");
    CloudRecord other = noId;
    other.recordType = QStringLiteral("Note");
    other.recordID.recordName = QStringLiteral("note");
    putRecords(a, false, {noId, notJson, text, other});

    SyncDevice& device = this->device(a);
    device.unlock();
    ASSERT_EQ(titles(device.vault.items()), QStringList {QStringLiteral("아이디 없음")});
    // With no id in the payload, the id comes from the record name. That makes it the same on
    // every read, where a freshly made one would turn the item into another at each run.
    EXPECT_EQ(device.vault.items()[0].id, *Json::parseUuid(name));

    // The same identity at the next run.
    wait(device.vault.sync());
    ASSERT_EQ(device.vault.items().size(), 1);
    EXPECT_EQ(device.vault.items()[0].id, *Json::parseUuid(name));
}

// Five pairs of copies are set up, each with one id in two zones. A valid proof is bound to the
// mover's account key, the item id, both vault keys and the old copy's change tag; the pairs after
// the first each break or lack one of these. The proven pair must shrink to one item, and the
// others must keep both copies, since dropping one could lose somebody's data.
TEST_P(Sync, CopiesOfOneIdAreOneItemOnlyWhenTheMoverProvesTheMove)
{
    const CloudZoneID first = makeZone(a, QStringLiteral("vault-1"), QStringLiteral("가람"));
    const CloudZoneID second = makeZone(a, QStringLiteral("vault-2"), QStringLiteral("나래"));
    const QString from = QStringLiteral("p|__defaultOwner__|vault-1");
    const QString to = QStringLiteral("p|__defaultOwner__|vault-2");
    CloudDatabase& cloud = device(a).cloud.privateCloudDatabase();
    const QByteArray ownKey = wait(device(a).cloud.accountKey(CloudRecords::moveProofPurpose));
    const QByteArray othersKey = wait(device(QStringLiteral("B")).cloud.accountKey(CloudRecords::moveProofPurpose));
    // The case of another account's proof means something only if the two accounts really have
    // different keys.
    ASSERT_NE(ownKey, othersKey);
    // Reads the tag from the cloud, because a record only has one once it has been written there.
    const auto tagOf = [&](const Item& item, const CloudZoneID& zone) {
        return wait(cloud.fetchRecord({Json::uuidText(item.id), zone})).recordChangeTag;
    };
    // The same id in both zones; the copy in `second` carries the values `prove` puts into it.
    const auto halfMoved
        = [&](const QString& title, const std::function<void(CloudRecord&, const QString& tag)>& prove) {
              // The order matters: the old copy is written first so that its tag exists, then the
              // proof is made over that tag, and only then is the new copy written.
              const Item item(title);
              putRecords(a, false, {itemRecord(item, first)});
              CloudRecord copy = itemRecord(item, second);
              prove(copy, tagOf(item, first));
              putRecords(a, false, {copy});
              return item;
          };
    // A move a dead computer of this account left half done: its proof names the old copy's tag.
    halfMoved(QStringLiteral("옮긴 것"), [&](CloudRecord& copy, const QString& tag) {
        copy.encryptedValues[CloudRecords::moveProofKey] = moveProof(ownKey, itemFromRecord(copy)->id, to, from, tag);
    });
    // The same id written into two zones with no proof, as another member could.
    Item twice(QStringLiteral("두 곳"));
    // Copying the item copies its id too. The different password lets the later checks tell
    // whether the values of the second copy survived.
    Item elsewhere = twice;
    elsewhere.password = QStringLiteral("다른 비밀번호");
    putRecords(a, false, {itemRecord(twice, first)});
    putRecords(a, false, {itemRecord(elsewhere, second)});
    // The old form of proof, readable by every reader of the vault, with the true tag.
    halfMoved(QStringLiteral("옛 증명"), [&](CloudRecord& copy, const QString& tag) {
        copy.encryptedValues[QStringLiteral("movedFrom")] = from;
        copy.encryptedValues[QStringLiteral("movedFromTag")] = tag;
    });
    // A proof made under another account's key.
    halfMoved(QStringLiteral("남의 증명"), [&](CloudRecord& copy, const QString& tag) {
        copy.encryptedValues[CloudRecords::moveProofKey]
            = moveProof(othersKey, itemFromRecord(copy)->id, to, from, tag);
    });
    // A proof whose old copy changed since is no proof.
    Item changed = halfMoved(QStringLiteral("바뀐 것"), [&](CloudRecord& copy, const QString& tag) {
        copy.encryptedValues[CloudRecords::moveProofKey] = moveProof(ownKey, itemFromRecord(copy)->id, to, from, tag);
    });
    // Writing the old copy again gives it a new change tag, so the proof made above now names a
    // version that is no longer there.
    changed.notes = QStringLiteral("옮긴 뒤에 다른 컴퓨터가 고침");
    putRecords(a, false, {itemRecord(changed, first)});

    SyncDevice& device = this->device(a);
    device.unlock();
    // The run's repairs go out as uploads after the unlock. The cloud and the list are compared
    // only once these have ended and the writes to disk are done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return device.vault.runningUploads() == 0; }, 60000));
    device.vault.waitForWrites();

    // Gives the zone names under which a title is listed, sorted. Section 2 is what follows the
    // second bar, so p|__defaultOwner__|vault-1 becomes vault-1.
    const auto listed = [&](const QString& title) {
        QStringList where;
        for (const Item& item : device.vault.items()) {
            if (item.title == title) {
                where << item.vaultID.section(u'|', 2);
            }
        }
        where.sort();
        return where;
    };
    const QStringList both {QStringLiteral("vault-1"), QStringLiteral("vault-2")};
    EXPECT_EQ(listed(QStringLiteral("옮긴 것")), QStringList {QStringLiteral("vault-2")});
    for (const char* kept : {"두 곳", "옛 증명", "남의 증명", "바뀐 것"}) {
        EXPECT_EQ(listed(QString::fromUtf8(kept)), both) << kept;
    }
    QSet<QUuid> ids;
    for (const Item& item : device.vault.items()) {
        ids.insert(item.id);
    }
    // Two kept copies may not go on sharing an id, so one of each pair has to be given a new one;
    // equal counts show that no id is left twice.
    EXPECT_EQ(ids.size(), device.vault.items().size()) << "every item shows under an id of its own";

    // In the cloud: the proven move finished; every other copy is kept, one under a new id.
    const auto inCloud = [&](const CloudZoneID& zone) {
        QStringList titles;
        for (const Item& item : wait(fetchZone(zone, cloud)).items) {
            titles << item.title + (item.password.isEmpty() ? QString() : u':' + item.password);
        }
        titles.sort();
        return titles;
    };
    EXPECT_EQ(inCloud(first),
        (QStringList {QStringLiteral("남의 증명"), QStringLiteral("두 곳"), QStringLiteral("바뀐 것"),
            QStringLiteral("옛 증명")}));
    EXPECT_EQ(inCloud(second),
        (QStringList {QStringLiteral("남의 증명"), QStringLiteral("두 곳:다른 비밀번호"), QStringLiteral("바뀐 것"),
            QStringLiteral("옛 증명"), QStringLiteral("옮긴 것")}));
    // Another run finds nothing more to do and shows the same.
    wait(device.vault.sync());
    ASSERT_TRUE(QTest::qWaitFor([&] { return device.vault.runningUploads() == 0; }, 60000));
    EXPECT_EQ(listed(QStringLiteral("두 곳")), both);
    // One item from the proven move and two from each of the four unproven pairs: 1 + 4 x 2 = 9. A
    // higher number would mean that copies are split again at every run.
    EXPECT_EQ(device.vault.items().size(), 9);
    EXPECT_EQ(device.vault.pendingChanges(), 0);
}

TEST_P(Sync, ReadsAZoneThatAnswersInBatchesOfOneRecord)
{
    const CloudZoneID zone = makeZone(a, QStringLiteral("vault-1"), QStringLiteral("나래"));
    putItem(a, zone, QStringLiteral("하나"));
    putItem(a, zone, QStringLiteral("둘"));
    putItem(a, zone, QStringLiteral("셋"));
    SyncDevice& device = this->device(a);
    device.cloud.setBatchSize(1);
    // Forgets the calls made while the zone was filled, so that the counts below cover the unlock
    // alone.
    hooks.clearCalls();

    device.unlock();

    EXPECT_EQ(names(device.vault.vaults()), QStringList {QStringLiteral("나래")});
    // Sorted before comparing, so the test does not depend on the order in which the batches
    // arrive.
    QStringList read = titles(device.vault.items());
    read.sort();
    EXPECT_EQ(read, (QStringList {QStringLiteral("둘"), QStringLiteral("셋"), QStringLiteral("하나")}));
    // Four records, one per answer, and at most one more answer that says nothing is left.
    EXPECT_GE(callsOf(CloudTestHooks::Operation::fetchZoneChanges), 4);
    EXPECT_LE(callsOf(CloudTestHooks::Operation::fetchZoneChanges), 5);
}

// The run meets new data in A's own database and a failure in the shared one. Showing only the
// half that was read would make the shared vaults seem gone, so the whole result is dropped and
// the earlier lists stay.
TEST_P(Sync, AFailedSharedListingPublishesNothing)
{
    const CloudZoneID zone = makeZone(a, QStringLiteral("vault-1"), QStringLiteral("나래"));
    CloudRecord file;
    file.recordType = CloudRecords::fileType;
    file.recordID = {QStringLiteral("11111111-1111-1111-1111-111111111111"), zone};
    putRecords(a, false, {file});
    putItem(a, zone, QStringLiteral("처음"));
    SyncDevice& device = this->device(a);
    device.unlock();
    // Copies, not references: they have to keep the state before the failed run while the store
    // goes on.
    const QList<VaultInfo> vaultsBefore = device.vault.vaults();
    const QList<Item> itemsBefore = device.vault.items();
    const QSet<CloudRecordID> filesBefore = device.vault.cloud().fileIDs();
    ASSERT_EQ(filesBefore.size(), 1);

    makeZone(a, QStringLiteral("vault-2"), QStringLiteral("가람"));
    putItem(a, zone, QStringLiteral("나중"));
    putRecords(a, false, {});
    // This failure stays in force until it is reset below, unlike the faults set through
    // injectFault().
    device.container.sharedDatabase.listFailure = CloudError(CloudErrorCode::networkFailure);
    wait(device.vault.sync());

    EXPECT_EQ(device.vault.syncError(), QStringLiteral("인터넷 연결이 없어서 기기 안 사본을 보여 주고 있어요."));
    EXPECT_FALSE(device.vault.syncing());
    EXPECT_EQ(device.vault.vaults(), vaultsBefore);
    EXPECT_EQ(device.vault.items(), itemsBefore);
    EXPECT_EQ(device.vault.cloud().fileIDs(), filesBefore);

    // The next good run publishes everything and clears the message.
    device.container.sharedDatabase.listFailure.reset();
    wait(device.vault.sync());
    EXPECT_EQ(device.vault.syncError(), std::nullopt);
    EXPECT_EQ(device.vault.vaults().size(), 2);
    EXPECT_EQ(device.vault.items().size(), 2);
}

TEST_P(Sync, AFailedZoneReadKeepsTheCacheAndTheFileIDs)
{
    const CloudZoneID zone = makeZone(a, QStringLiteral("vault-1"), QStringLiteral("나래"));
    CloudRecord file;
    file.recordType = CloudRecords::fileType;
    file.recordID = {QStringLiteral("11111111-1111-1111-1111-111111111111"), zone};
    putRecords(a, false, {file});
    SyncDevice& device = this->device(a);
    device.unlock();
    ASSERT_EQ(device.vault.cloud().fileIDs(), (QSet<CloudRecordID> {file.recordID}));

    // A second zone, read first, holds another file; the first zone's read then fails.
    makeZone(a, QStringLiteral("vault-0"), QStringLiteral("가람"));
    injectFault(a, CloudTestHooks::Operation::fetchZoneChanges, 1, CloudErrorCode::quotaExceeded);
    wait(device.vault.sync());
    EXPECT_EQ(device.vault.syncError(), QStringLiteral("우리 집 클라우드 저장 공간이 부족해요."));
    EXPECT_EQ(device.vault.cloud().fileIDs(), (QSet<CloudRecordID> {file.recordID}));
    // The new zone is in the cloud by now, but its name must not show up: a run that fails
    // publishes no part of what it read.
    EXPECT_EQ(names(device.vault.vaults()), QStringList {QStringLiteral("나래")});
}

TEST_P(Sync, ARunThatEndsAfterALockPublishesNothing)
{
    const CloudZoneID zone = makeZone(a, QStringLiteral("vault-1"), QStringLiteral("나래"));
    putItem(a, zone, QStringLiteral("비밀"));
    SyncDevice& device = this->device(a);

    // The hold is set before the run starts; set later, the run might already be past its listing.
    hold(CloudTestHooks::Operation::listZones);
    device.vault.didUnlock(); // starts a run that now waits for the cloud
    waitUntilHeld();
    ASSERT_TRUE(device.vault.syncing());
    // The lock falls while the run waits for its answer. When the answer comes, the run must
    // notice that the store was locked and not put decrypted data back into memory.
    device.vault.lock();
    hooks.release();
    waitUntilIdle(device.vault);

    EXPECT_TRUE(device.vault.isLocked());
    EXPECT_TRUE(device.vault.items().isEmpty());
    EXPECT_TRUE(device.vault.vaults().isEmpty());
    EXPECT_FALSE(device.vault.loadedOnce());
    EXPECT_TRUE(device.vault.cloud().fileIDs().isEmpty());

    // A lock in the middle of a run does not hold back the run of the next unlock.
    hold(CloudTestHooks::Operation::listZones);
    device.vault.didUnlock();
    waitUntilHeld();
    device.vault.lock();
    // The old run is still waiting at its listing when this unlock asks for a new one. If the old
    // run still counted as the current one, the new one would be refused and the list would stay
    // empty.
    device.unlock();
    hooks.release();
    waitUntilIdle(device.vault);
    // Also shows that the old run, let go last, did not disturb what the new one published.
    EXPECT_EQ(titles(device.vault.items()), QStringList {QStringLiteral("비밀")});
}

TEST_P(Sync, ARunThatStartsWhileAnotherRunsReturnsAtOnce)
{
    makeZone(a, QStringLiteral("vault-1"), QStringLiteral("나래"));
    SyncDevice& device = this->device(a);
    hooks.clearCalls();
    hold(CloudTestHooks::Operation::listZones);
    device.vault.didUnlock();
    waitUntilHeld();
    ASSERT_TRUE(device.vault.syncing());

    // The first run is let go only further down, so a second run that waited for it would never
    // end here. It returns while the first is still marked as running.
    wait(device.vault.sync());
    EXPECT_TRUE(device.vault.syncing());
    hooks.release();
    waitUntilIdle(device.vault);
    // One run: each database listed once.
    EXPECT_EQ(callsOf(CloudTestHooks::Operation::listZones), 2);
}

// The run's picture of the zone is older than the save, so publishing it as it stands would lose
// the new item. The test goes through this twice, once with an upload that succeeds during the run
// and once with one that fails.
TEST_P(Sync, AnItemSavedWhileARunReadsStaysListedCachedAndPublishedAndIsUploaded)
{
    const CloudZoneID zone = makeZone(a, QStringLiteral("vault-1"), QStringLiteral("나래"));
    putItem(a, zone, QStringLiteral("처음"));
    SyncDevice& device = this->device(a);
    device.vault.setMe(QStringLiteral("나래"));
    device.unlock();

    for (const bool uploadFails : {false, true}) {
        SCOPED_TRACE(uploadFails ? "its upload fails" : "its upload succeeds");
        // The run has read the zone and waits for the share record when the item is saved.
        hold(CloudTestHooks::Operation::fetchRecord, CloudShare::recordName);
        auto running = device.vault.sync();
        waitUntilHeld();
        if (uploadFails) {
            // Set only now that the run is held, so that the next write of A, the upload of the
            // save below, meets it.
            injectFault(a, CloudTestHooks::Operation::modifyRecords, 1, CloudErrorCode::quotaExceeded);
        }
        Item fresh(uploadFails ? QStringLiteral("실패한 항목") : QStringLiteral("새 항목"));
        fresh.vaultID = vaultKey(device.vault.vaults().first());
        fresh.password = QStringLiteral("pw");
        device.vault.save(fresh);
        // The upload ends, well or badly, before the run goes on. The run therefore finishes with
        // a reading that lacks the item, whose upload is no longer under way to protect it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return device.vault.runningUploads() == 0; }, 20000));
        hooks.release();
        waitUntilIdle(device.vault);

        EXPECT_TRUE(titles(device.vault.items()).contains(fresh.title));
        QStringList published;
        // Reads back the entries published for autofill from the shared folder and keychain, which
        // is a separate output from the store's own list.
        for (const auto& entry : AutofillShared::loadEntries(device.groupFolder, device.sharedKeychain)) {
            published.append(entry.title);
        }
        EXPECT_TRUE(published.contains(fresh.title));
        // Uploaded, by its own task or again after the run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return device.vault.runningUploads() == 0; }, 20000));
        // A second run gives an upload that failed another chance before the cloud is asked for
        // the record.
        wait(device.vault.sync());
        EXPECT_TRUE(titles(device.vault.items()).contains(fresh.title));
        const CloudRecord record
            = wait(device.cloud.privateCloudDatabase().fetchRecord({Json::uuidText(fresh.id), zone}));
        EXPECT_EQ(itemFromRecord(record)->title, fresh.title);
        // Locking empties the memory, so whatever loadCache() shows comes from the disk.
        device.vault.lock();
        device.vault.loadCache();
        EXPECT_TRUE(titles(device.vault.items()).contains(fresh.title));
        // Leaves the store unlocked and freshly read for the next round of the loop.
        device.vault.lock();
        device.unlock();
    }
}

TEST_P(Sync, ALockedStoreDoesNotSynchronise)
{
    makeZone(a, QStringLiteral("vault-1"), QStringLiteral("나래"));
    SyncDevice& device = this->device(a);
    hooks.clearCalls();
    wait(device.vault.sync());
    EXPECT_FALSE(device.vault.syncing());
    // The locked store must turn the run away before the first call to the cloud, not merely throw
    // the result away.
    EXPECT_TRUE(hooks.calls().empty());
}

TEST_P(Sync, ANewPersonVaultIsListedLastUntilTheNextRun)
{
    makeZone(a, QStringLiteral("vault-1"), QStringLiteral("나래"));
    SyncDevice& device = this->device(a);
    device.unlock();

    wait(device.vault.createVaultAndAppend(QStringLiteral("가람")));
    // The new vault stands at the end although its name sorts first; the order is only put right
    // by the run of the next unlock, checked below.
    EXPECT_EQ(names(device.vault.vaults()), (QStringList {QStringLiteral("나래"), QStringLiteral("가람")}));
    // The prefix matters: runs read only zones named this way, so a vault made without it would
    // vanish at the next one.
    EXPECT_TRUE(device.vault.vaults().last().zoneID.zoneName.startsWith(QStringLiteral("vault-")));
    // Kept in the cache as well.
    device.vault.lock();
    device.vault.loadCache();
    EXPECT_EQ(names(device.vault.vaults()), (QStringList {QStringLiteral("나래"), QStringLiteral("가람")}));

    device.unlock();
    EXPECT_EQ(names(device.vault.vaults()), (QStringList {QStringLiteral("가람"), QStringLiteral("나래")}));

    // A vault the cloud could not make yet stays listed and waits in the outbox, across a
    // restart, until the next synchronisation makes it.
    injectFault(a, CloudTestHooks::Operation::saveZone, 1, CloudErrorCode::notAuthenticated);
    wait(device.vault.createVaultAndAppend(QStringLiteral("다온")));
    EXPECT_EQ(device.vault.syncError(), QStringLiteral("우리 집 클라우드에 로그인해 주세요."));
    EXPECT_EQ(names(device.vault.vaults()),
        (QStringList {QStringLiteral("가람"), QStringLiteral("나래"), QStringLiteral("다온")}));
    // The vault that could not be made counts as one waiting change.
    EXPECT_EQ(device.vault.pendingChanges(), 1);
    device.vault.lock();
    // The fault was used up by the first attempt, so the creation sent again after this unlock
    // goes through.
    device.unlock();
    ASSERT_TRUE(QTest::qWaitFor([&] { return device.vault.runningUploads() == 0; }, 20000));
    EXPECT_EQ(device.vault.pendingChanges(), 0);
    wait(device.vault.sync());
    EXPECT_EQ(names(device.vault.vaults()),
        (QStringList {QStringLiteral("가람"), QStringLiteral("나래"), QStringLiteral("다온")}));
}

TEST_P(Sync, AnUnknownShareURLIsReportedAndChangesNothing)
{
    makeZone(a, QStringLiteral("vault-1"), QStringLiteral("나래"));
    SyncDevice& device = this->device(a);
    device.unlock();
    // Taken by value, so that it still holds the old list if the failed acceptance should change
    // the store's own.
    const QList<VaultInfo> before = device.vault.vaults();

    wait(device.vault.acceptShare(QStringLiteral("qltpass-cloud://share/nothing-here")));

    EXPECT_EQ(device.vault.syncError(), errorMessage(CloudError(CloudErrorCode::unknownItem)));
    EXPECT_EQ(device.vault.vaults(), before);
}

// Every test above runs once per backend, so a difference between the two shows up as a failure
// under that backend's name.
INSTANTIATE_TEST_SUITE_P(
    Backends, Sync, ::testing::Values(CloudBackend::local, CloudBackend::postgres), CloudBackendName());

} // namespace
