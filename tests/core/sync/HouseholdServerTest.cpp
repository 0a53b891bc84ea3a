/*
 * Runs the PostgreSQL cloud against a real test server from three sides: psql sessions under the
 * members' own login roles, the command-line tool with a separate home per computer, and app
 * devices that unlock, save, move and sync. The psql sessions bypass the client code, so they show
 * what the server itself enforces. The tool and the containers then show which error and which
 * words a member gets for a refusal. The outage tests stop and start the server, some from hooks
 * that fire in the middle of an operation, and compare what the device holds afterwards with what
 * was written.
 */
#include "SyncFixture.h"
#include "cloud/pg/CloudPgContainer.h"
#include "cloud/pg/CloudPgKeys.h"
#include "cloud/pg/CloudPgSchema.h"
#include "cloud/pg/HouseholdRefusal.h"
#include "cloud/pg/PgConnection.h"
#include "core/ErrorMessage.h"
#include "core/sync/CloudRecords.h"
#include "core/sync/SyncRetry.h"
#include "platform/secrets/Crypto.h"
#include "shared/JsonCoding.h"
#include "support/clock/SteppedClock.h"
#include "support/cloud/CloudToolRun.h"
#include "support/cloud/PostgresTestServer.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QSet>
#include <QTest>
#include <functional>
#include <iostream>
#include <map>

namespace {

// What only the household server has: members who are login roles, access the server enforces,
// keys that travel through the account, and a server that goes away and comes back.
class HouseholdServer : public SyncFixture
{
protected:
    // The backend is chosen in the constructor, before GoogleTest calls SetUp. The server() helper
    // below relies on it, since it dereferences the server pointer that household hands out.
    HouseholdServer()
        : SyncFixture(CloudBackend::postgres)
    { }

    PostgresTestServer& server() { return *household.server(); }

    // A failure that only shows under load needs the server's side of it.
    void TearDown() override
    {
        // The log is read before the base class tears down, and the base teardown runs whether or
        // not the test failed.
        if (HasFailure()) {
            QFile log(server().logFile());
            if (log.open(QIODevice::ReadOnly)) {
                const QByteArray text = log.readAll();
                // Prints the last 6000 bytes, or the whole log if it is shorter, so a long run
                // does not flood the test output.
                std::cerr << "--- server log, last lines ---\n" << text.right(6000).toStdString() << '\n';
            }
        }
        SyncFixture::TearDown();
    }

    // Rows of a statement that `account` runs in its own psql session.
    QStringList psqlAs(const QString& account, const QString& sql)
    {
        // Starts at -1, so a client that never reported an exit code fails the check for 0 below.
        int exitCode = -1;
        QByteArray errors;
        // -X skips the user's psqlrc, -A turns off column alignment and -t leaves out headers and
        // row counts, so the output is bare rows. Several columns arrive in one string joined by a
        // bar, as in "t|t".
        const QByteArray out = server().runClient(QStringLiteral("psql"),
            {QStringLiteral("-X"), QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("-d"),
                QString::fromUtf8(household.connInfo(account)), QStringLiteral("-c"), sql},
            household.password(account), &exitCode, &errors);
        EXPECT_EQ(exitCode, 0) << errors.toStdString();
        // psql ends its output with a newline, which would otherwise add an empty last row. A row
        // that is itself an empty string is dropped as well, so a query whose result may be empty
        // text needs a count or a comparison instead.
        return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Rows of a statement the administrator runs.
    QStringList psqlAdmin(const QString& sql)
    {
        int exitCode = -1;
        QByteArray errors;
        // Runs as the administrator in the household's database, with an empty password argument.
        // Tests use it for what a member's role may not do, such as creating, renaming or dropping
        // roles, and for counts that row policies must not narrow.
        const QByteArray out = server().runClient(QStringLiteral("psql"),
            {QStringLiteral("-X"), QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("-v"),
                QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"),
                QString::fromUtf8(server().adminConnInfo(household.database())), QStringLiteral("-c"), sql},
            {}, &exitCode, &errors);
        EXPECT_EQ(exitCode, 0) << errors.toStdString();
        return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // A statement that `account`'s psql session runs and the server refuses; the server's words.
    QByteArray refusedFor(const QString& account, const QString& sql)
    {
        // The counterpart of psqlAs: here exit code 0 is the failure. Callers must still look for
        // the expected words in the returned error text, such as "permission denied", because a
        // misspelt statement would end with a non-zero code too.
        int exitCode = -1;
        QByteArray errors;
        server().runClient(QStringLiteral("psql"),
            {QStringLiteral("-X"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"),
                QString::fromUtf8(household.connInfo(account)), QStringLiteral("-c"), sql},
            household.password(account), &exitCode, &errors);
        EXPECT_NE(exitCode, 0) << sql.toStdString();
        return errors;
    }

    // qltpass-cloud on one of a member's computers: HOME and the XDG folders of its own.
    ToolRun toolOn(const QString& computer, const QStringList& arguments, const QByteArray& input = {})
    {
        // Starts from the real environment and replaces four variables, so "pc1" gets
        // <home>/pc1/HOME, <home>/pc1/XDG_DATA_HOME and so on. Two runs with the same computer
        // name share these folders, and what the tool remembers from one run is there for the
        // next; different names share nothing through them.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString root = home.filePath(computer);
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            environment.insert(QString::fromLatin1(name), root + QLatin1Char('/') + QString::fromLatin1(name));
        }
        return runCloudTool(arguments, input, environment);
    }

    // A set drops doubled ids, so comparing its size with items().size() shows whether two items
    // carry the same id.
    QSet<QUuid> itemIds(const Vault& vault)
    {
        QSet<QUuid> ids;
        for (const Item& item : vault.items()) {
            ids.insert(item.id);
        }
        return ids;
    }

    // These are the fixture's account names, not login roles. The role PostgreSQL knows comes from
    // household.role(a), and statements that name a member need that one.
    const QString a = QStringLiteral("A");
    const QString b = QStringLiteral("B");
};

TEST_F(HouseholdServer, AnotherMembersSessionSeesNoRowOfAPrivateZone)
{
    const CloudZoneID narae = makeZone(a, QStringLiteral("vault-N"), QStringLiteral("나래"));
    putItem(a, narae, QStringLiteral("메일"));
    makeZone(a, QStringLiteral("vault-H"), householdVaultName());
    recordName(b);
    shareZone(a, QStringLiteral("vault-H"), b);

    // B sees the shared zone and nothing of A's private one, in any table.
    EXPECT_EQ(
        psqlAs(b, QStringLiteral("SELECT name FROM qlt.zones ORDER BY id")), QStringList {QStringLiteral("vault-H")});
    for (const QString& table : {QStringLiteral("records"), QStringLiteral("fields"), QStringLiteral("zone_keys"),
             QStringLiteral("participants"), QStringLiteral("shares")}) {
        SCOPED_TRACE(table.toStdString());
        EXPECT_EQ(psqlAs(b,
                      QStringLiteral("SELECT count(*) FROM qlt.%1 t JOIN qlt.zones z ON z.id = t.zone_id"
                                     " WHERE z.name = 'vault-N'")
                          .arg(table)),
            QStringList {QStringLiteral("0")});
    }
    // This count does not join to the zone's row. A record B could read although its zone row is
    // hidden would drop out of the joins above, but it is counted here, because its zone_id is not
    // among the ids B can select.
    EXPECT_EQ(psqlAs(b,
                  QStringLiteral("SELECT count(*) FROM qlt.records WHERE zone_id NOT IN"
                                 " (SELECT id FROM qlt.zones WHERE name = 'vault-H')")),
        QStringList {QStringLiteral("0")});
    // A third member sees nothing at all, and may not write into A's zone.
    const QString c = QStringLiteral("C");
    recordName(c);
    EXPECT_EQ(psqlAs(c, QStringLiteral("SELECT count(*) FROM qlt.records")), QStringList {QStringLiteral("0")});
    // The id has to be read as A, since the zone is hidden from the others. With a real zone id
    // the insert below is otherwise plausible, so the refusal has to come from the row policy and
    // not from an id that does not exist.
    const QStringList zoneId = psqlAs(a, QStringLiteral("SELECT id FROM qlt.zones WHERE name = 'vault-N'"));
    ASSERT_EQ(zoneId.size(), 1);
    int exitCode = -1;
    QByteArray errors;
    server().runClient(QStringLiteral("psql"),
        {QStringLiteral("-X"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"),
            QString::fromUtf8(household.connInfo(c)), QStringLiteral("-c"),
            QStringLiteral("INSERT INTO qlt.records(zone_id, name, type, seq) VALUES (%1, 'x', 'Item', 1000)")
                .arg(zoneId.first())},
        household.password(c), &exitCode, &errors);
    EXPECT_NE(exitCode, 0);
    EXPECT_TRUE(errors.contains("row-level security")) << errors.toStdString();
    // Asked as A, who would see the row if it had been written; C's own count would be 0 either
    // way.
    EXPECT_EQ(psqlAs(a, QStringLiteral("SELECT count(*) FROM qlt.records WHERE name = 'x'")),
        QStringList {QStringLiteral("0")});
}

TEST_F(HouseholdServer, AMoveProofOtherMembersWriteDeletesNothingAndOwnMovesStillFinish)
{
    const CloudZoneID privateZone = makeZone(a, QStringLiteral("vault-P"), QStringLiteral("가람"));
    makeZone(a, QStringLiteral("vault-H"), householdVaultName());
    shareZone(a, QStringLiteral("vault-H"), b);
    SyncDevice& garam = device(a);
    SyncDevice& narae = device(b);
    garam.unlock();
    narae.unlock();
    // Finds a vault by zone name alone, because the owner part of the zone id differs between the
    // owner's view and a participant's. If nothing matches, the test is marked as failed and an
    // empty VaultInfo is returned so that the lambda still has a result.
    const auto vaultOf = [](const Vault& vault, const QString& zoneName) {
        for (const VaultInfo& info : vault.vaults()) {
            if (info.zoneID.zoneName == zoneName) {
                return info;
            }
        }
        ADD_FAILURE() << "no vault " << zoneName.toStdString();
        return VaultInfo();
    };
    const VaultInfo own = vaultOf(garam.vault, QStringLiteral("vault-P"));
    // One zone seen from two sides: garam owns it and reaches it through her private database,
    // narae takes part and reaches it through the shared one. Vault keys and zone ids must come
    // from the side whose device or database is asked.
    const VaultInfo household = vaultOf(garam.vault, QStringLiteral("vault-H"));
    const VaultInfo householdOfNarae = vaultOf(narae.vault, QStringLiteral("vault-H"));
    const CloudZoneID householdZone = cloudZoneID(household.zoneID);
    // Brings a device to rest: uploads end, local writes land, a sync runs, and then both are
    // awaited again because the sync can itself start uploads, for example to finish a move. An
    // ASSERT in a lambda leaves just the lambda, so the test goes on after a timeout, marked as
    // failed.
    const auto settle = [](SyncDevice& device) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return device.vault.runningUploads() == 0; }, 60000));
        device.vault.waitForWrites();
        wait(device.vault.sync());
        ASSERT_TRUE(QTest::qWaitFor([&] { return device.vault.runningUploads() == 0; }, 60000));
        device.vault.waitForWrites();
    };
    // Looks the record up on the server, not in the device's cache, and turns unknownItem into
    // nullopt. Another error code also gives nullopt but fails the test, so a lost connection
    // cannot pass for a deleted record. It asks the private database, which suits garam for both
    // zones since she owns both.
    const auto record
        = [&](SyncDevice& device, const QUuid& id, const CloudZoneID& zone) -> std::optional<CloudRecord> {
        try {
            return wait(device.cloud.privateCloudDatabase().fetchRecord({Json::uuidText(id), zone}));
        } catch (const CloudError& error) {
            EXPECT_EQ(error.code(), CloudErrorCode::unknownItem);
            return std::nullopt;
        }
    };
    // Lists one vault's contents as "title:password", sorted, so that a single comparison covers
    // which items are there and whose password they carry. An item without a password ends in a
    // bare colon.
    const auto inVault = [](const Vault& vault, const VaultInfo& where) {
        QStringList passwords;
        for (const Item& item : vault.items()) {
            if (item.vaultID == vaultKey(where)) {
                passwords << item.title + u':' + item.password;
            }
        }
        passwords.sort();
        return passwords;
    };

