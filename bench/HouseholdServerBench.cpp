// The household server under load, on a PostgreSQL 15 server of its own on 127.0.0.1: one member's
// full synchronisation of 10,000 items in 5 vaults, one item's save round trip, and 20 computers of
// the household's 4 members reading every vault at once.
#include "BenchSupport.h"
#include "cloud/pg/CloudPgContainer.h"
#include "cloud/pg/CloudPgSchema.h"
#include "cloud/pg/CloudPgStore.h"
#include "cloud/pg/PgConnection.h"
#include "core/sync/CloudRecords.h"
#include "support/cloud/PostgresTestServer.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace bench;

// Must not exceed the number of names listed in fill(), which indexes that list by zone.
constexpr int kZoneCount = 5;
constexpr int kMembers = 4;
constexpr int kComputersPerMember = 5;

// Member 0 ("bench_member0") owns every vault; members 1 to 3 only reach them through shares.
QString roleOf(int member)
{
    return QStringLiteral("bench_member%1").arg(member);
}

// Both the enrolment and container() take the password from here, so a member signs in with the
// one they joined with.
QByteArray passwordOf(int member)
{
    return QByteArrayLiteral("bench-password-") + QByteArray::number(member);
}

// A household database whose first member owns 5 vaults of 2,000 items each, shared read-write with
// the other members, and that member's store, unlocked and synchronised.
struct Fixture : TempLayers
{
    // Null when no server could be started. The constructor then stops early and leaves cloud and
    // vault null, so a benchmark has to pass ready() before it uses them.
    PostgresTestServer* server = PostgresTestServer::shared();
    QString database;
    // Declared before vault, which is given a raw pointer to it: members are destroyed in reverse
    // order, so the container outlives the store.
    std::unique_ptr<CloudPgContainer> cloud;
    std::unique_ptr<Vault> vault;
    std::vector<VaultInfo> made;

