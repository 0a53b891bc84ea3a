// A store process killed (SIGKILL) at a write: after a restart and a synchronisation no item is
// lost or doubled and every sealed file opens. The child is this very program, run with a
// disabled test (support/KilledChild.h); a hook stops it at the kill point.
#include "KillPointMachine.h"
#include "cloud/CloudTestHooks.h"
#include "cloud/local/CloudLocalContainer.h"
#include "cloud/pg/CloudPgContainer.h"
#include "core/Vault.h"
#include "shared/browser/AutofillShared.h"
#include "support/CloudTasks.h"
#include "support/KilledChild.h"
#include "support/TempHome.h"
#include "support/clock/VirtualClock.h"
#include "support/cloud/CloudHousehold.h"
#include "support/fakes/FakeKeychain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// "<file name>:<n>": pause at the n-th rename onto a file of that name.
const char* const kRenameVariable = "QLT_KILL_AT_RENAME";
// A record name: pause once a write of that record and the held one wait at their holds.
const char* const kCloudVariable = "QLT_KILL_AT_CLOUD";
// A record name whose write is held (an upload still under way when the process dies).
const char* const kHeldVariable = "QLT_KILL_HELD";

void pauseIfRenameKillPoint(const char* target)
{
    static const QByteArray point = qgetenv(kRenameVariable);
    static int seen = 0;
    if (point.isEmpty() || !target) {
        return;
    }
    const QList<QByteArray> parts = point.split(':');
    if (QFileInfo(QFile::decodeName(target)).fileName() != QString::fromUtf8(parts.value(0))) {
        return;
    }
    if (++seen == parts.value(1).toInt()) {
        KilledChild::stopHere();
    }
}

// "<n>": pause before the n-th record appended to outbox.bin (its first one makes the file whole, by
// a rename, and is not counted).
const char* const kAppendVariable = "QLT_KILL_AT_OUTBOX_APPEND";

void pauseIfAppendKillPoint(int fd)
{
    static const int point = qEnvironmentVariableIntValue(kAppendVariable);
    static int seen = 0;
    if (point <= 0) {
        return;
    }
    std::array<char, 4096> target {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size() - 1);
    if (length <= 0 || !std::string_view(target.data(), size_t(length)).ends_with("/outbox.bin")) {
        return;
    }
    if (++seen == point) {
        KilledChild::stopHere();
    }
}

} // namespace

// Every write of this program passes here, so the child can stop before an outbox record is
// written. Without the variable it is the plain call.
extern "C" ssize_t write(int fd, const void* bytes, size_t count)
{
    using Write = ssize_t (*)(int, const void*, size_t);
    static const auto real = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "write"));
    pauseIfAppendKillPoint(fd);
    return real(fd, bytes, count);
}

// Every rename of this program passes here, so the child can stop between writing a sealed
// temporary file and putting it in place. Without the variable it is the plain call.
extern "C" int rename(const char* from, const char* to) noexcept
{
    using Rename = int (*)(const char*, const char*);
    static const auto real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
    pauseIfRenameKillPoint(to);
    return real(from, to);
}

