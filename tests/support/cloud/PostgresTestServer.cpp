/*
 * Runs a throwaway PostgreSQL cluster for the tests by driving initdb, pg_ctl and openssl as child
 * processes. shared() builds the single instance, and init() prepares the folder, port,
 * certificates, watchdog and cluster in that order before start(). The folder m_dir holds the
 * socket, the TLS files, the data and the log, while m_port is chosen once and goes into both the
 * start options and the connection strings. newDatabase() then adds databases to the running
 * server, and the ConnInfo functions describe how the administrator or a member reaches one.
 */
#include "support/cloud/PostgresTestServer.h"

#include "cloud/pg/CloudPgSchema.h"
#include "cloud/pg/PgConnection.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Ends in a slash because program names are appended directly, as in kBin + "initdb".
const QString kBin = QStringLiteral("/usr/lib/postgresql/15/bin/");
const QString kOwner = QStringLiteral("nobody");
// libpq stretches a member's password (600,000 rounds) inside its connect timeout, which the program
// keeps at 10 seconds; under the sanitizers on a busy machine that alone can take longer.
constexpr int kConnectSeconds = 120;

// Listening on port 0 makes the kernel pick an unused port. The probe's destructor closes the
// socket on return, so the postmaster can bind the number later. 0 means that no port was found,
// which init() checks.
int freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    return probe.serverPort();
}

// Changes the path itself, then its children depth first, and stops at the first failure with the
// earlier entries already changed. Hidden entries are asked for explicitly because QDir leaves
// them out otherwise, and linked directories are not entered, which keeps the recursion inside the
// tree.
bool chownTree(const QString& path, uid_t uid, gid_t gid)
{
    if (::chown(QFile::encodeName(path).constData(), uid, gid) != 0) {
        return false;
    }
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) {
        for (const QFileInfo& child :
            QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (!chownTree(child.absoluteFilePath(), uid, gid)) {
                return false;
            }
        }
    }
    return true;
}

// Waits for the end of its standard input, which comes when the test process is gone, then ends the
// postmaster of the moment (immediate shutdown ends its backends too) and removes the folder.
const char kWatchdog[] = R"sh(
exec >/dev/null 2>&1
cat
pid=$(head -n 1 "$1/data/postmaster.pid")
if [ -n "$pid" ]; then
    kill -QUIT "$pid"
    while kill -0 "$pid" && [ -s "/proc/$pid/cmdline" ]; do sleep 0.2; done
fi
rm -rf "$1"
)sh";

} // namespace

// An empty answer means that the server can be tried. initdb stands for the whole installation
// here, and runuser matters only when the tests run as root.
QString PostgresTestServer::missingReason()
{
    if (!QFileInfo(kBin + QStringLiteral("initdb")).isExecutable()) {
        return QStringLiteral("PostgreSQL 15 is not installed (scripts/install-deps installs postgresql)");
    }
    if (::geteuid() == 0 && !QFileInfo(QStringLiteral("/usr/sbin/runuser")).isExecutable()
        && !QFileInfo(QStringLiteral("/sbin/runuser")).isExecutable()) {
        return QStringLiteral("runuser is missing: PostgreSQL does not run as root");
    }
    return {};
}

PostgresTestServer* PostgresTestServer::shared()
{
    // The initialiser runs once, so a failure is remembered too: later calls get the same null
    // pointer and do not try again. The server is destroyed at normal program exit.
    static std::unique_ptr<PostgresTestServer> server = [] {
        std::unique_ptr<PostgresTestServer> made;
        if (!missingReason().isEmpty()) {
            return made;
        }
        // The constructor is private, so std::make_unique could not call it.
        made.reset(new PostgresTestServer);
        // On failure the reset runs the destructor, which closes the watchdog's pipe if init() got
        // that far, and so has the folder removed.
        if (!made->init()) {
            made.reset();
        }
        return made;
    }();
    return server.get();
}

