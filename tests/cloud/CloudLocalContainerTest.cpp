/*
 * Checks the local container on its database file, from making accounts and zones to faults,
 * concurrent writers and a file that is no database. Work goes out as tasks from a private or
 * shared database; the tests await them and compare stored records, results or numeric codes,
 * where 0 is success. A failure of the whole operation is thrown when its task is awaited, while a
 * failure of one record comes back inside the result. A zone has to be saved before records can be
 * written to it. Containers opened on the same file with the same account name and keychain see
 * the same data.
 */
#include "cloud/CloudProfileError.h"
#include "support/CloudTestFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gmock/gmock.h>
#include <thread>

using Scope = CloudDatabase::Scope;
using Policy = CloudDatabase::SavePolicy;
using testing::ElementsAre;

namespace {

class CloudLocalContainerTest : public CloudTestFixture
{
protected:
    CloudDatabase& priv(const QString& name = QStringLiteral("A")) { return account(name).privateCloudDatabase(); }

    // The ID that comes back carries the default owner, so it means the caller's own zone
    // whichever account uses it.
    CloudZoneID makeZone(const QString& zoneName, const QString& owner = QStringLiteral("A"))
    {
        return wait(priv(owner).saveRecordZone({zoneName}));
    }

    // By default this overwrites and isn't atomic, so a bad record is reported in its own result
    // and the others are still written.
    CloudModifyResult save(std::vector<CloudRecord> records, Policy policy = Policy::allKeys, bool atomic = false,
        const QString& owner = QStringLiteral("A"))
    {
        return wait(priv(owner).modifyRecords(std::move(records), {}, policy, atomic));
    }

