/*
 * Tests zone sharing between accounts that use one cloud file. The fixture makes the owner's zone
 * with two records; tests then invite an account through an admin store, fetch the share's
 * metadata by URL and accept it, after which the zone can be reached in that account's shared
 * database. Owner and participant name the same zone by different ids, so results are checked from
 * both sides. The last test goes below the API and reads and edits the SQLite file itself.
 */
#include "cloud/local/CloudLocalStore.h"
#include "support/CloudTestFixture.h"
#include "support/MissingPeer.h"

#include <QProcess>
#include <QStandardPaths>

using Policy = CloudDatabase::SavePolicy;
using Permission = CloudShareParticipant::Permission;
using Status = CloudShareParticipant::AcceptanceStatus;

namespace {

// Accounts A (owner), B and C on one file; A's zone "vault-S" holds its name and one item.
class CloudShareTest : public CloudTestFixture
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on a half-filled
    // zone.
    void SetUp() override
    {
        a = recordName(QStringLiteral("A"));
        b = recordName(QStringLiteral("B"));
        c = recordName(QStringLiteral("C"));
        recordName(QStringLiteral("D"));
        zone = wait(ownerDb().saveRecordZone({QStringLiteral("vault-S")}));
        CloudRecord info = record(zone, QStringLiteral("info"), QStringLiteral("VaultInfo"));
        info.encryptedValues[QStringLiteral("name")] = QStringLiteral("공용");
        CloudRecord item = record(zone, QStringLiteral("I1"));
        item.encryptedValues[QStringLiteral("payload")] = QByteArray(R"({"title":"가족 와이파이"})");
        const auto saved = wait(ownerDb().modifyRecords({info, item}, {}, Policy::allKeys, false));
        ASSERT_FALSE(saved.saveResults[0].error);
        ASSERT_FALSE(saved.saveResults[1].error);
    }

    CloudDatabase& ownerDb() { return account(QStringLiteral("A")).privateCloudDatabase(); }
    CloudDatabase& shared(const QString& name) { return account(name).sharedCloudDatabase(); }
    // The zone as a participant names it: the same zone name, but with A's record name as owner.
    // The owner uses zone, which carries the default owner name.
    CloudZoneID sharedZone() const { return {zone.zoneName, a}; }

    // Opens the cloud file in a store of its own for the one call, with a separate cache path.
    // Calling it again for an account already invited can change the permission without a new
    // acceptance.
    QString share(const QString& to, Permission permission)
    {
        CloudLocalStore admin(cloudFile(), home.filePath(QStringLiteral("admin-cache")));
        return admin.shareZone(a, zone.zoneName, to, permission);
    }

    // Takes the two steps a participant needs: the URL gives metadata, and the metadata is what is
    // accepted. It must follow share() for that account, or the fetch is refused.
    void accept(const QString& name, const QString& url)
    {
        auto metadata = wait(account(name).fetchShareMetadata(url));
        wait(account(name).acceptShare(metadata));
    }

    // Tries to save a bare record as a participant and returns 0 for success, or else the record's
    // error number. That lets one helper serve for both allowed and refused writes.
    int saveCode(const QString& name, const QString& recordName)
    {
        const auto result
            = wait(shared(name).modifyRecords({record(sharedZone(), recordName)}, {}, Policy::allKeys, false));
        return result.saveResults[0].error ? result.saveResults[0].error->numericCode() : 0;
    }

    QString a, b, c;
    CloudZoneID zone;
};

