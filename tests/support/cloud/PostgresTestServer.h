#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A PostgreSQL 15 server of the tests' own: a cluster made with initdb in a temporary folder,
// owned by an unprivileged user ("nobody" through runuser when the tests run as root), listening
// on a free port of 127.0.0.1 and 127.0.0.2 with SCRAM-SHA-256, and TLS with a certificate for
// "household.test" from a CA made for the tests (only TLS on 127.0.0.2). Every statement is
// logged. The administrator role "qltadmin" reaches it only through the folder's socket (trust).
// A watchdog outside the test process's tree ends the server and removes its folder when the
// test process ends, however it ends.
class PostgresTestServer
{
public:
    // The one server of this test program, started at first use; nothing when PostgreSQL 15's
    // programs are missing (see missingReason()) or the server does not start.
    static PostgresTestServer* shared();
    static QString missingReason();

    ~PostgresTestServer();

    // Fast shutdown (connections are ended) and a new start on the same port and folder.
    bool stop();
    bool start();

    int port() const { return m_port; }
    // A new database with the household schema installed; its name.
    QString newDatabase();
    QByteArray adminConnInfo(const QString& database) const;
    QByteArray memberConnInfo(const QString& database, const QString& role) const;
    // The member reaching the server by a name on 127.0.0.2: "host=NAME hostaddr=127.0.0.2 ...".
    QByteArray namedConnInfo(
        const QString& database, const QString& role, const QString& host = QStringLiteral("household.test")) const;
    // The CA that signed the server's certificate, and one that did not.
    QString caFile() const { return m_dir.filePath(QStringLiteral("tls/ca.crt")); }
    QString wrongCaFile() const { return m_dir.filePath(QStringLiteral("tls/wrong-ca.crt")); }
    QString logFile() const { return m_dir.filePath(QStringLiteral("server.log")); }
    QString folder() const { return m_dir.path(); }
    QString dataFolder() const { return m_dir.filePath(QStringLiteral("data")); }
    // Runs a program of the server's (psql, pg_dump ...) with these arguments; its standard output,
    // and the exit code in `exitCode`.
    QByteArray runClient(const QString& program, const QStringList& arguments, const QByteArray& password,
        int* exitCode = nullptr, QByteArray* errors = nullptr) const;

private:
    PostgresTestServer() = default;
    bool init();
    bool runAsOwner(const QStringList& command, QByteArray* output = nullptr) const;
    bool makeCertificates();
    bool startWatchdog();

    QTemporaryDir m_dir {QStringLiteral("/tmp/qlt-pg-XXXXXX")};
    int m_port = 0;
    int m_databases = 0;
    bool m_running = false;
    // The write end of the pipe the watchdog reads; only this process holds it (close-on-exec).
    int m_watchdogPipe = -1;
};