    // Reads A's zone from the start, which an empty token stands for, and joins the batches until
    // no more is coming. Five records in batches of two take three rounds and give the flags true,
    // true, false. Deletions are not passed on, and moreFlags is added to, not cleared.
    std::vector<CloudRecordResult> readAll(const CloudZoneID& zone,
        const std::optional<QStringList>& keys = std::nullopt, std::vector<bool>* moreFlags = nullptr)
    {
        std::vector<CloudRecordResult> all;
        QByteArray token;
        for (;;) {
            auto changes = wait(priv().recordZoneChanges(zone, token, keys));
            all.insert(all.end(), changes.modificationResults.begin(), changes.modificationResults.end());
            if (moreFlags) {
                moreFlags->push_back(changes.moreComing);
            }
            // The next batch starts where this one ended; with the old token the loop would read
            // the first batch for ever.
            token = changes.changeToken;
            if (!changes.moreComing) {
                return all;
            }
        }
    }

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile file(home.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
};

// The account name is a local label. The user record name is made for it once and then kept: an
// underscore and 32 lowercase hex digits, 33 characters in all.
TEST_F(CloudLocalContainerTest, accountIsMadeOnFirstUseAndKeptPerName)
{
    const QString a = recordName(QStringLiteral("A"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^_[0-9a-f]{32}$")).match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(recordName(QStringLiteral("B")), a);

    // Another container of the same profile (a second process) finds the same account.
    CloudLocalContainer again(cloudFile(), QStringLiteral("A"), keychain);
    EXPECT_EQ(wait(again.userRecordName()), a);
    EXPECT_EQ(QFileInfo(cloudFile()).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    // No account name: not signed in, with an error that says which setting names the account.
    CloudLocalContainer nobody(cloudFile(), QString(), keychain);
    // Constructing a container without a name does not throw; the error comes when an operation is
    // awaited.
    EXPECT_THROW(wait(nobody.privateCloudDatabase().allRecordZones()), CloudProfileException);
}

// Zones come back in the order they were first saved, not by name. The second save of vault-2
// neither adds an entry nor moves it behind vault-1, and B's vault-9 lies in another private
// database, so A's list has two entries.
TEST_F(CloudLocalContainerTest, zonesAreListedInOrderWithTheDefaultOwner)
{
    EXPECT_EQ(makeZone(QStringLiteral("vault-2")), (CloudZoneID {QStringLiteral("vault-2"), "__defaultOwner__"}));
    makeZone(QStringLiteral("vault-1"));
    makeZone(QStringLiteral("vault-2")); // saving an existing zone keeps it
    makeZone(QStringLiteral("vault-9"), QStringLiteral("B"));

    const auto zones = wait(priv().allRecordZones());
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[0].zoneName, QStringLiteral("vault-2"));
    EXPECT_EQ(zones[1].zoneName, QStringLiteral("vault-1"));
    EXPECT_EQ(zones[1].ownerName, CloudZoneID::defaultOwnerName);
    EXPECT_TRUE(wait(account(QStringLiteral("A")).sharedCloudDatabase().allRecordZones()).empty());
    // Zones are made only in the private database.
    EXPECT_EQ(codeOf(account(QStringLiteral("A")).sharedCloudDatabase().saveRecordZone({QStringLiteral("x")})), 10);
}

TEST_F(CloudLocalContainerTest, recordKeepsFieldsEncryptedValuesAndAssets)
{
    const CloudZoneID zone = makeZone(QStringLiteral("vault-A"));
    // The length is given because the text starts with a zero byte, where a length found by
    // searching for the end would stop. The 15 bytes are 2 in front, 11 of text, 1 behind and the
    // literal's own closing zero.
    const QByteArray body("\x00\x01sealed body\xff", 15);
    CloudRecord file = record(zone, QStringLiteral("F1"), QStringLiteral("File"));
    file.fields[QStringLiteral("file")] = CloudAsset {writeFile(QStringLiteral("upload.bin"), body)};
    file.fields[QStringLiteral("note")] = QStringLiteral("plain 글");
    file.encryptedValues[QStringLiteral("key")] = QByteArray(32, '\x07');
    file.encryptedValues[QStringLiteral("name")] = QStringLiteral("여권.pdf");

    const auto saved = save({file});
    ASSERT_EQ(saved.saveResults.size(), 1u);
    ASSERT_FALSE(saved.saveResults[0].error);
    const QString tag = saved.saveResults[0].record->recordChangeTag;
    EXPECT_FALSE(tag.isEmpty());
    // The asset was copied in: the uploaded file may go.
    QFile::remove(home.filePath(QStringLiteral("upload.bin")));

    const CloudRecord fetched = wait(priv().fetchRecord({QStringLiteral("F1"), zone}));
    EXPECT_EQ(fetched.recordType, QStringLiteral("File"));
    EXPECT_EQ(fetched.recordChangeTag, tag);
    EXPECT_EQ(fetched.encryptedValues, file.encryptedValues);
    EXPECT_EQ(*fetched.field(QStringLiteral("note")), CloudValue(QStringLiteral("plain 글")));
    // get_if gives null both for a missing field and for one of another type, so the assertion
    // covers the two before the path is used.
    const auto* asset = std::get_if<CloudAsset>(fetched.field(QStringLiteral("file")));
    ASSERT_TRUE(asset);
    EXPECT_TRUE(asset->filePath.startsWith(home.filePath(QStringLiteral("cache/A/"))));
    QFile copy(asset->filePath);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), body);
    EXPECT_EQ(copy.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    EXPECT_EQ(codeOf(priv().fetchRecord({QStringLiteral("nothing"), zone})), 11);
    EXPECT_EQ(codeOf(priv().fetchRecord({QStringLiteral("F1"), {QStringLiteral("vault-none")}})), 26);
    // Another account's private database does not hold it.
    makeZone(QStringLiteral("vault-A"), QStringLiteral("B"));
    // B was given a vault-A of its own first, so that 11 speaks of the record; without that zone
    // the answer would be 26, as for vault-none above.
    EXPECT_EQ(codeOf(priv(QStringLiteral("B")).fetchRecord({QStringLiteral("F1"), zone})), 11);
}

TEST_F(CloudLocalContainerTest, zoneIsReadInBatchesWithMoreComing)
{
    const CloudZoneID zone = makeZone(QStringLiteral("vault-A"));
    std::vector<CloudRecord> records;
    for (int i = 0; i < 5; ++i) {
        CloudRecord item = record(zone, QStringLiteral("I%1").arg(i));
        item.encryptedValues[QStringLiteral("payload")] = QByteArray("{}") + QByteArray::number(i);
        item.encryptedValues[QStringLiteral("key")] = QByteArray(32, 'k');
        item.fields[QStringLiteral("file")] = CloudAsset {writeFile(QStringLiteral("a%1").arg(i), "x")};
        records.push_back(item);
    }
    save(records);
    account(QStringLiteral("A")).setBatchSize(2);

    std::vector<bool> more;
    // None of the records has a name value. A wanted key that is absent is simply left out, so
    // payload is the one value that comes back.
    const auto all = readAll(zone, QStringList {QStringLiteral("name"), QStringLiteral("payload")}, &more);
    EXPECT_THAT(more, ElementsAre(true, true, false));
    ASSERT_EQ(all.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(all[i].record);
        EXPECT_EQ(all[i].recordID.recordName, QStringLiteral("I%1").arg(i));
        // Only the desired keys come down: no file key, no asset.
        EXPECT_EQ(all[i].record->encryptedValues.size(), 1u);
        EXPECT_EQ(*all[i].record->encryptedValue(QStringLiteral("payload")),
            CloudValue(QByteArray("{}") + QByteArray::number(i)));
        EXPECT_TRUE(all[i].record->fields.empty());
    }

    // Batches of one record.
    account(QStringLiteral("A")).setBatchSize(1);
    more.clear();
    EXPECT_EQ(readAll(zone, std::nullopt, &more).size(), 5u);
    // Five records make five full batches, and the fifth already says that nothing follows, so the
    // reader needs no sixth, empty round.
    EXPECT_THAT(more, ElementsAre(true, true, true, true, false));
}

// The token marks the state after one and two were saved. Since then three was saved and one
// deleted, so the changes are one save and one deletion. Record two is unchanged and not listed,
// and neither is the save in the other zone.
TEST_F(CloudLocalContainerTest, changesSinceATokenListOnlyNewSavesAndDeletions)
{
    const CloudZoneID zone = makeZone(QStringLiteral("vault-A"));
    const CloudZoneID other = makeZone(QStringLiteral("vault-B"));
    save({record(zone, QStringLiteral("one")), record(zone, QStringLiteral("two"))});
    const QByteArray token = wait(priv().recordZoneChanges(zone, {}, std::nullopt)).changeToken;

    save({record(zone, QStringLiteral("three")), record(other, QStringLiteral("elsewhere"))});
    wait(priv().modifyRecords({}, {{QStringLiteral("one"), zone}}, Policy::allKeys, true));

    const auto changes = wait(priv().recordZoneChanges(zone, token, std::nullopt));
    ASSERT_EQ(changes.modificationResults.size(), 1u);
    EXPECT_EQ(changes.modificationResults[0].recordID.recordName, QStringLiteral("three"));
    ASSERT_EQ(changes.deletions.size(), 1u);
    EXPECT_EQ(changes.deletions[0].recordName, QStringLiteral("one"));
    EXPECT_FALSE(changes.moreComing);

    // A read from the start lists what exists; a token of another zone is refused.
    EXPECT_EQ(wait(priv().recordZoneChanges(zone, {}, std::nullopt)).modificationResults.size(), 2u);
    // The token is genuine but was given for vault-A, so vault-B refuses it with the same code as
    // garbage.
    EXPECT_EQ(codeOf(priv().recordZoneChanges(other, token, std::nullopt)), 21);
    EXPECT_EQ(codeOf(priv().recordZoneChanges(zone, "garbage", std::nullopt)), 21);
    EXPECT_EQ(codeOf(priv().recordZoneChanges({QStringLiteral("vault-none")}, {}, std::nullopt)), 26);
}

// The five saves are a good record, one for a missing zone (26), one whose asset file does not
// exist (16), one with an asset among the encrypted values (12) and one with the share's name and
// type (12). Without atomicity the good one is written and gives 0; with it, it is held back with
// 22. The others keep their own codes either way, so a caller can tell the cause of a failure from
// its victims.
TEST_F(CloudLocalContainerTest, modifyGivesPerRecordResults)
{
    const CloudZoneID zone = makeZone(QStringLiteral("vault-A"));
    const CloudZoneID missing {QStringLiteral("vault-none")};
    CloudRecord badAsset = record(zone, QStringLiteral("bad-asset"), QStringLiteral("File"));
    badAsset.fields[QStringLiteral("file")] = CloudAsset {home.filePath(QStringLiteral("no-such-file"))};
    CloudRecord encryptedAsset = record(zone, QStringLiteral("enc-asset"), QStringLiteral("File"));
    encryptedAsset.encryptedValues[QStringLiteral("file")] = CloudAsset {writeFile(QStringLiteral("f"), "x")};

    struct Case
    {
        const char* name;
        bool atomic;
        std::vector<int> saveCodes;
        std::vector<int> deleteCodes;
        bool goodWritten;
    };
    const std::vector<Case> cases = {
        {"not atomic", false, {0, 26, 16, 12, 12}, {11}, true},
        {"atomic", true, {22, 26, 16, 12, 12}, {11}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = wait(priv().modifyRecords(
            {record(zone, QStringLiteral("good")), record(missing, QStringLiteral("lost")), badAsset, encryptedAsset,
                record(zone, CloudShare::recordName, CloudShare::recordType)},
            {{QStringLiteral("never-was"), zone}}, Policy::allKeys, c.atomic));
        std::vector<int> saveCodes;
        for (const auto& r : result.saveResults) {
            saveCodes.push_back(r.error ? r.error->numericCode() : 0);
            EXPECT_EQ(r.record.has_value(), !r.error);
        }
        std::vector<int> deleteCodes;
        deleteCodes.reserve(result.deleteResults.size());
        for (const auto& r : result.deleteResults) {
            deleteCodes.push_back(r.error ? r.error->numericCode() : 0);
        }
        EXPECT_EQ(saveCodes, c.saveCodes);
        EXPECT_EQ(deleteCodes, c.deleteCodes);
        EXPECT_EQ(codeOf(priv().fetchRecord({QStringLiteral("good"), zone})), c.goodWritten ? 0 : 11);
        // Clears the good record that the first case wrote; left in place, it would make the
        // atomic case look as if it had written it.
        wait(priv().modifyRecords({}, {{QStringLiteral("good"), zone}}, Policy::allKeys, true));
    }
}

// An absent record does not count as a failure of the batch: it gets unknownItem, yet the records
// before and after it are deleted and not held back with 22.
TEST_F(CloudLocalContainerTest, atomicDeletionIsNotStoppedByARecordAlreadyGone)
{
    const CloudZoneID zone = makeZone(QStringLiteral("vault-A"));
    save({record(zone, QStringLiteral("I")), record(zone, QStringLiteral("F"), QStringLiteral("File"))});
    const auto result = wait(priv().modifyRecords({},
        {{QStringLiteral("I"), zone}, {QStringLiteral("gone"), zone}, {QStringLiteral("F"), zone}}, Policy::allKeys,
        true));
    ASSERT_EQ(result.deleteResults.size(), 3u);
    EXPECT_FALSE(result.deleteResults[0].error);
    EXPECT_EQ(result.deleteResults[1].error->code(), CloudErrorCode::unknownItem);
    EXPECT_FALSE(result.deleteResults[2].error);
    EXPECT_TRUE(readAll(zone).empty());
}

TEST_F(CloudLocalContainerTest, savePolicyComparesChangeTags)
{
    const CloudZoneID zone = makeZone(QStringLiteral("vault-A"));
    CloudRecord item = record(zone, QStringLiteral("I"));
    item.encryptedValues[QStringLiteral("payload")] = QByteArray("v1");
    item.fields[QStringLiteral("extra")] = QStringLiteral("old field");
    // The record is new and carries no tag, so the careful policy lets it through. The copy kept
    // as stale holds the tag of this first save.
    const auto first = save({item}, Policy::ifServerRecordUnchanged);
    ASSERT_FALSE(first.saveResults[0].error);
    const CloudRecord stale = *first.saveResults[0].record;

    CloudRecord second = stale;
    second.encryptedValues[QStringLiteral("payload")] = QByteArray("v2");
    const auto secondResult = save({second}, Policy::ifServerRecordUnchanged);
    ASSERT_FALSE(secondResult.saveResults[0].error);
    EXPECT_NE(secondResult.saveResults[0].record->recordChangeTag, stale.recordChangeTag);

    // The stale copy is refused under the careful policy ...
    CloudRecord third = stale;
    third.encryptedValues[QStringLiteral("payload")] = QByteArray("v3");
    // The extra field is dropped so that the later save with allKeys can show that it replaces the
    // whole record and does not merge fields.
    third.fields.clear();
    auto refused = save({third}, Policy::ifServerRecordUnchanged);
    ASSERT_TRUE(refused.saveResults[0].error);
    EXPECT_EQ(refused.saveResults[0].error->code(), CloudErrorCode::serverRecordChanged);
    // ... a tag for a record the server no longer has is unknown ...
    CloudRecord ghost = record(zone, QStringLiteral("ghost"));
    ghost.recordChangeTag = QStringLiteral("1");
    EXPECT_EQ(save({ghost}, Policy::ifServerRecordUnchanged).saveResults[0].error->code(), CloudErrorCode::unknownItem);
    // ... and overwrites everything, fields absent included, with all keys.
    ASSERT_FALSE(save({third}, Policy::allKeys).saveResults[0].error);
    const CloudRecord now = wait(priv().fetchRecord({QStringLiteral("I"), zone}));
    EXPECT_EQ(*now.encryptedValue(QStringLiteral("payload")), CloudValue(QByteArray("v3")));
    EXPECT_TRUE(now.fields.empty());
    // A record keeps its type.
    EXPECT_EQ(save({record(zone, QStringLiteral("I"), QStringLiteral("File"))}).saveResults[0].error->code(),
        CloudErrorCode::invalidArguments);
}

TEST_F(CloudLocalContainerTest, faultsFailOperationsWithCodeAndRetryAfter)
{
    const CloudZoneID zone = makeZone(QStringLiteral("vault-A"));
    makeZone(QStringLiteral("vault-B"), QStringLiteral("B"));
    using Op = CloudTestHooks::Operation;
    // The fault is used up by count: two saves fail with 7 and the third goes through. The account
    // may be given by its container name, as here, or by its user record name, as in the next
    // fault.
    hooks.injectFault({QStringLiteral("A"), Op::modifyRecords, 2, CloudErrorCode::requestRateLimited, 1.5, {}});

    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            save({record(zone, QStringLiteral("I"))});
            ADD_FAILURE() << "no fault";
        } catch (const CloudError& error) {
            EXPECT_EQ(error.numericCode(), 7);
            EXPECT_EQ(error.retryAfterSeconds(), 1.5);
            EXPECT_FALSE(error.message().isEmpty());
        }
    }
    EXPECT_FALSE(save({record(zone, QStringLiteral("I"))}).saveResults[0].error);

    // A fault of one record leaves the operation and the other records alone.
    hooks.injectFault({recordName(QStringLiteral("A")), Op::modifyRecords, 1, CloudErrorCode::serverRecordChanged,
        std::nullopt, QStringLiteral("J")});
    const auto result = save({record(zone, QStringLiteral("I")), record(zone, QStringLiteral("J"))});
    EXPECT_FALSE(result.saveResults[0].error);
    ASSERT_TRUE(result.saveResults[1].error);
    EXPECT_EQ(result.saveResults[1].error->numericCode(), 14);
    EXPECT_EQ(result.saveResults[1].error->retryAfterSeconds(), std::nullopt);

    // Faults are per account and per operation; a negative count never runs out.
    hooks.injectFault({QStringLiteral("B"), Op::listZones, -1, CloudErrorCode::networkFailure, std::nullopt, {}});
    EXPECT_EQ(codeOf(priv().allRecordZones()), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(codeOf(priv(QStringLiteral("B")).allRecordZones()), 4);
    }
    hooks.clearFaults();
    EXPECT_EQ(codeOf(priv(QStringLiteral("B")).allRecordZones()), 0);
}

// An entry holds account, operation, scope, zone, saved names and deleted names, in that order.
// Four operations give four entries, and asking for the account's name before the log is read adds
// none. A fetch puts the name it asked for where a save lists its records.
TEST_F(CloudLocalContainerTest, callLogListsOperationsInOrder)
{
    const CloudZoneID zone = makeZone(QStringLiteral("vault-A"));
    save({record(zone, QStringLiteral("I"))});
    wait(priv().fetchRecord({QStringLiteral("I"), zone}));
    wait(priv().modifyRecords({}, {{QStringLiteral("I"), zone}}, Policy::allKeys, true));

    using Op = CloudTestHooks::Operation;
    const QString a = recordName(QStringLiteral("A"));
    const auto calls = hooks.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], (CloudTestHooks::Call {a, Op::saveZone, Scope::privateScope, "vault-A", {}, {}}));
    EXPECT_EQ(calls[1], (CloudTestHooks::Call {a, Op::modifyRecords, Scope::privateScope, "vault-A", {"I"}, {}}));
    EXPECT_EQ(calls[2], (CloudTestHooks::Call {a, Op::fetchRecord, Scope::privateScope, "vault-A", {"I"}, {}}));
    EXPECT_EQ(calls[3], (CloudTestHooks::Call {a, Op::modifyRecords, Scope::privateScope, "vault-A", {}, {"I"}}));
}