namespace {

struct KillPoint
{
    const char* name;
    QString renameTarget; // "file:n", or empty
    bool atCloudWrite = false;
    // What the killed process left: a sealed temporary file beside cache.bin; the first login's
    // item record already written (its queue entry not yet removed); none where the cache and
    // autofill.bin writer thread and the upload race, so either may come first.
    bool leavesTemporaryBesideCache = false;
    std::optional<bool> firstLoginInCloud;
};

class KillPoints : public ::testing::TestWithParam<KillPoint>, protected CloudTasks
{
protected:
    void SetUp() override
    {
        machine = std::make_unique<KillPointMachine>(home.path());
        machine->signIn(QStringLiteral("가람"));

        CloudDatabase& db = machine->cloud.privateCloudDatabase();
        zone = wait(db.saveRecordZone({CloudRecords::zonePrefix + QUuid::createUuid().toString(QUuid::WithoutBraces)}));
        wait(saveRecords({vaultInfoRecord(zone, QStringLiteral("가람"))}, db, machine->clock));
        Item mail(QStringLiteral("메일"));
        mail.username = QStringLiteral("kim");
        mail.password = QStringLiteral("m");
        mail.urls = {QStringLiteral("https://mail.test")};
        wait(saveRecords({itemRecord(mail, zone)}, db, machine->clock));

        first = {QUuid::createUuid(), QStringLiteral("a.test"), QStringLiteral("a.test 로그인"), QStringLiteral("kim"),
            QStringLiteral("1")};
        second = {QUuid::createUuid(), QStringLiteral("b.test"), QStringLiteral("b.test 로그인"), QStringLiteral("kim"),
            QStringLiteral("2")};
        ASSERT_TRUE(AutofillShared::appendNewLogins(
            machine->layers.groupFolder, machine->layers.sharedKeychain, {first, second}));
    }

    // Runs the child until it reaches the kill point, then kills it.
    void runChildAndKill(const KillPoint& point)
    {
        QProcessEnvironment env;
        env.insert(QString::fromLatin1(kRenameVariable), point.renameTarget);
        // The second login's upload stays under way, so the queue keeps an entry and is rewritten
        // rather than removed; the first one's is the cloud kill point.
        env.insert(QString::fromLatin1(kHeldVariable), Json::uuidText(second.id));
        if (point.atCloudWrite) {
            env.insert(QString::fromLatin1(kCloudVariable), Json::uuidText(first.id));
        }
        ASSERT_TRUE(KilledChild::runUntilKillPoint(home.path(), QStringLiteral("KillPointChild.DISABLED_Run"), env))
            << "the child did not reach the kill point";
    }

    QStringList titles(const QList<Item>& items)
    {
        QStringList result;
        for (const Item& item : items) {
            result.append(item.title);
        }
        result.sort();
        return result;
    }

    TempHome home;
    std::unique_ptr<KillPointMachine> machine;
    CloudZoneID zone;
    AutofillShared::NewLogin first;
    AutofillShared::NewLogin second;
};

TEST_P(KillPoints, NothingIsLostOrDoubledAndEverySealedFileOpens)
{
    const KillPoint& point = GetParam();
    runChildAndKill(point);
    StoreLayers& layers = machine->layers;
    const QStringList besideCache
        = QDir(layers.appFolders.support()).entryList({QStringLiteral(".tmp-*")}, QDir::Files | QDir::Hidden);
    // The cache is written on its own thread and the outbox on the store's: a kill elsewhere may
    // still catch one write of each under way.
    if (point.leavesTemporaryBesideCache) {
        EXPECT_GE(besideCache.size(), 1);
    }
    EXPECT_LE(besideCache.size(), 2);
    bool firstInCloud = true;
    try {
        wait(machine->cloud.privateCloudDatabase().fetchRecord({Json::uuidText(first.id), zone}));
    } catch (const CloudError&) {
        firstInCloud = false;
    }
    if (point.firstLoginInCloud) {
        EXPECT_EQ(firstInCloud, *point.firstLoginInCloud);
    }
    // Every login is still queued or already in the cloud; the held second one is always queued.
    // Where the writer thread races the upload, the first one's queue entry may be gone already.
    const QList<AutofillShared::NewLogin> queued
        = AutofillShared::loadNewLogins(layers.groupFolder, layers.sharedKeychain);
    EXPECT_TRUE(queued.contains(second));
    EXPECT_TRUE(firstInCloud || queued.contains(first));

    const QStringList expected {
        QStringLiteral("a.test 로그인"), QStringLiteral("b.test 로그인"), QStringLiteral("메일")};
    {
        Vault restarted(machine->platform(), &machine->cloud);
        // The start alone removes what the killed writer left beside the cache.
        EXPECT_EQ(QDir(layers.appFolders.support()).entryList({QStringLiteral(".tmp-*")}, QDir::Files | QDir::Hidden),
            QStringList {});
        restarted.didUnlock();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !restarted.syncing() && restarted.runningUploads() == 0; }, 60000));
        wait(restarted.sync());
        ASSERT_TRUE(QTest::qWaitFor([&] { return restarted.runningUploads() == 0; }, 60000));
        EXPECT_EQ(restarted.syncError(), std::nullopt);
        EXPECT_EQ(titles(restarted.items()), expected);
        const ZoneContents cloud = wait(fetchZone(zone, machine->cloud.privateCloudDatabase()));
        EXPECT_EQ(titles(cloud.items), expected);
    }

    // Every sealed file opens: the cache, the published entries, the queue (emptied, so gone).
    Vault fromCache(machine->platform());
    fromCache.didUnlock();
    EXPECT_EQ(titles(fromCache.items()), expected);
    EXPECT_EQ(AutofillShared::loadEntries(layers.groupFolder, layers.sharedKeychain).size(), 3);
    EXPECT_FALSE(QFile::exists(layers.groupFolder.filePath(AutofillShared::kNewLoginsFileName)));
    // Nothing half-written stays beside the cache.
    EXPECT_EQ(QDir(layers.appFolders.support()).entryList(QDir::Files | QDir::Hidden),
        QStringList {QStringLiteral("cache.bin")});
}