PostgresTestServer::~PostgresTestServer()
{
    // The server has to stop before the pipe is closed below, because the closing tells the
    // watchdog to delete the folder.
    if (m_running) {
        runAsOwner({kBin + QStringLiteral("pg_ctl"), QStringLiteral("-D"), dataFolder(), QStringLiteral("-m"),
            QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
    }
    if (m_watchdogPipe >= 0) {
        ::close(m_watchdogPipe);
    }
}

// The watchdog is a grandchild in a session of its own, so it is no descendant of the test process
// that a test runner ending the process tree would end with it.
bool PostgresTestServer::startWatchdog()
{
    // Close-on-exec keeps the write end out of programs the tests start. A child that inherited it
    // would hold the pipe open, and the watchdog would not see the end of its input.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    // Prepared before the fork, since allocating memory in the child is not async-signal-safe. In
    // the script the folder is $1, and the name before it is $0.
    const QByteArray folder = QFile::encodeName(m_dir.path());
    const char* const argv[] = {"sh", "-c", kWatchdog, "qlt-pg-watchdog", folder.constData(), nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec: the test process has threads.
        ::setsid();
        // The middle process exits at once, which leaves the grandchild without a parent in the
        // test's process tree.
        if (::fork() != 0) {
            ::_exit(0);
        }
        ::dup2(fds[0], STDIN_FILENO);
        ::close_range(3, ~0U, 0);
        ::execv("/bin/sh", const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(fds[0]);
    if (child < 0) {
        ::close(fds[1]);
        return false;
    }
    // Reaps the middle process, which would otherwise stay a zombie; the wait is short because it
    // exits right after its fork.
    int status = 0;
    ::waitpid(child, &status, 0);
    m_watchdogPipe = fds[1];
    // The watchdog removes the folder, also after a normal end.
    m_dir.setAutoRemove(false);
    return true;
}

// Runs the first element of `command`, which must not be empty, with the rest as its arguments;
// true means a normal exit with code 0. As root, {initdb, -D, x} becomes runuser -u nobody --
// initdb -D x, where "--" keeps runuser from reading -D as its own option. `output` is also filled
// when the command fails, but not when it times out.
bool PostgresTestServer::runAsOwner(const QStringList& command, QByteArray* output) const
{
    QStringList arguments = command;
    QString program = arguments.takeFirst();
    if (::geteuid() == 0) {
        arguments = QStringList {QStringLiteral("-u"), kOwner, QStringLiteral("--"), program} + arguments;
        program = QStringLiteral("runuser");
    }
    QProcess process;
    // The unprivileged user may have no access to the directory the tests were started in, but it
    // owns this one.
    process.setWorkingDirectory(m_dir.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // After two minutes the process is killed and then waited for, so that it has ended before the
    // QProcess is destroyed.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    const QByteArray out = process.readAll();
    if (output) {
        *output = out;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), out.constData());
        return false;
    }
    return true;
}

bool PostgresTestServer::init()
{
    if (!m_dir.isValid()) {
        return false;
    }
    // The temporary folder belongs to root alone at first, and the unprivileged user must be able
    // to create the data folder and the socket in it.
    if (::geteuid() == 0) {
        const passwd* owner = ::getpwnam(qPrintable(kOwner));
        if (!owner || !chownTree(m_dir.path(), owner->pw_uid, owner->pw_gid)) {
            return false;
        }
    }
    m_port = freePort();
    // The order decides who cleans up: if the certificates fail, QTemporaryDir still removes the
    // folder, and once the watchdog runs, the removal is its job.
    if (m_port == 0 || !makeCertificates() || !startWatchdog()) {
        return false;
    }
    // The certificates were made by this process after the first change of owner, so they belong
    // to root, and the server could not read its key.
    if (::geteuid() == 0) {
        const passwd* owner = ::getpwnam(qPrintable(kOwner));
        if (!owner || !chownTree(m_dir.filePath(QStringLiteral("tls")), owner->pw_uid, owner->pw_gid)) {
            return false;
        }
    }
    if (!runAsOwner({kBin + QStringLiteral("initdb"), QStringLiteral("-D"), dataFolder(), QStringLiteral("-U"),
            QStringLiteral("qltadmin"), QStringLiteral("--auth-local=trust"),
            QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("-E"), QStringLiteral("UTF8"),
            QStringLiteral("--locale=C.UTF-8"), QStringLiteral("--no-sync")})) {
        return false;
    }
    QFile hba(dataFolder() + QStringLiteral("/pg_hba.conf"));
    if (!hba.open(QIODevice::Append) || hba.write("hostssl all all 127.0.0.2/32 scram-sha-256\n") < 0) {
        return false;
    }
    // Closing flushes the buffered line to disk before the server reads the file at its start.
    hba.close();
    return start();
}

// Serves the first start and any start after stop(). The socket goes into the folder itself (-k),
// where adminConnInfo() looks for it, and fsync=off gives up crash durability for speed, as the
// data is disposable. With -w, pg_ctl returns once the server accepts connections, so true means
// ready for use.
bool PostgresTestServer::start()
{
    const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1,127.0.0.2 -c fsync=off"
                                           " -c max_connections=60 -c shared_buffers=16MB -c ssl=on"
                                           " -c ssl_cert_file=%2/tls/server.crt -c ssl_key_file=%2/tls/server.key"
                                           " -c log_statement=all -c log_connections=on")
                                .arg(m_port)
                                .arg(m_dir.path());
    m_running = runAsOwner({kBin + QStringLiteral("pg_ctl"), QStringLiteral("-D"), dataFolder(), QStringLiteral("-l"),
        m_dir.filePath(QStringLiteral("server.log")), QStringLiteral("-o"), options, QStringLiteral("-w"),
        QStringLiteral("start")});
    return m_running;
}

bool PostgresTestServer::stop()
{
    const bool stopped = runAsOwner({kBin + QStringLiteral("pg_ctl"), QStringLiteral("-D"), dataFolder(),
        QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")});
    // A failed stop leaves the flag set, so the destructor still tries an immediate shutdown.
    m_running = m_running && !stopped;
    return stopped;
}

// libpq takes a host that begins with a slash as a socket directory, so this goes through the
// trusted local line and needs no password.
QByteArray PostgresTestServer::adminConnInfo(const QString& database) const
{
    return QStringLiteral("host=%1 port=%2 user=qltadmin dbname=%3")
        .arg(m_dir.path())
        .arg(m_port)
        .arg(database)
        .toUtf8();
}

QByteArray PostgresTestServer::memberConnInfo(const QString& database, const QString& role) const
{
    return QStringLiteral("host=127.0.0.1 port=%1 user=%2 dbname=%3 connect_timeout=%4")
        .arg(m_port)
        .arg(role, database)
        .arg(kConnectSeconds)
        .toUtf8();
}

// libpq connects to hostaddr without a name lookup and uses `host` only as the name to check
// against the certificate, so a name that does not exist in DNS works.
QByteArray PostgresTestServer::namedConnInfo(const QString& database, const QString& role, const QString& host) const
{
    return QStringLiteral("host=%1 hostaddr=127.0.0.2 port=%2 user=%3 dbname=%4 connect_timeout=%5")
        .arg(host)
        .arg(m_port)
        .arg(role, database)
        .arg(kConnectSeconds)
        .toUtf8();
}

bool PostgresTestServer::makeCertificates()
{
    const QString folder = m_dir.filePath(QStringLiteral("tls"));
    if (!QDir().mkpath(folder)) {
        return false;
    }
    // Runs inside the tls folder, which is why the file names below have no path.
    const auto openssl = [&](const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(folder);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("openssl"), arguments);
        const bool ok
            = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (!ok) {
            qWarning("openssl failed: %s", process.readAll().constData());
        }
        return ok;
    };
    // -nodes leaves the keys unencrypted, so the server can start without asking for a passphrase.
    const QStringList ec {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    const auto ca = [&](const QString& name, const QString& subject) {
        return openssl(QStringList {QStringLiteral("req"), QStringLiteral("-x509")} + ec
            + QStringList {QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
                name + QStringLiteral(".crt"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                subject});
    };
    // Each step needs the files of earlier ones: the CA must exist before it signs server.csr.
    // -copy_extensions carries the subjectAltName from the request into the certificate, which
    // would lack it otherwise. The key ends up readable by its owner only, because PostgreSQL
    // refuses one that others can read.
    return ca(QStringLiteral("ca"), QStringLiteral("/CN=QLT test household CA"))
        && ca(QStringLiteral("wrong-ca"), QStringLiteral("/CN=QLT test other CA"))
        && openssl(QStringList {QStringLiteral("req")} + ec
            + QStringList {QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                QStringLiteral("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=household.test"),
                QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:household.test")})
        && openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
            QStringLiteral("-CA"), QStringLiteral("ca.crt"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
            QStringLiteral("-CAcreateserial"), QStringLiteral("-copy_extensions"), QStringLiteral("copy"),
            QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-out"), QStringLiteral("server.crt")})
        && QFile::setPermissions(folder + QStringLiteral("/server.key"), QFile::ReadOwner | QFile::WriteOwner);
}

QString PostgresTestServer::newDatabase()
{
    // The counter makes the names unique within the server: household1, household2 and so on.
    QString name = QStringLiteral("household%1").arg(++m_databases);
    {
        // CREATE DATABASE needs a connection to a database that already exists, so it goes through
        // "postgres". A connection stays with one database, hence the second one for the schema.
        PgConnection admin(adminConnInfo(QStringLiteral("postgres")), {});
        admin.script(QByteArray("CREATE DATABASE " + name.toUtf8()).constData());
    }
    PgConnection admin(adminConnInfo(name), {});
    CloudPgSchema::install(admin);
    return name;
}

// Runs as the test's own user, unlike runAsOwner(), and keeps standard output apart from the
// errors. The password travels in PGPASSWORD, so the program need not prompt. An abnormal end
// gives the exit code -1.
QByteArray PostgresTestServer::runClient(const QString& program, const QStringList& arguments,
    const QByteArray& password, int* exitCode, QByteArray* errors) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PGPASSWORD"), QString::fromUtf8(password));
    environment.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("10"));
    process.setProcessEnvironment(environment);
    process.start(kBin + program, arguments);
    process.waitForFinished(60000);
    if (exitCode) {
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    if (errors) {
        *errors = process.readAllStandardError();
    }
    return process.readAllStandardOutput();
}