// Twenty saves are spread over two containers, even numbers to the first and odd ones to the
// second, ten each. QCoro tasks start when they are called, so all are begun before the first is
// awaited and both workers compete for the file. Each save must succeed by itself: a file busy
// with the other writer may not surface as an error.
TEST_F(CloudLocalContainerTest, concurrentWritersOnOneFileLoseNothing)
{
    const CloudZoneID zone = makeZone(QStringLiteral("vault-A"));
    // Two containers of one account have their own connections and worker threads, like two processes.
    CloudLocalContainer second(cloudFile(), QStringLiteral("A"), keychain);
    std::vector<QCoro::Task<CloudModifyResult>> tasks;
    for (int i = 0; i < 20; ++i) {
        CloudDatabase& db = i % 2 ? second.privateCloudDatabase() : priv();
        tasks.push_back(db.modifyRecords({record(zone, QStringLiteral("R%1").arg(i))}, {}, Policy::allKeys, false));
    }
    for (auto& task : tasks) {
        EXPECT_FALSE(wait(std::move(task)).saveResults[0].error);
    }
    EXPECT_EQ(readAll(zone).size(), 20u);
}

} // namespace

namespace {

// The key for encrypted values is made when an operation first needs it, and later containers read
// it from the keychain. A lookup that fails must not be taken for an absent key, and a wrong entry
// must not be overwritten, since a new key could not open the values already stored.
TEST_F(CloudLocalContainerTest, valuesKeyComesFromTheKeychainAndIsNeverReplaced)
{
    // A keychain that fails makes no key: the operation fails and may be tried again.
    keychain.setPermanent(FakeKeychain::Operation::find, Keychain::Status::failure);
    EXPECT_EQ(codeOf(priv().allRecordZones()), 1);
    EXPECT_EQ(keychain.calls(FakeKeychain::Operation::add), 0);
    keychain.setPermanent(FakeKeychain::Operation::find, std::nullopt);

    const CloudZoneID zone = makeZone(QStringLiteral("vault-A"));
    CloudRecord item = record(zone, QStringLiteral("I"));
    item.encryptedValues[QStringLiteral("payload")] = QByteArray("sealed");
    save({item});
    ASSERT_EQ(keychain.items().size(), 1);
    EXPECT_TRUE(keychain.items().firstKey().startsWith(QStringLiteral("cloud-values-")));

    // Another profile with the same keychain reads it; a keychain entry that is no key is refused.
    CloudLocalContainer other(cloudFile(), QStringLiteral("A"), keychain);
    EXPECT_EQ(*wait(other.privateCloudDatabase().fetchRecord({QStringLiteral("I"), zone}))
                   .encryptedValue(QStringLiteral("payload")),
        CloudValue(QByteArray("sealed")));
    keychain.items().first() = QByteArray(16, 'x');
    // A new container is opened because it has to look the key up afresh.
    CloudLocalContainer broken(cloudFile(), QStringLiteral("A"), keychain);
    EXPECT_EQ(codeOf(broken.privateCloudDatabase().fetchRecord({QStringLiteral("I"), zone})), 1);
    EXPECT_EQ(keychain.items().first(), QByteArray(16, 'x'));
}

} // namespace

