/*
 * Tests the import of parsed password exports into vaults, from the pure matching and naming rules
 * up to whole imports against a test cloud. The fixture's import helper waits for the import and
 * then for the vault to go idle, so checks see settled state. Tests then compare the held items,
 * the batches the cloud hooks recorded and the reported progress. As the hooks keep counting, a
 * test clears them or takes a baseline just before the run it measures. Several tests import the
 * same logins twice with fresh ids, which shows that items are matched by content.
 */
#include "ExchangeTools.h"
#include "StoreOverCloud.h"
#include "exchange/OnePasswordImport.h"
#include "platform/files/PrivateFiles.h"
#include "shared/JsonCoding.h"
#include "shared/browser/AutofillShared.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace ExchangeTools;
using OnePasswordImporter::Entry;
using OnePasswordImporter::FileEntry;
using OnePasswordImporter::Summary;

namespace {

// `count` logins of one source vault as a reader makes them: fresh ids at every call, fixed
// creation times, and the first `bodies` items with one attachment each.
Summary logins(int count, int bodies, const QString& source = QStringLiteral("Personal"))
{
    Summary summary;
    for (int i = 0; i < count; ++i) {
        Item item(QStringLiteral("항목 %1").arg(i));
        item.username = QStringLiteral("user%1").arg(i);
        item.password = QStringLiteral("pw-%1").arg(i);
        // Fixed times let two calls produce matching items although their ids differ. The 10 s
        // steps lie well outside the tolerance of under 2 s that SameItem checks.
        item.created = Date {700000000.0 + i * 10};
        item.modified = item.created;
        if (i < bodies) {
            const Attachment attachment {QUuid::createUuid(), QStringLiteral("f%1.txt").arg(i), 4};
            item.attachments = {attachment};
            // The file entry repeats the item's id and the attachment, which ties the body to its
            // owner.
            summary.files.append({item.id, attachment, QByteArray("b") + QByteArray::number(i)});
        }
        summary.entries.append({source, item});
    }
    return summary;
}

// Splits composed Hangul into its single letters. The result looks the same but compares unequal
// to the literal, since QString compares code units.
QString decomposed(const QString& text)
{
    return text.normalized(QString::NormalizationForm_D);
}

// A .1pux archive of the given vaults, each holding one login of the given title.
QByteArray exportOfVaults(const QList<std::pair<QString, QString>>& vaultAndTitle)
{
    Json::Value vaults = Json::Value::array();
    for (const auto& [vault, title] : vaultAndTitle) {
        const Json::Value item {{"overview", {{"title", title.toStdString()}}}};
        // The explicit array call keeps a single item wrapped in a list; plain nested braces could
        // be read as another JSON shape.
        vaults.push_back({{"attrs", {{"name", vault.toStdString()}}}, {"items", Json::Value::array({item})}});
    }
    const Json::Value document {{"accounts", Json::Value::array({Json::Value {{"vaults", vaults}}})}};
    return handZip({HandEntry("export.data", Json::dump(document))});
}

class ImportTest : public StoreOverCloud
{
protected:
    // Inside the fixture this name hides the process runner from ExchangeTools. The returned
    // fractions are in the order reported, and the callback runs after its fraction is recorded.
    // If the import throws, the error passes through the wait and no list is returned.
    QList<double> run(const Summary& summary, const std::function<void()>& onProgress = {})
    {
        QList<double> reported;
        wait(OnePasswordImport::importOnePassword(vault(), summary, [&](double fraction) {
            reported.append(fraction);
            if (onProgress) {
                onProgress();
            }
        }));
        waitUntilIdle(vault());
        return reported;
    }

    Summary readExport() { return OnePasswordImporter::parse1pux(readFile(kExport)); }
};

} // namespace

