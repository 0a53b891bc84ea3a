/*
 * Runs one set of zone and record tests against two backends, a local one and a PostgreSQL server,
 * and expects the same outcome codes from both. The fixture gives each test its own home,
 * keychain, hooks and household, and opens a container per account on first use. Account A does
 * most of the writing, B plays the other member, and a second container for A acts as another
 * computer. The shared hooks inject faults, log calls and hold work at a chosen point. A separate
 * suite checks with psql what a member's own database role may do to the zone table.
 */
#include "platform/cloud/CloudShare.h"
#include "support/CloudTasks.h"
#include "support/TempHome.h"
#include "support/cloud/CloudHousehold.h"
#include "support/cloud/PostgresTestServer.h"
#include "support/fakes/FakeKeychain.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <thread>

using Operation = CloudTestHooks::Operation;
using Permission = CloudShareParticipant::Permission;
using Policy = CloudDatabase::SavePolicy;

namespace {

// Accounts of one household on each backend; A's zone "vault-1" is made before every test.
class CloudDatabaseOnBackends : public ::testing::TestWithParam<CloudBackend>, protected CloudTasks
{
protected:
    // The household is built from home and keychain, so both must stay declared before it: members
    // are initialised in order of declaration, whatever order is written here.
    CloudDatabaseOnBackends()
        : household(GetParam(), home.filePath(QStringLiteral("cloud.sqlite")), keychain)
    { }

    void SetUp() override
    {
        if (const QString reason = household.unavailableReason(); !reason.isEmpty()) {
            GTEST_SKIP() << reason.toStdString();
        }
        zone = wait(privateDb(a).saveRecordZone({QStringLiteral("vault-1")}));
    }

    // Opens the container on first use and hands out the same one afterwards. The map holds
    // pointers, so a reference given out stays good when other accounts are added. Accounts have
    // separate caches but share the hooks, so one call log covers A and B together.
    CloudAccountContainer& account(const QString& name)
    {
        auto& slot = m_containers[name];
        if (!slot) {
            slot = household.container(name, home.filePath(name + QStringLiteral("/cache")), &hooks);
        }
        return *slot;
    }
    CloudDatabase& privateDb(const QString& name) { return account(name).privateCloudDatabase(); }
    QString self(const QString& name) { return wait(account(name).userRecordName()); }

    static CloudRecord item(const CloudZoneID& zone, const QString& name, const QByteArray& payload)
    {
        CloudRecord record;
        record.recordType = QStringLiteral("Item");
        record.recordID = {name, zone};
        record.encryptedValues[QStringLiteral("payload")] = payload;
        return record;
    }
    // Saves over whatever is there and gives the record as stored, with its new change tag.
    CloudRecord put(const CloudZoneID& zone, const QString& name, const QByteArray& payload)
    {
        const CloudModifyResult result
            = wait(privateDb(a).modifyRecords({item(zone, name, payload)}, {}, Policy::allKeys, true));
        EXPECT_FALSE(result.saveResults.at(0).error.has_value());
        return result.saveResults.at(0).record.value_or(CloudRecord {});
    }
    // Looks in A's private database. Only unknownItem counts as a plain no: another cloud error
    // also gives nullopt but fails the test, so a missing zone can't pass for a deleted record.
    std::optional<CloudRecord> stored(const CloudZoneID& zone, const QString& name)
    {
        try {
            return wait(privateDb(a).fetchRecord({name, zone}));
        } catch (const CloudError& error) {
            EXPECT_EQ(error.code(), CloudErrorCode::unknownItem);
            return std::nullopt;
        }
    }
    static std::vector<int> codes(const CloudModifyResult& result)
    {
        std::vector<int> codes;
        codes.reserve(result.deleteResults.size());
        for (const CloudDeleteResult& outcome : result.deleteResults) {
            codes.push_back(outcome.error ? outcome.error->numericCode() : 0);
        }
        return codes;
    }
    std::vector<QString> zoneNames(const QString& name)
    {
        std::vector<QString> names;
        for (const CloudZoneID& zoneID : wait(privateDb(name).allRecordZones())) {
            names.push_back(zoneID.zoneName);
        }
        return names;
    }
    // A makes the share and its URL; the invited account reads the metadata behind the URL and
    // accepts it. A second call with another permission changes what the member may do, which the
    // test of the read-only participant relies on.
    void acceptShare(const QString& to, Permission permission)
    {
        self(to); // the account exists once it has run
        const QString url = household.share(account(a), zone.zoneName, to, permission);
        const CloudShareMetadata metadata = wait(account(to).fetchShareMetadata(url));
        wait(account(to).acceptShare(metadata));
    }

