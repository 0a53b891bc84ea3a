/*
 * Tests the cleanup that deletes uploaded attachment files no item refers to. The tests write such
 * records straight to the private database, let the vault learn of them by synchronising, and then
 * compare the number deleted, the logged cloud calls and the files the vault still knows. Several
 * cases are about holding back: after a failed synchronisation, in a locked store, or in a zone
 * with an item that could not be read whole. The last test checks that reading rule by itself on
 * edited payloads.
 */
#include "OpsFixture.h"
#include "core/sync/CloudRecords.h"

#include <QFile>
#include <gmock/gmock.h>

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

namespace {

class AttachmentCleanup : public OpsFixture
{
protected:
    void SetUp() override
    {
        garam = makeZone(QStringLiteral("가람"));
        narae = makeZone(QStringLiteral("나래"));
    }
    void TearDown() override
    {
        // The pointer is empty if a test ended before opening the vault. Otherwise uploads are
        // finished first, while the fixture they use still exists.
        if (vault) {
            waitForUploads(*vault);
        }
    }

    // A "File" record that no item refers to.
    QUuid orphan(const VaultInfo& where, const QString& label)
    {
        const Attachment attachment {QUuid::createUuid(), label, 1};
        const FileRecord file = fileRecord(attachment, QByteArray("o"), where);
        // Saved past the vault, which therefore knows nothing of the file until its next
        // synchronisation.
        wait(saveRecords({file.record}, privateDatabase(), clock));
        QFile::remove(file.temporaryFile);
        // Record names are random UUIDs; the label lets a test expect "O1" in the log and in
        // fileNames().
        labels.insert(Json::uuidText(attachment.id), label);
        return attachment.id;
    }

    // An item with one uploaded attachment.
    Item itemWithFile(const VaultInfo& where, const QString& label, bool trashed = false)
    {
        Item item = itemIn(where, label);
        const Attachment attachment {QUuid::createUuid(), label, 1};
        item.attachments = {attachment};
        item.trashed = trashed;
        // Goes through the vault like a user's save, so the item's reference and the uploaded file
        // belong together.
        vault->save(item, {{attachment, QByteArray("f")}});
        waitForUploads(*vault);
        labels.insert(Json::uuidText(attachment.id), label);
        return item;
    }

    // Makes the vault see records written behind its back, then empties the log so that it shows
    // the cleanup's calls alone.
    void syncAgain()
    {
        wait(vault->sync());
        waitForSync(*vault);
        hooks.clearCalls();
    }

    int cleanup() { return wait(vault->cleanupOrphanFiles()); }

    // What the vault believes is in the cloud, not a fresh query. A file without a label appears
    // under its raw record name, so an unexpected one still shows up in a failed comparison.
    QSet<QString> fileNames() const
    {
        QSet<QString> names;
        for (const CloudRecordID& id : vault->cloud().fileIDs()) {
            names.insert(labels.value(id.recordName, id.recordName));
        }
        return names;
    }