INSTANTIATE_TEST_SUITE_P(Store, KillPoints,
    // The second write of the cache and of autofill.bin is the first login's save; the queue is
    // first written when that login's item record is in the cloud.
    ::testing::Values(KillPoint {"CacheWrite", QStringLiteral("cache.bin:2"), false, true, std::nullopt},
        KillPoint {"AutofillWrite", QStringLiteral("autofill.bin:2"), false, false, std::nullopt},
        KillPoint {"QueueWrite", QStringLiteral("new-logins.bin:1"), false, false, true},
        KillPoint {"CloudWrite", {}, true, false, false}),
    [](const ::testing::TestParamInfo<KillPoint>& info) { return std::string(info.param.name); });

// A store killed while it saves one item after another with the cloud refusing every write: each
// save that returned is there after a restart, and reaches the cloud once when it takes writes.
struct SaveKillPoint
{
    const char* name;
    QString renameTarget; // "file:n": pause there
    int outboxAppend = 0; // n: pause before the n-th record appended to outbox.bin
    // Neither: pause once every save returned.
    CloudBackend backend = CloudBackend::local;
};

const char* const kSavesVariable = "QLT_KILL_SAVES";
// The household server the child works with: its connection string and the member's password.
const char* const kServerVariable = "QLT_KILL_SERVER";
const char* const kServerPasswordVariable = "QLT_KILL_SERVER_PASSWORD";
constexpr int kSaves = 24;

QString returnedFile(const QString& folder)
{
    return folder + QStringLiteral("/returned.txt");
}

// A store started again after its kill: unlocked, synchronised once more and done sending, with no
// error and nothing left waiting.
void unlockAndSettle(Vault& restarted)
{
    restarted.didUnlock();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !restarted.syncing() && restarted.runningUploads() == 0; }, 60000));
    CloudTasks::wait(restarted.sync());
    ASSERT_TRUE(QTest::qWaitFor([&] { return restarted.runningUploads() == 0; }, 60000));
    EXPECT_EQ(restarted.syncError(), std::nullopt);
    EXPECT_EQ(restarted.pendingChanges(), 0);
}