// Each case changes one copy of the held item. Title form, id and password don't matter, while
// user name case and kind do. The creation times set the limit: 1.9 s apart is still the same
// item, 2 s is not.
TEST(OnePasswordImportRules, SameItem)
{
    Item held("Caf\u00e9");
    held.username = "me";
    held.created = Date {1000.0};
    struct Case
    {
        const char* name;
        std::function<void(Item&)> change;
        bool same;
    };
    const QList<Case> cases {
        {"identical", [](Item&) {}, true},
        {"decomposed title", [](Item& i) { i.title = "Cafe\u0301"; }, true},
        {"1.9 s later", [](Item& i) { i.created = Date {1001.9}; }, true},
        {"2 s earlier", [](Item& i) { i.created = Date {998.0}; }, false},
        {"other case", [](Item& i) { i.username = "Me"; }, false},
        {"other kind", [](Item& i) { i.kind = ItemKind::note; }, false},
        {"other id and values", [](Item& i) { i.id = QUuid::createUuid(), i.password = "x"; }, true},
    };
    for (const Case& c : cases) {
        Item imported = held;
        c.change(imported);
        EXPECT_EQ(OnePasswordImport::isSameItem(held, imported), c.same) << c.name;
    }
    // The first entry equals the held item and the second has a new title, so one of the two
    // counts as new.
    EXPECT_EQ(OnePasswordImport::newEntryCount({held}, {{"v", held}, {"v", Item("new")}}), 1);
}

// The target depends on who imports, the source vault's name and the user name. The table fixes
// that "Personal" is matched with its case, as "personal" stays unchanged, and that an empty
// person leaves the source name alone. The last row shows that a name no rule maps is returned in
// its own Unicode form, not composed.
TEST(OnePasswordImportRules, VaultNamesByMe)
{
    const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
    struct Case
    {
        QString me, source, username, target;
    };
    const QList<Case> cases {
        {"가람", "개인", "", "가람"},
        {"나래", "Personal", "", "가람"},
        {"가람", "Narae", "", "나래"},
        {"가람", "Private", "", "Private"},
        {"가람", "personal", "", "personal"},
        {"가람", "Work", "me@TESSERA.io", "나래"},
        {"나래", "개인", "tessera", "나래"},
        {"민준", "개인", "", "민준"},
        {"민준", "Personal", "", "민준"},
        {"민준", "Private", "tessera", "민준"},
        {"민준", "Narae", "", "Narae"},
        {"", "Personal", "tessera", "Personal"},
        // Decomposed Hangul names the same vault, and so does a decomposed person.
        {"가람", decomposed("개인"), "", "가람"},
        {decomposed("가람"), decomposed("개인"), "", "가람"},
        {decomposed("나래"), "Personal", "tessera", "나래"},
        {"민준", decomposed("개인"), "", "민준"},
        {"민준", decomposed("공용"), "", decomposed("공용")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OnePasswordImport::targetVaultName(c.me, c.source, c.username, korean), c.target)
            << c.me.toStdString() << " " << c.source.toStdString();
    }
}

// Bodies go up in batches of at most 5 and items in batches of at most 100, bodies first. Progress
// counts both, so 7 bodies and 150 items make 157 steps, reported at 5, 7, 107 and 157.
TEST_F(ImportTest, BatchesAndProgress)
{
    const Summary summary = logins(150, 7);
    hooks.clearCalls();
    const QList<double> progress = run(summary);
    // Two body saves, then two item saves (the new vault's name is made with its zone).
    EXPECT_EQ(savedBatches(), (QList<int> {5, 2, 100, 50}));
    EXPECT_EQ(progress, (QList<double> {5.0 / 157, 7.0 / 157, 107.0 / 157, 1.0}));
    EXPECT_EQ(names(vault().vaults()), QStringList {"Personal"});
    EXPECT_EQ(vault().items().size(), 150);
    EXPECT_EQ(cloudItems().size(), 150);

    // A body whose item is already held is neither saved nor counted.
    hooks.clearCalls();
    Summary again = logins(150, 7);
    // The extra entry starts as a copy of login 0, and the new title below is what makes it a new
    // item.
    again.entries.append(logins(1, 0, "Personal").entries);
    again.entries.last().item.title = "새 항목";
    // One new item is the whole work, so the first report is already 1.0. Counting the 7 known
    // bodies would have given 8 steps.
    EXPECT_EQ(run(again), QList<double> {1.0});
    EXPECT_EQ(savedBatches(), QList<int> {1});
}

TEST_F(ImportTest, NothingNewStillWritesTheCacheAndSynchronises)
{
    int published = 0;
    QObject::connect(&vault(), &Vault::autofillPublishing, [&] { ++published; });
    // A baseline is taken because the fixture may already have synchronised; the check is for
    // growth, not for a fixed number.
    const int syncs = callsOf(CloudTestHooks::Operation::listZones);
    EXPECT_TRUE(run(Summary {}).isEmpty());
    EXPECT_GT(published, 0);
    EXPECT_GT(callsOf(CloudTestHooks::Operation::listZones), syncs);
}