    VaultInfo garam;
    VaultInfo narae;
    std::unique_ptr<Vault> vault;
    QMap<QString, QString> labels;
};

TEST_F(AttachmentCleanup, OrphansAreDeletedOneOperationPerVaultAndFilesOfTrashedItemsStay)
{
    vault = openCloudVault();
    itemWithFile(garam, QStringLiteral("KEPT"));
    itemWithFile(narae, QStringLiteral("TRASHED"), true);
    orphan(garam, QStringLiteral("O1"));
    orphan(garam, QStringLiteral("O2"));
    orphan(narae, QStringLiteral("O3"));
    syncAgain();
    labels.insert(garam.zoneID.zoneName, QStringLiteral("가람"));
    labels.insert(narae.zoneID.zoneName, QStringLiteral("나래"));

    EXPECT_EQ(cleanup(), 3);
    // Neither the order of the vaults nor that of the files within one operation is fixed, so both
    // orders are accepted. O1 and O2 must share a single call.
    EXPECT_THAT(callLog(labels),
        UnorderedElementsAre(testing::AnyOf("delete 가람 O1,O2", "delete 가람 O2,O1"), "delete 나래 O3"));
    EXPECT_EQ(fileNames(), (QSet<QString> {QStringLiteral("KEPT"), QStringLiteral("TRASHED")}));

    hooks.clearCalls();
    EXPECT_EQ(cleanup(), 0);
    // A second run must not even send an empty request.
    EXPECT_THAT(callLog(labels), IsEmpty());
}

TEST_F(AttachmentCleanup, AVaultWhoseDeletionFailsIsSkippedQuietlyAndTriedAgainLater)
{
    vault = openCloudVault();
    orphan(garam, QStringLiteral("O1"));
    orphan(narae, QStringLiteral("O2"));
    syncAgain();
    // Fails one modifyRecords call. Which vault it hits is left open, so the checks below count
    // files and do not name them: one goes now, the other on the next run.
    hooks.injectFault({QStringLiteral("household"), CloudTestHooks::Operation::modifyRecords, 1,
        CloudErrorCode::serviceUnavailable, std::nullopt, {}});

    EXPECT_EQ(cleanup(), 1);
    EXPECT_EQ(vault->syncError(), std::nullopt);
    EXPECT_EQ(fileNames().size(), 1); // the one that failed is still known
    EXPECT_EQ(cleanup(), 1);
    EXPECT_TRUE(vault->cloud().fileIDs().isEmpty());
}

TEST_F(AttachmentCleanup, NothingIsDeletedWithoutASuccessfulSynchronisation)
{
    orphan(garam, QStringLiteral("O1"));
    hooks.injectFault({QStringLiteral("household"), CloudTestHooks::Operation::listZones, -1,
        CloudErrorCode::networkFailure, std::nullopt, {}});
    // Opened with the fault already in place, so the vault has no successful listing of zones
    // behind it.
    vault = openCloudVault();
    ASSERT_TRUE(vault->syncError().has_value());
    // With the cloud working again, a result of 0 can come only from the vault holding back and
    // not from a failed request.
    hooks.clearFaults();
    hooks.clearCalls();
    EXPECT_EQ(cleanup(), 0);
    EXPECT_THAT(callLog(labels), IsEmpty());
}

TEST_F(AttachmentCleanup, AZoneWithAnItemThatDidNotDecodeWholeIsLeftAlone)
{
    vault = openCloudVault();
    orphan(garam, QStringLiteral("O1"));
    const QUuid referenced = orphan(narae, QStringLiteral("O2"));
    // An item of 나래 whose list of attachments holds one unreadable element: the decoder drops
    // the list, so O2 would look unused.
    Item damaged = itemIn(narae, QStringLiteral("망가진 항목"));
    Json::Value payload = damaged.toJson();
    payload["attachments"] = Json::Value::array(
        {Attachment {referenced, QStringLiteral("O2"), 1}.toJson(), Json::Value("not an attachment")});
    // Starts from a well-formed record and swaps in the damaged payload, so the attachment list is
    // the one thing wrong with it.
    CloudRecord record = itemRecord(damaged, cloudZoneID(narae.zoneID));
    record.encryptedValues[QStringLiteral("payload")] = Json::dump(payload);
    wait(saveRecords({record}, privateDatabase(), clock));
    syncAgain();
    labels.insert(garam.zoneID.zoneName, QStringLiteral("가람"));

    // Only 나래 is held back; the orphan in 가람 still goes, so one damaged item does not stop the
    // cleanup elsewhere.
    EXPECT_EQ(cleanup(), 1);
    EXPECT_THAT(callLog(labels), ElementsAre("delete 가람 O1"));
    EXPECT_TRUE(fileNames().contains(QStringLiteral("O2")));
}

TEST_F(AttachmentCleanup, ALockedStoreDeletesNothing)
{
    vault = openCloudVault();
    orphan(garam, QStringLiteral("O1"));
    syncAgain();
    // Locked after the synchronisation, when the orphan is already known, so that the lock is the
    // one thing preventing its deletion.
    vault->lock();
    EXPECT_EQ(cleanup(), 0);
    EXPECT_THAT(callLog(labels), IsEmpty());
}

} // namespace

namespace {

TEST(AttachmentCleanupDecoding, AnItemThatDroppedAListIsNotWhole)
{
    const Item item(QStringLiteral("항목"));
    const QByteArray whole = Json::dump(item.toJson());
    struct Case
    {
        // Empty means that the payload is used unchanged.
        const char* replace; // in the encoded item
        const char* with;
        bool whole;
    };
    // What counts is whether something was lost. A missing, null or differently spaced empty list
    // loses nothing, while a bad element or a string in place of the list does. The last case puts
    // the text of a list inside the notes, where a plain search of the payload would be misled.
    const Case cases[] = {
        {"", "", true},
        {R"("attachments":[])", R"("attachments":[{"id":"bad"}])", false},
        {R"("attachments":[])", R"("attachments" : [ ])", true},
        {R"("attachments":[])", R"("attachments":null)", true},
        {R"("attachments":[])", R"("attachments":"scan.pdf")", false},
        {R"("attachments":[],)", "", true},
        {R"("urls":[])", R"("urls":[1])", false},
        {R"("passkeys":[])", R"("passkeys":[{}])", false},
        {R"("notes":"")", R"("notes":"\"attachments\":[1]")", true},
    };
    for (const Case& test : cases) {
        QByteArray payload = whole;
        if (*test.replace) {
            // Without this, a change in how items are encoded would make the replacement do
            // nothing, and the case would test the unedited payload.
            ASSERT_TRUE(payload.contains(test.replace)) << test.replace;
            payload.replace(test.replace, test.with);
        }
        CloudRecord record = itemRecord(item, CloudZoneID {QStringLiteral("vault-1")});
        record.encryptedValues[QStringLiteral("payload")] = payload;
        EXPECT_EQ(decodesWhole(record, itemFromRecord(record)), test.whole) << payload.toStdString();
    }
    CloudRecord broken = itemRecord(item, CloudZoneID {QStringLiteral("vault-1")});
    broken.encryptedValues[QStringLiteral("payload")] = QByteArray("not json");
    EXPECT_FALSE(decodesWhole(broken, itemFromRecord(broken)));
}

} // namespace