TEST_F(CloudShareTest, acceptedReadWriteShareListsTheZoneWithTheOwnersName)
{
    const QString url = share(b, Permission::readWrite);
    EXPECT_TRUE(url.startsWith(CloudLocalStore::shareUrlPrefix));
    // Sharing again gives the same URL.
    EXPECT_EQ(share(b, Permission::readWrite), url);

    const auto metadata = wait(account(QStringLiteral("B")).fetchShareMetadata(url));
    EXPECT_EQ(metadata.ownerRecordName, a);
    EXPECT_EQ(metadata.shareRecordID, (CloudRecordID {CloudShare::recordName, sharedZone()}));
    EXPECT_EQ(metadata.participantRole, CloudShareParticipant::Role::privateUser);
    EXPECT_EQ(metadata.participantPermission, Permission::readWrite);
    EXPECT_EQ(metadata.participantStatus, Status::pending);

    // Not listed, not readable until accepted.
    EXPECT_TRUE(wait(shared(QStringLiteral("B")).allRecordZones()).empty());
    EXPECT_EQ(codeOf(shared(QStringLiteral("B")).recordZoneChanges(sharedZone(), {}, std::nullopt)), 26);

    const CloudShare accepted = wait(account(QStringLiteral("B")).acceptShare(metadata));
    // The size is asserted because the entries are read by index: the owner first, then B.
    ASSERT_EQ(accepted.participants.size(), 2u);
    EXPECT_EQ(accepted.participants[0].userRecordName, a);
    EXPECT_EQ(accepted.participants[0].role, CloudShareParticipant::Role::owner);
    EXPECT_EQ(accepted.participants[1],
        (CloudShareParticipant {b, CloudShareParticipant::Role::privateUser, Permission::readWrite, Status::accepted}));

    const auto zones = wait(shared(QStringLiteral("B")).allRecordZones());
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0], sharedZone());
    // The owner's view stays private; the participant's private database does not hold it.
    EXPECT_TRUE(wait(shared(QStringLiteral("A")).allRecordZones()).empty());
    EXPECT_EQ(
        codeOf(account(QStringLiteral("B")).privateCloudDatabase().fetchRecord({QStringLiteral("I1"), sharedZone()})),
        26);

    // B reads A's values, decrypted, and writes an item that A reads under its own owner name.
    const auto changes = wait(shared(QStringLiteral("B")).recordZoneChanges(sharedZone(), {}, std::nullopt));
    // Collected by record name so that the checks do not depend on the order in which changes
    // arrive.
    std::map<QString, CloudRecord> seen;
    for (const auto& result : changes.modificationResults) {
        ASSERT_TRUE(result.record);
        EXPECT_EQ(result.record->recordID.zoneID, sharedZone());
        seen[result.recordID.recordName] = *result.record;
    }
    EXPECT_EQ(*seen[QStringLiteral("info")].encryptedValue(QStringLiteral("name")), CloudValue(QStringLiteral("공용")));
    // count() is asked first, since operator[] would quietly add an empty record for a missing
    // name.
    ASSERT_TRUE(seen.count(CloudShare::recordName));
    EXPECT_EQ(seen[CloudShare::recordName].recordType, CloudShare::recordType);

    CloudRecord fromB = record(sharedZone(), QStringLiteral("I2"));
    fromB.encryptedValues[QStringLiteral("payload")] = QByteArray("from B");
    const auto saved = wait(shared(QStringLiteral("B")).modifyRecords({fromB}, {}, Policy::allKeys, false));
    ASSERT_FALSE(saved.saveResults[0].error);
    const CloudRecord inA = wait(ownerDb().fetchRecord({QStringLiteral("I2"), zone}));
    // B saved the record under A's record name as owner, and A gets it back under the default
    // owner name: the id is turned into the reader's own form.
    EXPECT_EQ(inA.recordID.zoneID.ownerName, CloudZoneID::defaultOwnerName);
    EXPECT_EQ(*inA.encryptedValue(QStringLiteral("payload")), CloudValue(QByteArray("from B")));

    // The owner fetches the zone-wide share record.
    const CloudRecord shareRecord = wait(ownerDb().fetchRecord({CloudShare::recordName, zone}));
    ASSERT_TRUE(shareRecord.share);
    EXPECT_EQ(shareRecord.share->url, url);
    EXPECT_EQ(shareRecord.share->participants, accepted.participants);
    // Nobody writes or deletes the share record through record operations.
    const auto refused = wait(ownerDb().modifyRecords({}, {{CloudShare::recordName, zone}}, Policy::allKeys, false));
    EXPECT_EQ(refused.deleteResults[0].error->code(), CloudErrorCode::invalidArguments);
}

