// Changes made while the cloud cannot take them wait in the sealed outbox, across a quit, a lock
// and a restart, and each reaches the cloud once when it is back.
#include "core/sync/Outbox.h"

#include "../OpsFixture.h"
#include "core/sync/CloudRecords.h"
#include "core/sync/VaultOutbox.h"
#include "platform/secrets/Crypto.h"
#include "support/cloud/PostgresTestServer.h"

#include <QFile>
#include <QTest>
#include <condition_variable>
#include <gmock/gmock.h>
#include <mutex>
#include <thread>

using testing::UnorderedElementsAre;

namespace {

// Runs each test once per CloudBackend value: the parameter goes to the OpsFixture constructor,
// and cloudAway and cloudBack branch on it again, so the test bodies stay free of backend checks.
class OutboxOnBackends : public ::testing::WithParamInterface<CloudBackend>, public OpsFixture
{
protected:
    OutboxOnBackends()
        : OpsFixture(GetParam())
    { }
    void SetUp() override
    {
        OpsFixture::SetUp();
        // A skip in the base SetUp only ends that function, so without this return the zones would
        // still be made for a backend that is not there.
        if (IsSkipped()) {
            return;
        }
        garam = makeZone(QStringLiteral("가람"));
        common = makeZone(QStringLiteral("공용"));
        standardDefaults.setValue(QStringLiteral("me"), QStringLiteral("가람"));
    }

    // The cloud cannot be reached: the stand-in refuses every operation, the household server is
    // stopped (a laptop away from home).
    void cloudAway()
    {
        if (GetParam() == CloudBackend::postgres) {
            // A failed ASSERT in this helper returns from the helper only; the test that called it
            // goes on, with the failure recorded.
            ASSERT_TRUE(household.server()->stop());
            return;
        }
        const QString self = wait(container->userRecordName());
        for (const auto operation : {CloudTestHooks::Operation::listZones, CloudTestHooks::Operation::modifyRecords,
                 CloudTestHooks::Operation::saveZone, CloudTestHooks::Operation::fetchRecord,
                 CloudTestHooks::Operation::fetchZoneChanges}) {
            // One fault per operation, tied to the current user's record name. They stay until
            // cloudBack clears them, so retries in between are refused too.
            hooks.injectFault({self, operation, -1, CloudErrorCode::networkUnavailable, std::nullopt, {}});
        }
    }
    void cloudBack()
    {
        if (GetParam() == CloudBackend::postgres) {
            ASSERT_TRUE(household.server()->start());
            return;
        }
        hooks.clearFaults();
    }

    // Asks the cloud for the zone's records instead of asking vault_, so it shows what really
    // arrived. The titles are sorted so that the order of the fetch cannot matter.
    QStringList cloudTitles(const VaultInfo& vault)
    {
        QStringList titles;
        for (const Item& item : wait(fetchZone(cloudZoneID(vault.zoneID), privateDatabase())).items) {
            titles << item.title;
        }
        titles.sort();
        return titles;
    }