    const QString a = QStringLiteral("A");
    const QString b = QStringLiteral("B");
    TempHome home;
    FakeKeychain keychain;
    CloudTestHooks hooks;
    CloudHousehold household;
    CloudZoneID zone;

private:
    // Declared last, so the containers are destroyed first, while the hooks, household and home
    // they were given still exist.
    std::map<QString, std::unique_ptr<CloudAccountContainer>> m_containers;
};

// Reads two tags, lets another computer change the second record, then deletes both by the old
// tags. Code 14 is a tag that no longer matches, 22 a delete held back because its neighbour
// failed. Atomically the pair gives {22, 14} and both records stay; one by one it gives {0, 14}
// and the first goes. A record already gone gives 11 but doesn't stop an atomic delete, so {0, 11}
// leaves neither.
TEST_P(CloudDatabaseOnBackends, AConditionalDeleteHoldsOnlyWhileTheRecordKeepsTheTagItWasReadWith)
{
    const struct
    {
        const char* name;
        bool atomically;
        bool secondRewritten; // by another computer, after the tags were read
        bool secondGone;
        std::vector<int> codes;
        bool firstStays;
        bool secondStays;
    } cases[] = {
        {"both as read", true, false, false, {0, 0}, false, false},
        {"second rewritten, atomically", true, true, false, {22, 14}, true, true},
        {"second rewritten, one by one", false, true, false, {0, 14}, false, true},
        {"second gone, atomically", true, false, true, {0, 11}, false, false},
    };
    // Same account, but with its own cache and no hooks, so its writes stay out of the log and the
    // faults.
    std::unique_ptr<CloudAccountContainer> otherComputer
        = household.container(a, home.filePath(QStringLiteral("A/other-cache")), nullptr);
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Names are numbered per case because some cases leave records behind. The counter moves
        // on only with the second name, so the first case uses first-0 and second-0.
        const QString first = QStringLiteral("first-%1").arg(round);
        const QString second = QStringLiteral("second-%1").arg(round++);
        const QString firstTag = put(zone, first, "one").recordChangeTag;
        const QString secondTag = put(zone, second, "two").recordChangeTag;
        QString newerTag;
        if (c.secondRewritten) {
            const auto rewritten = wait(otherComputer->privateCloudDatabase().modifyRecords(
                {item(zone, second, "two, newer")}, {}, Policy::allKeys, true));
            newerTag = rewritten.saveResults.at(0).record->recordChangeTag;
        }
        if (c.secondGone) {
            wait(otherComputer->privateCloudDatabase().modifyRecords({}, {{second, zone}}, Policy::allKeys, true));
        }

        const CloudModifyResult result = wait(privateDb(a).deleteRecordsIfUnchanged(
            {{{first, zone}, firstTag}, {{second, zone}, secondTag}}, c.atomically));
        EXPECT_EQ(codes(result), c.codes);
        ASSERT_EQ(result.deleteResults.size(), 2u);
        EXPECT_EQ(result.deleteResults[0].recordID, (CloudRecordID {first, zone}));
        EXPECT_TRUE(result.saveResults.empty());
        EXPECT_EQ(stored(zone, first).has_value(), c.firstStays);
        const std::optional<CloudRecord> kept = stored(zone, second);
        ASSERT_EQ(kept.has_value(), c.secondStays);
        if (kept && c.secondRewritten) {
            // The other computer's write is the one that stays.
            EXPECT_EQ(kept->recordChangeTag, newerTag);
            EXPECT_EQ(*kept->encryptedValue(QStringLiteral("payload")), CloudValue(QByteArray("two, newer")));
        }
    }
}