TEST_F(CloudShareTest, readOnlyParticipantReadsButCannotWrite)
{
    accept(QStringLiteral("C"), share(c, Permission::readOnly));
    EXPECT_EQ(wait(shared(QStringLiteral("C")).allRecordZones()).size(), 1u);
    EXPECT_EQ(wait(shared(QStringLiteral("C")).fetchRecord({QStringLiteral("I1"), sharedZone()})).recordType,
        QStringLiteral("Item"));

    EXPECT_EQ(saveCode(QStringLiteral("C"), QStringLiteral("I9")), 10);
    const auto deleted = wait(
        shared(QStringLiteral("C")).modifyRecords({}, {{QStringLiteral("I1"), sharedZone()}}, Policy::allKeys, true));
    EXPECT_EQ(deleted.deleteResults[0].error->code(), CloudErrorCode::permissionFailure);
    EXPECT_EQ(userMessage(CloudErrorCode::permissionFailure), QStringLiteral("이 보관함을 바꿀 권한이 없어요."));

    // Raising the permission keeps the acceptance; lowering it takes writing away again.
    share(c, Permission::readWrite);
    EXPECT_EQ(saveCode(QStringLiteral("C"), QStringLiteral("I9")), 0);
    share(c, Permission::readOnly);
    // I9 exists by now, so this refuses a change to a record, where the first attempt refused a
    // new one.
    EXPECT_EQ(saveCode(QStringLiteral("C"), QStringLiteral("I9")), 10);
}

TEST_F(CloudShareTest, onlyInvitedAccountsAcceptAKnownUrl)
{
    const QString url = share(b, Permission::readWrite);
    // D is not invited: neither the metadata nor an acceptance with forged metadata.
    EXPECT_EQ(codeOf(account(QStringLiteral("D")).fetchShareMetadata(url)), 10);
    // Holds the URL and nothing else from a real fetch. The refusal must therefore come from the
    // stored invitations and not from what the caller passes in.
    CloudShareMetadata forged;
    forged.url = url;
    EXPECT_EQ(codeOf(account(QStringLiteral("D")).acceptShare(forged)), 10);
    EXPECT_TRUE(wait(shared(QStringLiteral("D")).allRecordZones()).empty());

    // B is invited, so these fail for the URL and not for the account: an unknown ending after the
    // right prefix, the prefix alone, another address, and an empty string.
    for (const QString& bad : {CloudLocalStore::shareUrlPrefix + QStringLiteral("00ff"),
             CloudLocalStore::shareUrlPrefix, QStringLiteral("https://example.com/share/x"), QString()}) {
        EXPECT_EQ(codeOf(account(QStringLiteral("B")).fetchShareMetadata(bad)), 11) << bad.toStdString();
    }

    // The owner's own view of its share.
    const auto own = wait(account(QStringLiteral("A")).fetchShareMetadata(url));
    EXPECT_EQ(own.participantRole, CloudShareParticipant::Role::owner);
    EXPECT_EQ(own.shareRecordID.zoneID, zone);

    // A failed acceptance changes nothing; the next one succeeds.
    hooks.injectFault({QStringLiteral("B"), CloudTestHooks::Operation::acceptShare, 1,
        CloudErrorCode::networkUnavailable, std::nullopt, {}});
    // The fault is set for acceptShare, so this fetch goes through; the same metadata serves for
    // both attempts below.
    auto metadata = wait(account(QStringLiteral("B")).fetchShareMetadata(url));
    EXPECT_EQ(codeOf(account(QStringLiteral("B")).acceptShare(metadata)), 3);
    EXPECT_TRUE(wait(shared(QStringLiteral("B")).allRecordZones()).empty());
    wait(account(QStringLiteral("B")).acceptShare(metadata));
    EXPECT_EQ(wait(shared(QStringLiteral("B")).allRecordZones()).size(), 1u);
}

