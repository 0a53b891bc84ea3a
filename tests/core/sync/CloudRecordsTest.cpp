/*
 * Checks the way from items, file bodies and vaults to cloud records and back, with the errors and
 * retries in between. Most tests run on both backends through a fixture with one device and one
 * zone. They inject faults into the cloud's operations, then compare the recorded calls and waits,
 * the messages a user would read and what is really stored. Injected faults and recorded calls
 * outlive a single step, so tests clear them before they count. The last test dumps the whole
 * database and looks for plain text in it.
 */
#include "SyncFixture.h"
#include "core/ErrorMessage.h"
#include "core/VaultError.h"
#include "core/sync/CloudRecordError.h"
#include "platform/files/PrivateFiles.h"
#include "platform/secrets/Crypto.h"
#include "shared/JsonCoding.h"
#include "support/MissingPeer.h"
#include "support/cloud/PostgresTestServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <chrono>
#include <stdexcept>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// Makes one zone for device A before each test and offers short ways to its private database and
// to the records in that zone.
class CloudRecordsOnBackends : public SyncOnBackends
{
protected:
    void SetUp() override
    {
        SyncOnBackends::SetUp();
        // A skip in the base SetUp returns from that function alone, so this one still runs on.
        // Without the check it would make a zone on a backend that is not there.
        if (!IsSkipped()) {
            zone = makeZone(a, QStringLiteral("vault-1"), QStringLiteral("나래"));
        }
    }

    CloudDatabase& privateDatabase() { return device(a).cloud.privateCloudDatabase(); }
    // Reads straight from the cloud, past the store's own copy. Any cloud error counts as "not
    // stored", so a fault that also hits fetching would look like a missing record.
    std::optional<CloudRecord> stored(const QString& name)
    {
        try {
            return wait(privateDatabase().fetchRecord({name, zone}));
        } catch (const CloudError&) {
            return std::nullopt;
        }
    }
    // Carries the first name even after a test has renamed the vault. The store has to find the
    // vault by its zone, not by this name.
    VaultInfo vault() { return VaultInfo {QStringLiteral("나래"), vaultZoneID(zone)}; }

    const QString a = QStringLiteral("A");
    CloudZoneID zone;
};

TEST_P(CloudRecordsOnBackends, AnItemRecordCarriesTheItemJsonUnderItsId)
{
    Item item(QStringLiteral("메일"));
    item.password = QStringLiteral("pw");
    const CloudRecord record = itemRecord(item, zone);
    EXPECT_EQ(record.recordType, QStringLiteral("Item"));
    EXPECT_EQ(record.recordID.recordName, Json::uuidText(item.id));
    // Record names are upper case. An id written in lower case would name a different record.
    EXPECT_EQ(record.recordID.recordName, record.recordID.recordName.toUpper());
    EXPECT_EQ(record.recordID.zoneID, zone);
    // Nothing of the item may stand among the plain fields: the whole JSON travels in the
    // encrypted payload.
    EXPECT_TRUE(record.fields.empty());
    const auto& payload = std::get<QByteArray>(record.encryptedValues.at(QStringLiteral("payload")));
    // Compared byte for byte with the dumped JSON, and the record is then read back, so both
    // directions are held to the same form.
    EXPECT_EQ(payload, Json::dump(item.toJson()));
    EXPECT_EQ(itemFromRecord(record), item);
}

