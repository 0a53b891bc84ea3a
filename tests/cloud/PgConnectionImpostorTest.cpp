/*
 * Checks that a household member's password goes to no PostgreSQL server that has not proved who
 * it is. Three impostor processes listen on loopback addresses that PgConnection is told to take
 * as remote: one without TLS and two with certificates that must not be accepted. Each row of the
 * main test pairs a connection string with environment variables, attempts a query, and then asks
 * the impostor what reached it. The same test ends with sign-ins to the real server, so that
 * refusing everything would not pass. A separate table checks which hosts count as local.
 */
#include "cloud/pg/HouseholdRefusal.h"
#include "cloud/pg/PgConnection.h"
#include "support/MissingPeer.h"
#include "support/TempHome.h"
#include "support/cloud/CloudHousehold.h"
#include "support/cloud/PostgresTestServer.h"
#include "support/fakes/FakeKeychain.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

// Where the impostors listen. The rule rightly lets loopback go without TLS, and loopback is the one
// place a test can listen on every machine and CI container; so these addresses are taken for another
// machine's (PgConnection::setTakenAsRemoteForTests). libpq still reaches them for real, and the
// whole path (libpq's own options, the decision, the connect) runs as for a server elsewhere. The
// rows that name the server (host=household.test hostaddr=...) would need no hook; those behind
// host=127.0.0.1 do.
const QByteArray kPlainAddress = "127.0.0.3";
// Offers a certificate signed by the household's own CA but issued for other.test, so only the
// check of the name can reject it.
const QByteArray kWrongNameAddress = "127.0.0.4";
// Offers a certificate for the right name, household.test, signed by the CA of wrongCaFile(), so
// only the check of the chain can reject it.
const QByteArray kWrongCaAddress = "127.0.0.5";

// tests/cloud/peers/pg_impostor.py on one address: poses as PostgreSQL, asks for the password in
// clear text and reports every step a client takes.
class Impostor
{
public:
    // Waits after the kill so that the process is gone before its QProcess is destroyed.
    ~Impostor()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Without `tls` the impostor runs plain; otherwise `tls` holds the paths of its certificate
    // and key. The script's first output line is the port it listens on. Returns false if the
    // process does not start, stays silent for 30 seconds or prints no usable port.
    bool start(const QString& python, const QByteArray& address, const QStringList& tls = {})
    {
        m_address = address;
        m_process.start(python,
            QStringList {QStringLiteral(QLT_SOURCE_DIR "/tests/cloud/peers/pg_impostor.py"),
                QString::fromLatin1(address), tls.isEmpty() ? QStringLiteral("plain") : QStringLiteral("tls")}
                + tls);
        if (!m_process.waitForStarted(10000)) {
            return false;
        }
        // Waits for a whole line, since output can arrive in pieces and the first digits of a port
        // would read as a valid number.
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(30000)) {
                return false;
            }
        }
        // toInt gives 0 for text that is not a number, so an error message in place of the port
        // makes start() fail.
        m_port = QByteArray::number(m_process.readLine().trimmed().toInt());
        return m_port != "0";
    }

    QByteArray port() const { return m_port; }
    QByteArray address() const { return m_address; }

    // What the connections since the last call sent, one step a line. A connection of the test's own
    // ends the record: the impostor serves one at a time, so every earlier one has been reported.
    QStringList takeRecord()
    {
        QTcpSocket marker;
        marker.connectToHost(QString::fromLatin1(m_address), quint16(m_port.toInt()));
        if (!marker.waitForConnected(30000)) {
            // This line fails the checks of every row, whereas an empty list would look like a
            // client that was refused before it sent anything.
            return {QStringLiteral("(marker not connected)")};
        }
        marker.write("MARK");
        // No event loop runs here, so the write has to be pushed out by waiting for it.
        marker.waitForBytesWritten(30000);
        QStringList lines;
        for (;;) {
            // Looks in the buffer before waiting: lines that have already been read in would not
            // raise another readyRead, and the wait would run to its timeout.
            while (!m_process.canReadLine()) {
                if (!m_process.waitForReadyRead(60000)) {
                    return lines << QStringLiteral("(no mark)");
                }
            }
            const QString line = QString::fromUtf8(m_process.readLine().trimmed());
            if (line == QLatin1String("mark")) {
                return lines;
            }
            lines << line;
        }
    }