class SavesKilled : public ::testing::TestWithParam<SaveKillPoint>, protected CloudTasks
{
protected:
    void SetUp() override
    {
        machine = std::make_unique<KillPointMachine>(home.path());
        machine->signIn(QStringLiteral("가람"));
        if (GetParam().backend == CloudBackend::postgres) {
            household = std::make_unique<CloudHousehold>(
                CloudBackend::postgres, home.filePath(QStringLiteral("unused.sqlite")), householdKeys);
            if (const QString reason = household->unavailableReason(); !reason.isEmpty()) {
                GTEST_SKIP() << reason.toStdString();
            }
            server = household->container(QStringLiteral("A"), home.filePath(QStringLiteral("server-cache")), nullptr);
        }
        CloudDatabase& db = cloud().privateCloudDatabase();
        const CloudZoneID made {CloudRecords::zonePrefix + QUuid::createUuid().toString(QUuid::WithoutBraces)};
        zone = wait(db.createRecordZone(made, {vaultInfoRecord(made, QStringLiteral("가람"))}));
    }

    CloudAccountContainer& cloud() { return server ? *server : machine->cloud; }

    TempHome home;
    std::unique_ptr<KillPointMachine> machine;
    FakeKeychain householdKeys;
    std::unique_ptr<CloudHousehold> household;
    std::unique_ptr<CloudAccountContainer> server;
    CloudZoneID zone;
};

TEST_P(SavesKilled, EverySaveThatReturnedIsThereOnceAfterARestart)
{
    const SaveKillPoint& point = GetParam();
    QProcessEnvironment env;
    env.insert(QString::fromLatin1(kRenameVariable), point.renameTarget);
    env.insert(QString::fromLatin1(kAppendVariable), QString::number(point.outboxAppend));
    env.insert(QString::fromLatin1(kSavesVariable), QStringLiteral("1"));
    if (household) {
        env.insert(QString::fromLatin1(kServerVariable), QString::fromUtf8(household->connInfo(QStringLiteral("A"))));
        env.insert(
            QString::fromLatin1(kServerPasswordVariable), QString::fromUtf8(household->password(QStringLiteral("A"))));
    }
    ASSERT_TRUE(KilledChild::runUntilKillPoint(home.path(), QStringLiteral("KillPointChild.DISABLED_Saves"), env))
        << "the child did not reach the kill point";

    QFile list(returnedFile(home.path()));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    QStringList returned = QString::fromUtf8(list.readAll()).split(u'\n', Qt::SkipEmptyParts);
    returned.sort();
    ASSERT_FALSE(returned.isEmpty());
    if (!point.renameTarget.isEmpty() || point.outboxAppend > 0) {
        EXPECT_LT(returned.size(), kSaves) << "the kill point was not reached mid-way";
    }

    Vault restarted(machine->platform(), &cloud());
    ASSERT_NO_FATAL_FAILURE(unlockAndSettle(restarted));

    QStringList listed;
    for (const Item& item : restarted.items()) {
        listed << item.title;
    }
    listed.sort();
    QStringList inCloud;
    for (const Item& item : wait(fetchZone(zone, cloud().privateCloudDatabase())).items) {
        inCloud << item.title;
    }
    inCloud.sort();
    EXPECT_EQ(listed, inCloud);
    EXPECT_EQ(listed.removeDuplicates(), 0);
    for (const QString& title : std::as_const(returned)) {
        EXPECT_TRUE(inCloud.contains(title)) << title.toStdString();
    }
    // At most the save under way when it died is missing.
    EXPECT_GE(inCloud.size(), returned.size());
    EXPECT_LE(inCloud.size(), returned.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(Store, SavesKilled,
    // A save appends its change to outbox.bin; the ninth append is the tenth save's.
    ::testing::Values(SaveKillPoint {"DuringAnOutboxWrite", {}, 9},
        SaveKillPoint {"DuringACacheWrite", QStringLiteral("cache.bin:5")}, SaveKillPoint {"AfterTheLastSave", {}},
        SaveKillPoint {"DuringAnOutboxWriteOnTheHouseholdServer", {}, 9, CloudBackend::postgres},
        SaveKillPoint {"AfterTheLastSaveOnTheHouseholdServer", {}, 0, CloudBackend::postgres}),
    [](const ::testing::TestParamInfo<SaveKillPoint>& info) { return std::string(info.param.name); });

// The child of SavesKilled: saves one item after another while the cloud refuses writes, noting
// each save that returned.
TEST(KillPointChild, DISABLED_Saves)
{
    const QString home = KilledChild::folder();
    CloudTestHooks hooks;
    KillPointMachine machine(home, &hooks);
    std::unique_ptr<CloudAccountContainer> server;
    if (const QByteArray conninfo = qgetenv(kServerVariable); !conninfo.isEmpty()) {
        server = std::make_unique<CloudPgContainer>(
            conninfo, qgetenv(kServerPasswordVariable), &hooks, home + QStringLiteral("/child-server-cache"));
    }
    CloudAccountContainer& cloud = server ? *server : machine.cloud;
    const QString account = CloudTasks::wait(cloud.userRecordName());
    hooks.injectFault(
        {account, CloudTestHooks::Operation::modifyRecords, -1, CloudErrorCode::networkUnavailable, std::nullopt, {}});
    Vault vault(machine.platform(), &cloud);
    vault.didUnlock();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vault.syncing(); }, 60000));
    ASSERT_EQ(vault.vaults().size(), 1);
    QFile returned(returnedFile(home));
    ASSERT_TRUE(returned.open(QIODevice::WriteOnly | QIODevice::Append));
    for (int i = 1; i <= kSaves; ++i) {
        Item item(QStringLiteral("항목 %1").arg(i, 2, 10, QLatin1Char('0')));
        item.vaultID = vaultKey(vault.vaults().first());
        vault.save(item);
        returned.write(item.title.toUtf8() + '\n');
        returned.flush();
        // The cache is written behind the saves: a slow writer would reach a cache kill point only
        // after the last save, so each waits for its own write there.
        if (!qEnvironmentVariableIsEmpty(kRenameVariable)) {
            vault.cache().writer().waitForIdle();
        }
        QCoreApplication::processEvents();
    }
    vault.cache().writer().waitForIdle();
    KilledChild::stopHere();
}

