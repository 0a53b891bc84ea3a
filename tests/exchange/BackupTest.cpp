/*
 * Checks that a store's items and attachment bodies can be sealed into a backup file and merged
 * back without loss or duplicates. Tests either export from the store or build a BackupFile by
 * hand, then restore it and compare what the store shows with what the cloud holds. Python
 * programs write and read the same format independently, so that a mistake shared by sealing and
 * opening would still show. Uploads go on in the background, which is why tests wait for them, or
 * for an idle store, before they look at the cloud.
 */
#include "exchange/Backup.h"

#include "ExchangeTools.h"
#include "StoreOverCloud.h"
#include "core/VaultError.h"
#include "core/sync/CloudRecords.h"
#include "exchange/BackupError.h"
#include "platform/secrets/Crypto.h"
#include "shared/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ExchangeTools;

namespace {

// A backup written by another program under the same key, as the file format allows.
const char* kPythonWriter = R"(
import base64, json, os, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
key, out, item_id, file_id = bytes.fromhex(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
item = {"id": item_id, "kind": "login", "title": "파이썬 항목", "username": "py@example.org",
        "attachments": [{"id": file_id, "name": "a/b.txt", "size": 5}], "trashed": True,
        "created": 700000000.5, "modified": 700000100.25, "vaultID": "p|someone|vault-old"}
doc = {"created": 786000000.0, "vaults": ["가족", "빈 금고"],
       "entries": [{"vault": "가족", "item": item}],
       "files": {file_id: base64.b64encode(b"hello").decode()}}
nonce = os.urandom(12)
with open(out, "wb") as f:
    f.write(nonce + AESGCM(key).encrypt(nonce, json.dumps(doc).encode(), None))
)";

// Opens one of our backups and checks its document's shape; prints what differs.
const char* kPythonReader = R"(
import base64, json, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
key, path, file_id = bytes.fromhex(sys.argv[1]), sys.argv[2], sys.argv[3]
data = open(path, "rb").read()
doc = json.loads(AESGCM(key).decrypt(data[:12], data[12:], None))
problems = []
if list(doc) != ["created", "vaults", "entries", "files"]: problems.append("keys %r" % list(doc))
if not isinstance(doc["created"], float): problems.append("created %r" % doc["created"])
if doc["vaults"] != sorted(set(doc["vaults"])): problems.append("vaults %r" % doc["vaults"])
for entry in doc["entries"]:
    if list(entry) != ["vault", "item"]: problems.append("entry keys %r" % list(entry))
if [e["item"]["title"] for e in doc["entries"]] != sys.argv[4:]: problems.append("titles")
if base64.b64decode(doc["files"][file_id], validate=True) != b"body bytes": problems.append("body")
print("\n".join(problems)); sys.exit(1 if problems else 0)
)";

// Tests that need the Python programs skip themselves when this is false. The import is tried only
// if the interpreter exists, and it names the module the scripts load.
bool hasPythonCrypto()
{
    return hasProgram(QString::fromLatin1(kPython))
        && runPython(QStringLiteral("import cryptography.hazmat.primitives.ciphers.aead"), {});
}