private:
    QProcess m_process;
    QByteArray m_address;
    // Kept as decimal text because it is pasted into connection strings.
    QByteArray m_port;
};

// The environment of one row, put back afterwards.
class RowEnvironment
{
public:
    explicit RowEnvironment(const std::map<QByteArray, QByteArray>& values)
    {
        for (const auto& [name, value] : values) {
            // qgetenv returns an empty array both for an unset variable and for one set to
            // nothing, so the difference is asked for separately and unset is stored as nullopt.
            m_saved[name] = qEnvironmentVariableIsSet(name.constData())
                ? std::optional<QByteArray>(qgetenv(name.constData()))
                : std::nullopt;
            qputenv(name.constData(), value);
        }
    }
    ~RowEnvironment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                qputenv(name.constData(), *value);
            } else {
                // Setting an empty value instead would leave behind a variable that was not there
                // before the row.
                qunsetenv(name.constData());
            }
        }
    }
    // A copy would put the saved values back a second time, possibly in the middle of another row.
    RowEnvironment(const RowEnvironment&) = delete;
    RowEnvironment& operator=(const RowEnvironment&) = delete;

private:
    std::map<QByteArray, std::optional<QByteArray>> m_saved;
};

// Runs in `folder`, so relative file names land there. False when openssl cannot be started, takes
// over a minute, crashes or exits with an error; the exit code means something only after a normal
// exit, hence the order of the checks.
bool openssl(const QString& folder, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A server certificate for `name` signed by the CA whose certificate is `caFile` (its key beside it).
bool makeServerCertificate(const QString& folder, const QString& base, const QString& caFile, const QString& name)
{
    // The key is found by name: a CA file ending in ca.crt gives ca.key in the same folder.
    QString caKey = caFile;
    caKey.replace(QLatin1String(".crt"), QLatin1String(".key"));
    // First a new P-256 key with a signing request, then the CA's signature; a failed first step
    // skips the second. The host name is in subjectAltName, and x509 drops a request's extensions
    // unless told to copy them, so without -copy_extensions the certificate would lack it.
    return openssl(folder,
               {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                   base + QStringLiteral(".key"), QStringLiteral("-out"), base + QStringLiteral(".csr"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=") + name, QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=DNS:") + name})
        && openssl(folder,
            {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), base + QStringLiteral(".csr"),
                QStringLiteral("-CA"), caFile, QStringLiteral("-CAkey"), caKey, QStringLiteral("-set_serial"),
                QStringLiteral("7"), QStringLiteral("-copy_extensions"), QStringLiteral("copy"),
                QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-out"), base + QStringLiteral(".crt")});
}

class HouseholdServerImpostor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Checked before anything is started, so a machine without PostgreSQL or Python skips the
        // test, or fails it in CI, with the reason.
        if (!PostgresTestServer::missingReason().isEmpty()) {
            QLT_SKIP_OR_FAIL_IN_CI() << PostgresTestServer::missingReason().toStdString();
        }
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty()) {
            QLT_SKIP_OR_FAIL_IN_CI() << "python3 is not installed";
        }
        household
            = std::make_unique<CloudHousehold>(CloudBackend::postgres, home.filePath(QStringLiteral("cloud")), keys);
        // Must come before the first server(), which dereferences this pointer. The household also
        // has to exist before the certificates are made, because its server supplies both CA
        // files.
        ASSERT_NE(household->server(), nullptr) << household->unavailableReason().toStdString();
        const QString folder = home.path();
        ASSERT_TRUE(makeServerCertificate(
            folder, QStringLiteral("wrong-name"), server().caFile(), QStringLiteral("other.test")));
        ASSERT_TRUE(makeServerCertificate(
            folder, QStringLiteral("wrong-ca"), server().wrongCaFile(), QStringLiteral("household.test")));
        ASSERT_TRUE(plain.start(python, kPlainAddress));
        ASSERT_TRUE(wrongName.start(python, kWrongNameAddress,
            {home.filePath(QStringLiteral("wrong-name.crt")), home.filePath(QStringLiteral("wrong-name.key"))}));
        ASSERT_TRUE(wrongCa.start(python, kWrongCaAddress,
            {home.filePath(QStringLiteral("wrong-ca.crt")), home.filePath(QStringLiteral("wrong-ca.key"))}));
        PgConnection::setTakenAsRemoteForTests({kPlainAddress, kWrongNameAddress, kWrongCaAddress});
    }

    // The list is static and would otherwise outlast the test, making later tests in this process
    // treat these loopback addresses as remote.
    void TearDown() override { PgConnection::setTakenAsRemoteForTests({}); }

    PostgresTestServer& server() { return *household->server(); }

    // Members are destroyed in reverse order, so the impostors and the household end before the
    // folder that holds their files.
    TempHome home;
    FakeKeychain keys;
    std::unique_ptr<CloudHousehold> household;
    Impostor plain;
    Impostor wrongName;
    Impostor wrongCa;
};