// B is refused with code 10 although its tag is current, so the refusal comes from the permission
// and not from a mismatch. The refused call changes nothing, so the same tag still fits when B
// asks again with write permission.
TEST_P(CloudDatabaseOnBackends, AConditionalDeleteIsRefusedToAReadOnlyParticipant)
{
    const QString tag = put(zone, QStringLiteral("I1"), "one").recordChangeTag;
    acceptShare(b, Permission::readOnly);
    const CloudZoneID sharedZone {zone.zoneName, self(a)};
    const CloudRecordID sharedID {QStringLiteral("I1"), sharedZone};

    const CloudModifyResult refused
        = wait(account(b).sharedCloudDatabase().deleteRecordsIfUnchanged({{sharedID, tag}}, true));
    EXPECT_EQ(codes(refused), std::vector<int> {10});
    ASSERT_TRUE(stored(zone, QStringLiteral("I1")).has_value());

    // Given writing, the same delete goes through.
    acceptShare(b, Permission::readWrite);
    const CloudModifyResult deleted
        = wait(account(b).sharedCloudDatabase().deleteRecordsIfUnchanged({{sharedID, tag}}, true));
    EXPECT_EQ(codes(deleted), std::vector<int> {0});
    EXPECT_FALSE(stored(zone, QStringLiteral("I1")).has_value());
}

// A conditional delete answers to faults set for modifyRecords and is logged as one, with the
// names under deleted. The first fault names no record and fails the whole call with 4; the second
// names I2, so the atomic pair comes back as {22, 23}. Both attempts are logged.
TEST_P(CloudDatabaseOnBackends, AConditionalDeleteMeetsTheFaultsAndLogOfAModifyOperation)
{
    const QString tag1 = put(zone, QStringLiteral("I1"), "one").recordChangeTag;
    const QString tag2 = put(zone, QStringLiteral("I2"), "two").recordChangeTag;
    const std::vector<CloudConditionalDelete> deleting {
        {{QStringLiteral("I1"), zone}, tag1}, {{QStringLiteral("I2"), zone}, tag2}};
    hooks.clearCalls();

    hooks.injectFault({self(a), Operation::modifyRecords, 1, CloudErrorCode::networkFailure, std::nullopt, {}});
    EXPECT_EQ(codeOf(privateDb(a).deleteRecordsIfUnchanged(deleting, true)), 4);
    hooks.injectFault(
        {self(a), Operation::modifyRecords, 1, CloudErrorCode::zoneBusy, std::nullopt, QStringLiteral("I2")});
    EXPECT_EQ(codes(wait(privateDb(a).deleteRecordsIfUnchanged(deleting, true))), (std::vector<int> {22, 23}));
    // Copied before stored() runs, since its fetches would be logged too.
    const std::vector<CloudTestHooks::Call> calls = hooks.calls();
    EXPECT_TRUE(stored(zone, QStringLiteral("I1")).has_value());
    EXPECT_TRUE(stored(zone, QStringLiteral("I2")).has_value());

    ASSERT_EQ(calls.size(), 2u);
    for (const CloudTestHooks::Call& call : calls) {
        EXPECT_EQ(call.operation, Operation::modifyRecords);
        EXPECT_EQ(call.zoneName, zone.zoneName);
        EXPECT_TRUE(call.saved.isEmpty());
        EXPECT_EQ(call.deleted, (QStringList {QStringLiteral("I1"), QStringLiteral("I2")}));
    }
}

