// The outbox file as a journal of sealed records, and what the store does when it is damaged, when
// the disk is full and when a waiting attachment body is gone: no change the store acknowledged is
// dropped, and none it could not write is counted.
#include "../OpsFixture.h"
#include "core/VaultError.h"
#include "core/sync/CloudRecords.h"
#include "core/sync/Outbox.h"
#include "core/sync/VaultOutbox.h"
#include "platform/secrets/Crypto.h"
#include "support/FullDisk.h"

#include <QDir>
#include <QFile>
#include <gmock/gmock.h>

using testing::HasSubstr;

namespace {

OutboxEntry savingEntry(quint64 serial, const QString& title)
{
    OutboxEntry entry;
    entry.serial = serial;
    Item item(title);
    item.vaultID = QStringLiteral("p|__defaultOwner__|vault-1");
    entry.item = item;
    return entry;
}

QStringList titlesOf(const QList<OutboxEntry>& entries)
{
    QStringList titles;
    for (const OutboxEntry& entry : entries) {
        titles << entry.item->title;
    }
    return titles;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

TEST(OutboxJournal, RecordsAddReplaceAndRemoveEntriesAndATornLastRecordLosesOnlyItself)
{
    TempHome home;
    const QString path = home.filePath(QStringLiteral("outbox.bin"));
    const QByteArray key = Crypto::randomBytes(32);
    ASSERT_TRUE(Outbox::append(path, key, {{}, {savingEntry(1, QStringLiteral("하나"))}, std::nullopt}));
    ASSERT_TRUE(Outbox::append(path, key, {{}, {savingEntry(2, QStringLiteral("둘"))}, std::nullopt}));
    // The first leaves as the third comes, in one record; the second is replaced in place.
    ASSERT_TRUE(Outbox::append(path, key, {{1}, {savingEntry(3, QStringLiteral("셋"))}, std::nullopt}));
    ASSERT_TRUE(Outbox::append(path, key, {{}, {savingEntry(2, QStringLiteral("둘 고침"))}, std::nullopt}));
    const qint64 beforeLast = QFileInfo(path).size();
    ASSERT_TRUE(Outbox::append(path, key, {{}, {savingEntry(4, QStringLiteral("넷"))}, true}));

    Outbox::Contents contents = Outbox::load(path, key);
    EXPECT_FALSE(contents.damaged);
    EXPECT_TRUE(contents.checkCache);
    EXPECT_EQ(contents.records, 5);
    EXPECT_EQ(titlesOf(contents.entries),
        (QStringList {QStringLiteral("둘 고침"), QStringLiteral("셋"), QStringLiteral("넷")}));
    EXPECT_EQ(Outbox::read(path, Crypto::randomBytes(32)), std::nullopt);

    // A crash in the middle of the last append: what came before it is all there.
    for (const qint64 cut : {qint64(1), qint64(20), QFileInfo(path).size() - beforeLast - 1}) {
        const QByteArray whole = readAll(path);
        writeAll(path, whole.left(whole.size() - cut));
        contents = Outbox::load(path, key);
        EXPECT_TRUE(contents.damaged) << cut;
        EXPECT_FALSE(contents.checkCache) << cut;
        EXPECT_EQ(titlesOf(contents.entries), (QStringList {QStringLiteral("둘 고침"), QStringLiteral("셋")})) << cut;
        writeAll(path, whole);
    }

    // Compacted: one record per entry, the same entries.
    const QList<OutboxEntry> entries = Outbox::load(path, key).entries;
    ASSERT_TRUE(Outbox::write(path, key, entries));
    contents = Outbox::load(path, key);
    EXPECT_EQ(contents.entries, entries);
    EXPECT_EQ(contents.records, 3);
    EXPECT_FALSE(contents.damaged);
}

TEST(OutboxJournal, AFileOfTheFirstFormatIsReadAsItWas)
{
    TempHome home;
    const QString path = home.filePath(QStringLiteral("outbox.bin"));
    const QByteArray key = Crypto::randomBytes(32);
    const QList<OutboxEntry> entries {savingEntry(7, QStringLiteral("예전")), savingEntry(9, QStringLiteral("형식"))};
    writeAll(path, Crypto::sealGcm(key, Outbox::encode(entries)).value());
    const Outbox::Contents contents = Outbox::load(path, key);
    EXPECT_TRUE(contents.migrated);
    EXPECT_FALSE(contents.damaged);
    EXPECT_EQ(contents.entries, entries);
}

// A store whose cloud can be sent away (every operation refused) and brought back.
class OutboxTrouble : public OpsFixture
{
protected:
    void SetUp() override
    {
        OpsFixture::SetUp();
        garam = makeZone(QStringLiteral("가람"));
        standardDefaults.setValue(QStringLiteral("me"), QStringLiteral("가람"));
    }

    void cloudAway()
    {
        const QString self = wait(container->userRecordName());
        for (const auto operation : {CloudTestHooks::Operation::listZones, CloudTestHooks::Operation::modifyRecords,
                 CloudTestHooks::Operation::saveZone, CloudTestHooks::Operation::fetchRecord,
                 CloudTestHooks::Operation::fetchZoneChanges}) {
            hooks.injectFault({self, operation, -1, CloudErrorCode::networkUnavailable, std::nullopt, {}});
        }
    }

    // A start with the cloud back: unlocked, synchronised, every upload ended.
    void relaunch()
    {
        vault_.reset();
        hooks.clearFaults();
        vault_ = openCloudVault();
        waitForUploads(*vault_);
        wait(vault_->sync());
        waitForUploads(*vault_);
    }

    QStringList listedTitles() const
    {
        QStringList titles;
        for (const Item& item : vault_->items()) {
            titles << item.title;
        }
        titles.sort();
        return titles;
    }

    QList<Item> cloudItems() { return wait(fetchZone(cloudZoneID(garam.zoneID), privateDatabase())).items; }

    QStringList cloudTitles()
    {
        QStringList titles;
        for (const Item& item : cloudItems()) {
            titles << item.title;
        }
        titles.sort();
        return titles;
    }

    // How many times the item's record was written.
    qsizetype writesOf(const Item& item) const
    {
        return callLog({{Json::uuidText(item.id), item.title}})
            .count(QStringLiteral("save %1 %2").arg(garam.zoneID.zoneName, item.title));
    }

    QString support() const { return appFolders.support(); }

    VaultInfo garam;
    std::unique_ptr<Vault> vault_;
};

// How the file was damaged after a quit with three saves waiting.
enum class Damage
{
    cutToHalf,
    lastByteFlipped,
    emptied,
    garbage,
    bodyRemoved,
    tornLastRecord,
};

struct DamageRow
{
    const char* name;
    Damage damage;
};

class DamagedOutbox : public OutboxTrouble, public ::testing::WithParamInterface<DamageRow>
{
};

TEST_P(DamagedOutbox, TheUserIsToldAndNothingTheCacheHeldIsDroppedAndTheIntactPartIsSentOnce)
{
    const Damage damage = GetParam().damage;
    Item mail = itemIn(garam, QStringLiteral("메일"));
    vault_ = openCloudVault({garam}, {mail});
    cloudAway();
    Item scanned = itemIn(garam, QStringLiteral("스캔"));
    const Attachment scan {QUuid::createUuid(), QStringLiteral("여권.pdf"), 20 * 1024};
    const QByteArray scanBody = Crypto::randomBytes(20 * 1024);
    scanned.attachments = {scan};
    ASSERT_TRUE(vault_->save(scanned, {{scan, scanBody}}));
    const Item bank = itemIn(garam, QStringLiteral("은행"));
    ASSERT_TRUE(vault_->save(bank));
    const Item card = itemIn(garam, QStringLiteral("카드"));
    ASSERT_TRUE(vault_->save(card));
    waitForUploads(*vault_);
    ASSERT_EQ(vault_->pendingChanges(), 3);
    const QString outbox = vault_->outbox().path();
    const QString body = Outbox::bodyPath(vault_->outbox().folder(), scan.id);
    vault_.reset();

    QByteArray bytes = readAll(outbox);
    ASSERT_FALSE(bytes.isEmpty());
    switch (damage) {
    case Damage::cutToHalf:
        bytes.truncate(bytes.size() / 2);
        break;
    case Damage::lastByteFlipped:
        bytes.back() = char(bytes.back() ^ 0x01);
        break;
    case Damage::emptied:
        bytes.clear();
        break;
    case Damage::garbage:
        bytes = Crypto::randomBytes(bytes.size());
        break;
    case Damage::bodyRemoved:
        ASSERT_TRUE(QFile::remove(body));
        break;
    case Damage::tornLastRecord:
        bytes.chop(7);
        break;
    }
    writeAll(outbox, bytes);
    hooks.clearCalls();

    relaunch();
    const QStringList all {
        QStringLiteral("메일"), QStringLiteral("스캔"), QStringLiteral("은행"), QStringLiteral("카드")};
    EXPECT_EQ(listedTitles(), all);
    EXPECT_EQ(cloudTitles(), all);
    ASSERT_TRUE(vault_->syncError().has_value());
    if (damage == Damage::bodyRemoved) {
        // The one body that cannot be sent is named; the item goes without its row.
        EXPECT_THAT(vault_->syncError()->toStdString(), HasSubstr("여권.pdf"));
        for (const Item& item : cloudItems()) {
            EXPECT_TRUE(item.attachments.isEmpty()) << item.title.toStdString();
        }
    } else {
        // The damaged file is kept aside and named.
        const QString aside = QDir(support()).filePath(QStringLiteral("outbox-damaged.bin"));
        EXPECT_EQ(readAll(aside), bytes);
        EXPECT_THAT(vault_->syncError()->toStdString(), HasSubstr(aside.toStdString()));
        EXPECT_EQ(wait(vault_->fetchFile(scan.id, garam.zoneID, garam.shared)), scanBody);
    }
    for (const Item& item : {scanned, bank, card}) {
        EXPECT_EQ(writesOf(item), 1) << item.title.toStdString();
    }
    EXPECT_EQ(writesOf(mail), 0);
    EXPECT_EQ(vault_->pendingChanges(), 0);
    EXPECT_FALSE(QFile::exists(outbox));

    // The next synchronisation keeps it all too.
    relaunch();
    EXPECT_EQ(listedTitles(), all);
    EXPECT_EQ(cloudTitles(), all);
    EXPECT_EQ(vault_->syncError(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Store, DamagedOutbox,
    ::testing::Values(DamageRow {"CutToHalf", Damage::cutToHalf},
        DamageRow {"LastByteFlipped", Damage::lastByteFlipped}, DamageRow {"Emptied", Damage::emptied},
        DamageRow {"Garbage", Damage::garbage}, DamageRow {"BodyRemoved", Damage::bodyRemoved},
        DamageRow {"TornLastRecord", Damage::tornLastRecord}),
    [](const ::testing::TestParamInfo<DamageRow>& info) { return std::string(info.param.name); });

// An item changed here and, unknown to this store, in the cloud, while the outbox that held the
// change was lost: both values stay.
TEST_F(OutboxTrouble, AChangeTheDamagedFileHeldIsMergedWithTheCloudsNotDropped)
{
    Item mail = itemIn(garam, QStringLiteral("메일"));
    mail.notes = QStringLiteral("처음");
    vault_ = openCloudVault({garam}, {mail});
    cloudAway();
    Item mine = vault_->items().first();
    mine.notes = QStringLiteral("여기서 고침");
    clock.advanceSeconds(5);
    ASSERT_TRUE(vault_->save(mine));
    waitForUploads(*vault_);
    const QString outbox = vault_->outbox().path();
    vault_.reset();
    writeAll(outbox, Crypto::randomBytes(100));
    hooks.clearFaults();
    Item theirs = mail;
    theirs.username = QStringLiteral("다른 컴퓨터");
    wait(saveRecords({itemRecord(theirs, cloudZoneID(garam.zoneID))}, privateDatabase(), clock));

    relaunch();
    const QList<Item> items = cloudItems();
    QStringList notes;
    QStringList usernames;
    for (const Item& item : items) {
        notes << item.notes;
        usernames << item.username;
    }
    EXPECT_TRUE(notes.contains(QStringLiteral("여기서 고침"))) << notes.join(u'|').toStdString();
    EXPECT_TRUE(notes.contains(QStringLiteral("처음")) || usernames.contains(QStringLiteral("다른 컴퓨터")));
    EXPECT_EQ(vault_->items().size(), items.size());
}

// The store's old outbox file is read once and goes on in the new form.
TEST_F(OutboxTrouble, TheFirstFormatsWaitingChangesAreSentAfterAnUpdate)
{
    vault_ = openCloudVault();
    const QByteArray key = storedCacheKey();
    const QString outbox = vault_->outbox().path();
    vault_.reset();
    OutboxEntry waiting = savingEntry(3, QStringLiteral("예전 변경"));
    waiting.item->vaultID = vaultKey(garam);
    writeAll(outbox, Crypto::sealGcm(key, Outbox::encode({waiting})).value());

    relaunch();
    EXPECT_EQ(vault_->syncError(), std::nullopt);
    EXPECT_EQ(cloudTitles(), QStringList {QStringLiteral("예전 변경")});
    EXPECT_EQ(listedTitles(), QStringList {QStringLiteral("예전 변경")});
}

// A full file system: a save is refused visibly and counted nowhere; after room is made nothing
// earlier is lost.
TEST_F(OutboxTrouble, ASaveOnAFullDiskIsRefusedAndNothingEarlierIsLost)
{
    ASSERT_TRUE(QDir().mkpath(support()));
    FullDisk disk(support());
    vault_ = openCloudVault();
    cloudAway();
    const Item before = itemIn(garam, QStringLiteral("가득 차기 전"));
    ASSERT_TRUE(vault_->save(before));
    waitForUploads(*vault_);
    vault_->waitForWrites();
    ASSERT_EQ(vault_->waitingChanges(), 1);
    const QStringList filesBefore = QDir(vault_->outbox().folder()).entryList(QDir::Files);

    disk.fill();
    // A small record may still fit in the last block the outbox file holds: what is taken is on
    // disk. Soon one is refused.
    QStringList taken {before.title};
    std::optional<Item> refused;
    for (int i = 0; i < 500 && !refused; ++i) {
        const Item item = itemIn(garam, QStringLiteral("가득 찬 뒤 %1").arg(i, 3, 10, QLatin1Char('0')));
        if (vault_->save(item)) {
            taken << item.title;
        } else {
            refused = item;
        }
    }
    ASSERT_TRUE(refused.has_value());
    const QByteArray outboxFull = readAll(vault_->outbox().path());
    Item withFile = itemIn(garam, QStringLiteral("첨부와 함께"));
    const Attachment file {QUuid::createUuid(), QStringLiteral("사진.jpg"), 64 * 1024};
    withFile.attachments = {file};
    EXPECT_FALSE(vault_->save(withFile, {{file, Crypto::randomBytes(64 * 1024)}}));
    Item edited = vault_->items().first();
    edited.notes = QStringLiteral("고침");
    EXPECT_FALSE(vault_->save(edited));
    EXPECT_EQ(vault_->syncError(), userMessage(VaultError::notWritten));
    waitForUploads(*vault_);
    EXPECT_EQ(vault_->waitingChanges(), taken.size());
    taken.sort();
    EXPECT_EQ(listedTitles(), taken);
    EXPECT_EQ(vault_->items().first().notes, QString());
    EXPECT_EQ(QDir(vault_->outbox().folder()).entryList(QDir::Files), filesBefore);
    EXPECT_EQ(readAll(vault_->outbox().path()), outboxFull);

    // Room again: the refused save goes through, and a relaunch with the cloud back sends them all.
    disk.makeRoom();
    EXPECT_TRUE(vault_->save(*refused));
    taken << refused->title;
    taken.sort();
    waitForUploads(*vault_);
    EXPECT_EQ(vault_->waitingChanges(), taken.size());
    relaunch();
    EXPECT_EQ(cloudTitles(), taken);
    EXPECT_EQ(listedTitles(), taken);
    vault_.reset();
}

} // namespace
