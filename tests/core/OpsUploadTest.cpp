/*
 * Checks which cloud calls a Vault makes, and in what order, when items are moved, saved, trashed,
 * restored and deleted. SetUp makes two zones and opens a synchronised store; a test changes items
 * through it, waits for the uploads and compares the lines of callLog. The calls are cleared just
 * before the step under test, and the log is compared before the helpers that read records or
 * files, because those make calls too. Held writes and injected faults stop an upload halfway, to
 * show what a lock, a failure or a new store makes of the rest.
 */
#include "OpsFixture.h"
#include "core/sync/CloudRecords.h"

#include <QTest>
#include <gmock/gmock.h>

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

namespace {

// Two empty vaults, `first` and `second`, and one store over both, on the backend given as
// parameter. `vault` is a member of this class, so it is destroyed before the container in
// OpsFixture that it points to.
class OpsUpload : public ::testing::WithParamInterface<CloudBackend>, public OpsFixture
{
protected:
    OpsUpload()
        : OpsFixture(GetParam())
    { }
    // The account as the hooks know it on every backend.
    QString self() { return wait(container->userRecordName()); }
    void SetUp() override
    {
        OpsFixture::SetUp();
        // GTEST_SKIP leaves just the base SetUp, so the skip must be asked for here. Going on
        // would use a null container in makeZone.
        if (IsSkipped()) {
            return;
        }
        first = makeZone(QStringLiteral("가람"));
        second = makeZone(QStringLiteral("나래"));
        standardDefaults.setValue(QStringLiteral("me"), QStringLiteral("가람"));
        vault = openCloudVault();
        // Both zones were made before the store was opened, so its first synchronisation must have
        // found them.
        ASSERT_EQ(vault->vaults().size(), 2);
        hooks.clearCalls();
    }
    void TearDown() override
    {
        // Null when the test was skipped or destroyed the store itself. Otherwise uploads still
        // running must end before the fixture's cloud objects go.
        if (vault) {
            waitForUploads(*vault);
        }
    }

    // An item with two attachments, uploaded into `first`.
    Item uploadedItemWithFiles()
    {
        Item item = itemIn(first, QStringLiteral("여권 사본"));
        // Kept in members so that labels() and the file checks can name them later. The sizes are
        // the byte counts of the bodies below: "one" has 3, "two!" has 4.
        one = Attachment {QUuid::createUuid(), QStringLiteral("앞면.jpg"), 3};
        two = Attachment {QUuid::createUuid(), QStringLiteral("뒷면.jpg"), 4};
        item.attachments = {one, two};
        vault->save(item, {{one, QByteArray("one")}, {two, QByteArray("two!")}});
        waitForUploads(*vault);
        // Drops the three saves of the setup, so a test sees the calls of its own step alone.
        hooks.clearCalls();
        return item;
    }

    // FILE1 and FILE2 fit only after uploadedItemWithFiles() has set `one` and `two`. Tests with
    // more records insert their labels into the returned map.
    QMap<QString, QString> labels(const Item& item) const
    {
        return {{first.zoneID.zoneName, QStringLiteral("가람")}, {second.zoneID.zoneName, QStringLiteral("나래")},
            {Json::uuidText(item.id), QStringLiteral("ITEM")}, {Json::uuidText(one.id), QStringLiteral("FILE1")},
            {Json::uuidText(two.id), QStringLiteral("FILE2")}};
    }

    // Holds the next write of this record into the zone until hooks.release().
    void holdWrite(const QUuid& record, const VaultInfo& where)
    {
        // Set up before the change that causes the write; the hold names the account, the record
        // and the zone, so the same record written to the other zone passes.
        hooks.hold({self(), CloudTestHooks::Operation::modifyRecords, Json::uuidText(record), where.zoneID.zoneName});
    }
    void waitUntilHeld()
    {
        // A failed ASSERT in a helper ends the helper and not the calling test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return hooks.waiting() == 1; }, 20000));
    }

