// A restore killed (SIGKILL) while it writes attachment bodies, then a restart and the same restore
// again: every item once, every body there. The child is this very program, run with a disabled
// test (support/KilledChild.h); a cloud hold pauses it at the kill point.
#include "KillPointMachine.h"
#include "cloud/CloudTestHooks.h"
#include "cloud/local/CloudLocalContainer.h"
#include "core/Vault.h"
#include "exchange/Backup.h"
#include "support/CloudTasks.h"
#include "support/KilledChild.h"
#include "support/TempHome.h"
#include "support/clock/VirtualClock.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The "File" record whose save is held: the kill point; or, when empty, the making of a vault.
const char* const kRestoreHeldVariable = "QLT_RESTORE_KILL_HELD";

// More items than one item save takes, so the kill falls after a whole batch is in the cloud.
constexpr int kRestoreItems = 102;
const QList<int> kItemsWithBodies {0, 99, 100, 101};

QString backupDocument(const QString& folder)
{
    return folder + QStringLiteral("/backup.json");
}

BackupFile readBackup(const QString& folder)
{
    QFile file(backupDocument(folder));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const auto json = Json::parse(file.readAll());
    return json ? BackupFile::fromJson(*json).value_or(BackupFile {}) : BackupFile {};
}

bool waitUntilSettled(const Vault& vault)
{
    return QTest::qWaitFor([&] { return !vault.syncing() && vault.runningUploads() == 0; }, 60000);
}

class RestoreKillPoint : public ::testing::Test, protected CloudTasks
{
protected:
    void SetUp() override
    {
        machine = std::make_unique<KillPointMachine>(home.path());
        machine->signIn(QStringLiteral("가람"));

        backup.vaults = {QStringLiteral("가족")};
        for (int i = 0; i < kRestoreItems; ++i) {
            Item item(QStringLiteral("항목 %1").arg(i));
            if (kItemsWithBodies.contains(i)) {
                const QByteArray body = "body " + QByteArray::number(i);
                const Attachment attachment {QUuid::createUuid(), QStringLiteral("f%1.txt").arg(i), body.size()};
                item.attachments = {attachment};
                backup.files.insert(Json::uuidText(attachment.id), body);
            }
            backup.entries.append({QStringLiteral("가족"), item});
        }
        QFile file(backupDocument(home.path()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Json::dump(backup.toJson()));
    }

    // Runs the child until it reaches the kill point, then kills it.
    void runChildAndKill(const QString& heldRecord)
    {
        QProcessEnvironment env;
        env.insert(QString::fromLatin1(kRestoreHeldVariable), heldRecord);
        ASSERT_TRUE(KilledChild::runUntilKillPoint(home.path(), QStringLiteral("RestoreKillChild.DISABLED_Run"), env))
            << "the child did not reach the kill point";
    }

    TempHome home;
    std::unique_ptr<KillPointMachine> machine;
    BackupFile backup;
};

} // namespace

TEST_F(RestoreKillPoint, ARestoreKilledAtABodyWriteCompletesWhenRunAgain)
{
    const Attachment last = backup.entries.last().item.attachments.first();
    runChildAndKill(Json::uuidText(last.id));

    Vault restarted(machine->platform(), &machine->cloud);
    restarted.didUnlock();
    ASSERT_TRUE(waitUntilSettled(restarted));
    wait(restarted.sync());
    ASSERT_TRUE(waitUntilSettled(restarted));
    EXPECT_EQ(restarted.syncError(), std::nullopt);

    wait(Backup::mergeBackup(restarted, backup));
    ASSERT_TRUE(waitUntilSettled(restarted));

    ASSERT_EQ(restarted.vaults().size(), 1);
    const VaultInfo family = restarted.vaults().first();
    EXPECT_EQ(family.name, QStringLiteral("가족"));
    const ZoneContents cloud = wait(fetchZone(cloudZoneID(family.zoneID), machine->cloud.privateCloudDatabase()));
    const QList<Item> held = restarted.items();
    for (const QList<Item>& items : {cloud.items, held}) {
        QSet<QUuid> ids;
        for (const Item& item : items) {
            ids.insert(item.id);
        }
        EXPECT_EQ(items.size(), kRestoreItems);
        EXPECT_EQ(ids.size(), kRestoreItems);
    }

    int opened = 0;
    for (const BackupFile::Entry& entry : backup.entries) {
        for (const Attachment& attachment : entry.item.attachments) {
            try {
                EXPECT_EQ(wait(restarted.fetchFile(attachment.id, family.zoneID, false)),
                    backup.files.value(Json::uuidText(attachment.id)))
                    << attachment.name.toStdString();
                ++opened;
            } catch (const std::exception& error) {
                ADD_FAILURE() << attachment.name.toStdString() << " is not in the cloud: " << error.what();
            }
        }
    }
    EXPECT_EQ(opened, kItemsWithBodies.size());
}

// Killed while the vault it restores into is made: the zone and its name are one write, so the
// restart shows no nameless vault, and the restore run again makes the vault once.
TEST_F(RestoreKillPoint, ARestoreKilledWhileItMakesItsVaultLeavesNoNamelessVault)
{
    runChildAndKill({});

    Vault restarted(machine->platform(), &machine->cloud);
    restarted.didUnlock();
    ASSERT_TRUE(waitUntilSettled(restarted));
    EXPECT_TRUE(restarted.vaults().isEmpty());

    wait(Backup::mergeBackup(restarted, backup));
    ASSERT_TRUE(waitUntilSettled(restarted));
    wait(restarted.sync());
    ASSERT_TRUE(waitUntilSettled(restarted));
    QStringList names;
    for (const VaultInfo& vault : restarted.vaults()) {
        names << vault.name;
    }
    EXPECT_EQ(names, QStringList {QStringLiteral("가족")});
    EXPECT_EQ(restarted.items().size(), kRestoreItems);
}

// The child: a store over the parent's home restores the backup until the held body save stops it.
TEST(RestoreKillChild, DISABLED_Run)
{
    const QString home = KilledChild::folder();
    CloudTestHooks hooks;
    const QString held = qEnvironmentVariable(kRestoreHeldVariable);
    if (held.isEmpty()) {
        hooks.hold({{}, CloudTestHooks::Operation::saveZone, {}, {}});
    } else {
        hooks.hold({{}, CloudTestHooks::Operation::modifyRecords, held, {}});
    }
    KillPointMachine machine(home, &hooks);
    Vault vault(machine.platform(), &machine.cloud);
    vault.didUnlock();
    ASSERT_TRUE(waitUntilSettled(vault));

    auto restoring = Backup::mergeBackup(vault, readBackup(home));
    [[maybe_unused]] const bool never = QTest::qWaitFor(
        [&] {
            if (hooks.waiting() == 1) {
                KilledChild::stopHere();
            }
            return false;
        },
        120000);
    FAIL() << "the kill point was not reached";
}