// A store killed while it merges its change of an item with another computer's change of the same
// field: whether before the copy of the losing value is written or after the merged item is in
// the cloud, both values are there after a restart, once each.
struct MergeKillPoint
{
    const char* name;
    // The outbox records appended in the child: 1 the copy of the losing value (before the merged
    // item is written), 2 the sent change leaving (after it is in the cloud).
    int append;
};

class MergeKilled : public ::testing::TestWithParam<MergeKillPoint>, protected CloudTasks
{
protected:
    void SetUp() override
    {
        machine = std::make_unique<KillPointMachine>(home.path());
        machine->signIn(QStringLiteral("가람"));
        CloudDatabase& db = machine->cloud.privateCloudDatabase();
        const CloudZoneID made {CloudRecords::zonePrefix + QUuid::createUuid().toString(QUuid::WithoutBraces)};
        zone = wait(db.createRecordZone(made, {vaultInfoRecord(made, QStringLiteral("가람"))}));
        Item mail(QStringLiteral("메일"));
        mail.notes = QStringLiteral("처음");
        mail.modified = machine->clock.now();
        wait(saveRecords({itemRecord(mail, zone)}, db, machine->clock));
    }

    TempHome home;
    std::unique_ptr<KillPointMachine> machine;
    CloudZoneID zone;
};

TEST_P(MergeKilled, BothValuesSurviveOnce)
{
    QProcessEnvironment env;
    env.insert(QString::fromLatin1(kAppendVariable), QString::number(GetParam().append));
    ASSERT_TRUE(KilledChild::runUntilKillPoint(home.path(), QStringLiteral("KillPointChild.DISABLED_Merge"), env))
        << "the child did not reach the kill point";

    Vault restarted(machine->platform(), &machine->cloud);
    ASSERT_NO_FATAL_FAILURE(unlockAndSettle(restarted));

    // Whichever wins, the other is in the copy.
    QStringList notes;
    QStringList titles;
    for (const Item& item : wait(fetchZone(zone, machine->cloud.privateCloudDatabase())).items) {
        notes << item.notes;
        titles << item.title;
    }
    notes.sort();
    titles.sort();
    EXPECT_EQ(notes, (QStringList {QStringLiteral("다른 컴퓨터"), QStringLiteral("이 컴퓨터")}));
    ASSERT_EQ(titles.size(), 2);
    EXPECT_EQ(titles.first(), QStringLiteral("메일"));
    EXPECT_TRUE(titles.last().startsWith(QStringLiteral("메일 ("))) << titles.last().toStdString();
    EXPECT_EQ(restarted.items().size(), 2);
}