TEST_P(CloudRecordsOnBackends, EveryFileRecordSealsTheBodyUnderANewKey)
{
    Attachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.name = QStringLiteral("여권.pdf");
    attachment.size = 5;
    const QByteArray body("hello");

    // Two records of one attachment and one body: they share the record id, but key and sealed
    // file must be made anew.
    const FileRecord first = fileRecord(attachment, body, vault());
    const FileRecord second = fileRecord(attachment, body, vault());
    for (const FileRecord& made : {first, second}) {
        EXPECT_EQ(made.record.recordType, QStringLiteral("File"));
        EXPECT_EQ(made.record.recordID, (CloudRecordID {Json::uuidText(attachment.id), zone}));
        EXPECT_EQ(std::get<QString>(made.record.encryptedValues.at(QStringLiteral("name"))), attachment.name);
        EXPECT_EQ(std::get<CloudAsset>(made.record.fields.at(QStringLiteral("file"))).filePath, made.temporaryFile);
        const QByteArray key = std::get<QByteArray>(made.record.encryptedValues.at(QStringLiteral("key")));
        // An ASSERT, since the key is used to open the sealed file a few lines on.
        ASSERT_EQ(key.size(), 32);
        QFile file(made.temporaryFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray sealed = file.readAll();
        // The sealed form is a 12-byte nonce, the ciphertext as long as the body, and a 16-byte
        // tag. For "hello" that is 12 + 5 + 16 = 33 bytes.
        EXPECT_EQ(sealed.size(), 12 + body.size() + 16);
        EXPECT_EQ(Crypto::openGcm(key, sealed), body);
    }
    // The name is the same in both records, so the values can differ by the fresh key.
    EXPECT_NE(first.record.encryptedValues, second.record.encryptedValues);
    EXPECT_NE(first.temporaryFile, second.temporaryFile);
    // Nobody has uploaded these files, so the test that made them has to remove them.
    QFile::remove(first.temporaryFile);
    QFile::remove(second.temporaryFile);
}

TEST_P(CloudRecordsOnBackends, ErrorMessages)
{
    const QString offline = QStringLiteral("인터넷 연결이 없어서 기기 안 사본을 보여 주고 있어요.");
    EXPECT_EQ(errorMessage(CloudError(CloudErrorCode::networkUnavailable)), offline);
    EXPECT_EQ(errorMessage(CloudError(CloudErrorCode::networkFailure)), offline);
    EXPECT_EQ(errorMessage(CloudError(CloudErrorCode::quotaExceeded)),
        QStringLiteral("우리 집 클라우드 저장 공간이 부족해요."));
    EXPECT_EQ(errorMessage(CloudError(CloudErrorCode::notAuthenticated)),
        QStringLiteral("우리 집 클라우드에 로그인해 주세요."));
    EXPECT_EQ(
        errorMessage(CloudError(CloudErrorCode::permissionFailure)), QStringLiteral("이 보관함을 바꿀 권한이 없어요."));
    EXPECT_EQ(errorMessage(VaultException(VaultError::missingFile)), QStringLiteral("파일을 찾을 수 없어요."));
    // An error of no special kind shows its own text unchanged.
    EXPECT_EQ(errorMessage(std::runtime_error("디스크 오류")), QStringLiteral("디스크 오류"));
    // An exception held by pointer gives the same message as the error inside it. The next line
    // throws something that is no std::exception at all and still must not yield an empty message.
    EXPECT_EQ(errorMessage(std::make_exception_ptr(CloudError(CloudErrorCode::networkFailure))), offline);
    EXPECT_FALSE(errorMessage(std::make_exception_ptr(42)).isEmpty());
}

TEST(ErrorMessages, TheHouseholdServerOutOfReachIsNamedAsSuch)
{
    const QString offline = QStringLiteral("인터넷 연결이 없어서 기기 안 사본을 보여 주고 있어요.");
    const QString serverGone = QStringLiteral("가정 서버에 연결할 수 없어요. 다시 연결되면 이어서 동기화할게요.");
    // The same code reads differently by the type of the error. Three codes mean that the
    // household server cannot be reached and name it as such; the others, a missing login and a
    // busy zone, read the same from either source.
    const struct
    {
        CloudErrorCode code;
        QString fromServer; // what the household server's failure says
        QString fromStandIn; // the stand-in's, as before
    } cases[] = {
        {CloudErrorCode::networkUnavailable, serverGone, offline},
        {CloudErrorCode::networkFailure, serverGone, offline},
        {CloudErrorCode::serviceUnavailable, serverGone, userMessage(CloudErrorCode::serviceUnavailable)},
        {CloudErrorCode::notAuthenticated, QStringLiteral("우리 집 클라우드에 로그인해 주세요."),
            QStringLiteral("우리 집 클라우드에 로그인해 주세요.")},
        {CloudErrorCode::zoneBusy, userMessage(CloudErrorCode::zoneBusy), userMessage(CloudErrorCode::zoneBusy)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.code));
        // The retry time given here must not change the message; the next line leaves it out and
        // expects the same text.
        EXPECT_EQ(errorMessage(HouseholdServerError(c.code, 2.0)), c.fromServer);
        EXPECT_EQ(errorMessage(std::make_exception_ptr(HouseholdServerError(c.code))), c.fromServer);
        EXPECT_EQ(errorMessage(CloudError(c.code)), c.fromStandIn);
    }
}