void setModified(const QString& path, const QDateTime& time)
{
    // Opened for reading and writing because write-only would truncate the file, and setFileTime
    // needs it open. A failed ASSERT_ leaves only this helper, not the test that called it.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

class BackupTest : public StoreOverCloud
{
protected:
    QString folder() { return Backup::folderPath(ann().standardDefaults); }
    QByteArray key() { return Backup::key(ann().keychain); }

    // An item of `target` with one attachment whose body is in the cloud.
    Item saveItemWithBody(const VaultInfo& target, const QString& title, const QByteArray& body)
    {
        Item item(title);
        item.vaultID = vaultKey(target);
        Attachment attachment {QUuid::createUuid(), QStringLiteral("첨부.txt"), body.size()};
        item.attachments = {attachment};
        vault().save(item, {{attachment, body}});
        // Runs the event loop until the upload is done, so that a test which exports next finds
        // the body in the cloud.
        while (vault().runningUploads() > 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return vault().items().last();
    }

    // An item of `vault` with one attachment whose body only the backup holds.
    static Item addWithBody(BackupFile& backup, const QString& vault, const QString& title, const QByteArray& body)
    {
        // Nothing here touches the store. The item names its attachment by id, and files holds the
        // body under the text of that same id, which is what links the two; the returned item has
        // no vault id yet.
        Item item(title);
        const Attachment attachment {QUuid::createUuid(), title + QStringLiteral(".txt"), body.size()};
        item.attachments = {attachment};
        backup.entries.append({vault, item});
        backup.files.insert(Json::uuidText(attachment.id), body);
        return item;
    }

    // Every body of every held item opened from the cloud, by attachment name; "없음" where none.
    QMap<QString, QByteArray> openedBodies()
    {
        QMap<QString, QByteArray> bodies;
        for (const Item& item : vault().items()) {
            const auto info = vault().vaultInfo(item);
            for (const Attachment& attachment : item.attachments) {
                try {
                    bodies.insert(attachment.name, wait(vault().fetchFile(attachment.id, info->zoneID, info->shared)));
                } catch (const std::exception&) {
                    // Any exception counts as a missing body. Names are the map's keys, so
                    // attachments within one test need different ones, or a later body hides an
                    // earlier.
                    bodies.insert(attachment.name, "없음");
                }
            }
        }
        return bodies;
    }
};

} // namespace

TEST_F(BackupTest, FolderKeyAndFileName)
{
    // Without user-dirs.dirs the documents folder is ~/Documents; with it, its XDG_DOCUMENTS_DIR.
    EXPECT_EQ(folder(), QDir::homePath() + "/Documents/QLT Pass 백업");
    // Asking for the path is expected to create the directory too; other tests rely on that when
    // they write straight into folder().
    EXPECT_TRUE(QFileInfo(folder()).isDir());
    writeFile(home.filePath("config/user-dirs.dirs"),
        "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/문서\"\n");
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    EXPECT_EQ(folder(), QDir::homePath() + "/문서/QLT Pass 백업");

    // The synced drive is used only when a project is set and one of its entries holds it.
    ann().standardDefaults.setValue(Backup::kProjectFolderKey, "집");
    EXPECT_EQ(folder(), QDir::homePath() + "/문서/QLT Pass 백업");
    QDir().mkpath(QDir::homePath() + "/SynologyDrive/team/집/QLT Pass");
    EXPECT_EQ(folder(), QDir::homePath() + "/SynologyDrive/team/집/QLT Pass/백업");

    // Year, month, day, hour and minute take two digits each, with leading zeros: 4 March 2026 at
    // 7:05 gives 260304-0705.
    EXPECT_EQ(Backup::fileName(QDateTime(QDate(2026, 3, 4), QTime(7, 5))), "QLT Pass 260304-0705.qltbackup");

    // The first call makes the key and stores it; the second must give the same 32 bytes, or
    // earlier backups could no longer be opened.
    const QByteArray first = key();
    EXPECT_EQ(first.size(), 32);
    EXPECT_EQ(key(), first);
    ann().keychain.remove(Backup::kKeyAccount);
    FakeKeychain refusing;
    // This keychain holds no key and refuses additions. A new key could not be kept, so key() must
    // throw rather than return one whose backups nobody could open later.
    refusing.setPermanent(FakeKeychain::Operation::add, Keychain::Status::failure);
    try {
        Backup::key(refusing);
        ADD_FAILURE() << "a key that cannot be stored was used";
    } catch (const VaultException& error) {
        EXPECT_EQ(error.message(), "파일을 찾을 수 없어요.");
    }
}

TEST_F(BackupTest, RestoresWhatPythonSealedUnderTheStoredKey)
{
    if (!hasPythonCrypto()) {
        GTEST_SKIP() << "python3-cryptography is not installed (scripts/install-deps)";
    }
    const QUuid itemID = QUuid::createUuid();
    const QUuid fileID = QUuid::createUuid();
    QString log;
    ASSERT_TRUE(runPython(kPythonWriter,
        {QString::fromLatin1(key().toHex()), folder() + "/QLT Pass 250101-0101.qltbackup", Json::uuidText(itemID),
            Json::uuidText(fileID)},
        &log))
        << log.toStdString();

    const Backup::Restored restored = wait(Backup::restoreLatestBackup(vault()));
    EXPECT_EQ(restored, (Backup::Restored {1, 1}));
    waitUntilIdle(vault());
    // The empty vault has no entry, only its name in the document's list, and is made all the
    // same.
    EXPECT_EQ(names(vault().vaults()), (QStringList {"가족", "빈 금고"}));
    ASSERT_EQ(vault().items().size(), 1);
    const Item item = vault().items().first();
    EXPECT_EQ(item.id, itemID);
    EXPECT_EQ(item.title, "파이썬 항목");
    EXPECT_TRUE(item.trashed);
    // A half is exact in binary, so the time can be compared for equality after its way through
    // JSON.
    EXPECT_EQ(item.created.sinceReference, 700000000.5);
    // The vault id written inside the item belongs to no vault here; the name beside the item in
    // its entry decides where it goes.
    const auto target = vault().vaultInfo(item);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->name, "가족");
    EXPECT_EQ(wait(vault().fetchFile(fileID, target->zoneID, false)), "hello");
}