// The file read with the sqlite3 tool: no encrypted value, and not the key, in the clear; a sealed
// value copied to another record does not open there.
TEST_F(CloudShareTest, sqliteFileHoldsNoEncryptedValueInTheClear)
{
    const QString sqlite = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite.isEmpty()) {
        QLT_SKIP_OR_FAIL_IN_CI() << "the sqlite3 tool is not installed";
    }
    CloudRecord item = record(zone, QStringLiteral("I2"));
    item.encryptedValues[QStringLiteral("payload")] = QByteArray("SECRET-PAYLOAD-7731 비밀");
    item.fields[QStringLiteral("label")] = QStringLiteral("PLAIN-FIELD-4410");
    wait(ownerDb().modifyRecords({item}, {}, Policy::allKeys, false));

    // Arguments go to sqlite3 as a list without a shell, so the quotes in the SQL need no
    // escaping. The checks are EXPECT because the ASSERT macros return without a value, which a
    // lambda returning bytes cannot do.
    auto runSqlite = [&](const QString& command) {
        QProcess process;
        process.start(sqlite, {cloudFile(), command});
        // However slow the machine (a sanitizer build on two cores): the test timeout ends a hang.
        EXPECT_TRUE(process.waitForFinished(-1));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    };
    const QByteArray dump = runSqlite(QStringLiteral(".dump"));
    // The dump does show plain fields (as blobs in hex).
    ASSERT_TRUE(dump.toLower().contains(QByteArray("PLAIN-FIELD-4410").toHex()));
    // The values' key is in the keychain, not in the file.
    const QString fileId
        = QString::fromUtf8(runSqlite(QStringLiteral("SELECT value FROM meta WHERE key = 'file'")).trimmed());
    // The file's id is part of the keychain entry's name, so the key found is the one for this
    // file; trimmed() above took off the newline that sqlite3 prints.
    const auto key = keychain.find(QStringLiteral("cloud-values-") + fileId);
    ASSERT_EQ(key.status, Keychain::Status::success);
    ASSERT_EQ(key.data.size(), 32);
    // Blobs are dumped as hex digits and toHex() gives lower case, so the dump is lowered before
    // the search; the 32 key bytes are looked for as 64 digits.
    EXPECT_FALSE(dump.toLower().contains(key.data.toHex()));
    // The last two were written by SetUp, so the vault's name and the first item's payload are
    // checked as well as the new record's.
    for (const QByteArray& secret :
        {QByteArray("SECRET-PAYLOAD-7731"), QByteArray("비밀"), QByteArray("공용"), QByteArray("가족 와이파이")}) {
        EXPECT_FALSE(dump.contains(secret)) << secret.toStdString();
        EXPECT_FALSE(dump.toLower().contains(secret.toHex())) << secret.toStdString();
    }

    // Copy I1's sealed payload over I2's: the copy must not open as I2's value.
    runSqlite(
        QStringLiteral("UPDATE fields SET value = (SELECT value FROM fields WHERE record = 'I1' AND key = 'payload')"
                       " WHERE record = 'I2' AND key = 'payload'"));
    EXPECT_EQ(codeOf(ownerDb().fetchRecord({QStringLiteral("I2"), zone})), 1);
    const auto changes = wait(ownerDb().recordZoneChanges(zone, {}, std::nullopt));
    // A value that does not open is reported on its own record, while the call succeeds and the
    // other records still arrive. has_value() adds 0 or 1, so a total of 1 means one result for I2
    // that carries an error.
    int failed = 0;
    for (const auto& result : changes.modificationResults) {
        if (result.recordID.recordName == QStringLiteral("I2")) {
            failed += result.error.has_value();
        } else {
            EXPECT_TRUE(result.record) << result.recordID.recordName.toStdString();
        }
    }
    EXPECT_EQ(failed, 1);
}

} // namespace
