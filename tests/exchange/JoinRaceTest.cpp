#include "StoreOverCloud.h"
#include "exchange/Backup.h"
#include "exchange/OnePasswordImport.h"
#include "shared/browser/AutofillShared.h"

#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

// Imports and restores add their items and vaults after long awaited saves; a synchronisation that
// ran meanwhile may already have brought them in. Each race is held open at a save.
namespace {

using OnePasswordImporter::Summary;

QList<Item> logins(int count)
{
    QList<Item> items;
    for (int i = 0; i < count; ++i) {
        Item item(QStringLiteral("항목 %1").arg(i));
        item.username = QStringLiteral("user%1").arg(i);
        item.password = QStringLiteral("pw-%1").arg(i); // published for AutoFill
        item.created = Date {700000000.0 + i * 10};
        items.append(item);
    }
    return items;
}

class JoinRaceTest : public StoreOverCloud
{
protected:
    // Holds the next save of `record` (any save when empty) until release.
    void holdSave(const QString& record = {})
    {
        hooks.hold({QStringLiteral("ann"), CloudTestHooks::Operation::modifyRecords, record, {}});
    }
    void waitUntilHeld()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return hooks.waiting() == 1; }, 20000));
    }

    // The store's items, its sealed cache and autofill.bin each hold every id once, `count` ids.
    void expectEachOnce(qsizetype count)
    {
        EXPECT_EQ(vault().items().size(), count);
        EXPECT_TRUE(idsUnique(vault().items()));
        vault().waitForWrites();
        vault().loadCache();
        EXPECT_EQ(vault().items().size(), count);
        EXPECT_TRUE(idsUnique(vault().items()));
        vault().waitForWrites();
        QSet<QUuid> published;
        const auto entries = AutofillShared::loadEntries(ann().groupFolder, ann().sharedKeychain);
        for (const auto& entry : entries) {
            published.insert(entry.id);
        }
        EXPECT_EQ(entries.size(), count);
        EXPECT_EQ(published.size(), count);
    }
    // No zone listed twice.
    bool vaultsUnique()
    {
        QSet<QString> keys;
        for (const VaultInfo& info : vault().vaults()) {
            keys.insert(vaultKey(info));
        }
        return keys.size() == vault().vaults().size();
    }
};

TEST_F(JoinRaceTest, AnImportAddsOnlyTheItemsASynchronisationDidNotBringIn)
{
    vault().setMe("나");
    Summary summary;
    for (const Item& item : logins(120)) {
        summary.entries.append({QStringLiteral("Personal"), item});
    }
    // The second batch waits while a synchronisation reads the first one from the cloud.
    holdSave(Json::uuidText(summary.entries[100].item.id));
    auto importing = OnePasswordImport::importOnePassword(vault(), summary, {});
    waitUntilHeld();
    wait(vault().sync());
    EXPECT_EQ(vault().items().size(), 100);
    hooks.release();
    wait(std::move(importing));
    waitUntilIdle(vault());
    expectEachOnce(120);
}

TEST_F(JoinRaceTest, ARestoreAddsOnlyTheItemsASynchronisationDidNotBringIn)
{
    vault().setMe("가족");
    BackupFile backup;
    backup.vaults = {QStringLiteral("가족")};
    for (const Item& item : logins(120)) {
        backup.entries.append({QStringLiteral("가족"), item});
    }
    holdSave(Json::uuidText(backup.entries[100].item.id));
    auto restoring = Backup::mergeBackup(vault(), backup);
    waitUntilHeld();
    wait(vault().sync());
    EXPECT_EQ(vault().items().size(), 100);
    hooks.release();
    EXPECT_EQ(wait(std::move(restoring)), (Backup::Restored {120, 0}));
    waitUntilIdle(vault());
    expectEachOnce(120);
}

TEST_F(JoinRaceTest, AVaultASynchronisationListedWhileItWasMadeIsListedOnce)
{
    Summary summary;
    for (const Item& item : logins(2)) {
        summary.entries.append({QStringLiteral("Work"), item});
    }
    // The new vault's name record waits while a synchronisation lists its zone.
    holdSave();
    bool unique = false;
    QStringList names;
    auto importing = OnePasswordImport::importOnePassword(vault(), summary, [&](double) {
        unique = vaultsUnique();
        names = SyncFixture::names(vault().vaults());
    });
    waitUntilHeld();
    wait(vault().sync());
    ASSERT_EQ(vault().vaults().size(), 1);
    hooks.release();
    wait(std::move(importing));
    waitUntilIdle(vault());
    EXPECT_TRUE(unique);
    EXPECT_EQ(names, QStringList {"Work"});
    EXPECT_EQ(cloudZones().size(), 1);
}

} // namespace