    // The order matters: the roles must exist before a container connects as one of them, and the
    // vaults are filled before the store unlocks, so its synchronisation finds all the items.
    Fixture()
    {
        if (!server) {
            return;
        }
        database = server->newDatabase();
        {
            PgConnection admin(server->adminConnInfo(database), {});
            // Each member joins with the administrator's code and a password of their own.
            for (int member = 0; member < kMembers; ++member) {
                const CloudPgSchema::Enrolment enrolment = CloudPgSchema::addMember(admin, roleOf(member));
                CloudPgStore::join(
                    server->memberConnInfo(database, roleOf(member)), enrolment.code.toLatin1(), passwordOf(member));
            }
        }
        cloud = container(0);
        vault = std::make_unique<Vault>(platform(), cloud.get());
        QCoro::waitFor(fill());
        vault->didUnlock();
        // The synchronisation advances on this thread's event loop, so the loop has to be turned
        // here; each turn handles events for at most about 10 ms before syncing() is asked again.
        while (vault->syncing()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    // Each call makes a new container, but the cache folder depends on the member alone, so
    // several computers of one member are given the same path.
    std::unique_ptr<CloudPgContainer> container(int member)
    {
        return std::make_unique<CloudPgContainer>(server->memberConnInfo(database, roleOf(member)), passwordOf(member),
            nullptr, dir.filePath(QStringLiteral("cache-%1").arg(member)));
    }

    QCoro::Task<> fill()
    {
        // Every member signs in once, so the owner can wrap the vaults' keys for them.
        for (int member = 1; member < kMembers; ++member) {
            auto other = container(member);
            auto signing = other->userRecordName();
            co_await signing;
        }
        // The fixed seed gives the items the same words on every run.
        std::mt19937 random(2026);
        const QStringList names {QStringLiteral("가람"), QStringLiteral("나래"), QStringLiteral("다온"),
            QStringLiteral("라온"), householdVaultName()};
        for (int zone = 0; zone < kZoneCount; ++zone) {
            auto creating = vault->cloud().createVault(names[zone]);
            made.push_back(co_await creating);
            std::vector<CloudRecord> records;
            // Deals the item numbers out in turn: vault 0 gets 0, 5, 10 and so on, vault 1 gets 1,
            // 6, 11. With 10,000 items each vault holds 2,000. Attachments go to numbers divisible
            // by 10, so they all land in vault 0.
            for (int i = zone; i < kItemCount; i += kZoneCount) {
                records.push_back(itemRecord(makeItem(random, i), cloudZoneID(made.back().zoneID)));
                if (records.size() == 500) {
                    // The exchange hands over the full batch and leaves an empty vector for the
                    // next one.
                    auto saving = saveRecords(std::exchange(records, {}), cloud->privateCloudDatabase(), clock);
                    co_await saving;
                }
            }
            // Saves what is left below a full batch; 2,000 items make four batches of 500 exactly,
            // so this list is then empty.
            auto saving = saveRecords(std::move(records), cloud->privateCloudDatabase(), clock);
            co_await saving;
            // The owner makes the share, then the member, through a container of their own, looks
            // up its URL and accepts it. The vault appears among that member's shared zones only
            // after this.
            for (int member = 1; member < kMembers; ++member) {
                auto sharing = cloud->shareZone(
                    made.back().zoneID.zoneName, roleOf(member), CloudShareParticipant::Permission::readWrite);
                const QString url = co_await sharing;
                auto other = container(member);
                auto metadata = other->fetchShareMetadata(url);
                const CloudShareMetadata offered = co_await metadata;
                auto accepting = other->acceptShare(offered);
                co_await accepting;
            }
        }
    }
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

// The first call builds the whole fixture, so calling this before the timed loop keeps the set-up
// out of the figures.
bool ready(benchmark::State& state)
{
    if (!fixture().server) {
        state.SkipWithError("no PostgreSQL 15 server could be started here");
        return false;
    }
    return true;
}

void BM_ServerFullSync(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    Fixture& f = fixture();
    for (auto _ : state) {
        QCoro::waitFor(f.vault->sync());
    }
    // Checked once after the loop, on the state the last synchronisation left.
    if (f.vault->items().size() != kItemCount || f.vault->syncError()) {
        state.SkipWithError("the synchronisation did not read every item");
    }
    state.SetItemsProcessed(state.iterations() * kItemCount);
}
BENCHMARK(BM_ServerFullSync)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ServerSaveRoundTrip(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    Fixture& f = fixture();
    std::mt19937 random(7);
    const CloudZoneID zone = cloudZoneID(f.made.front().zoneID);
    int i = 0;
    for (auto _ : state) {
        // Making the item is timed along with its save. Nothing removes the saved records
        // afterwards, so they stay in the first vault for whatever runs later.
        Item item = makeItem(random, ++i);
        QCoro::waitFor(saveRecords({itemRecord(item, zone)}, f.cloud->privateCloudDatabase(), f.clock));
    }
}
BENCHMARK(BM_ServerSaveRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every record of every vault, read by one computer as its synchronisation does.
QCoro::Task<int> readAll(CloudPgContainer& computer, bool owner)
{
    // The owner's vaults lie in their private database, while the other members find the same
    // vaults in their shared one.
    CloudDatabase& database = owner ? computer.privateCloudDatabase() : computer.sharedCloudDatabase();
    auto listing = database.allRecordZones();
    const std::vector<CloudZoneID> zones = co_await listing;
    int records = 0;
    for (const CloudZoneID& zone : zones) {
        // Each zone starts without a token, which asks for its records from the beginning; each
        // page's token then asks for the next page until none is left.
        QByteArray token;
        for (;;) {
            auto asking = database.recordZoneChanges(zone, token, std::nullopt);
            const CloudZoneChanges changes = co_await asking;
            records += int(changes.modificationResults.size());
            token = changes.changeToken;
            if (!changes.moreComing) {
                break;
            }
        }
    }
    co_return records;
}

// QCoro tasks start running when they are created, so every read is under way before the first is
// awaited. The containers are held by reference and must outlive the reads.
QCoro::Task<int> readOnEveryComputer(std::vector<std::unique_ptr<CloudPgContainer>>& computers)
{
    std::vector<QCoro::Task<int>> reads;
    reads.reserve(computers.size());
    for (size_t i = 0; i < computers.size(); ++i) {
        // Has to match how the caller deals out members: computers 0, 4, 8, 12 and 16 belong to
        // member 0, the owner.
        reads.push_back(readAll(*computers[i], i % kMembers == 0));
    }
    int total = 0;
    for (auto& read : reads) {
        total += co_await read;
    }
    co_return total;
}

void BM_TwentyComputersSyncAtOnce(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    Fixture& f = fixture();
    std::vector<std::unique_ptr<CloudPgContainer>> computers;
    for (int i = 0; i < kMembers * kComputersPerMember; ++i) {
        computers.push_back(f.container(i % kMembers));
        // Signs each computer in before the timing starts, so the loop measures the reads alone.
        QCoro::waitFor(computers.back()->userRecordName());
    }
    int total = 0;
    for (auto _ : state) {
        total = QCoro::waitFor(readOnEveryComputer(computers));
    }
    // Each vault holds its info record and, once shared, its share record besides the items.
    if (total < int(computers.size()) * kItemCount) {
        state.SkipWithError("a computer did not read every item");
    }
    state.SetItemsProcessed(state.iterations() * int64_t(computers.size()) * kItemCount);
}
BENCHMARK(BM_TwentyComputersSyncAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