// A repeated import may update the fields of an item already held, but only when labels or flags
// changed. A changed value alone must not overwrite what the vault holds.
TEST_F(ImportTest, RefreshesHeldItemsWhoseFieldLabelsOrFlagsDiffer)
{
    Summary first = logins(2, 0);
    first.entries[0].item.extra = {{QUuid::createUuid(), "PIN", "1", true, std::nullopt}};
    first.entries[1].item.extra = {{QUuid::createUuid(), "메모", "a", false, true}};
    run(first);
    // Copied before the second import, as the later checks need the old state to compare with.
    const QList<Item> held = vault().items();

    Summary second = logins(2, 0);
    second.entries[0].item.extra = {{QUuid::createUuid(), "PIN 번호", "1", true, std::nullopt}}; // new label
    second.entries[1].item.extra = {{QUuid::createUuid(), "메모", "다른 값", false, true}}; // values only
    hooks.clearCalls();
    // Refreshing a held item is saved to the cloud but is not reported as progress, so the list
    // stays empty though one record goes up.
    EXPECT_TRUE(run(second).isEmpty());
    EXPECT_EQ(savedBatches(), QList<int> {1});
    EXPECT_EQ(vault().items().size(), 2);
    for (const Item& item : vault().items()) {
        if (item.id == held[0].id) {
            // The whole field list is taken over, including the new field id, while the
            // modification time stays as it was.
            EXPECT_EQ(item.extra, second.entries[0].item.extra);
            EXPECT_EQ(item.modified, held[0].modified);
        } else {
            // The import brought another value for this field, yet the held "a" remains.
            EXPECT_EQ(item.extra, held[1].extra);
        }
    }
}

TEST_F(ImportTest, MapsVaultsForMeAndNeverIntoSharedInVaults)
{
    vault().setMe("가람");
    // Made before the import, so the zone check at the end can tell reuse of this vault from a
    // second vault with the same name.
    const VaultInfo garam = ownVault("가람");
    Summary summary = logins(3, 0);
    summary.entries[1].vault = "Private";
    summary.entries[2].vault = "Shopping";
    // The user name decides this target even though the source vault is "Shopping". Its capital
    // letter checks that the match ignores case.
    summary.entries[2].item.username = "kim@Tessera.kr";
    run(summary);
    QMap<QString, QString> vaultOf;
    for (const Item& item : vault().items()) {
        vaultOf.insert(item.title, vault().vaultInfo(item)->name);
    }
    EXPECT_EQ(vaultOf, (QMap<QString, QString> {{"항목 0", "가람"}, {"항목 1", "Private"}, {"항목 2", "나래"}}));
    EXPECT_EQ(vault().vaultInfo(vault().items().first())->zoneID, garam.zoneID);
}

// 120 logins need two item batches, 100 and 20. After the first, the callback puts the cloud's
// copies into the list, and the import must still end with 120 items.
TEST_F(ImportTest, ItemsASynchronisationBroughtInAreNotAddedTwice)
{
    vault().setMe("나");
    const Summary summary = logins(120, 0);
    bool broughtIn = false;
    run(summary, [&] {
        if (broughtIn) {
            // The callback runs again after the second batch; the flag limits the interference to
            // the first report.
            return;
        }
        broughtIn = true;
        // As if a synchronisation read the first saved batch while the import went on.
        QList<Item> items = vault().items();
        for (const Item& item : cloudItems()) {
            items.append(item);
        }
        vault().setItems(items);
    });
    // Without this check the test could pass although the callback never ran and no repeat was
    // ever offered.
    ASSERT_TRUE(broughtIn);
    EXPECT_EQ(vault().items().size(), 120);
    EXPECT_TRUE(idsUnique(vault().items()));

    // The sealed cache and autofill.bin hold each item once.
    vault().loadCache();
    EXPECT_EQ(vault().items().size(), 120);
    EXPECT_TRUE(idsUnique(vault().items()));
    QSet<QUuid> published;
    const auto entries = AutofillShared::loadEntries(ann().groupFolder, ann().sharedKeychain);
    for (const auto& entry : entries) {
        published.insert(entry.id);
    }
    // The number of entries and the number of distinct ids are checked apart, since the set alone
    // would hide a repeated entry.
    EXPECT_EQ(entries.size(), 120);
    EXPECT_EQ(published.size(), 120);
}