    bool hasItemRecord(const Item& item, const VaultInfo& where)
    {
        // Asks the database and not the store, whose list may be ahead of the cloud. A fetch that
        // throws counts as no record.
        try {
            wait(privateDatabase().fetchRecord({Json::uuidText(item.id), cloudZoneID(where.zoneID)}));
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    // A move whose relocation fails at the first file's fetch: the item record is written into
    // `second`, everything else stays in `first`.
    Item failedMove()
    {
        Item item = uploadedItemWithFiles();
        // One failure, for the next fetch of a record. Later fetches work again, which lets
        // another synchronisation finish the move.
        hooks.injectFault(
            {self(), CloudTestHooks::Operation::fetchRecord, 1, CloudErrorCode::quotaExceeded, std::nullopt, {}});
        clock.advanceSeconds(60); // the moved copy is the newer one
        vault->move({item.id}, second.zoneID, second.shared);
        waitForUploads(*vault);
        // The failed fetch is in the log as well. Nothing follows it: the first file was not saved
        // or deleted, and the second was not touched.
        EXPECT_THAT(callLog(labels(item)), ElementsAre("save 나래 ITEM", "fetch 가람 FILE1"));
        EXPECT_TRUE(hasItemRecord(item, first));
        EXPECT_TRUE(hasItemRecord(item, second));
        // The two record checks above fetched from the cloud themselves.
        hooks.clearCalls();
        return item;
    }

    QByteArray body(const Attachment& attachment, const VaultInfo& where)
    {
        // Reads through the store, which fetches from the zone given and does not look up where
        // the item is now.
        return wait(vault->fetchFile(attachment.id, where.zoneID, where.shared));
    }

    bool hasFile(const Attachment& attachment, const VaultInfo& where)
    {
        try {
            body(attachment, where);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    VaultInfo first;
    VaultInfo second;
    // Unset until uploadedItemWithFiles() runs.
    Attachment one;
    Attachment two;
    std::unique_ptr<Vault> vault;
};

TEST_P(OpsUpload, MovingAnItemWithTwoFilesWritesTheNewRecordsBeforeDeletingTheOldOnes)
{
    const Item item = uploadedItemWithFiles();
    vault->move({item.id}, second.zoneID, second.shared);
    // The local change is there before any upload.
    EXPECT_EQ(vault->items().first().vaultID, vaultKey(second));
    waitForUploads(*vault);

    // Each file is fetched from the old zone, saved into the new one and only then deleted from
    // the old, and the old item record goes last. Wherever the move stops, each body is still in
    // at least one zone, and the old item record remains as a sign that work is left.
    EXPECT_THAT(callLog(labels(item)),
        ElementsAre("save 나래 ITEM", "fetch 가람 FILE1", "save 나래 FILE1", "delete 가람 FILE1", "fetch 가람 FILE2",
            "save 나래 FILE2", "delete 가람 FILE2", "delete 가람 ITEM"));
    EXPECT_EQ(body(one, second), QByteArray("one"));
    EXPECT_EQ(body(two, second), QByteArray("two!"));
    EXPECT_FALSE(hasFile(one, first));
    EXPECT_EQ(vault->syncError(), std::nullopt);
}

TEST_P(OpsUpload, MovingToTheVaultItIsInChangesNothing)
{
    const Item item = uploadedItemWithFiles();
    const Date modified = vault->items().first().modified;
    // Without this a needless save would write the same date and go unnoticed.
    clock.advanceSeconds(60);
    vault->move({item.id}, first.zoneID, first.shared);
    EXPECT_EQ(vault->items().first().modified, modified);
    // Asked without waiting: the move must not even start an upload.
    EXPECT_EQ(vault->runningUploads(), 0);
    EXPECT_THAT(callLog(labels(item)), IsEmpty());
}

TEST_P(OpsUpload, TwoQuickMovesOfOneItemRunOneAfterTheOtherAndKeepItsFiles)
{
    const Item item = uploadedItemWithFiles();
    vault->move({item.id}, second.zoneID, second.shared);
    // The second move has to queue behind the first. Started at once, it would look for the files
    // in `second` before they got there.
    vault->move({item.id}, first.zoneID, first.shared); // before the first upload ended
    waitForUploads(*vault);

    // Eight calls to `second`, then the same eight back to `first`. The two runs do not mix, and
    // the second starts after the old item record of the first is deleted.
    EXPECT_THAT(callLog(labels(item)),
        ElementsAre("save 나래 ITEM", "fetch 가람 FILE1", "save 나래 FILE1", "delete 가람 FILE1", "fetch 가람 FILE2",
            "save 나래 FILE2", "delete 가람 FILE2", "delete 가람 ITEM", "save 가람 ITEM", "fetch 나래 FILE1",
            "save 가람 FILE1", "delete 나래 FILE1", "fetch 나래 FILE2", "save 가람 FILE2", "delete 나래 FILE2",
            "delete 나래 ITEM"));
    EXPECT_EQ(body(one, first), QByteArray("one"));
    EXPECT_EQ(body(two, first), QByteArray("two!"));
    EXPECT_EQ(vault->syncError(), std::nullopt);
}

TEST_P(OpsUpload, SaveChangingVaultAddingAndRemovingFiles)
{
    Item item = uploadedItemWithFiles();
    const Attachment three {QUuid::createUuid(), QStringLiteral("새 파일.txt"), 5};
    item.vaultID = vaultKey(second);
    item.attachments = {one, three};
    // One save with three changes: another vault, `three` added and `two` removed.
    vault->save(item, {{three, QByteArray("three")}}, {two});
    waitForUploads(*vault);

    auto names = labels(item);
    names.insert(Json::uuidText(three.id), QStringLiteral("FILE3"));
    // The move carries the files the item had before, so FILE2 travels to the new zone although it
    // was removed. After the move the new file is saved, and FILE2 is deleted from the zone it is
    // in by then.
    EXPECT_THAT(callLog(names),
        ElementsAre("save 나래 ITEM", "fetch 가람 FILE1", "save 나래 FILE1", "delete 가람 FILE1", "fetch 가람 FILE2",
            "save 나래 FILE2", "delete 가람 FILE2", "delete 가람 ITEM", "save 나래 FILE3", "delete 나래 FILE2"));
    EXPECT_TRUE(hasFile(one, second));
    EXPECT_FALSE(hasFile(two, second));
    EXPECT_EQ(body(three, second), QByteArray("three"));
}

TEST_P(OpsUpload, TrashingSavesOnlyWhatWasNotTrashedAndEmptyingDeletesEachItemWithItsFiles)
{
    const Item withFiles = uploadedItemWithFiles();
    Item plain = itemIn(first, QStringLiteral("메모"));
    Item already = itemIn(first, QStringLiteral("지난 것"));
    // Uploaded as trashed, so trash() has nothing to change and must send nothing for it, while
    // emptyTrash() must still delete it.
    already.trashed = true;
    vault->save(plain);
    vault->save(already);
    waitForUploads(*vault);
    hooks.clearCalls();

    vault->trash({withFiles.id, plain.id, already.id});
    // Counted before the uploads end, since the local change does not wait for the cloud. The item
    // trashed earlier is among the three.
    EXPECT_EQ(vault->trashedItems().size(), 3);
    waitForUploads(*vault);
    auto names = labels(withFiles);
    names.insert(Json::uuidText(plain.id), QStringLiteral("PLAIN"));
    names.insert(Json::uuidText(already.id), QStringLiteral("ALREADY"));
    // Tasks of different items are not queued against each other: their order is the database's.
    EXPECT_THAT(callLog(names), UnorderedElementsAre("save 가람 ITEM", "save 가람 PLAIN"));

    hooks.clearCalls();
    vault->emptyTrash();
    EXPECT_THAT(vault->items(), IsEmpty());
    waitForUploads(*vault);
    // Each item record only while it is what was read; then the bodies it listed.
    EXPECT_THAT(callLog(names),
        UnorderedElementsAre(
            "delete 가람 ITEM", "delete 가람 FILE1,FILE2", "delete 가람 PLAIN", "delete 가람 ALREADY"));
    EXPECT_FALSE(hasFile(one, first));
    EXPECT_EQ(vault->syncError(), std::nullopt);
}

TEST_P(OpsUpload, TrashingAnEditedItemKeepsItsEditsAndFilesInOneSave)
{
    Item item = uploadedItemWithFiles();
    item.title = QStringLiteral("여권 사본 (옛것)");
    const Attachment three {QUuid::createUuid(), QStringLiteral("도장.png"), 5};
    item.attachments = {one, three};
    // The edited copy, the new body and the removed file go in together, so the title and file
    // changes are not lost to a trash of the stored item.
    vault->trash(item, {{three, QByteArray("three")}}, {two});
    ASSERT_EQ(vault->trashedItems().size(), 1);
    EXPECT_EQ(vault->trashedItems().first().title, item.title);
    // Must be asked before waitForUploads, while the change is still pending.
    EXPECT_EQ(vault->pendingChanges(), 1) << "the edits and the trash are one change";
    waitForUploads(*vault);

    auto names = labels(item);
    names.insert(Json::uuidText(three.id), QStringLiteral("FILE3"));
    // The item record comes first with its new file list, then the new body, then the removed
    // file.
    EXPECT_THAT(callLog(names), ElementsAre("save 가람 ITEM", "save 가람 FILE3", "delete 가람 FILE2"));
    // Read straight from the zone, to show that the edits and the trash mark are in the one record
    // the cloud holds.
    const ZoneContents cloud = wait(fetchZone(cloudZoneID(first.zoneID), privateDatabase()));
    ASSERT_EQ(cloud.items.size(), 1);
    EXPECT_TRUE(cloud.items.first().trashed);
    EXPECT_EQ(cloud.items.first().title, item.title);
    EXPECT_EQ(cloud.items.first().attachments, item.attachments);
    EXPECT_EQ(body(three, first), QByteArray("three"));
    EXPECT_FALSE(hasFile(two, first));
    EXPECT_EQ(vault->syncError(), std::nullopt);
}

TEST_P(OpsUpload, RestoringSavesOnlyTrashedItemsAndIntoAVaultMovesInTheSameSave)
{
    Item kept = itemIn(first, QStringLiteral("메모"));
    Item trashed = itemIn(first, QStringLiteral("지난 것"));
    trashed.trashed = true;
    Item elsewhere = itemIn(second, QStringLiteral("나래 것"));
    for (const Item& item : {kept, trashed, elsewhere}) {
        vault->save(item);
    }
    waitForUploads(*vault);
    const QMap<QString, QString> names {{first.zoneID.zoneName, QStringLiteral("가람")},
        {second.zoneID.zoneName, QStringLiteral("나래")}, {Json::uuidText(kept.id), QStringLiteral("KEPT")},
        {Json::uuidText(trashed.id), QStringLiteral("TRASHED")},
        {Json::uuidText(elsewhere.id), QStringLiteral("ELSEWHERE")}};

    struct Case
    {
        // Without `into` the restored items stay in their vaults. With it, items of the list that
        // are in another vault move there too.
        const char* name {};
        std::optional<VaultInfo> into;
        QStringList calls;
    };
    const Case cases[] {
        {"in place", std::nullopt, {"save 가람 TRASHED"}},
        {"into 가람", first, {"save 가람 TRASHED", "save 가람 ELSEWHERE", "delete 나래 ELSEWHERE"}},
    };
    for (const Case& row : cases) {
        // Puts both items back to the same start before each row: `trashed` in the trash of
        // `first`, `elsewhere` not trashed in `second`. The row before has restored the one and
        // may have moved the other.
        for (Item item : {trashed, elsewhere}) {
            item.trashed = item.id == trashed.id;
            vault->save(item);
        }
        waitForUploads(*vault);
        hooks.clearCalls();

        // The last id belongs to no item and must be passed over. `kept` is neither trashed nor
        // outside `first`, so no row expects a call for it.
        vault->restore({kept.id, trashed.id, elsewhere.id, QUuid::createUuid()}, row.into);
        EXPECT_TRUE(vault->trashedItems().isEmpty()) << row.name;
        waitForUploads(*vault);
        // Restoring into `first` gives TRASHED one save, as it is there already. ELSEWHERE was not
        // trashed but changes vault, so it is saved in the new zone and deleted from the old.
        EXPECT_THAT(callLog(names), testing::UnorderedElementsAreArray(row.calls)) << row.name;
        EXPECT_EQ(vault->syncError(), std::nullopt) << row.name;
    }
}

TEST_P(OpsUpload, AFailedItemWriteKeepsTheLocalChangeAndShowsTheError)
{
    Item item = itemIn(first, QStringLiteral("은행"));
    const Attachment file {QUuid::createUuid(), QStringLiteral("통장.pdf"), 3};
    item.attachments = {file};
    // Hits the first write, which is the item record because it goes before the file.
    hooks.injectFault({wait(container->userRecordName()), CloudTestHooks::Operation::modifyRecords, 1,
        CloudErrorCode::quotaExceeded, std::nullopt, {}});
    vault->save(item, {{file, QByteArray("pdf")}});
    waitForUploads(*vault);

    ASSERT_EQ(vault->items().size(), 1);
    EXPECT_EQ(vault->items().first().title, QStringLiteral("은행"));
    EXPECT_EQ(vault->syncError(), QStringLiteral("우리 집 클라우드 저장 공간이 부족해요."));
    EXPECT_FALSE(hasFile(file, first)); // no File record after the failed Item record
    // The change stays in the cache as well.
    Vault reopened(platform());
    // This second store has no container, so the item it shows comes from the cache and not from
    // the cloud.
    reopened.didUnlock();
    waitForSync(reopened);
    ASSERT_EQ(reopened.items().size(), 1);
    EXPECT_EQ(reopened.items().first().id, item.id);
}

TEST_P(OpsUpload, DeletingAnElementOfTheItemListDeletesThatItemsRecords)
{
    const Item withFiles = uploadedItemWithFiles();
    const Item plain = itemIn(first, QStringLiteral("메모"));
    vault->save(plain);
    waitForUploads(*vault);
    hooks.clearCalls();
    auto names = labels(withFiles);
    names.insert(Json::uuidText(plain.id), QStringLiteral("PLAIN"));

    // As a view passes it: a reference into the list the deletion changes.
    vault->deletePermanently(vault->items().first());
    waitForUploads(*vault);
    // Ordered this time: the item record goes before the bodies it lists. The id must be read
    // before the list changes, or the calls would name the item that moves up to first place.
    EXPECT_THAT(callLog(names), ElementsAre("delete 가람 ITEM", "delete 가람 FILE1,FILE2"));
    ASSERT_EQ(vault->items().size(), 1);
    EXPECT_EQ(vault->items().first().id, plain.id);

    hooks.clearCalls();
    vault->deletePermanently(vault->items().last());
    waitForUploads(*vault);
    // Without attachments there is no second call for files.
    EXPECT_THAT(callLog(names), ElementsAre("delete 가람 PLAIN"));
    EXPECT_THAT(vault->items(), IsEmpty());
}

TEST_P(OpsUpload, ALockWhileAMoveUploadsStillFinishesTheMove)
{
    const Item item = uploadedItemWithFiles();
    // Holds the first write of the move, so the lock comes while the rest is still to do.
    holdWrite(item.id, second);
    vault->move({item.id}, second.zoneID, second.shared);
    waitUntilHeld();
    vault->lock(); // empties the vault list the old vault used to be looked up in
    hooks.release();
    waitForUploads(*vault);

    // The same eight calls as a move without a lock: the running upload keeps what it needs and
    // does not ask the emptied list.
    EXPECT_THAT(callLog(labels(item)),
        ElementsAre("save 나래 ITEM", "fetch 가람 FILE1", "save 나래 FILE1", "delete 가람 FILE1", "fetch 가람 FILE2",
            "save 나래 FILE2", "delete 가람 FILE2", "delete 가람 ITEM"));
    EXPECT_EQ(body(one, second), QByteArray("one"));
    EXPECT_FALSE(hasFile(one, first));
    EXPECT_FALSE(hasItemRecord(item, first));
}

TEST_P(OpsUpload, AMoveLeftHalfDoneIsFinishedByTheNextSynchronisationOfAnyStore)
{
    const Item item = failedMove();
    // A store that knows nothing of the failure, as after a restart or on another computer of the account.
    vault.reset();
    vault = openCloudVault();
    // The opening waits for the synchronisation alone. The rest of the move runs as uploads that
    // it starts, so those need their own wait.
    waitForUploads(*vault);

    ASSERT_EQ(vault->items().size(), 1);
    // Both zones hold a record of the item. The one in `second` is 60 seconds newer and wins, so
    // the item appears once and in its new vault.
    EXPECT_EQ(vault->items().first().vaultID, vaultKey(second));
    EXPECT_EQ(body(one, second), QByteArray("one"));
    EXPECT_EQ(body(two, second), QByteArray("two!"));
    EXPECT_FALSE(hasFile(one, first));
    EXPECT_FALSE(hasFile(two, first));
    EXPECT_FALSE(hasItemRecord(item, first));
    EXPECT_TRUE(hasItemRecord(item, second));
    // The attachment opens in its new vault.
    const QUrl opened = wait(vault->openAttachment(one, vault->items().first()));
    EXPECT_TRUE(opened.isLocalFile());
}

TEST_P(OpsUpload, APermanentDeleteRemovesTheRecordsFromEveryZoneThatHoldsThem)
{
    // In the first round the store that saw the move fail does the delete; in the second a new
    // store does, which can know of the two copies from the cloud and the cache alone.
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after a restart" : "in the same session");
        const Item item = failedMove();
        if (restarted) {
            // Keeps failing fetches until clearFaults(), so the new store's attempt to finish the
            // move fails as well and the records stay in both zones.
            hooks.injectFault( // the next synchronisation cannot finish the move
                {self(), CloudTestHooks::Operation::fetchRecord, -1, CloudErrorCode::quotaExceeded, std::nullopt, {}});
            vault.reset();
            vault = openCloudVault();
            waitForUploads(*vault);
            hooks.clearFaults();
        }
        // The round before deleted its item, so the first one in the list is the one just moved.
        vault->deletePermanently(vault->items().first());
        waitForUploads(*vault);

        EXPECT_FALSE(hasItemRecord(item, first));
        EXPECT_FALSE(hasItemRecord(item, second));
        EXPECT_FALSE(hasFile(one, first));
        EXPECT_FALSE(hasFile(one, second));
        EXPECT_FALSE(hasFile(two, first));
        // A record left in either zone would bring the item back with this synchronisation.
        wait(vault->sync());
        EXPECT_THAT(vault->items(), IsEmpty());
    }
}

TEST_P(OpsUpload, DestroyingTheStoreWaitsForNoUploadAndTheNextOneSendsIt)
{
    Item item = itemIn(first, QStringLiteral("은행"));
    const Attachment file {QUuid::createUuid(), QStringLiteral("통장.pdf"), 3};
    item.attachments = {file};
    holdWrite(item.id, first);
    vault->save(item, {{file, QByteArray("pdf")}});
    waitUntilHeld();
    vault.reset(); // at once, with the write still held
    // The write is still held, so the destructor came back without waiting for it.
    EXPECT_EQ(hooks.waiting(), 1);

    // The held write goes on after the store went and touches nothing of it; the outbox still
    // names the change, so the next store sends it (again) with its body.
    hooks.release();
    const std::unique_ptr<Vault> reopened = openCloudVault();
    waitForUploads(*reopened);
    // Nothing is left to send once the new store has uploaded the change.
    EXPECT_EQ(reopened->pendingChanges(), 0);
    EXPECT_TRUE(hasItemRecord(item, first));
    // The body was never sent by the first store, which was stopped at the item record, so it must
    // have been kept on disk with the change.
    EXPECT_EQ(wait(reopened->fetchFile(file.id, first.zoneID, first.shared)), QByteArray("pdf"));
}

TEST_P(OpsUpload, DestroyingTheStoreWaitsForNoRenameTheWindowsStartedAndTheNextOneSendsIt)
{
    // A vault's name is a record of its own in the zone, found by this fixed record name.
    hooks.hold({self(), CloudTestHooks::Operation::modifyRecords, CloudRecords::vaultInfoName, first.zoneID.zoneName});
    // Started and let go, as the name alert does.
    QCoro::Task<> renaming = vault->renameVault(first, QStringLiteral("가람이"));
    // The rename has to reach the cloud call before the store goes, otherwise there would be no
    // running write to leave behind.
    waitUntilHeld();
    vault.reset();
    EXPECT_EQ(hooks.waiting(), 1);

    hooks.release();
    QTRY_VERIFY(renaming.isReady()); // its task ends without the store once the cloud answers
    const std::unique_ptr<Vault> reopened = openCloudVault();
    waitForUploads(*reopened);
    // A third store, opened after the resending has ended, so the name is not just what the
    // sending store has in memory.
    const std::unique_ptr<Vault> again = openCloudVault();
    QStringList names;
    for (const VaultInfo& info : again->vaults()) {
        names << info.name;
    }
    EXPECT_TRUE(names.contains(QStringLiteral("가람이"))) << names.join(u',').toStdString();
}

TEST_P(OpsUpload, AFailedUploadIsSentAgainWithItsFileAfterTheNextSynchronisation)
{
    Item item = itemIn(first, QStringLiteral("은행"));
    const Attachment file {QUuid::createUuid(), QStringLiteral("통장.pdf"), 3};
    item.attachments = {file};
    // Names the file record, so the item record before it is written and the failure leaves an
    // item in the cloud without its body.
    hooks.injectFault({self(), CloudTestHooks::Operation::modifyRecords, 1, CloudErrorCode::quotaExceeded, std::nullopt,
        Json::uuidText(file.id)});
    vault->save(item, {{file, QByteArray("pdf")}});
    waitForUploads(*vault);
    ASSERT_EQ(vault->syncError(), QStringLiteral("우리 집 클라우드 저장 공간이 부족해요."));
    EXPECT_FALSE(hasFile(file, first));

    // The save is not repeated by the test: the synchronisation itself puts the failed upload back
    // to work, with the body kept from the first try.
    wait(vault->sync());
    waitForUploads(*vault);
    EXPECT_EQ(body(file, first), QByteArray("pdf"));
    // The error of the first try is cleared once the upload succeeds.
    EXPECT_EQ(vault->syncError(), std::nullopt);
}

TEST_P(OpsUpload, DeletingAnItemWhoseVaultIsUnknownSendsNothing)
{
    Item stray(QStringLiteral("떠돌이"));
    // A well-formed key for a zone that none of the vaults has.
    stray.vaultID = QStringLiteral("p|__defaultOwner__|vault-gone");
    vault->save(stray);
    // The item is kept locally, but with no zone to write to no upload starts. The delete below
    // has to cope with the same gap.
    EXPECT_EQ(vault->runningUploads(), 0);
    vault->deletePermanently(stray);
    EXPECT_THAT(vault->items(), IsEmpty());
    EXPECT_EQ(vault->runningUploads(), 0);
    EXPECT_THAT(callLog({}), IsEmpty());
}

// Each test runs once per backend, with the backend's name in the test name. A backend that is
// unavailable skips its tests in SetUp.
INSTANTIATE_TEST_SUITE_P(
    Backends, OpsUpload, ::testing::Values(CloudBackend::local, CloudBackend::postgres), CloudBackendName());

} // namespace