    // garam moves Y from her private vault into the shared one, and X, which narae saw there, out.
    Item y(QStringLiteral("여권"));
    y.password = QStringLiteral("여권 비밀번호");
    y.vaultID = vaultKey(own);
    Item x(QStringLiteral("은행"));
    x.password = QStringLiteral("처음 비밀번호");
    x.vaultID = vaultKey(household);
    garam.vault.save(y);
    garam.vault.save(x);
    settle(garam);
    wait(narae.vault.sync());
    // Before the moves narae knows X with its first password and nothing of Y. That gives her a
    // real item id to write under later.
    ASSERT_EQ(inVault(narae.vault, householdOfNarae), QStringList {QStringLiteral("은행:처음 비밀번호")});
    garam.vault.move({y.id}, household.zoneID, household.shared);
    garam.vault.move({x.id}, own.zoneID, own.shared);
    settle(garam);
    // The local x still names the shared vault, while the move has put the item into the private
    // one. The vault id is set first, or saving the new password would ask for the item to be in
    // the shared vault again.
    Item edited = x;
    edited.vaultID = vaultKey(own);
    edited.password = QStringLiteral("가람의 새 비밀번호");
    garam.vault.save(edited);
    settle(garam);
    EXPECT_FALSE(record(garam, y.id, privateZone));
    EXPECT_TRUE(record(garam, y.id, householdZone));
    EXPECT_FALSE(record(garam, x.id, householdZone));
    // Keeps the private record as it stands after the move and the edit. Its change tag goes into
    // the forged proof below and is compared again at the end.
    const std::optional<CloudRecord> before = record(garam, x.id, privateZone);
    ASSERT_TRUE(before);

    // What narae reads of Y's moved record says nothing of where it came from.
    const CloudRecord moved = wait(
        narae.cloud.sharedCloudDatabase().fetchRecord({Json::uuidText(y.id), cloudZoneID(householdOfNarae.zoneID)}));
    // Collects the names of the encrypted values and looks inside each one. The exact comparison
    // of names after the loop also catches an added field whose content would slip past the two
    // text checks.
    QStringList keys;
    for (const auto& [key, value] : moved.encryptedValues) {
        keys << key;
        const auto* text = std::get_if<QString>(&value);
        const auto* bytes = std::get_if<QByteArray>(&value);
        // A value that is neither text nor bytes counts as empty here, so for such a value the
        // comparison of key names is what remains.
        const QByteArray seen = text ? text->toUtf8() : bytes ? *bytes : QByteArray();
        EXPECT_FALSE(seen.contains("vault-P")) << key.toStdString();
        EXPECT_FALSE(seen.contains(recordName(a).toUtf8())) << key.toStdString();
    }
    keys.sort();
    EXPECT_EQ(keys, (QStringList {CloudRecords::moveProofKey, QStringLiteral("payload")}));

    // narae's own client writes X into the shared vault with every proof she can make, the true
    // change tag of garam's private X standing for a guess.
    Item planted = x;
    // planted is a copy of x and so has the id of garam's private item. Two records with one id in
    // two zones are also what a half-finished move looks like, which is the confusion this step
    // tries to bring about.
    planted.password = QStringLiteral("나래의 비밀번호");
    planted.vaultID = vaultKey(householdOfNarae);
    CloudRecord forged = itemRecord(planted, cloudZoneID(householdOfNarae.zoneID));
    forged.encryptedValues[QStringLiteral("movedFrom")] = vaultKey(own);
    forged.encryptedValues[QStringLiteral("movedFromTag")] = before->recordChangeTag;
    // The proof is computed by the same function and from the true item id, vault keys and change
    // tag. What differs from a proof of garam's is the key, which comes from narae's account, so
    // the key alone has to decide.
    const QByteArray naraesKey = wait(narae.cloud.accountKey(CloudRecords::moveProofPurpose));
    forged.encryptedValues[CloudRecords::moveProofKey]
        = moveProof(naraesKey, x.id, vaultKey(household), vaultKey(own), before->recordChangeTag);
    putRecords(b, true, {forged});
    // Settles twice, so that a deletion the first sync might have queued because of the forged
    // record would be carried out and seen by the checks below.
    settle(garam);
    settle(garam);