INSTANTIATE_TEST_SUITE_P(Store, MergeKilled,
    ::testing::Values(
        MergeKillPoint {"BeforeTheLosingValueIsWritten", 1}, MergeKillPoint {"AfterTheMergedItemIsInTheCloud", 2}),
    [](const ::testing::TestParamInfo<MergeKillPoint>& info) { return std::string(info.param.name); });

// The child of MergeKilled: a change saved while the cloud refuses writes, another computer's
// change of the same field written meanwhile, then a synchronisation that sends and merges; the copy
// of the losing value is held on its way to the cloud.
TEST(KillPointChild, DISABLED_Merge)
{
    const QString home = KilledChild::folder();
    CloudTestHooks hooks;
    KillPointMachine machine(home, &hooks);
    const QString account = CloudTasks::wait(machine.cloud.userRecordName());
    Vault vault(machine.platform(), &machine.cloud);
    vault.didUnlock();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vault.syncing(); }, 60000));
    ASSERT_EQ(vault.items().size(), 1);
    const Item original = vault.items().first();
    const CloudZoneID zone = cloudZoneID(vault.vaults().first().zoneID);

    hooks.injectFault(
        {account, CloudTestHooks::Operation::modifyRecords, -1, CloudErrorCode::networkUnavailable, std::nullopt, {}});
    machine.clock.advanceSeconds(60);
    Item mine = original;
    mine.notes = QStringLiteral("이 컴퓨터");
    ASSERT_TRUE(vault.save(mine));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vault.runningUploads() == 0; }, 60000));
    hooks.clearFaults();

    CloudDatabase& db = machine.cloud.privateCloudDatabase();
    Item theirs = original;
    theirs.notes = QStringLiteral("다른 컴퓨터");
    CloudTasks::wait(saveRecords({itemRecord(theirs, zone)}, db, machine.clock));
    const QString theirTag = CloudTasks::wait(db.fetchRecord({Json::uuidText(original.id), zone})).recordChangeTag;
    hooks.hold(
        {{}, CloudTestHooks::Operation::modifyRecords, Json::uuidText(QUuid::createUuidV5(original.id, theirTag)), {}});
    CloudTasks::wait(vault.sync());
    [[maybe_unused]] const bool never = QTest::qWaitFor([] { return false; }, 120000);
    FAIL() << "the kill point was not reached";
}

// The child: the application's store over the parent's home, unlocked; it takes the queued logins
// in and uploads them until the kill point stops it.
TEST(KillPointChild, DISABLED_Run)
{
    const QString home = KilledChild::folder();
    CloudTestHooks hooks;
    const QString atCloud = qEnvironmentVariable(kCloudVariable);
    const QString held = qEnvironmentVariable(kHeldVariable);
    for (const QString& record : {atCloud, held}) {
        if (!record.isEmpty()) {
            hooks.hold({{}, CloudTestHooks::Operation::modifyRecords, record, {}});
        }
    }
    KillPointMachine machine(home, &hooks);
    Vault vault(machine.platform(), &machine.cloud);
    vault.didUnlock();
    [[maybe_unused]] const bool never = QTest::qWaitFor(
        [&] {
            if (!atCloud.isEmpty() && hooks.waiting() == 2) { // both uploads wait
                KilledChild::stopHere();
            }
            return false;
        },
        120000);
    FAIL() << "the kill point was not reached";
}

} // namespace