// Checks the log as well as the stored state, because saving the zone and then its records would
// leave the same state but make two calls.
TEST_P(CloudDatabaseOnBackends, ANewZoneIsMadeWithItsRecordsInOneWrite)
{
    const CloudZoneID wanted {QStringLiteral("vault-N")};
    hooks.clearCalls();
    const CloudZoneID made = wait(privateDb(a).createRecordZone(
        wanted, {item(wanted, QStringLiteral("info"), "name"), item(wanted, QStringLiteral("I1"), "one")}));
    const std::vector<CloudTestHooks::Call> calls = hooks.calls();
    EXPECT_EQ(made, wanted);
    EXPECT_EQ(zoneNames(a), (std::vector<QString> {QStringLiteral("vault-1"), QStringLiteral("vault-N")}));
    const std::optional<CloudRecord> info = stored(wanted, QStringLiteral("info"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(*info->encryptedValue(QStringLiteral("payload")), CloudValue(QByteArray("name")));
    EXPECT_FALSE(info->recordChangeTag.isEmpty());
    EXPECT_TRUE(stored(wanted, QStringLiteral("I1")).has_value());

    // One call, logged as the zone's making with the records it saved.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, Operation::saveZone);
    EXPECT_EQ(calls[0].zoneName, wanted.zoneName);
    EXPECT_EQ(calls[0].saved, (QStringList {QStringLiteral("info"), QStringLiteral("I1")}));

    // A zone with no records yet is made all the same; zones are made only in the private database.
    EXPECT_EQ(wait(privateDb(a).createRecordZone({QStringLiteral("vault-E")}, {})).zoneName, QStringLiteral("vault-E"));
    EXPECT_EQ(codeOf(account(a).sharedCloudDatabase().createRecordZone({QStringLiteral("vault-S")}, {})), 10);
}

// Unlike saveRecordZone, createRecordZone refuses a name already held by the caller or by another
// member. The loop tries vault-TA, held by A, and then vault-TB, held by B.
TEST_P(CloudDatabaseOnBackends, AZoneNameTakenByAnyoneIsRefusedAndNothingIsWritten)
{
    for (const QString& owner : {a, b}) {
        SCOPED_TRACE(owner.toStdString());
        const CloudZoneID taken {QStringLiteral("vault-T") + owner};
        wait(privateDb(owner).saveRecordZone(taken));
        const std::vector<QString> before = zoneNames(a);

        EXPECT_EQ(codeOf(privateDb(a).createRecordZone(taken, {item(taken, QStringLiteral("info"), "name")})),
            int(CloudErrorCode::constraintViolation));
        EXPECT_EQ(zoneNames(a), before);
        // The record is looked for where the zone exists. A has no vault-TB, so asking A's
        // database would fail for want of a zone and say nothing about the record.
        if (owner == a) {
            EXPECT_FALSE(stored(taken, QStringLiteral("info")).has_value());
        } else {
            EXPECT_EQ(codeOf(privateDb(b).fetchRecord({QStringLiteral("info"), taken})), 11);
        }
    }
    // Saving a zone that is there still keeps it, and another member may still save one of the same name.
    EXPECT_EQ(wait(privateDb(a).saveRecordZone(zone)), zone);
    EXPECT_EQ(wait(privateDb(b).saveRecordZone(zone)), zone);
}

// Each case spoils the write in a different way, and the whole call must fail with a single code.
// A fault on one record gives that record's code, 25, for the call, where an atomic modifyRecords
// would give a list of results with 22 for the neighbour.
TEST_P(CloudDatabaseOnBackends, ANewZoneWhoseWriteFailsIsNotMadeAtAll)
{
    const CloudZoneID wanted {QStringLiteral("vault-F")};
    CloudRecord share = item(wanted, CloudShare::recordName, "x");
    share.recordType = CloudShare::recordType;
    const struct
    {
        const char* name {};
        std::optional<CloudTestHooks::Fault> fault;
        CloudRecord second;
        int code {};
    } cases[] = {
        {"the operation fails",
            CloudTestHooks::Fault {a, Operation::saveZone, 1, CloudErrorCode::networkFailure, std::nullopt, {}},
            item(wanted, QStringLiteral("I1"), "one"), 4},
        {"one record fails",
            CloudTestHooks::Fault {a, Operation::saveZone, 1, CloudErrorCode::quotaExceeded, {}, QStringLiteral("I1")},
            item(wanted, QStringLiteral("I1"), "one"), 25},
        {"a record that may not be saved", std::nullopt, share, 12},
        {"a record of another zone", std::nullopt, item(zone, QStringLiteral("I1"), "one"), 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fault) {
            CloudTestHooks::Fault fault = *c.fault;
            fault.account = self(a);
            hooks.injectFault(fault);
        }
        EXPECT_EQ(
            codeOf(privateDb(a).createRecordZone(wanted, {item(wanted, QStringLiteral("info"), "name"), c.second})),
            c.code);
        EXPECT_EQ(zoneNames(a), std::vector<QString> {QStringLiteral("vault-1")});
        // In the last case I1 is addressed to vault-1, a zone that exists, so it has to be looked
        // for there and not in vault-F.
        EXPECT_FALSE(stored(zone, QStringLiteral("I1")).has_value());
    }
    // Nothing was left of the failed attempts: the name is free.
    hooks.clearFaults();
    // A leftover zone of this name would make this call fail with constraintViolation.
    wait(privateDb(a).createRecordZone(wanted, {item(wanted, QStringLiteral("info"), "name")}));
    EXPECT_TRUE(stored(wanted, QStringLiteral("info")).has_value());
}

// Destroys a container while its worker is held in a job and expects the waiting task to end with
// 20. One round uses a container that has already learnt its account, the other one that has not
// asked for it yet.
TEST_P(CloudDatabaseOnBackends, DestroyingAContainerWhileItsWorkerRunsEndsItsTasksWithoutResumingIntoIt)
{
    for (const bool knowsItsAccount : {false, true}) {
        SCOPED_TRACE(knowsItsAccount ? "signed in" : "signing in");
        std::unique_ptr<CloudAccountContainer> container
            = household.container(b, home.filePath(QStringLiteral("B/short-lived-cache")), &hooks);
        if (knowsItsAccount) {
            wait(container->userRecordName());
        }
        hooks.holdWork();
        auto listing = container->privateCloudDatabase().allRecordZones();
        // Without this wait the container could be destroyed before the worker picked up the job,
        // and the case under test would not arise.
        hooks.waitUntilWorkHeld();
        // Let go from another thread: the destruction waits for the job it holds.
        std::thread releaser([this] { hooks.releaseWork(); });
        // Blocks until the held job ends; a release placed after it on this thread would never be
        // reached.
        container.reset();
        releaser.join();
        EXPECT_EQ(codeOf(std::move(listing)), 20);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, CloudDatabaseOnBackends,
    ::testing::Values(CloudBackend::local, CloudBackend::postgres), CloudBackendName());

// The household server makes every zone itself: a member picks neither its id nor, by inserting a
// row of its own, one another member's next zone would get.
class HouseholdServerZones : public CloudDatabaseOnBackends
{
};

// Goes around the container and writes to the table as B's own database role. The first statement
// leaves the id to the server, the second picks 1000; both must fail on the table's permission.
TEST_P(HouseholdServerZones, AMemberCannotInsertAZoneRowOfItsOwn)
{
    self(b);
    const QString role = household.role(b);
    for (const QString& sql : {QStringLiteral("INSERT INTO qlt.zones(owner, name) VALUES ('%1', 'vault-X')").arg(role),
             QStringLiteral("INSERT INTO qlt.zones(id, owner, name) VALUES (1000, '%1', 'vault-X')").arg(role)}) {
        SCOPED_TRACE(sql.toStdString());
        // Starts at a failing value, so the exit check alone would also pass for a client that
        // never ran. The message checked below is what shows that the server gave the refusal.
        int exitCode = -1;
        QByteArray errors;
        household.server()->runClient(QStringLiteral("psql"),
            {QStringLiteral("-X"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"),
                QString::fromUtf8(household.connInfo(b)), QStringLiteral("-c"), sql},
            household.password(b), &exitCode, &errors);
        EXPECT_NE(exitCode, 0);
        EXPECT_TRUE(errors.contains("permission denied for table zones")) << errors.toStdString();
    }
    // The zones that members make still take the ids the server gives.
    EXPECT_EQ(wait(privateDb(b).createRecordZone({QStringLiteral("vault-B")}, {})).zoneName, QStringLiteral("vault-B"));
    EXPECT_EQ(zoneNames(b), std::vector<QString> {QStringLiteral("vault-B")});
}

// The derived fixture brings the helpers but not the tests above, which belong to their own suite,
// so only the zone row test runs here. It needs a server to talk to, hence the single backend.
INSTANTIATE_TEST_SUITE_P(Server, HouseholdServerZones, ::testing::Values(CloudBackend::postgres), CloudBackendName());

} // namespace