    // garam's private X is where it was, as she left it, in her app and on the server.
    const std::optional<CloudRecord> after = record(garam, x.id, privateZone);
    ASSERT_TRUE(after);
    // An equal change tag says more than equal contents: the record was not even rewritten, let
    // alone deleted and put back.
    EXPECT_EQ(after->recordChangeTag, before->recordChangeTag);
    EXPECT_EQ(itemFromRecord(*after)->password, QStringLiteral("가람의 새 비밀번호"));
    EXPECT_EQ(inVault(garam.vault, own), QStringList {QStringLiteral("은행:가람의 새 비밀번호")});
    // narae's copy stays an item of its own in the shared vault, under an id of its own.
    EXPECT_EQ(inVault(garam.vault, household),
        (QStringList {QStringLiteral("여권:여권 비밀번호"), QStringLiteral("은행:나래의 비밀번호")}));
    // The planted copy arrived with the id of the private X. Equal sizes mean no id occurs twice
    // in garam's app, so one of the two was given an id of its own.
    EXPECT_EQ(itemIds(garam.vault).size(), garam.vault.items().size());
    EXPECT_EQ(garam.vault.syncError(), std::nullopt);

    // A move of garam's cut after its new copy was written is finished by her other computer.
    Item car(QStringLiteral("자동차"));
    // This item has an attachment, so finishing the move has to bring over a file as well as a
    // record. The size 3 is the length of "pdf", the content saved with it.
    car.vaultID = vaultKey(own);
    const Attachment paper {QUuid::createUuid(), QStringLiteral("등록증.pdf"), 3};
    car.attachments = {paper};
    garam.vault.save(car, {{paper, QByteArray("pdf")}});
    settle(garam);
    // The failing fetchRecord stops the move between its two halves. The asserts below confirm the
    // starting point for the rest: the record is in both zones at once.
    injectFault(a, CloudTestHooks::Operation::fetchRecord, 1, CloudErrorCode::quotaExceeded);
    garam.vault.move({car.id}, household.zoneID, household.shared);
    // Waits for the uploads alone and does not call settle, whose sync could finish the move on
    // this computer before the laptop has had its turn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return garam.vault.runningUploads() == 0; }, 60000));
    ASSERT_TRUE(record(garam, car.id, privateZone));
    ASSERT_TRUE(record(garam, car.id, householdZone));
    // The laptop has no outbox entry for this move and learns of it from the cloud. Unlocking it
    // and waiting for its uploads is enough; the test asks for no sync. Its proof check can
    // succeed because it signs in to the same account.
    SyncDevice& laptop = otherComputer(a);
    laptop.unlock();
    ASSERT_TRUE(QTest::qWaitFor([&] { return laptop.vault.runningUploads() == 0; }, 60000));
    EXPECT_FALSE(record(laptop, car.id, privateZone));
    EXPECT_TRUE(record(laptop, car.id, householdZone));
    EXPECT_EQ(wait(laptop.vault.fetchFile(paper.id, household.zoneID, false)), QByteArray("pdf"));
    // And the first computer, whose outbox still held the move, ends with the same.
    settle(garam);
    EXPECT_EQ(inVault(garam.vault, household),
        (QStringList {
            QStringLiteral("여권:여권 비밀번호"), QStringLiteral("은행:나래의 비밀번호"), QStringLiteral("자동차:")}));
    // No pending change may remain: the first computer has to recognise that its queued move is
    // already done, and not keep it waiting or report an error.
    EXPECT_EQ(garam.vault.pendingChanges(), 0);
    EXPECT_EQ(garam.vault.syncError(), std::nullopt);
}

TEST_F(HouseholdServer, OnlyTheRightPasswordSignsAMemberIn)
{
    const CloudZoneID zone = makeZone(a, QStringLiteral("vault-1"), QStringLiteral("나래"));
    putItem(a, zone, QStringLiteral("은행"));
    recordName(b);

    // A's second computer: the same role and password open the same keys.
    CloudPgContainer second(household.connInfo(a), household.password(a), nullptr, home.filePath(QStringLiteral("c2")));
    // The second container has a cache folder of its own, so the name it reads below cannot come
    // from the first computer's cache. The name is stored encrypted, so reading it shows that the
    // keys were opened and not just that the login worked.
    EXPECT_EQ(wait(second.userRecordName()), recordName(a));
    const CloudRecord info = wait(second.privateCloudDatabase().fetchRecord({QStringLiteral("info"), zone}));
    EXPECT_EQ(info.encryptedValues.at(QStringLiteral("name")), CloudValue(QStringLiteral("나래")));

    // B's password does not make anyone A, and a connection string cannot carry a password.
    CloudPgContainer impostor(
        household.connInfo(a), household.password(b), nullptr, home.filePath(QStringLiteral("c3")));
    EXPECT_EQ(codeOf(impostor.userRecordName()), int(CloudErrorCode::notAuthenticated));
    // The password inside the string is the right one. The different error code therefore shows
    // that the form of the string is refused, not the password: invalidArguments here,
    // notAuthenticated for the wrong password above.
    CloudPgContainer inline_(
        household.connInfo(a) + " password=" + household.password(a), {}, nullptr, home.filePath(QStringLiteral("c4")));
    EXPECT_EQ(codeOf(inline_.userRecordName()), int(CloudErrorCode::invalidArguments));
}