TEST_F(ImportTest, AnImportThatFailedHalfWayMakesNoSecondCopyWhenRunAgain)
{
    // Items 0 and 110 have a body each; the second item save fails.
    const auto read = [] {
        Summary summary = logins(120, 0);
        for (int i : {0, 110}) {
            Item& item = summary.entries[i].item;
            const Attachment attachment {QUuid::createUuid(), QStringLiteral("f%1.txt").arg(i), 2};
            item.attachments = {attachment};
            summary.files.append({item.id, attachment, QByteArray::number(i)});
        }
        return summary;
    };
    const Summary first = read();
    // The fault is tied to the record of item 110, which lies in the second item batch. Both
    // bodies and the first 100 items are therefore saved before the import stops.
    injectFault("ann", CloudTestHooks::Operation::modifyRecords, 1, CloudErrorCode::quotaExceeded, std::nullopt,
        Json::uuidText(first.entries[110].item.id));
    // Sealed bodies wait in a private folder that is gone after the failure.
    const auto uploadFolders = [] {
        return QDir(PrivateFiles::runtimeFolder() + "/uploads").entryInfoList({"import-*"}, QDir::Dirs | QDir::Hidden);
    };
    QList<int> modes;
    std::optional<CloudErrorCode> failed;
    try {
        run(first, [&] {
            for (const QFileInfo& folder : uploadFolders()) {
                // The folder is looked at during progress reports. There are two before the
                // failure, one after the bodies and one after the first 100 items, hence two
                // recorded modes.
                modes.append(int(folder.permissions()));
            }
        });
    } catch (const CloudError& error) {
        failed = error.code();
    }
    // The record that stopped the batch, not the others' "batch failed".
    EXPECT_EQ(failed, CloudErrorCode::quotaExceeded);
    // Qt reports the owner's rights a second time as those of the current user, so both sets are
    // listed. As the comparison is exact, a right for group or others would fail it.
    const int privateFolder = int(
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    EXPECT_EQ(modes, (QList<int> {privateFolder, privateFolder}));
    EXPECT_TRUE(uploadFolders().isEmpty());
    EXPECT_FALSE(vault().syncing());
    EXPECT_EQ(vault().items().size(), 100) << "the saved batch is held";

    // The export read again: fresh ids for the same items.
    const Summary second = read();
    // Of the 120 entries, 100 match held items by content despite their fresh ids, which leaves
    // 20.
    EXPECT_EQ(OnePasswordImport::newEntryCount(vault().items(), second.entries), 20);
    run(second);
    // Emptying the list makes the synchronisation fill it from the cloud, so the counts below
    // describe what was really stored there.
    vault().setItems({});
    wait(vault().sync());
    EXPECT_EQ(vault().items().size(), 120);
    EXPECT_TRUE(idsUnique(vault().items()));
    EXPECT_EQ(cloudItems().size(), 120);
    EXPECT_EQ(cloudZones().size(), 1);

    // Every attachment an item lists has its body.
    int bodies = 0;
    for (const Item& item : vault().items()) {
        for (const Attachment& attachment : item.attachments) {
            const auto where = vault().vaultInfo(item);
            // Cuts the number out of the file name, which was also used as the body: "f110.txt"
            // has 8 characters, so 3 are taken from position 1, giving "110".
            EXPECT_EQ(wait(vault().fetchFile(attachment.id, where->zoneID, false)),
                attachment.name.mid(1, attachment.name.size() - 5).toUtf8());
            ++bodies;
        }
    }
    // Guards the loop above, which would check nothing if the attachments had been lost.
    EXPECT_EQ(bodies, 2);
}

TEST_F(ImportTest, TheRealExportEndToEndAndAgain)
{
    if (!QFileInfo::exists(kExport)) {
        GTEST_SKIP() << "the 1Password test export is missing: " << kExport.toStdString();
    }
    const Summary summary = readExport();
    ASSERT_EQ(summary.entries.size(), 9);
    ASSERT_EQ(summary.files.size(), 1);
    run(summary);

    // What the next synchronisation reads back from the cloud.
    vault().setItems({});
    wait(vault().sync());
    ASSERT_EQ(vault().items().size(), 9);
    for (const Entry& entry : summary.entries) {
        // Ids are the link here: the item read back from the cloud must still carry the id the
        // reader gave it.
        const auto found = std::find_if(
            vault().items().begin(), vault().items().end(), [&](const Item& item) { return item.id == entry.item.id; });
        ASSERT_NE(found, vault().items().end()) << entry.item.title.toStdString();
        Item expected = entry.item;
        // The vault is chosen during the import, so the parsed item can't know it. It is copied
        // over to let the full comparison cover the remaining fields.
        expected.vaultID = found->vaultID;
        if (entry.item.archived) {
            // The synchronisation's data fix moves archived items to the trash.
            EXPECT_TRUE(found->trashed);
            expected.archived = found->archived;
            expected.trashed = found->trashed;
            expected.modified = found->modified;
        }
        EXPECT_EQ(*found, expected) << entry.item.title.toStdString();
        EXPECT_EQ(vault().vaultInfo(*found)->name, entry.vault);
    }
    const FileEntry& body = summary.files.first();
    const Item* owner = nullptr;
    for (const Item& item : vault().items()) {
        owner = item.id == body.itemID ? &item : owner;
    }
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->attachments, QList<Attachment> {body.attachment});
    const auto target = vault().vaultInfo(*owner);
    EXPECT_EQ(wait(vault().fetchFile(body.attachment.id, target->zoneID, false)), body.data);
    EXPECT_EQ(OnePasswordImporter::oneTimeCodeCount(summary.entries), 1);

    // The same export again creates nothing.
    const int zones = int(cloudZones().size());
    // Parsing again stands for a user who imports the same file twice. Nothing may be saved, no
    // zone may be made, and the cloud must still hold 9 items.
    const Summary again = readExport();
    EXPECT_EQ(OnePasswordImport::newEntryCount(vault().items(), again.entries), 0);
    hooks.clearCalls();
    EXPECT_TRUE(run(again).isEmpty());
    EXPECT_TRUE(savedBatches().isEmpty());
    EXPECT_EQ(callsOf(CloudTestHooks::Operation::saveZone), 0);
    EXPECT_EQ(cloudZones().size(), zones);
    EXPECT_EQ(cloudItems().size(), 9);
}