TEST_F(BackupTest, ExportOpensInPythonWithTheDocumentsKeys)
{
    if (!hasPythonCrypto()) {
        GTEST_SKIP() << "python3-cryptography is not installed (scripts/install-deps)";
    }
    const VaultInfo family = ownVault("가족");
    ownVault("가족"); // listed once
    ownVault("Zed");
    const Item first = saveItemWithBody(family, "첫째", "body bytes");
    Item second = first; // another item listing the same body: fetched and written once
    second.id = QUuid::createUuid();
    second.title = "둘째";
    second.trashed = true;
    // Its vault id matches no vault of the store, so the export has no name to file it under and
    // leaves it out: three items are held, two entries written.
    Item stray("어디에도 없는");
    stray.vaultID = "p|nobody|vault-gone";
    vault().setItems(vault().items() + QList<Item> {second, stray});

    const Backup::Written written = wait(Backup::exportBackup(vault()));
    EXPECT_EQ(written.entries, 2);
    EXPECT_EQ(written.files, 1);
    EXPECT_EQ(QFileInfo(written.path).dir().path(), folder());
    EXPECT_TRUE(QFileInfo(written.path).fileName().startsWith("QLT Pass "));
    struct stat st
    {
    };
    // The mask below cuts off the file type bits; 0600 means that only the owner may read or write
    // the backup.
    ASSERT_EQ(::stat(QFile::encodeName(written.path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);

    QString log;
    // The titles come last because the script compares all its remaining arguments with the
    // entries, in order. It also demands a sorted vault list without repeats and a fixed order of
    // keys.
    EXPECT_TRUE(runPython(kPythonReader,
        {QString::fromLatin1(key().toHex()), written.path, Json::uuidText(first.attachments[0].id), "첫째", "둘째"},
        &log))
        << log.toStdString();

    const BackupFile opened = Backup::open(readFile(written.path), key());
    // Z (U+005A) sorts before 가 (U+AC00), and the two vaults named 가족 share one place in the list.
    EXPECT_EQ(opened.vaults, (QStringList {"Zed", "가족"}));
    ASSERT_EQ(opened.entries.size(), 2);
    EXPECT_EQ(opened.entries[1].item, second);
}

TEST_F(BackupTest, TheNewestFileByModificationTimeIsRestored)
{
    EXPECT_FALSE(Backup::newestFile(folder()).has_value());
    try {
        wait(Backup::restoreLatestBackup(vault()));
        ADD_FAILURE() << "restored from an empty folder";
    } catch (const VaultException& error) {
        EXPECT_EQ(error.error(), VaultError::missingFile);
    }

    const QDateTime base(QDate(2026, 1, 1), QTime(12, 0));
    const QList<std::pair<QString, int>> files {
        {"QLT Pass 991231-2359.qltbackup", 10}, // the latest name, an older time
        {"QLT Pass 200101-0000.qltbackup", 60}, // the newest
        {"QLT Pass 260101-1200.QLTBACKUP", 120}, // another case of the extension
        {"QLT Pass 260101-1300.qltbackup.tmp", 120},
    };
    for (const auto& [name, minutes] : files) {
        writeFile(folder() + "/" + name, "x");
        // Set after writing, because the write itself stamps the current time. The contents don't
        // matter here, as the search goes by names and times.
        setModified(folder() + "/" + name, base.addSecs(minutes * 60));
    }
    QDir().mkpath(folder() + "/sub.qltbackup");
    // The two proper candidates are dated 12:10 and 13:00, so the second wins although the first
    // has the later name. The files at 14:00 are passed over for their extensions, and the
    // directory for not being a file.
    EXPECT_EQ(Backup::newestFile(folder()), folder() + "/QLT Pass 200101-0000.qltbackup");
}

TEST_F(BackupTest, AFlippedByteFailsBeforeAnythingIsWritten)
{
    const VaultInfo family = ownVault("가족");
    saveItemWithBody(family, "항목", "body");
    const Backup::Written written = wait(Backup::exportBackup(vault()));
    QByteArray bytes = readFile(written.path);
    // One flipped bit is enough: AES-GCM's tag covers the whole ciphertext, so a change in any
    // byte makes opening fail.
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
    writeFile(written.path, bytes);
    // With the items gone from memory, a restore that went ahead would have something to write.
    // Clearing the call log afterwards keeps the saves made so far out of the counts below.
    vault().setItems({});
    hooks.clearCalls();

    try {
        wait(Backup::restoreLatestBackup(vault()));
        ADD_FAILURE() << "a changed backup was opened";
    } catch (const BackupException& error) {
        EXPECT_EQ(error.error(), BackupError::cannotOpen);
    }
    EXPECT_EQ(callsOf(CloudTestHooks::Operation::modifyRecords), 0);
    EXPECT_EQ(callsOf(CloudTestHooks::Operation::saveZone), 0);

    // Too short to be a box, or sealed under another key: the same refusal.
    for (const QByteArray& box : {QByteArray(27, 'x'), Backup::seal(BackupFile {}, Crypto::randomBytes(32))}) {
        // A box needs at least a 12-byte nonce and a 16-byte tag, 28 bytes in all, so 27 is one
        // too few.
        EXPECT_THROW(Backup::open(box, key()), BackupException);
    }
    // Opened, but not a backup document.
    const QByteArray notBackup = *Crypto::sealGcm(key(), R"({"created":1,"vaults":[],"entries":[]})");
    // The seal is good and the text is valid JSON, but "files" is absent. The error is therefore
    // damaged and not cannotOpen: the key was right, the content was not.
    try {
        Backup::open(notBackup, key());
        ADD_FAILURE();
    } catch (const BackupException& error) {
        EXPECT_EQ(error.error(), BackupError::damaged);
    }
}

// One document is merged three times: once with a failure, once to finish the work, and once to
// find nothing left to do.
TEST_F(BackupTest, RestoringAgainAfterAFailureMakesNoSecondCopy)
{
    const VaultInfo family = ownVault("가족");
    Item kept = saveItemWithBody(family, "남는 항목", "one");
    const Item gone = saveItemWithBody(family, "지운 항목", "two");
    const Backup::Written written = wait(Backup::exportBackup(vault()));
    ASSERT_EQ(written.files, 2);

    // This machine changed one item since and lost the other from memory; the backup also
    // names a vault no own vault bears.
    kept.title = "바뀐 제목";
    vault().save(kept);
    while (vault().runningUploads() > 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    vault().setItems({vault().items().first()});
    BackupFile backup = Backup::open(readFile(written.path), key());
    backup.vaults.append("새 금고");

    // The body's save fails once: its item is not saved after it, and the store does not show it.
    injectFault("ann", CloudTestHooks::Operation::modifyRecords, 1, CloudErrorCode::quotaExceeded, std::nullopt,
        Json::uuidText(gone.attachments[0].id));
    EXPECT_THROW(wait(Backup::mergeBackup(vault(), backup)), CloudError);
    EXPECT_EQ(vault().items().size(), 1);
    // The new vault was made before the body failed, and it stays; the next run has to find it by
    // name instead of making a second.
    EXPECT_EQ(names(vault().vaults()), (QStringList {"가족", "새 금고"}));

    // The fault was good for one call, so this run succeeds. Only the lost item counts as
    // restored; the one still held is left alone with its newer title.
    const Backup::Restored again = wait(Backup::mergeBackup(vault(), backup));
    EXPECT_EQ(again, (Backup::Restored {1, 1}));
    waitUntilIdle(vault());
    const Backup::Restored third = wait(Backup::mergeBackup(vault(), backup));
    EXPECT_EQ(third, (Backup::Restored {0, 0}));
    waitUntilIdle(vault());

    EXPECT_EQ(cloudZones().size(), 2);
    const QList<Item> inCloud = cloudItems();
    EXPECT_EQ(inCloud.size(), 2);
    EXPECT_TRUE(idsUnique(inCloud));
    EXPECT_EQ(titles(vault().items()), (QStringList {"바뀐 제목", "지운 항목"}));
    EXPECT_EQ(wait(vault().fetchFile(gone.attachments[0].id, family.zoneID, false)), "two");
}

TEST_F(BackupTest, ItemsOfASharedInVaultsNameGoToANewOwnVault)
{
    makeZone("bob", "vault-B", QStringLiteral("공용"));
    shareZone("bob", "vault-B", "ann");
    // Until this sync the store does not know the shared vault, and the clash of names under test
    // would not arise.
    wait(vault().sync());
    ASSERT_EQ(vault().vaults().size(), 1);
    ASSERT_TRUE(vault().vaults().first().shared);

    Item item("공용 항목");
    item.trashed = true;
    item.passkeys = {Passkey {"example.org", "me", "h", "c", QByteArray(32, 'k'), Date {5.0}}};
    BackupFile backup;
    backup.vaults = {"공용"};
    backup.entries = {{"공용", item}};
    EXPECT_EQ(wait(Backup::mergeBackup(vault(), backup)), (Backup::Restored {1, 0}));
    waitUntilIdle(vault());

    QStringList kinds;
    for (const VaultInfo& info : vault().vaults()) {
        kinds.append(info.name + (info.shared ? " shared" : " own"));
    }
    kinds.sort();
    EXPECT_EQ(kinds, (QStringList {"공용 own", "공용 shared"}));
    ASSERT_EQ(vault().items().size(), 1);
    const Item restored = vault().items().first();
    EXPECT_FALSE(vault().vaultInfo(restored)->shared);
    // Restoring replaces the vault id and nothing else. With that one field taken over, the rest
    // must match, passkeys and the trashed flag included.
    Item expected = item;
    expected.vaultID = restored.vaultID;
    EXPECT_EQ(restored, expected);
}

TEST_F(BackupTest, ABodyWhoseWriteFailedIsThereAfterTheNextRestore)
{
    BackupFile backup;
    backup.vaults = {"가족"};
    addWithBody(backup, "가족", "하나", "one");
    const Item second = addWithBody(backup, "가족", "둘", "two");

    injectFault("ann", CloudTestHooks::Operation::modifyRecords, 1, CloudErrorCode::quotaExceeded, std::nullopt,
        Json::uuidText(second.attachments[0].id));
    EXPECT_THROW(wait(Backup::mergeBackup(vault(), backup)), CloudError);
    // The store then learns what the cloud holds, as at the next start.
    wait(vault().sync());

    // The same merge again must fill in what the failed one left out; the unique ids in the cloud
    // show that it did so without doubling an item.
    wait(Backup::mergeBackup(vault(), backup));
    waitUntilIdle(vault());
    EXPECT_EQ(openedBodies(), (QMap<QString, QByteArray> {{"하나.txt", "one"}, {"둘.txt", "two"}}));
    const QList<Item> inCloud = cloudItems();
    EXPECT_EQ(inCloud.size(), 2);
    EXPECT_TRUE(idsUnique(inCloud));
    QStringList held = titles(vault().items());
    held.sort();
    EXPECT_EQ(held, (QStringList {"둘", "하나"}));
}

TEST_F(BackupTest, AHeldItemWhoseBodyTheCloudLacksGetsItFromTheBackup)
{
    const VaultInfo family = ownVault("가족");
    BackupFile backup;
    backup.vaults = {"가족"};
    // Held with its body in the cloud, held without it (as an earlier restore left it), and held
    // in another vault since, without its body: the body goes where the held item is now.
    Item complete = addWithBody(backup, "가족", "온전한", "whole");
    Item lacking = addWithBody(backup, "가족", "빠진", "missing");
    Item moved = addWithBody(backup, "가족", "옮긴", "moved");
    const VaultInfo other = ownVault("다른 금고");
    // Set only after the backup took its copies, so the backup knows these items by vault name
    // alone, and lists the moved one under 가족 while the store holds it in the other vault.
    complete.vaultID = vaultKey(family);
    lacking.vaultID = vaultKey(family);
    moved.vaultID = vaultKey(other);
    vault().save(complete, {{complete.attachments[0], "whole"}});
    vault().save(lacking);
    vault().save(moved);
    while (vault().runningUploads() > 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Held in a vault another account shares with this one, without its body: the owner's to mend.
    const CloudZoneID bobs = makeZone("bob", "vault-B", QStringLiteral("공용"));
    shareZone("bob", "vault-B", "ann");
    const Item theirs = addWithBody(backup, "공용", "남의", "theirs");
    putRecords("bob", false, {itemRecord(theirs, bobs)});
    wait(vault().sync());
    waitUntilIdle(vault());
    ASSERT_EQ(vault().items().size(), 4);
    ASSERT_EQ(openedBodies()["빠진.txt"], "없음");
    ASSERT_EQ(openedBodies()["남의.txt"], "없음");

    hooks.clearCalls();
    EXPECT_EQ(wait(Backup::mergeBackup(vault(), backup)), (Backup::Restored {0, 2}));
    waitUntilIdle(vault());
    EXPECT_EQ(savedBatches(), QList<int> {2}); // the two bodies; nothing of the whole item
    EXPECT_EQ(openedBodies(),
        (QMap<QString, QByteArray> {
            {"온전한.txt", "whole"}, {"빠진.txt", "missing"}, {"옮긴.txt", "moved"}, {"남의.txt", "없음"}}));

    // Complete now: nothing is written again.
    hooks.clearCalls();
    EXPECT_EQ(wait(Backup::mergeBackup(vault(), backup)), (Backup::Restored {0, 0}));
    waitUntilIdle(vault());
    EXPECT_TRUE(savedBatches().isEmpty());
    // The store holds four items, one of them from bob's vault; the cloud count of three shows
    // that neither merge added an item.
    EXPECT_EQ(cloudItems().size(), 3);
    EXPECT_EQ(vault().items().size(), 4);
}

TEST_F(BackupTest, VaultNamesInAnotherUnicodeFormAreOneVault)
{
    // Takes syllables apart, so 가 (U+AC00) becomes U+1100 U+1161: the same text to a reader, but a
    // different string to operator==.
    const auto nfd = [](const QString& text) { return text.normalized(QString::NormalizationForm_D); };
    struct Case
    {
        const char* name;
        std::optional<QString> held; // the own vault the store has, in this form
        QString listed; // the backup's list of vault names
        QString ofEntry; // the name its entry gives
        QString expected; // the one vault's name afterwards
    };
    // A vault already held keeps the form it has, composed or not. A new one takes the composed
    // form, even if the backup knows only the decomposed one.
    const QList<Case> cases {
        {"held composed, backup decomposed", QStringLiteral("가람"), nfd("가람"), nfd("가람"), "가람"},
        {"held decomposed, backup composed", nfd("공용"), "공용", "공용", nfd("공용")},
        {"new, both forms in the backup", std::nullopt, nfd("개인"), "개인", "개인"},
        {"new, only decomposed", std::nullopt, nfd("가족"), nfd("가족"), "가족"},
    };
    QHash<QString, VaultInfo> held;
    BackupFile backup;
    for (const Case& c : cases) {
        if (c.held) {
            held.insert(c.name, ownVault(*c.held));
        }
        backup.vaults.append(c.listed);
        Item item(QString::fromUtf8(c.name));
        backup.entries.append({c.ofEntry, item});
    }
    EXPECT_EQ(wait(Backup::mergeBackup(vault(), backup)), (Backup::Restored {4, 0}));
    waitUntilIdle(vault());

    for (const Case& c : cases) {
        QList<VaultInfo> alike;
        for (const VaultInfo& info : vault().vaults()) {
            // Text::equal takes both forms as one name, so a second vault in the other form would
            // be counted here. The exact comparison below then settles which form is stored.
            if (Text::equal(info.name, c.expected)) {
                alike.append(info);
            }
        }
        ASSERT_EQ(alike.size(), 1) << c.name;
        EXPECT_EQ(alike[0].name, c.expected) << c.name;
        if (c.held) {
            EXPECT_EQ(alike[0].zoneID, held.value(c.name).zoneID) << c.name;
        }
        for (const Item& item : vault().items()) {
            if (item.title == QString::fromUtf8(c.name)) {
                EXPECT_EQ(vault().vaultInfo(item)->zoneID, alike[0].zoneID) << c.name;
            }
        }
    }
    EXPECT_EQ(cloudZones().size(), 4);
}

// The backup's JSON writes "/" inside a string as "\/"; the item documents of the other stored forms
// keep writing it plain.
TEST(BackupDocument, SlashesInsideStringsAreEscaped)
{
    Item item(QStringLiteral("a/b"));
    item.urls = {QStringLiteral("https://shop.test/login")};
    // Slashes after one backslash, after two, and between quotes: an escaping that judged a slash
    // by the character before it could go wrong here.
    item.notes = QStringLiteral("\\/ and \\\\/ and \"/\"");
    item.attachments = {{QUuid::createUuid(), QStringLiteral("x/y.txt"), 3}};
    BackupFile backup;
    backup.created = Date {786000000.5};
    backup.vaults = {QStringLiteral("가/족")};
    backup.entries = {{QStringLiteral("가/족"), item}};
    backup.files = {{Json::uuidText(item.attachments[0].id), QByteArray::fromHex("fbff")}}; // "+/8="

    const QByteArray document = Backup::document(backup);
    EXPECT_TRUE(document.contains(R"("title":"a\/b")")) << document.toStdString();
    EXPECT_TRUE(document.contains(R"("https:\/\/shop.test\/login")"));
    EXPECT_TRUE(document.contains(R"("+\/8=")"));
    EXPECT_EQ(document.count('/'), document.count("\\/")) << document.toStdString();
    // Only the slashes differ from the plain dump.
    EXPECT_EQ(QByteArray(document).replace("\\/", "/"), Json::dump(backup.toJson()));
    EXPECT_TRUE(item.encoded().contains(R"("title":"a/b")"));

    const QByteArray key = Crypto::randomBytes(32);
    // Opened without the parser, so the sealed bytes themselves are compared; the next line goes
    // the whole way back to a BackupFile.
    EXPECT_EQ(Crypto::openGcm(key, Backup::seal(backup, key)), document);
    EXPECT_EQ(Backup::open(Backup::seal(backup, key), key), backup);
}