TEST_F(HouseholdServer, OnlyLiteralLoopbackAndSocketsGoWithoutTlsByDefault)
{
    // A string counts as loopback when what it names is a literal loopback address or a socket
    // folder, with host and hostaddr agreeing if both are given. Names do not count: localhost is
    // false, and so is a name that begins like a loopback address. One other host in a
    // comma-separated list makes the whole string false.
    const struct
    {
        const char* conninfo;
        bool loopback;
    } cases[] = {
        {"host=127.0.0.1 port=5432", true},
        {"host=127.0.0.2", true},
        {"host=::1", true},
        {"host=/run/postgresql", true},
        {"host=127.0.0.1 hostaddr=127.0.0.1", true},
        {"dbname=x", false}, // PGHOST or a service file may name any host
        {"service=household", false},
        {"postgresql://localhost/x", false},
        {"host=127.attacker.example", false},
        {"host=127.0.0.1.example hostaddr=127.0.0.2", false},
        {"host=household.test hostaddr=127.0.0.2", false},
        {"host=127.0.0.1 hostaddr=192.168.0.10", false},
        {"host=192.168.0.10", false},
        {"host=127.0.0.1,nas.local", false},
        {"postgresql://nas.local/x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PgConnection::isLoopback(c.conninfo), c.loopback) << c.conninfo;
    }
}

// The environment of one case, put back afterwards.
class ScopedEnvironment
{
public:
    explicit ScopedEnvironment(const std::map<QByteArray, QByteArray>& values)
    {
        // Remembers the old value before it overwrites it. qgetenv gives an empty array both for
        // an unset variable and for an empty one, so a separate flag records which it was.
        for (const auto& [name, value] : values) {
            m_saved[name] = qgetenv(name.constData());
            m_had[name] = qEnvironmentVariableIsSet(name.constData());
            qputenv(name.constData(), value);
        }
    }
    ~ScopedEnvironment()
    {
        // Both maps were filled with the same names, so the flag is there for each saved value. A
        // variable that was unset is removed again and not left behind as empty, which a library
        // reading the environment could treat differently.
        for (const auto& [name, value] : m_saved) {
            if (m_had[name]) {
                qputenv(name.constData(), value);
            } else {
                qunsetenv(name.constData());
            }
        }
    }

private:
    std::map<QByteArray, QByteArray> m_saved;
    std::map<QByteArray, bool> m_had;
};

TEST_F(HouseholdServer, ANamedHostIsReachedOnlyWithItsVerifiedCertificate)
{
    const QByteArray password = household.password(a);
    const QByteArray role = household.role(a).toUtf8();
    const QByteArray database = household.database().toUtf8();
    const QByteArray port = QByteArray::number(server().port());
    const QByteArray named = server().namedConnInfo(household.database(), household.role(a));
    const QByteArray ca = " sslrootcert=" + server().caFile().toUtf8();
    const QByteArray wrongCa = " sslrootcert=" + server().wrongCaFile().toUtf8();
    // Names no host, so libpq has to take it from PGHOST or from the service file. The cases built
    // on it check that a host from there is treated like one written in the string.
    const QByteArray who = "user=" + role + " dbname=" + database;
    const QString serviceFile = home.filePath(QStringLiteral("pg_service.conf"));
    QFile service(serviceFile);
    ASSERT_TRUE(service.open(QIODevice::WriteOnly));
    // The service file names a host but points it at the local machine, so the test server can
    // answer. It also asks for sslmode=disable, which must not switch the certificate check off:
    // without the CA the case is refused, with it the connection succeeds.
    service.write("[household]\nhost=household.test\nhostaddr=127.0.0.2\nport=" + port + "\nsslmode=disable\n");
    service.close();
    const std::map<QByteArray, QByteArray> pgHost {
        {"PGHOST", "household.test"}, {"PGHOSTADDR", "127.0.0.2"}, {"PGPORT", port}, {"PGSSLMODE", "disable"}};

    // Each row is a connection string, the environment it runs in, and whether it may connect. A
    // named host passes with the CA that signed its certificate and a matching name. Asking for
    // sslmode=require in the string is refused even with the right CA, because that mode does not
    // verify the host's name. Literal loopback connects without a certificate.
    const struct
    {
        const char* name;
        QByteArray conninfo;
        std::map<QByteArray, QByteArray> environment;
        bool connects;
    } cases[] = {
        {"the household's CA", named + ca, {}, true},
        {"no CA", named, {}, false},
        {"a CA that did not sign it", named + wrongCa, {}, false},
        {"another name", server().namedConnInfo(household.database(), household.role(a), "other.test") + ca, {}, false},
        {"a name that starts like loopback",
            server().namedConnInfo(household.database(), household.role(a), "127.0.0.1.example") + ca, {}, false},
        {"sslmode=require in the string", named + ca + " sslmode=require", {}, false},
        {"sslmode=disable in the string", named + " sslmode=disable", {}, false},
        {"PGSSLMODE", named, {{"PGSSLMODE", "disable"}}, false},
        {"PGHOST", who, pgHost, false},
        {"PGHOST with the CA", who + ca, pgHost, true},
        {"a service file", "service=household " + who, {{"PGSERVICEFILE", serviceFile.toUtf8()}}, false},
        {"a service file with the CA", "service=household " + who + ca, {{"PGSERVICEFILE", serviceFile.toUtf8()}},
            true},
        {"literal loopback", household.connInfo(a), {{"PGSSLMODE", "disable"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The environment is set before the connection object exists and outlives it, since locals
        // are destroyed in reverse order. The object is built outside the try, so a refusal is
        // expected from exec and not from the constructor.
        ScopedEnvironment environment(c.environment);
        PgConnection connection(c.conninfo, password);
        try {
            // Asking for current_user shows not just that a connection exists but that it belongs
            // to the member's role. The next line is reached when exec returned, so for a row that
            // must not connect it is the line that fails.
            EXPECT_EQ(connection.exec("SELECT current_user::text").text(0, 0), QString::fromUtf8(role));
            EXPECT_TRUE(c.connects);
        } catch (const CloudError& error) {
            EXPECT_FALSE(c.connects) << error.message().toStdString();
            // Its own code and message, not a network failure to wait out.
            EXPECT_EQ(error.code(), CloudErrorCode::notAuthenticated);
        }
    }
    // What the member reads.
    try {
        // A named host without a CA, the plainest refused case, checked once for its reason and
        // for the exact words shown. The ADD_FAILURE after it is needed because a connection that
        // succeeds would skip the handler with its checks.
        PgConnection(named, password).exec("SELECT 1");
        ADD_FAILURE();
    } catch (const CloudError& error) {
        EXPECT_TRUE(isRefusal(error, HouseholdRefusal::tlsRequired));
        EXPECT_EQ(errorMessage(error), userMessage(HouseholdRefusal::tlsRequired));
    }
}

TEST_F(HouseholdServer, AMemberJoinsWithACodeAndAPasswordOnlyTheyKnow)
{
    const QString admin = QString::fromUtf8(server().adminConnInfo(household.database()));
    const QString role = household.database() + QStringLiteral("_narae");
    const QString member = QString::fromUtf8(server().namedConnInfo(household.database(), role));
    const QString ca = server().caFile();
    const QByteArray chosen = "나래가 고른 비밀번호";
    const QByteArray changed = "나래의 새 비밀번호";

    const ToolRun added
        = toolOn(QStringLiteral("server"), {QStringLiteral("--server"), admin, QStringLiteral("add-member"), role});
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    // The first output line has fields separated by tabs, and the join code is the third. The
    // length is asserted before the code is used, since the later steps would otherwise fail with
    // misleading errors.
    const QString code = added.out.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char('\t'), 2, 2);
    ASSERT_EQ(code.size(), 29) << added.out.toStdString();

    // First computer: the code once, with the CA certificate; the password is the member's own.
    const QStringList signIn {
        QStringLiteral("--server"), member, QStringLiteral("--password-stdin"), QStringLiteral("sign-in")};
    const ToolRun joined = toolOn(QStringLiteral("pc1"),
        signIn + QStringList {QStringLiteral("--join"), code, QStringLiteral("--ca"), ca}, chosen + '\n');
    ASSERT_EQ(joined.exitCode, 0) << joined.err.toStdString();
    EXPECT_TRUE(joined.out.endsWith(role + QLatin1Char('\n'))) << joined.out.toStdString();
    // The same valid code with another password on another computer. It must fail as a used code,
    // so that someone who sees the code later cannot set a password of their own.
    const ToolRun again = toolOn(QStringLiteral("pc2"),
        signIn + QStringList {QStringLiteral("--join"), code, QStringLiteral("--ca"), ca}, "다른 비밀번호\n");
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains(userMessage(HouseholdRefusal::joinCodeRefused))) << again.err.toStdString();
    // The code alone signs in no more.
    PgConnection byCode(server().memberConnInfo(household.database(), role), code.toLatin1());
    // The code is tried here as the role's database password. It has to stop working once the
    // member has chosen a password, or whoever created the code could still log in with it.
    EXPECT_THROW(byCode.exec("SELECT 1"), CloudError);

    // A vault made on the first computer.
    CloudPgContainer first(
        member.toUtf8() + " sslrootcert=" + ca.toUtf8(), chosen, nullptr, home.filePath(QStringLiteral("cache1")));
    // This container reads nothing of the tool's sign-in; it is given the CA and the password
    // directly. The zone it creates is what the later steps use to see whether a password still
    // opens the member's data.
    const CloudZoneID zone {QStringLiteral("vault-N"), CloudZoneID::defaultOwnerName};
    wait(first.privateCloudDatabase().createRecordZone(zone, {vaultInfoLike(zone, QStringLiteral("info"))}));

    // Second computer: the same password; no code, no CA given again on the first computer.
    const ToolRun second
        = toolOn(QStringLiteral("pc2"), signIn + QStringList {QStringLiteral("--ca"), ca}, chosen + '\n');
    // pc2 has not joined successfully before, as its attempt with the used code failed. The
    // member's password and the CA are enough, and the output has to name the same member as on
    // the first computer.
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(second.out, joined.out);

    // passwd on the first computer; the second signs in again with the new password.
    const ToolRun passwd = toolOn(QStringLiteral("pc1"), {QStringLiteral("--server"), member, QStringLiteral("passwd")},
        chosen + '\n' + changed + '\n');
    ASSERT_EQ(passwd.exitCode, 0) << passwd.err.toStdString();
    // pc2 is given no CA this time. The refusal must be about the password, so the CA from its
    // earlier sign-in still has to be in force; with no CA at all the named host would be refused
    // for TLS before a password counted.
    const ToolRun stale = toolOn(QStringLiteral("pc2"), signIn, chosen + '\n');
    EXPECT_EQ(stale.exitCode, 1);
    EXPECT_TRUE(stale.err.contains(userMessage(HouseholdRefusal::passwordRejected))) << stale.err.toStdString();
    const ToolRun renewed = toolOn(QStringLiteral("pc2"), signIn, changed + '\n');
    ASSERT_EQ(renewed.exitCode, 0) << renewed.err.toStdString();
    CloudPgContainer other(
        member.toUtf8() + " sslrootcert=" + ca.toUtf8(), changed, nullptr, home.filePath(QStringLiteral("cache2")));
    // An empty cache folder and the new password find the zone made under the old one. Changing
    // the password must therefore keep the member's keys and not replace them, or earlier data
    // would be lost.
    EXPECT_EQ(wait(other.privateCloudDatabase().allRecordZones()).size(), 1u);
    EXPECT_EQ(wait(other.privateCloudDatabase().fetchRecord({QStringLiteral("info"), zone})).recordID.recordName,
        QStringLiteral("info"));

    // A password the administrator sets signs in but opens nothing, and says so.
    psqlAdmin(QStringLiteral("ALTER ROLE %1 PASSWORD 'chosen-by-admin'").arg(role));
    // The server accepts the login, because the administrator may set a role's password. The
    // member's private key is still locked with the password the member chose, so it cannot be
    // opened, and this gets a refusal of its own that differs from a wrong password.
    CloudPgContainer admins(member.toUtf8() + " sslrootcert=" + ca.toUtf8(), "chosen-by-admin", nullptr,
        home.filePath(QStringLiteral("cache3")));
    try {
        wait(admins.userRecordName());
        ADD_FAILURE();
    } catch (const CloudError& error) {
        EXPECT_TRUE(isRefusal(error, HouseholdRefusal::keyNotOpened));
        EXPECT_EQ(errorMessage(error), userMessage(HouseholdRefusal::keyNotOpened));
    }

    // Neither the administrator's output nor the server's log holds a password the member chose.
    QFile log(server().logFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    // Without this check the search below would prove little, since a log without statements holds
    // no password either. The join call passed through the log, so a password sent along in clear
    // text would be found there.
    EXPECT_TRUE(logged.contains("qlt.join")); // statements are logged
    for (const QByteArray& password : {chosen, changed}) {
        EXPECT_FALSE(added.out.toUtf8().contains(password));
        EXPECT_FALSE(logged.contains(password));
    }
}

TEST_F(HouseholdServer, AMembersSessionCannotSquatZonesForceSharesOrCountRows)
{
    makeZone(a, QStringLiteral("vault-A"), QStringLiteral("가람"));
    recordName(b);
    const QString zoneId = psqlAs(a, QStringLiteral("SELECT id FROM qlt.zones WHERE name = 'vault-A'")).value(0);
    const QString roleB = household.role(b);

    // Zones are made by the server only; the rightful member makes one through it.
    EXPECT_TRUE(refusedFor(
        b, QStringLiteral("INSERT INTO qlt.zones(id, owner, name) VALUES (%1 + 1, '%2', 'vault-X')").arg(zoneId, roleB))
                    .contains("permission denied"));
    // Setting the sequence by hand could make later zone ids collide or jump, so this is refused
    // as well as the direct insert. make_zone remains as the way in, and the call below shows that
    // it works for the same member.
    EXPECT_TRUE(refusedFor(b, QStringLiteral("SELECT setval('qlt.zones_id_seq', 1000)")).contains("permission denied"));
    EXPECT_EQ(psqlAs(b, QStringLiteral("SELECT qlt.make_zone('vault-B', true) IS NOT NULL")),
        QStringList {QStringLiteral("t")});

    // The owner invites; only the participant accepts.
    EXPECT_TRUE(refusedFor(a,
        QStringLiteral("INSERT INTO qlt.participants(zone_id, member, permission, accepted)"
                       " VALUES (%1, '%2', 1, true)")
            .arg(zoneId, roleB))
                    .contains("permission denied"));
    // A share and an invitation, both written directly by the owner. The insert that follows
    // differs from the refused one above in leaving out the accepted column, so the permission
    // depends on the column and not on the table alone.
    psqlAs(a, QStringLiteral("INSERT INTO qlt.shares(zone_id, token) VALUES (%1, 'token-a')").arg(zoneId));
    psqlAs(a,
        QStringLiteral("INSERT INTO qlt.participants(zone_id, member, permission) VALUES (%1, '%2', 1)")
            .arg(zoneId, roleB));
    EXPECT_TRUE(
        refusedFor(a, QStringLiteral("UPDATE qlt.participants SET accepted = true WHERE zone_id = %1").arg(zoneId))
            .contains("permission denied"));
    const QString token = QStringLiteral("token-a");
    // The invitation alone opens nothing: B counts 0 records now and more than 0 after
    // accept_share. The same query runs both times, so the acceptance is what makes the
    // difference.
    EXPECT_EQ(psqlAs(b, QStringLiteral("SELECT count(*) FROM qlt.records WHERE zone_id = %1").arg(zoneId)),
        QStringList {QStringLiteral("0")});
    psqlAs(b, QStringLiteral("SELECT qlt.accept_share('%1')").arg(token));
    EXPECT_NE(psqlAs(b, QStringLiteral("SELECT count(*) FROM qlt.records WHERE zone_id = %1").arg(zoneId)),
        QStringList {QStringLiteral("0")});

    // Another member's rows: not changed, not deleted, not counted.
    const QString c = QStringLiteral("C");
    recordName(c);
    // psqlAs expects exit code 0, so these statements must run without an error and simply match
    // no row: the policies hide A's rows from C. Whether anything changed has to be asked as A
    // afterwards.
    for (const QString& sql : {QStringLiteral("UPDATE qlt.records SET seq = seq + 100 WHERE zone_id = %1"),
             QStringLiteral("DELETE FROM qlt.fields WHERE zone_id = %1"),
             QStringLiteral("DELETE FROM qlt.records WHERE zone_id = %1")}) {
        SCOPED_TRACE(sql.toStdString());
        psqlAs(c, sql.arg(zoneId));
    }
    // One query covers the three statements. The join needs both the fields and the records to be
    // there, so either deletion would bring the count to 0, and an update that got through would
    // have raised seq by 100. Both columns have to be true, which psql prints as "t|t".
    EXPECT_EQ(psqlAs(a,
                  QStringLiteral("SELECT count(*) > 0, max(seq) < 100 FROM qlt.fields f JOIN qlt.records r"
                                 " ON r.zone_id = f.zone_id AND r.name = f.record WHERE f.zone_id = %1")
                      .arg(zoneId)),
        QStringList {QStringLiteral("t|t")});
    // PostgreSQL's statistics count rows without regard to row policies, so they would tell a
    // member how much others store. The view and the function behind it are tried separately,
    // since closing one leaves the other open.
    EXPECT_TRUE(
        refusedFor(c, QStringLiteral("SELECT n_live_tup FROM pg_stat_user_tables")).contains("permission denied"));
    EXPECT_TRUE(refusedFor(c, QStringLiteral("SELECT pg_stat_get_live_tuples('qlt.records'::regclass)"))
                    .contains("permission denied"));
    // The control for the two refusals above: the administrator still gets rows, so members are
    // refused for want of permission and not because the statistics are missing.
    EXPECT_EQ(
        psqlAdmin(QStringLiteral("SELECT count(*) > 0 FROM pg_stat_user_tables")), QStringList {QStringLiteral("t")});
    // The definer functions belong to a role nobody logs in as.
    EXPECT_EQ(
        psqlAdmin(QStringLiteral("SELECT DISTINCT r.rolname || ':' || r.rolcanlogin FROM pg_proc p JOIN pg_roles r"
                                 " ON r.oid = p.proowner WHERE p.pronamespace = 'qlt'::regnamespace ORDER BY 1")),
        (QStringList {QStringLiteral("qlt_enroller:false"), QStringLiteral("qlt_owner:false")}));
}

TEST_F(HouseholdServer, AnUnsharedMemberReadsNothingAndNeverHadTheNewKey)
{
    // This zone hides the fixture's home folder of the same name inside this test. toolOn is a
    // member function and still uses the folder.
    const CloudZoneID home = makeZone(a, QStringLiteral("vault-H"), householdVaultName());
    putItem(a, home, QStringLiteral("와이파이"));
    const QString c = QStringLiteral("C");
    shareZone(a, QStringLiteral("vault-H"), b);
    shareZone(a, QStringLiteral("vault-H"), c);
    const QString zoneId = psqlAs(a, QStringLiteral("SELECT id FROM qlt.zones WHERE name = 'vault-H'")).value(0);
    // The zone as B and C address it: the same name, with A's record name as the owner, looked up
    // in their shared database.
    const CloudZoneID shared {QStringLiteral("vault-H"), recordName(a)};
    // Reads the zone from the beginning and counts the records that came without an error. A
    // record that arrives but cannot be opened is not counted, so the number measures what the
    // account can read and not what the server sends.
    const auto readable = [&](const QString& account) {
        const CloudZoneChanges changes
            = wait(device(account).cloud.sharedCloudDatabase().recordZoneChanges(shared, {}, std::nullopt));
        int opened = 0;
        for (const CloudRecordResult& result : changes.modificationResults) {
            opened += result.error ? 0 : 1;
        }
        return opened;
    };
    ASSERT_EQ(readable(b), 3); // info, item, share
    ASSERT_EQ(readable(c), 3);

    // The zone key B holds, opened as B's computer opens it.
    const auto hex = [](const QString& text) { return QByteArray::fromHex(text.mid(2).toLatin1()); };
    // psql prints binary columns as \x followed by hex digits, which is why hex() skips two
    // characters. The row arrives as salt|iterations|wrapped and is split at the bars, so the
    // indexes 0, 1 and 2 follow the order of the SELECT.
    const QStringList mine
        = psqlAs(b, QStringLiteral("SELECT salt, iterations, wrapped FROM qlt.my_keys()")).value(0).split('|');
    const auto privateKey = CloudPgKeys::openPrivateKey(
        household.role(b), household.password(b), hex(mine[0]), mine[1].toInt(), hex(mine[2]));
    ASSERT_TRUE(privateKey.has_value());
    const QString wrapped
        = psqlAs(b, QStringLiteral("SELECT wrapped FROM qlt.zone_keys WHERE zone_id = %1").arg(zoneId)).value(0);
    // The last argument names the zone by its owner and its name, each closed by a NUL byte so
    // that the two cannot run together: "ab" and "c" would otherwise give the same bytes as "a"
    // and "bc". It has to match what was used when the key was wrapped.
    const auto oldKey = CloudPgKeys::unwrapZoneKey(hex(wrapped), *privateKey, *Crypto::p256PublicKey(*privateKey),
        recordName(a).toUtf8() + '\0' + QByteArray("vault-H") + '\0');
    ASSERT_TRUE(oldKey.has_value());
    // Asked anew on each call, and as A, who keeps seeing the rows after B has lost access. That
    // way the same key can be tried on the values before and after the change.
    const auto sealedValues = [&] {
        return psqlAs(a, QStringLiteral("SELECT value FROM qlt.fields WHERE zone_id = %1 AND encrypted").arg(zoneId));
    };
    const auto openedWithOldKey = [&] {
        int opened = 0;
        for (const QString& value : sealedValues()) {
            opened += Crypto::openGcm(*oldKey, hex(value)) ? 1 : 0;
        }
        return opened;
    };
    // The control for the 0 expected at the end: the old key does open values now, so a later
    // failure comes from new sealing and not from a key that was unwrapped wrongly.
    EXPECT_GT(openedWithOldKey(), 0);

    // Only the owner takes a share back, by the tool or by the server's function.
    const QString owner = QString::fromUtf8(household.connInfo(a));
    const QStringList unshare {QStringLiteral("--server"), owner, QStringLiteral("--password-stdin"),
        QStringLiteral("unshare"), QStringLiteral("--zone"), QStringLiteral("vault-H"), QStringLiteral("--from"),
        household.role(b)};
    EXPECT_TRUE(refusedFor(c, QStringLiteral("SELECT qlt.unshare(%1, '%2')").arg(zoneId, household.role(b)))
                    .contains("not the owner"));
    // B takes part in the zone but does not own it, and tries to remove C through the tool. C
    // tried the server's function directly above, so both ways are closed to participants.
    const ToolRun byB = toolOn(QStringLiteral("b"),
        {QStringLiteral("--server"), QString::fromUtf8(household.connInfo(b)), QStringLiteral("--password-stdin"),
            QStringLiteral("unshare"), QStringLiteral("--zone"), QStringLiteral("vault-H"), QStringLiteral("--from"),
            household.role(c)},
        household.password(b) + '\n');
    EXPECT_EQ(byB.exitCode, 1);
    const ToolRun taken = toolOn(QStringLiteral("a"), unshare, household.password(a) + '\n');
    ASSERT_EQ(taken.exitCode, 0) << taken.err.toStdString();
    // A repeated call must say that the member takes no part any more. It neither succeeds
    // silently nor reports some other error.
    const ToolRun twice = toolOn(QStringLiteral("a"), unshare, household.password(a) + '\n');
    EXPECT_TRUE(twice.err.contains(userMessage(HouseholdRefusal::notParticipant))) << twice.err.toStdString();

    // B's session sees nothing of the zone any more; its app finds no zone.
    for (const QString& table : {QStringLiteral("records"), QStringLiteral("fields"), QStringLiteral("zone_keys"),
             QStringLiteral("participants"), QStringLiteral("shares")}) {
        // Counts by the zone id that was read as A earlier. B could not look the id up now, and a
        // query by zone name would give 0 just because the zone's own row is hidden.
        SCOPED_TRACE(table.toStdString());
        EXPECT_EQ(psqlAs(b, QStringLiteral("SELECT count(*) FROM qlt.%1 WHERE zone_id = %2").arg(table, zoneId)),
            QStringList {QStringLiteral("0")});
    }
    EXPECT_EQ(codeOf(device(b).cloud.sharedCloudDatabase().recordZoneChanges(shared, {}, std::nullopt)),
        int(CloudErrorCode::zoneNotFound));

    // What is written from now on, and what was there, is sealed under a key B never had; C, who
    // still takes part, reads it all, with the key it held before the change.
    putItem(a, home, QStringLiteral("새 비밀번호"));
    // Zero over the zone's values, not just the new one, so the values from before were sealed
    // again too. The next line makes sure there were values to try, since an empty list would also
    // give 0.
    EXPECT_EQ(openedWithOldKey(), 0);
    EXPECT_GT(sealedValues().size(), 2);
    // The info record, the first item and the share counted before, plus the new item, make 4.
    EXPECT_EQ(readable(c), 4);
}

TEST_F(HouseholdServer, AMemberIsRemovedWholeAndEveryLeftoverIsNamed)
{
    makeZone(a, QStringLiteral("vault-A"), QStringLiteral("가람"));
    makeZone(a, QStringLiteral("vault-H"), householdVaultName());
    shareZone(a, QStringLiteral("vault-H"), b);
    const QString admin = QString::fromUtf8(server().adminConnInfo(household.database()));
    // All administrator calls run on one pretended computer, with the server option put in front
    // of the given arguments.
    const auto adminTool = [&](const QStringList& arguments) {
        return toolOn(QStringLiteral("server"), QStringList {QStringLiteral("--server"), admin} + arguments);
    };
    // Checks the exit code together with the message. The words alone could come with a success,
    // and the code alone would not tell one refusal from another.
    const auto says = [](const ToolRun& run, HouseholdRefusal refusal) {
        return run.exitCode == 1 && run.err.contains(userMessage(refusal));
    };
    const QString roleA = household.role(a);
    const QString roleB = household.role(b);

    // Nothing goes without the confirmation; then the member, their vaults and their role go.
    const ToolRun asked = adminTool({QStringLiteral("remove-member"), roleA});
    EXPECT_EQ(asked.exitCode, 1);
    // The question names how many vaults would go: A owns vault-A and vault-H, so it says 2. The
    // query after it finds both still there, so asking has deleted nothing.
    EXPECT_TRUE(asked.err.contains(QStringLiteral("2개"))) << asked.err.toStdString();
    EXPECT_EQ(psqlAdmin(QStringLiteral("SELECT count(*) FROM qlt.zones WHERE owner = '%1'").arg(roleA)),
        QStringList {QStringLiteral("2")});
    const ToolRun removed = adminTool({QStringLiteral("remove-member"), roleA, QStringLiteral("--confirm")});
    ASSERT_EQ(removed.exitCode, 0) << removed.err.toStdString();
    // Adds three counts, which cannot be negative, so the sum is 0 only if each of them is. The
    // zones and records are counted for the whole database, which works because B owns no zone
    // here and what was shared with B goes together with its owner.
    EXPECT_EQ(psqlAdmin(QStringLiteral("SELECT (SELECT count(*) FROM qlt.zones) + (SELECT count(*) FROM qlt.records)"
                                       " + (SELECT count(*) FROM pg_roles WHERE rolname = '%1')")
                            .arg(roleA)),
        QStringList {QStringLiteral("0")});
    // Asked as B, to show that the remaining member's session still works and that B's is the one
    // member row left.
    EXPECT_EQ(psqlAs(b, QStringLiteral("SELECT count(*) FROM qlt.members")), QStringList {QStringLiteral("1")});

    // Each leftover has its own words.
    const QString stray = household.database() + QStringLiteral("_stray");
    // Roles belong to the whole PostgreSQL server and not to one database, so the names start with
    // this household's database name to keep them apart from those of other test databases.
    const QString gone = household.database() + QStringLiteral("_gone");
    // Creates a login role behind the tool's back, so there is a role without a member row. The
    // opposite case, a member row without a role, is made further down.
    psqlAdmin(QStringLiteral("CREATE ROLE %1 LOGIN").arg(stray));
    const struct
    {
        const char* name {};
        QStringList arguments;
        HouseholdRefusal refusal {};
    } cases[] = {
        {"a member added again", {QStringLiteral("add-member"), roleB}, HouseholdRefusal::memberExists},
        {"a role that is no member", {QStringLiteral("add-member"), stray}, HouseholdRefusal::roleWithoutMember},
        {"removing a role that is no member", {QStringLiteral("remove-member"), stray, QStringLiteral("--confirm")},
            HouseholdRefusal::roleWithoutMember},
        {"removing nobody", {QStringLiteral("remove-member"), gone + QStringLiteral("x"), QStringLiteral("--confirm")},
            HouseholdRefusal::notMember},
    };
    // The refusals have to be told apart because the remedy differs: a member who exists already,
    // a role that is no member, and a name that is neither.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(says(adminTool(c.arguments), c.refusal));
    }
    // A member row whose role was dropped by hand: named, and removed alone.
    ASSERT_EQ(adminTool({QStringLiteral("add-member"), gone}).exitCode, 0);
    // PostgreSQL does not drop a role that still holds privileges, so the right to connect is
    // revoked first.
    psqlAdmin(QStringLiteral("REVOKE CONNECT ON DATABASE %1 FROM %2").arg(household.database(), gone));
    psqlAdmin(QStringLiteral("DROP ROLE %1").arg(gone));
    EXPECT_TRUE(says(adminTool({QStringLiteral("add-member"), gone}), HouseholdRefusal::memberWithoutRole));
    // Removing the member must work although there is no role left to drop. The add after it
    // succeeds only if the leftover row is really gone.
    EXPECT_EQ(adminTool({QStringLiteral("remove-member"), gone, QStringLiteral("--confirm")}).exitCode, 0);
    EXPECT_EQ(adminTool({QStringLiteral("add-member"), gone}).exitCode, 0);

    // A renamed role is told so, and is not removed under its new name.
    psqlAdmin(QStringLiteral("ALTER ROLE %1 RENAME TO %1_renamed").arg(roleB));
    // The rename statement uses %1 twice and arg fills in both places. The member's row still has
    // the old role name, so the login under the new name gets a refusal about the rename and not
    // one about the password.
    CloudPgContainer renamed(server().memberConnInfo(household.database(), roleB + QStringLiteral("_renamed")),
        household.password(b), nullptr, home.filePath(QStringLiteral("renamed")));
    try {
        wait(renamed.userRecordName());
        ADD_FAILURE();
    } catch (const CloudError& error) {
        EXPECT_TRUE(isRefusal(error, HouseholdRefusal::roleRenamed)) << error.message().toStdString();
    }
    // No member is recorded under the new name, so the role counts as one without a member and is
    // left alone, even with the confirmation.
    EXPECT_TRUE(says(
        adminTool({QStringLiteral("remove-member"), roleB + QStringLiteral("_renamed"), QStringLiteral("--confirm")}),
        HouseholdRefusal::roleWithoutMember));
}

TEST_F(HouseholdServer, ANulInAPasswordOrNameIsRefused)
{
    PgConnection admin(server().adminConnInfo(household.database()), {});
    // A C string ends at the NUL, so code that passes this name on unchecked would act on the part
    // ending in "_a", a different and quite valid role name.
    const QString withNul = household.database() + QStringLiteral("_a") + QChar(0) + QStringLiteral("b");
    // Gives false both when nothing is thrown and when the error is another one, so a wrong
    // password or a syntax error does not pass as a refused NUL.
    const auto refusedForNul = [](const std::function<void()>& work) {
        try {
            work();
        } catch (const CloudError& error) {
            return isRefusal(error, HouseholdRefusal::nulInText);
        }
        return false;
    };
    // Text reaches the server in three ways, and each is tried: a role name in a schema call, a
    // password at connection time, and a value bound to a statement's parameter.
    EXPECT_TRUE(refusedForNul([&] { CloudPgSchema::addMember(admin, withNul); }));
    EXPECT_TRUE(refusedForNul([&] {
        PgConnection(household.connInfo(a), QByteArray("pw-") + household.password(a).mid(3) + '\0' + "x")
            .exec("SELECT 1");
    }));
    EXPECT_TRUE(refusedForNul([&] { admin.exec("SELECT $1::text", {withNul}); }));

    // The tool: a new password with a NUL changes nothing.
    const QByteArray password = household.password(a);
    // The length 8 is given because the literal holds a NUL, at which the one-argument constructor
    // would stop: three letters, the NUL, three letters and the newline.
    const ToolRun passwd = toolOn(QStringLiteral("a"),
        {QStringLiteral("--server"), QString::fromUtf8(household.connInfo(a)), QStringLiteral("passwd")},
        password + '\n' + QByteArray("abc\0def\n", 8));
    EXPECT_EQ(passwd.exitCode, 1);
    EXPECT_TRUE(passwd.err.contains(userMessage(HouseholdRefusal::nulInText))) << passwd.err.toStdString();
    // Two checks are needed. The old password must still work, and "abc", the part before the NUL,
    // must not, since a cut-off password would lock the member out with the one they typed.
    CloudPgContainer still(household.connInfo(a), password, nullptr, home.filePath(QStringLiteral("still")));
    EXPECT_EQ(wait(still.userRecordName()), recordName(a));
    EXPECT_EQ(codeOf(CloudPgContainer(household.connInfo(a), "abc", nullptr, home.filePath(QStringLiteral("abc")))
                         .userRecordName()),
        int(CloudErrorCode::notAuthenticated));
}

TEST_F(HouseholdServer, AServerStoppedDuringASyncLosesNothing)
{
    const CloudZoneID zone = makeZone(a, QStringLiteral("vault-1"), QStringLiteral("나래"));
    // Five items fill the cache at unlock, and a sixth is written afterwards. The device can learn
    // of the sixth only by a sync, so the counts 5 and 6 show whether one got through.
    for (int i = 0; i < 5; ++i) {
        putItem(a, zone, QStringLiteral("항목 %1").arg(i));
    }
    SyncDevice& device = this->device(a);
    device.unlock();
    ASSERT_EQ(device.vault.items().size(), 5);

    putItem(a, zone, QStringLiteral("새 항목"));
    // Stops the server when the sync is already running and about to read a zone, which an outage
    // before the sync would not test. The hook takes itself off first, so the later sync reads
    // undisturbed.
    device.container.privateDatabase.beforeZoneRead = [&] {
        device.container.privateDatabase.beforeZoneRead = nullptr;
        ASSERT_TRUE(server().stop());
    };
    wait(device.vault.sync());
    EXPECT_EQ(
        device.vault.syncError(), QStringLiteral("가정 서버에 연결할 수 없어요. 다시 연결되면 이어서 동기화할게요."));
    ASSERT_TRUE(device.vault.syncFailure().has_value());
    // The failure has to be of the kind SyncRetry takes up again. The next test relies on the same
    // outage leading to a retry.
    EXPECT_TRUE(SyncRetry::retries(*device.vault.syncFailure()));
    EXPECT_EQ(device.vault.items().size(), 5); // the cache, as it was

    ASSERT_TRUE(server().start());
    wait(device.vault.sync());
    EXPECT_EQ(device.vault.syncError(), std::nullopt);
    // The five cached items and the new one. The count of distinct ids after it rules out an item
    // read twice because the first run was cut off.
    EXPECT_EQ(device.vault.items().size(), 6);
    EXPECT_EQ(itemIds(device.vault).size(), 6);
}

TEST_F(HouseholdServer, ASyncCutByARestartIsTakenUpAgainOnItsOwn)
{
    const CloudZoneID zone = makeZone(a, QStringLiteral("vault-1"), QStringLiteral("나래"));
    putItem(a, zone, QStringLiteral("하나"));
    SyncDevice& device = this->device(a);
    device.unlock();
    SteppedClock steps;
    // Built after the unlock and before the cut, so it sees the failure of the sync below. It
    // sleeps on the stepped clock, so the test decides when the wait is over.
    SyncRetry retry(device.vault, steps);

    putItem(a, zone, QStringLiteral("둘"));
    device.container.privateDatabase.beforeZoneRead = [&] {
        device.container.privateDatabase.beforeZoneRead = nullptr;
        ASSERT_TRUE(server().stop());
    };
    wait(device.vault.sync());
    EXPECT_EQ(
        device.vault.syncError(), QStringLiteral("가정 서버에 연결할 수 없어요. 다시 연결되면 이어서 동기화할게요."));
    // The retry is scheduled through the event loop, so pending events have to run before the
    // sleeper can be counted.
    QCoreApplication::processEvents();
    ASSERT_EQ(steps.sleeping(), 1);

    // Back after the wait the server asked for: the retry needs no window to be activated.
    ASSERT_TRUE(server().start());
    // The server has to be back before the clock moves, since moving it wakes the retry at once.
    // Nothing here calls sync again, so the second item can only arrive through the retry.
    steps.advanceSeconds(60);
    waitUntilSyncEnds(device.vault);
    EXPECT_EQ(device.vault.syncError(), std::nullopt);
    EXPECT_EQ(device.vault.items().size(), 2);
    QCoreApplication::processEvents();
    // After a success no further wait may be left, or the device would go on syncing for a failure
    // that is over.
    EXPECT_EQ(steps.sleeping(), 0);
}

TEST_F(HouseholdServer, AServerStoppedDuringASaveLosesAndDoublesNothing)
{
    const CloudZoneID zone = makeZone(a, QStringLiteral("vault-1"), QStringLiteral("나래"));
    SyncDevice& device = this->device(a);
    device.unlock();

    // The first attempt meets a stopped server; the retry after its wait finds it back.
    int attempts = 0;
    // Counts the attempts and changes the server's state by their number: stopped just before the
    // first, started just before the second. The save itself is called once, so the second attempt
    // is its own retry.
    device.container.privateDatabase.beforeModify = [&] {
        ++attempts;
        if (attempts == 1) {
            ASSERT_TRUE(server().stop());
        }
        if (attempts == 2) {
            ASSERT_TRUE(server().start());
        }
    };
    Item item(QStringLiteral("와이파이"));
    // The wait between the attempts goes to the fixture's clock, which records it. One recorded
    // wait together with two attempts shows that the retry did not come immediately.
    wait(saveRecords({itemRecord(item, zone)}, device.vault.cloud().database(false), clock));
    // Cleared at once because the hook refers to the local counter, and so that nothing the sync
    // below writes is counted as an attempt.
    device.container.privateDatabase.beforeModify = nullptr;
    EXPECT_EQ(attempts, 2);
    ASSERT_EQ(clock.waits().size(), 1u);

    wait(device.vault.sync());
    EXPECT_EQ(device.vault.syncError(), std::nullopt);
    // The retry sends the same record under the same id, so it cannot add a second item, whether
    // or not anything of the first attempt had arrived.
    ASSERT_EQ(device.vault.items().size(), 1);
    EXPECT_EQ(device.vault.items()[0].id, item.id);
}

TEST_F(HouseholdServer, AServerRestartedBetweenSyncsGoesUnnoticed)
{
    const CloudZoneID zone = makeZone(a, QStringLiteral("vault-1"), QStringLiteral("나래"));
    putItem(a, zone, QStringLiteral("하나"));
    SyncDevice& device = this->device(a);
    device.unlock();
    // Connections opened during the unlock are dead after this, although the server is reachable
    // again. The write and the sync that follow have to notice that and connect anew without
    // reporting an error.
    ASSERT_TRUE(server().stop());
    ASSERT_TRUE(server().start());

    putItem(a, zone, QStringLiteral("둘"));
    wait(device.vault.sync());
    EXPECT_EQ(device.vault.syncError(), std::nullopt);
    EXPECT_EQ(device.vault.items().size(), 2);
}

TEST_F(HouseholdServer, ChangesReadFromATokenAcrossWritesAreSeenOnce)
{
    const CloudZoneID zone = makeZone(a, QStringLiteral("vault-1"), QStringLiteral("나래"));
    CloudDatabase& database = device(a).cloud.privateCloudDatabase();
    // Batches of 3 against 4 records written per round leave the reader behind the writer, so each
    // round continues from a token in the middle of a growing list.
    device(a).cloud.setBatchSize(3);
    std::vector<QString> seen;
    // An empty token asks for the zone from its beginning. After that each read passes on the
    // token of the one before.
    QByteArray token;
    int written = 0;
    // Reads in batches while records are written between the batches, as an interrupted run would.
    for (int round = 0; round < 6; ++round) {
        std::vector<CloudRecord> records;
        records.reserve(4);
        for (int i = 0; i < 4; ++i) {
            records.push_back(vaultInfoLike(zone, QStringLiteral("r%1").arg(written++)));
        }
        putRecords(a, false, records);
        const CloudZoneChanges changes = wait(database.recordZoneChanges(zone, token, std::nullopt));
        for (const CloudRecordResult& result : changes.modificationResults) {
            seen.push_back(result.recordID.recordName);
        }
        token = changes.changeToken;
    }
    // Reads what is left until the server says no more is coming. 6 rounds write 24 records, 25
    // with the zone's info record; reading 3 per round takes 18, so 7 remain for this loop, in
    // batches of 3, 3 and 1.
    for (;;) {
        const CloudZoneChanges changes = wait(database.recordZoneChanges(zone, token, std::nullopt));
        for (const CloudRecordResult& result : changes.modificationResults) {
            seen.push_back(result.recordID.recordName);
        }
        token = changes.changeToken;
        // The records of the last batch are taken before this test, because a batch that ends the
        // list can still hold some.
        if (!changes.moreComing) {
            break;
        }
    }
    QStringList expected;
    for (int i = 0; i < written; ++i) {
        expected.append(QStringLiteral("r%1").arg(i));
    }
    QStringList got(seen.begin(), seen.end());
    // The info record comes from makeZone and is not among those counted in written. The rest is
    // compared as a list, r0 to r23 in order, so a record that is missing, doubled or out of place
    // makes the test fail.
    got.removeAll(QStringLiteral("info"));
    EXPECT_EQ(got, expected);
}

} // namespace