namespace {

// Both rounds use the same account but a new container, which in the first has not yet learnt its
// account and in the second has. The container goes while its worker is held in a listing; the
// task, which the test still owns, must end with 20.
TEST_F(CloudLocalContainerTest, destroyingTheContainerWhileItsWorkerRunsEndsItsTasksWithoutResumingIntoIt)
{
    recordName(QStringLiteral("C")); // the account exists, so only the listing is left to run
    for (const bool knowsItsAccount : {false, true}) {
        auto container = std::make_unique<CloudLocalContainer>(
            cloudFile(), QStringLiteral("C"), keychain, &hooks, home.filePath(QStringLiteral("cache/C")));
        if (knowsItsAccount) {
            wait(container->userRecordName());
        }
        hooks.holdWork();
        auto listing = container->privateCloudDatabase().allRecordZones();
        hooks.waitUntilWorkHeld();
        // Let go from another thread: the destruction waits for the job it holds.
        std::thread releaser([this] { hooks.releaseWork(); });
        container.reset();
        // Joined before the round ends, because a std::thread destroyed while still joinable ends
        // the program, and because a late release could let go the work that the next round holds.
        releaser.join();
        EXPECT_EQ(codeOf(std::move(listing)), 20) << knowsItsAccount;
    }
}

// The file is put in place before an operation has opened it. A read and a write must both fail
// with 1 and leave the 4096 bytes as they were, so a file that can't be understood is not replaced
// by an empty database.
TEST_F(CloudLocalContainerTest, fileThatIsNoDatabaseFailsWithoutHarm)
{
    QFile file(cloudFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'z'));
    // Closed so that the bytes are written out before the container opens the file; until then
    // they could still sit in QFile's buffer.
    file.close();
    EXPECT_EQ(codeOf(priv().allRecordZones()), 1);
    EXPECT_EQ(codeOf(priv().saveRecordZone({QStringLiteral("vault-A")})), 1);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(4096, 'z'));
}

} // namespace