TEST_P(CloudRecordsOnBackends, SavesRetryTransientErrorsWithTheirWaits)
{
    using Op = CloudTestHooks::Operation;
    // Without a time from the server the waits grow by three seconds: 3, 6, 9 and so on. A
    // retry-after of 1.5 replaces the first wait with 1500 ms. A changed record or a missing
    // permission ends the save at once, since trying again would not help.
    const struct
    {
        const char* name;
        // How many calls the fault hits; -1 keeps it in place for all of them.
        int count;
        CloudErrorCode code;
        std::optional<double> retryAfter;
        QString recordName;
        // The number of the error the save ends with, or 0 when it succeeds in the end.
        int thrown;
        std::vector<std::chrono::milliseconds> waits;
        // One more than the number of waits. The lasting network failure gets its first try and
        // six retries, 7 calls with 63 seconds of waits between them, and is then reported.
        int attempts;
    } cases[] = {
        {"rate limited twice", 2, CloudErrorCode::requestRateLimited, {}, {}, 0, {3s, 6s}, 3},
        {"retry-after 1.5", 1, CloudErrorCode::requestRateLimited, 1.5, {}, 0, {1500ms}, 2},
        {"zone busy, one record", 1, CloudErrorCode::zoneBusy, {}, QStringLiteral("R1"), 0, {3s}, 2},
        {"service unavailable", 1, CloudErrorCode::serviceUnavailable, {}, {}, 0, {3s}, 2},
        {"network failure always", -1, CloudErrorCode::networkFailure, {}, {}, 4, {3s, 6s, 9s, 12s, 15s, 18s}, 7},
        {"server record changed", -1, CloudErrorCode::serverRecordChanged, {}, QStringLiteral("R1"), 14, {}, 1},
        {"permission failure", -1, CloudErrorCode::permissionFailure, {}, {}, 10, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults, calls and waits of the row before are dropped first. A fault with count -1 would
        // otherwise spoil the next row, and the counts below would add up over rows.
        hooks.clearFaults();
        hooks.clearCalls();
        clock.clearWaits();
        injectFault(a, Op::modifyRecords, c.count, c.code, c.retryAfter, c.recordName);

        const std::vector<CloudRecord> records {SyncFixture::vaultInfoLike(zone, QStringLiteral("R1")),
            SyncFixture::vaultInfoLike(zone, QStringLiteral("R2"))};
        EXPECT_EQ(codeOf(saveRecords(records, privateDatabase(), clock)), c.thrown);
        EXPECT_EQ(clock.waits(), c.waits);
        EXPECT_EQ(callsOf(Op::modifyRecords), c.attempts);
        // Checked for each attempt: even when the fault concerns R1 alone, the retry sends R1 and
        // R2 together again.
        for (const auto& call : hooks.calls()) {
            EXPECT_EQ(call.saved, (QStringList {QStringLiteral("R1"), QStringLiteral("R2")}));
        }
    }
    hooks.clearFaults();
    // Whole list every time: after the retries both are stored.
    EXPECT_TRUE(stored(QStringLiteral("R1")).has_value());
}

TEST_P(CloudRecordsOnBackends, SavingNothingMakesNoCall)
{
    // Setting up the zone may already have made calls, so the record is emptied before the save
    // that must make none.
    hooks.clearCalls();
    wait(saveRecords({}, privateDatabase(), clock));
    EXPECT_TRUE(hooks.calls().empty());
}

TEST_P(CloudRecordsOnBackends, DeletionsReportARecordThatStays)
{
    const Item kept = putItem(a, zone, QStringLiteral("남는 것"));
    const Item gone = putItem(a, zone, QStringLiteral("지울 것"));
    const CloudRecordID keptID {Json::uuidText(kept.id), zone};
    const CloudRecordID goneID {Json::uuidText(gone.id), zone};
    // An id no test step has saved, used to delete a record that is not there.
    const CloudRecordID missingID {QStringLiteral("22222222-2222-2222-2222-222222222222"), zone};
    // The user's message of a failed deletion, or none.
    const auto deleting = [&](std::vector<CloudRecordID> ids) -> std::optional<QString> {
        // An empty result means that the deletion went through; otherwise it is the text the user
        // would see.
        try {
            wait(deleteRecordIDs(std::move(ids), privateDatabase()));
            return std::nullopt;
        } catch (const std::exception& error) {
            return errorMessage(error);
        }
    };

    // One record that cannot be deleted fails the whole atomic deletion.
    injectFault(
        a, CloudTestHooks::Operation::modifyRecords, 1, CloudErrorCode::permissionFailure, {}, keptID.recordName);
    // The fault names just the first record, yet the second must survive too: the deletion takes
    // effect for all ids or for none.
    EXPECT_EQ(deleting({keptID, goneID}), QStringLiteral("이 보관함을 바꿀 권한이 없어요."));
    EXPECT_TRUE(stored(keptID.recordName).has_value());
    EXPECT_TRUE(stored(goneID.recordName).has_value());

    // A record already gone counts as deleted, and does not keep the others.
    EXPECT_EQ(deleting({missingID, goneID}), std::nullopt);
    EXPECT_FALSE(stored(goneID.recordName).has_value());

    // A failure of the whole operation.
    injectFault(a, CloudTestHooks::Operation::modifyRecords, 1, CloudErrorCode::networkUnavailable);
    // The fault lasts for one call and still reaches the user, so a deletion is not tried again by
    // itself as a save is. The same deletion asked for once more then succeeds.
    EXPECT_EQ(deleting({keptID}), QStringLiteral("인터넷 연결이 없어서 기기 안 사본을 보여 주고 있어요."));
    EXPECT_TRUE(stored(keptID.recordName).has_value());
    EXPECT_EQ(deleting({keptID}), std::nullopt);
    EXPECT_FALSE(stored(keptID.recordName).has_value());
}

TEST_P(CloudRecordsOnBackends, SealedBodiesArePrivateFilesGoneAfterEveryUpload)
{
    // The permission bits of a path. It uses lstat so that a symbolic link would show its own mode
    // and not its target's. A missing path gives 0, which matches neither mode expected below.
    const auto mode = [](const QString& path) {
        struct stat info
        {
        };
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0u;
    };
    const QString uploads = PrivateFiles::runtimeFolder() + QStringLiteral("/uploads");
    EXPECT_TRUE(uploads.startsWith(home.path() + QStringLiteral("/run/"))) << uploads.toStdString();
    const Attachment attachment {QUuid::createUuid(), QStringLiteral("여권.pdf"), 5};
    const FileRecord made = fileRecord(attachment, "hello", vault());
    EXPECT_EQ(QFileInfo(made.temporaryFile).path(), uploads);
    // The owner alone may read and write the sealed body, and the folder around it is closed to
    // others as well.
    EXPECT_EQ(mode(made.temporaryFile), 0600u);
    EXPECT_EQ(mode(uploads), 0700u);
    // The general temporary folder must stay empty: bodies belong in the private folder even for a
    // moment.
    EXPECT_TRUE(QDir(QDir::tempPath()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    // Removed by hand, because the checks below expect the uploads folder to be completely empty.
    QFile::remove(made.temporaryFile);

    // Through the store: an upload whose body is refused and one that succeeds leave nothing.
    SyncDevice& device = this->device(a);
    device.unlock();
    Item item(QStringLiteral("계약서"));
    item.vaultID = vaultKey(vault());
    const Attachment refused {QUuid::createUuid(), QStringLiteral("거절.pdf"), 2};
    // Bound to the record name of the file, so the fault waits for the upload and is not used up
    // by the save of the item.
    injectFault(a, CloudTestHooks::Operation::modifyRecords, 1, CloudErrorCode::permissionFailure, std::nullopt,
        Json::uuidText(refused.id));
    item.attachments = {refused};
    device.vault.save(item, {{refused, "no"}});
    // Uploads go on after save returns. This keeps the event loop running until none is left, for
    // at most 20 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return device.vault.runningUploads() == 0; }, 20000));
    EXPECT_TRUE(device.vault.syncError().has_value());
    EXPECT_FALSE(stored(Json::uuidText(refused.id)));
    // A refused upload must clean up too, or its sealed body would stay on the disk.
    EXPECT_TRUE(QDir(uploads).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    item.attachments = {attachment};
    // The third argument lists the attachment that the item no longer has. The new body is
    // uploaded in the same save.
    device.vault.save(item, {{attachment, "hello"}}, {refused});
    ASSERT_TRUE(QTest::qWaitFor([&] { return device.vault.runningUploads() == 0; }, 20000));
    EXPECT_TRUE(stored(Json::uuidText(attachment.id)));
    EXPECT_TRUE(QDir(uploads).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_P(CloudRecordsOnBackends, AnAttachmentBodyComesBackUnsealed)
{
    // Written with this-> because the new variable has the same name as the method and hides it
    // from here on.
    SyncDevice& device = this->device(a);
    Attachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.name = QStringLiteral("사진.jpg");
    // Random and 70000 bytes long, so the body cannot come back right by chance or from a short
    // first piece alone.
    const QByteArray body = Crypto::randomBytes(70000);
    const FileRecord made = fileRecord(attachment, body, vault());
    wait(saveRecords({made.record}, privateDatabase(), clock));
    // The record points at this file by its path, so it may go once the save has finished and not
    // before.
    QFile::remove(made.temporaryFile);

    EXPECT_EQ(wait(device.vault.fetchFile(attachment.id, vaultZoneID(zone), false)), body);

    // No record, no key, no asset, a damaged body.
    EXPECT_EQ(codeOf(device.vault.fetchFile(QUuid::createUuid(), vaultZoneID(zone), false)), 11);
    CloudRecord withoutKey = made.record;
    withoutKey.encryptedValues.erase(QStringLiteral("key"));
    // A fresh sealed file is needed because the first one has been removed. The record takes over
    // its asset but has no key to open it with.
    const FileRecord again = fileRecord(attachment, body, vault());
    withoutKey.fields = again.record.fields;
    wait(saveRecords({withoutKey}, privateDatabase(), clock));
    EXPECT_THROW(wait(device.vault.fetchFile(attachment.id, vaultZoneID(zone), false)), VaultException);
    CloudRecord withoutFile = made.record;
    withoutFile.fields.clear();
    wait(saveRecords({withoutFile}, privateDatabase(), clock));
    EXPECT_THROW(wait(device.vault.fetchFile(attachment.id, vaultZoneID(zone), false)), VaultException);
    // The asset is intact and the key has the right length of 32 bytes but other content. The body
    // must then be refused as damaged and not handed out as garbage.
    CloudRecord wrongKey = again.record;
    wrongKey.encryptedValues[QStringLiteral("key")] = Crypto::randomBytes(32);
    wait(saveRecords({wrongKey}, privateDatabase(), clock));
    QFile::remove(again.temporaryFile);
    // Caught by hand instead of with EXPECT_THROW, so that the kind of error can be checked as
    // well as its type.
    try {
        wait(device.vault.fetchFile(attachment.id, vaultZoneID(zone), false));
        ADD_FAILURE() << "a body under another key opened";
    } catch (const CloudRecordException& error) {
        EXPECT_EQ(error.error(), CloudRecordError::damagedFile);
    }
}

TEST_P(CloudRecordsOnBackends, CreatingAVaultMakesItsZoneAndNameButLeavesTheList)
{
    SyncDevice& device = this->device(a);
    device.unlock();
    const QList<VaultInfo> before = device.vault.vaults();

    // The blanks around the name are there on purpose: the name is stored as given, without
    // trimming.
    const VaultInfo made = wait(device.vault.cloud().createVault(QStringLiteral(" 다온 ")));
    EXPECT_EQ(made.name, QStringLiteral(" 다온 "));
    EXPECT_FALSE(made.shared);
    EXPECT_FALSE(made.share.has_value());
    EXPECT_EQ(made.zoneID.ownerName, QStringLiteral("__defaultOwner__"));
    // "vault-" has 6 characters and a UUID in text form has 36. The length is asserted before the
    // rest of the name is taken apart.
    ASSERT_EQ(made.zoneID.zoneName.size(), 6 + 36);
    EXPECT_TRUE(made.zoneID.zoneName.startsWith(QStringLiteral("vault-")));
    EXPECT_TRUE(Json::parseUuid(made.zoneID.zoneName.mid(6)).has_value());
    // Upper-casing the whole name and putting the small prefix back changes nothing only if the
    // UUID was in upper case already.
    EXPECT_EQ(made.zoneID.zoneName,
        made.zoneID.zoneName.toUpper().replace(QStringLiteral("VAULT-"), QStringLiteral("vault-")));
    // Creating the vault touches the cloud alone; putting it into the device's list is left to the
    // caller.
    EXPECT_EQ(device.vault.vaults(), before);

    const auto contents = wait(fetchZone(cloudZoneID(made.zoneID), privateDatabase()));
    EXPECT_EQ(contents.name, QStringLiteral(" 다온 "));
    EXPECT_TRUE(contents.items.isEmpty());
}

TEST_P(CloudRecordsOnBackends, RenamingAVaultChangesItHereAndInTheCloud)
{
    SyncDevice& device = this->device(a);
    device.unlock();
    hooks.clearCalls();

    // An empty name is ignored: the list stays as it is and no call goes out.
    wait(device.vault.renameVault(vault(), QString()));
    EXPECT_EQ(names(device.vault.vaults()), QStringList {QStringLiteral("나래")});
    EXPECT_TRUE(hooks.calls().empty());

    // A zone the store does not know is ignored in the same way, without an error.
    VaultInfo unknown = vault();
    unknown.zoneID.zoneName = QStringLiteral("vault-unknown");
    wait(device.vault.renameVault(unknown, QStringLiteral("다른 이름")));
    EXPECT_TRUE(hooks.calls().empty());

    // The blank at the end tells the new name from the old one and must survive both here and in
    // the cloud.
    wait(device.vault.renameVault(vault(), QStringLiteral("나래 ")));
    EXPECT_EQ(names(device.vault.vaults()), QStringList {QStringLiteral("나래 ")});
    EXPECT_EQ(wait(fetchZone(zone, privateDatabase())).name, QStringLiteral("나래 "));

    // The local rename stays when the cloud refuses it.
    injectFault(a, CloudTestHooks::Operation::modifyRecords, 1, CloudErrorCode::quotaExceeded);
    wait(device.vault.renameVault(vault(), QStringLiteral("가람")));
    // The device is renamed at once and keeps the new name, while the refusal shows up as the sync
    // error.
    EXPECT_EQ(names(device.vault.vaults()), QStringList {QStringLiteral("가람")});
    EXPECT_EQ(device.vault.syncError(), QStringLiteral("우리 집 클라우드 저장 공간이 부족해요."));
    // Locking and loading the cache again shows that the refused rename was written to the cache
    // and not just held in memory. The cloud still has the name from before.
    device.vault.lock();
    device.vault.loadCache();
    EXPECT_EQ(names(device.vault.vaults()), QStringList {QStringLiteral("가람")});
    EXPECT_EQ(wait(fetchZone(zone, privateDatabase())).name, QStringLiteral("나래 "));
}

TEST_P(CloudRecordsOnBackends, TheCloudFileHoldsNoItemAndNoVaultNameInTheClear)
{
    // Each backend has its own tool that writes the database out as text.
    const QString dumper = household.backend() == CloudBackend::local
        ? QStandardPaths::findExecutable(QStringLiteral("sqlite3"))
        : QStringLiteral("/usr/lib/postgresql/15/bin/pg_dump");
    // Without the tool there is nothing to search, so the test is skipped on a developer's machine
    // but fails in continuous integration.
    if (!QFileInfo(dumper).isExecutable()) {
        QLT_SKIP_OR_FAIL_IN_CI() << "the database's dump tool is not installed";
    }
    SyncDevice& device = this->device(a);
    device.unlock();
    wait(device.vault.createVaultAndAppend(QStringLiteral("비밀금고이름")));
    // The texts are unusual on purpose, so that a find in the dump can come from nowhere but this
    // item.
    Item item(QStringLiteral("은행로그인제목"));
    item.username = QStringLiteral("user-7f3a@example.org");
    item.password = QStringLiteral("Pw-9c2e-secret");
    item.notes = QStringLiteral("메모내용표시");
    // The vault just created was appended, so it is the last in the list.
    const VaultInfo made = device.vault.vaults().last();
    wait(saveRecords({itemRecord(item, cloudZoneID(made.zoneID))}, privateDatabase(), clock));
    Attachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.name = QStringLiteral("첨부이름.txt");
    const FileRecord file = fileRecord(attachment, QByteArray("attached-body-3b1d"), made);
    wait(saveRecords({file.record}, privateDatabase(), clock));
    QFile::remove(file.temporaryFile);
    // The item was saved past the store. Its arrival by sync proves that the cloud holds it and
    // that the member can read it, so its absence from the dump means something.
    wait(device.vault.sync());
    ASSERT_EQ(titles(device.vault.items()), QStringList {item.title});

    QProcess process;
    if (household.backend() == CloudBackend::local) {
        process.start(dumper, {cloudFile(), QStringLiteral(".dump")});
    } else {
        // The whole database as its administrator dumps it: every member's rows.
        process.start(
            dumper, {QStringLiteral("-d"), QString::fromUtf8(household.server()->adminConnInfo(household.database()))});
    }
    // Allows the tool 30 seconds. Its exit code is checked next, since a dump broken off half way
    // would hold no secrets either.
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QByteArray dump = process.readAllStandardOutput();
    ASSERT_TRUE(dump.contains("vault-")); // the tool did read the records
    // Besides the values themselves, the key "passwordHistory" is looked for: it would give away
    // item JSON stored in the clear.
    QStringList secrets {QStringLiteral("비밀금고이름"), item.title, item.username, item.password, item.notes,
        attachment.name, QStringLiteral("attached-body-3b1d"), QStringLiteral("\"passwordHistory\"")};
    // The member's database password must not be found in the data either. It exists for the
    // server backend alone.
    if (household.backend() == CloudBackend::postgres) {
        secrets.append(QString::fromUtf8(household.password(a)));
    }
    for (const QString& secret : secrets) {
        SCOPED_TRACE(secret.toStdString());
        const QByteArray bytes = secret.toUtf8();
        EXPECT_FALSE(dump.contains(bytes));
        // Blobs are dumped as hexadecimal.
        EXPECT_FALSE(dump.toLower().contains(bytes.toHex()));
        // Both sides are put in lower case, so the comparison does not depend on how the tool
        // writes letters.
        EXPECT_FALSE(dump.toLower().contains(bytes.toBase64().toLower()));
    }
}

// Runs the fixture's tests once for each backend, with the backend in the test's name. The test of
// the household server's messages uses no backend and runs once.
INSTANTIATE_TEST_SUITE_P(Backends, CloudRecordsOnBackends,
    ::testing::Values(CloudBackend::local, CloudBackend::postgres), CloudBackendName());

} // namespace