TEST_F(HouseholdServerImpostor, NoStringOrEnvironmentSendsThePasswordOffTheMachineUnverified)
{
    const QString account = QStringLiteral("A");
    const QByteArray password = household->password(account);
    const QByteArray role = household->role(account).toUtf8();
    const QByteArray who = " user=" + role + " dbname=" + household->database().toUtf8();
    const QByteArray ca = " sslrootcert=" + server().caFile().toUtf8();
    // libpq connects to hostaddr, while host is the name that the certificate is checked against.
    // That is how household.test can lead to an impostor without any DNS entry.
    const auto named = [&](const Impostor& impostor) {
        return "host=household.test hostaddr=" + impostor.address() + " port=" + impostor.port() + who;
    };
    // Local by its own text. The rows that use it add a hostaddr from the environment or a service
    // file, which moves the connection to the impostor behind an unchanged host.
    const QByteArray loopbackToPlain = "host=127.0.0.1 port=" + plain.port() + who;
    const QString serviceFile = home.filePath(QStringLiteral("pg_service.conf"));
    QFile service(serviceFile);
    ASSERT_TRUE(service.open(QIODevice::WriteOnly));
    service.write("[impostor]\nhostaddr=" + kPlainAddress + "\nsslmode=disable\n");
    // Closing flushes the text, which libpq has to find on disk when it reads the service file.
    service.close();

    const struct
    {
        const char* name;
        QByteArray conninfo;
        std::map<QByteArray, QByteArray> environment;
        // Where the connection would end up; its record is read after the attempt.
        Impostor* impostor;
        // Refused on libpq's options alone: the impostor gets the TCP connect and not one byte.
        bool refusedBeforeSending;
    } rows[] = {
        {"sslmode=disable in the string", named(plain) + " sslmode=disable", {}, &plain, true},
        {"sslmode=require in the string", named(wrongCa) + ca + " sslmode=require", {}, &wrongCa, true},
        {"sslmode=verify-ca in the string", named(wrongName) + ca + " sslmode=verify-ca", {}, &wrongName, true},
        {"sslmode=prefer in the string", named(plain) + " sslmode=prefer", {}, &plain, true},
        {"the system's roots", named(wrongCa) + " sslrootcert=system", {}, &wrongCa, true},
        {"PGSSLMODE", named(plain), {{"PGSSLMODE", "disable"}}, &plain, false},
        {"PGHOSTADDR behind host=127.0.0.1", loopbackToPlain, {{"PGHOSTADDR", kPlainAddress}}, &plain, true},
        {"PGHOSTADDR and PGSSLMODE behind host=127.0.0.1", loopbackToPlain,
            {{"PGHOSTADDR", kPlainAddress}, {"PGSSLMODE", "disable"}}, &plain, true},
        {"a service file's hostaddr behind host=127.0.0.1", "service=impostor " + loopbackToPlain,
            {{"PGSERVICEFILE", serviceFile.toUtf8()}}, &plain, true},
        {"the household CA's certificate for another name", named(wrongName) + ca, {}, &wrongName, false},
        {"another CA's certificate for the right name", named(wrongCa) + ca, {}, &wrongCa, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        {
            // libpq takes its PG* variables from the process environment, so this must outlive the
            // connection. The inner block closes the connection before takeRecord(), as the
            // impostor serves one client at a time.
            const RowEnvironment environment(row.environment);
            // Made outside the try: the refusal is expected from exec(), and a throw from the
            // constructor would fail the test.
            PgConnection connection(row.conninfo, password);
            try {
                connection.exec("SELECT 1");
                ADD_FAILURE() << "signed in to the impostor";
            } catch (const CloudError& error) {
                EXPECT_TRUE(isRefusal(error, HouseholdRefusal::tlsRequired)) << error.message().toStdString();
                EXPECT_EQ(error.code(), CloudErrorCode::notAuthenticated);
            }
        }
        const QStringList record = row.impostor->takeRecord();
        for (const QString& line : record) {
            EXPECT_FALSE(line.startsWith(QLatin1String("password"))) << line.toStdString();
            // In PostgreSQL's protocol the startup message carries the role and database names, so
            // it must not arrive either, even though the password comes later.
            EXPECT_FALSE(line.startsWith(QLatin1String("startup"))) << line.toStdString();
        }
        if (row.refusedBeforeSending) {
            // At most the connect libpq had begun, closed without a byte.
            for (const QString& line : record) {
                EXPECT_TRUE(line == QLatin1String("accepted") || line == QLatin1String("end")) << line.toStdString();
            }
        } else {
            // These rows must get as far as asking for TLS. For the PGSSLMODE row this shows that
            // "disable" in the environment did not switch TLS off; in the two certificate rows the
            // refusal follows from the certificate offered.
            EXPECT_TRUE(record.contains(QStringLiteral("ssl-request"))) << record.join(QLatin1Char(' ')).toStdString();
        }
    }

    // The real server, named and verified, signs the member in; so does this machine's over loopback.
    for (const QByteArray& conninfo :
        {server().namedConnInfo(household->database(), household->role(account)) + ca, household->connInfo(account)}) {
        SCOPED_TRACE(conninfo.toStdString());
        // Left set on purpose: neither the verified sign-in nor the loopback one may depend on a
        // clean environment.
        const RowEnvironment environment(std::map<QByteArray, QByteArray> {{"PGSSLMODE", "disable"}});
        PgConnection connection(conninfo, password);
        // The server itself says who is signed in, so this proves the role and not just an open
        // connection.
        EXPECT_EQ(connection.exec("SELECT current_user::text").text(0, 0), QString::fromUtf8(role));
    }
}

TEST(HouseholdServerHosts, OnlySocketsAndLiteralLoopbackWithLoopbackAddressesAreLocal)
{
    const struct
    {
        const char* hosts;
        const char* hostaddrs;
        bool local;
    } cases[] = {
        {"", "", true}, // libpq's socket folder
        {"/run/postgresql", "", true},
        {"@abstract", "", true},
        {"127.0.0.1", "", true},
        {"::1", "", true},
        {"127.0.0.1", "127.0.0.2", true},
        {"", "127.0.0.1", true},
        {"127.0.0.1,/tmp", "", true},
        {"127.0.0.1", "192.168.0.10", false},
        {"/run/postgresql", "192.168.0.10", false}, // an address is connected to over TCP
        {"", "192.168.0.10", false},
        {"localhost", "", false},
        {"household.test", "127.0.0.2", false},
        {"127.0.0.1,nas.local", "", false},
        {"127.0.0.1,127.0.0.1", "127.0.0.1,10.0.0.1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PgConnection::isLocal(c.hosts, c.hostaddrs), c.local) << c.hosts << " / " << c.hostaddrs;
    }
}

} // namespace