    VaultInfo garam;
    VaultInfo common;
    std::unique_ptr<Vault> vault_;
};

TEST_P(OutboxOnBackends, ChangesMadeWhileTheCloudIsAwayReachItOnceAfterAQuitAndARestart)
{
    Item kept = itemIn(garam, QStringLiteral("지울 것"));
    Item edited = itemIn(garam, QStringLiteral("고칠 것"));
    Item moved = itemIn(garam, QStringLiteral("옮길 것"));
    vault_ = openCloudVault({garam}, {kept, edited, moved});
    ASSERT_EQ(vault_->items().size(), 3);

    cloudAway();
    Item added = itemIn(garam, QStringLiteral("새 항목"));
    // The last value is the body's length and has to match the four bytes of "jpeg" handed to
    // save.
    const Attachment file {QUuid::createUuid(), QStringLiteral("사진.jpg"), 4};
    added.attachments = {file};
    vault_->save(added, {{file, QByteArray("jpeg")}});
    edited.notes = QStringLiteral("멀리서 고침");
    vault_->save(edited);
    vault_->move({moved.id}, common.zoneID, common.shared);
    vault_->deletePermanently(kept);
    wait(vault_->renameVault(garam, QStringLiteral("가람이")));
    waitForUploads(*vault_);
    // One pending change per action: the save with its file, the edit, the move, the deletion and
    // the rename. The attachment does not count apart from its item, nor does the move count once
    // per vault.
    EXPECT_EQ(vault_->pendingChanges(), 5);
    EXPECT_EQ(vault_->waitingChanges(), 5);
    EXPECT_TRUE(vault_->syncError().has_value());
    // A lock and an unlock while away change nothing of it.
    vault_->lock();
    // A locked vault reports none, yet the five are not gone: the same count returns after
    // didUnlock below.
    EXPECT_EQ(vault_->pendingChanges(), 0);
    vault_->didUnlock();
    waitForSync(*vault_);
    waitForUploads(*vault_);
    EXPECT_EQ(vault_->pendingChanges(), 5);
    // Three at the start, plus the added one, minus the deleted one; the move changes only the
    // vault an item belongs to.
    EXPECT_EQ(vault_->items().size(), 3);

    // Quit, then a start with the cloud back.
    vault_.reset();
    // The cloud comes back only after the first Vault object is destroyed, so what is sent from
    // here on can only come from what was stored on disk.
    cloudBack();
    vault_ = openCloudVault();
    waitForUploads(*vault_);
    wait(vault_->sync());
    // Waited for a second time because the synchronisation may itself lead to uploads; the checks
    // below need both to be over.
    waitForUploads(*vault_);

    EXPECT_EQ(vault_->syncError(), std::nullopt);
    EXPECT_EQ(vault_->pendingChanges(), 0);
    // An outbox with nothing left in it is no file at all, so a leftover file would mean an entry
    // was not taken out.
    EXPECT_FALSE(QFile::exists(vault_->outbox().path()));
    // The deleted and the moved item must both be missing here, and the moved one must turn up in
    // the other zone.
    EXPECT_EQ(cloudTitles(garam), (QStringList {QStringLiteral("고칠 것"), QStringLiteral("새 항목")}));
    EXPECT_EQ(cloudTitles(common), QStringList {QStringLiteral("옮길 것")});
    EXPECT_EQ(wait(vault_->fetchFile(file.id, garam.zoneID, garam.shared)), QByteArray("jpeg"));
    QStringList names;
    for (const VaultInfo& vault : vault_->vaults()) {
        names << vault.name;
    }
    EXPECT_THAT(names, UnorderedElementsAre(QStringLiteral("가람이"), QStringLiteral("공용")));
    for (const Item& item : vault_->items()) {
        if (item.id == edited.id) {
            EXPECT_EQ(item.notes, QStringLiteral("멀리서 고침"));
        }
    }
    EXPECT_EQ(vault_->items().size(), 3);
}

TEST_P(OutboxOnBackends, AVaultMadeWhileTheCloudIsAwayIsMadeOnceWithItsItems)
{
    vault_ = openCloudVault();
    cloudAway();
    wait(vault_->createVaultAndAppend(QStringLiteral("나래")));
    // A copy, since it is still needed after vault_ is reset. Taking the last vault relies on the
    // new one being appended, which the next line checks by name.
    const VaultInfo narae = vault_->vaults().last();
    ASSERT_EQ(narae.name, QStringLiteral("나래"));
    vault_->save(itemIn(narae, QStringLiteral("나래의 메모")));
    waitForUploads(*vault_);
    // The vault's creation and the item saved in it are two separate changes.
    EXPECT_EQ(vault_->pendingChanges(), 2);

    vault_.reset();
    cloudBack();
    vault_ = openCloudVault();
    waitForUploads(*vault_);
    wait(vault_->sync());
    waitForUploads(*vault_);
    EXPECT_EQ(vault_->pendingChanges(), 0);
    // Counted by name, so a creation sent twice would show as 2 even if the two zones had
    // different IDs.
    int naraes = 0;
    for (const VaultInfo& vault : vault_->vaults()) {
        naraes += vault.name == QStringLiteral("나래") ? 1 : 0;
    }
    EXPECT_EQ(naraes, 1);
    // Uses the zone ID given while the cloud was away: the zone made later must carry that same
    // ID, or the item would not be found.
    EXPECT_EQ(cloudTitles(narae), QStringList {QStringLiteral("나래의 메모")});
}

INSTANTIATE_TEST_SUITE_P(
    Backends, OutboxOnBackends, ::testing::Values(CloudBackend::local, CloudBackend::postgres), CloudBackendName());

class OutboxAcrossALock : public OpsFixture
{
};

// A lock and an unlock while the cache write of a save still waits: the unlock reads the cache
// only after it, and the save, which the cloud refused, is still there and still waits to go.
TEST_F(OutboxAcrossALock, AnUnlockBeforeTheCacheWriteEndedKeepsTheSave)
{
    const VaultInfo garam = makeZone(QStringLiteral("가람"));
    std::unique_ptr<Vault> vault = openCloudVault();
    const QString self = wait(container->userRecordName());
    // Only writing is refused. The synchronisation after the unlock can still read the zone, which
    // lacks the item, and must not drop the local copy because of that.
    hooks.injectFault(
        {self, CloudTestHooks::Operation::modifyRecords, -1, CloudErrorCode::quotaExceeded, std::nullopt, {}});

    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    // Occupies the cache writer so that the write queued by the save below has to wait behind this
    // job. The job uses the test's locals by reference, so it has to be released before they go
    // out of scope.
    vault->cache().writer().enqueue([&] {
        std::unique_lock lock(mutex);
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    {
        std::unique_lock lock(mutex);
        // Goes on only once the job is really running. The predicate covers a notification that
        // came before this wait, and the inner scope gives the mutex back for the releaser.
        changed.wait(lock, [&] { return held; });
    }
    const Item item = itemIn(garam, QStringLiteral("잠그기 직전"));
    vault->save(item);
    vault->lock();
    // Let the writer go once the unlock waits for it (or at once: the outcome must be the same).
    std::thread releaser([&] {
        std::unique_lock lock(mutex);
        released = true;
        changed.notify_all();
    });
    // This may block until the held job ends, so the release has to come from another thread;
    // releasing after this call on the same thread could hang the test.
    vault->didUnlock();
    releaser.join();
    waitForSync(*vault);
    waitForUploads(*vault);
    ASSERT_EQ(vault->items().size(), 1);
    EXPECT_EQ(vault->items().first().id, item.id);
    // The refused upload stays counted as one waiting change, neither dropped nor doubled by the
    // unlock.
    EXPECT_EQ(vault->pendingChanges(), 1);

    hooks.clearFaults();
    vault.reset();
    vault = openCloudVault();
    waitForUploads(*vault);
    EXPECT_EQ(vault->pendingChanges(), 0);
    EXPECT_EQ(wait(fetchZone(cloudZoneID(garam.zoneID), privateDatabase())).items.size(), 1);
}

TEST(OutboxFile, EveryKindOfEntryComesBackAsItWasAndATamperedFileDoesNot)
{
    Item item(QStringLiteral("메일"));
    item.vaultID = QStringLiteral("p|__defaultOwner__|vault-1");
    Item base = item;
    // Given another vault than the item, so that swapping the two while encoding or decoding would
    // be noticed.
    base.vaultID = QStringLiteral("s|_abc|vault-2");
    QList<OutboxEntry> entries;
    OutboxEntry save;
    save.serial = 4;
    save.item = item;
    save.base = base;
    save.baseTag = QStringLiteral("7");
    save.addedFiles = {QUuid::createUuid()};
    save.removedFiles = {QUuid::createUuid(), QUuid::createUuid()};
    // Has no base, tag or file lists: fields left unset must come back unset.
    OutboxEntry fresh;
    fresh.serial = 5;
    fresh.item = item;
    OutboxEntry removal;
    removal.serial = 6;
    removal.kind = OutboxEntry::Kind::removeItem;
    removal.removedID = item.id;
    // Two removals that differ in every field, one with a tag and one without.
    removal.removals = {{item.vaultID, QStringLiteral("9"), item, true}, {base.vaultID, {}, base, false}};
    OutboxEntry create;
    create.serial = 7;
    create.kind = OutboxEntry::Kind::createVault;
    create.vaultKey = QStringLiteral("p|__defaultOwner__|vault-3");
    create.name = QStringLiteral("나래");
    // Copied from the creation, so only the serial and the kind tell them apart; a kind lost in
    // the encoding would fail the comparison.
    OutboxEntry rename = create;
    rename.serial = 8;
    rename.kind = OutboxEntry::Kind::renameVault;
    entries = {save, fresh, removal, create, rename};
    EXPECT_EQ(Outbox::decode(Outbox::encode(entries)), entries);

    TempHome home;
    const QString path = home.filePath(QStringLiteral("outbox.bin"));
    const QByteArray key = Crypto::randomBytes(32);
    ASSERT_TRUE(Outbox::write(path, key, entries));
    EXPECT_EQ(Outbox::read(path, key), entries);
    // A wrong key gives nullopt, which is distinct from the empty list that a file that does not
    // exist gives below.
    EXPECT_EQ(Outbox::read(path, Crypto::randomBytes(32)), std::nullopt);
    // Written empty, it is no file, and no file is an empty outbox.
    ASSERT_TRUE(Outbox::write(path, key, {}));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(Outbox::read(path, key), QList<OutboxEntry> {});
    // In turn: no object at the top, an unknown version, a save without its item, a negative
    // serial and an unknown kind. A single bad entry makes decode refuse the whole input instead
    // of skipping that entry.
    for (const QByteArray& bad : {QByteArray("[]"), QByteArray(R"({"version":2,"entries":[]})"),
             QByteArray(R"({"version":1,"entries":[{"serial":1,"kind":"save"}]})"),
             QByteArray(R"({"version":1,"entries":[{"serial":-1,"kind":"createVault","vault":"v","name":"n"}]})"),
             QByteArray(R"({"version":1,"entries":[{"serial":1,"kind":"explode"}]})")}) {
        EXPECT_EQ(Outbox::decode(bad), std::nullopt) << bad.toStdString();
    }
}

} // namespace