// Six source vaults in mixed Unicode forms must end in three vaults. Two exist beforehand; the
// third is first met in decomposed form and then joined by its composed twin.
TEST_F(ImportTest, VaultNamesInAnotherUnicodeFormAreOneVault)
{
    vault().setMe("가람");
    const VaultInfo garam = ownVault("가람");
    const VaultInfo shared = ownVault("공용");
    struct Case
    {
        QString source; // the export's vault name
        QString title;
        QString expected; // the vault the item lands in
    };
    const QList<Case> cases {
        {"개인", "하나", "가람"},
        {decomposed("개인"), "둘", "가람"},
        {decomposed("가람"), "셋", "가람"},
        {decomposed("공용"), "넷", "공용"},
        {decomposed("가족"), "다섯", "가족"},
        {"가족", "여섯", "가족"},
    };
    QList<std::pair<QString, QString>> vaults;
    for (const Case& c : cases) {
        vaults.append({c.source, c.title});
    }
    run(OnePasswordImporter::parse1pux(exportOfVaults(vaults)));

    // Keyed by title, which works because the six titles differ.
    QMap<QString, QString> vaultOf;
    QMap<QString, QString> expected;
    for (const Item& item : vault().items()) {
        vaultOf.insert(item.title, vault().vaultInfo(item)->name);
    }
    for (const Case& c : cases) {
        expected.insert(c.title, c.expected);
    }
    // QString equality is exact, so the newly made vault must carry the composed name although its
    // first source was decomposed.
    EXPECT_EQ(vaultOf, expected);
    QStringList made = names(vault().vaults());
    // Sorted so the check doesn't depend on the order in which vaults are listed.
    made.sort();
    EXPECT_EQ(made, (QStringList {"가람", "가족", "공용"}));
    EXPECT_EQ(cloudZones().size(), 3);
    for (const Item& item : vault().items()) {
        const VaultInfo::ZoneID zone = vault().vaultInfo(item)->zoneID;
        if (item.title == "하나" || item.title == "둘" || item.title == "셋") {
            // Equal names alone would not prove reuse, so the zone is compared with that of the
            // vault made at the start.
            EXPECT_EQ(zone, garam.zoneID) << item.title.toStdString();
        } else if (item.title == "넷") {
            EXPECT_EQ(zone, shared.zoneID);
        }
    }
}
