#pragma once

#include "platform/cloud/CloudError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

struct pg_conn;
struct pg_result;

// A failure of the connection or of a statement: it fails the whole operation, never one record.
class PgError : public HouseholdServerError
{
public:
    using HouseholdServerError::HouseholdServerError;
};

// One parameter of a statement: text (strings and numbers) or binary (bytea).
struct PgParam
{
    PgParam(const QString& text)
        : data(text.toUtf8())
    { }
    PgParam(const char* text)
        : data(text)
    { }
    PgParam(const QByteArray& bytes)
        : data(bytes)
        , binary(true)
    { }
    PgParam(qint64 number)
        : data(QByteArray::number(number))
    { }
    PgParam(int number)
        : data(QByteArray::number(number))
    { }
    PgParam(bool flag)
        : data(flag ? "t" : "f")
    { }

    QByteArray data;
    bool binary = false;
};

// The rows of one statement, in binary form: columns are read with the accessor of their SQL type
// (text, bytea, int8, int4, bool); statements cast where the type could differ.
class PgResult
{
public:
    explicit PgResult(pg_result* result);
    ~PgResult();
    PgResult(PgResult&& other) noexcept;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;

    int rows() const;
    bool isNull(int row, int column) const;
    QString text(int row, int column) const;
    QByteArray bytes(int row, int column) const;
    qint64 int8(int row, int column) const;
    int int4(int row, int column) const;
    bool boolean(int row, int column) const;

private:
    pg_result* m_result;
};

// A libpq connection used by one thread at a time. Every failure is thrown as a CloudError with
// the platform's codes: a lost connection or a server going down is retryable (4 or 6, with a
// retry-after), and the next call connects again.
class PgConnection
{
public:
    // `conninfo` is a libpq connection string without a password; `password` is handed over
    // separately so it never stands in a string that could be logged.
    PgConnection(QByteArray conninfo, QByteArray password);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Code 12 when the string holds a password or does not parse.
    static void checkConnInfo(const QByteArray& conninfo);
    // Whether the string itself names only local sockets or literal loopback addresses (a name such
    // as "localhost" does not count): only then is TLS not asked for by default. Whether a
    // connection may go without TLS is decided again on libpq's own options (see connection()).
    static bool isLoopback(const QByteArray& conninfo);
    // Whether comma-separated `hosts` and `hostaddrs`, paired as libpq pairs them, reach only this
    // machine: each a Unix socket (a path, or none at all) or a literal loopback address, with a
    // loopback address or none.
    static bool isLocal(const QByteArray& hosts, const QByteArray& hostaddrs);
    // Whether `host` is a literal loopback address (127.0.0.0/8, ::1).
    static bool isLoopbackAddress(const QByteArray& host);
    // For tests: these loopback addresses count as another machine's, so a listener on one stands
    // for a server elsewhere. Empty in the product.
    static void setTakenAsRemoteForTests(const QList<QByteArray>& addresses);

    PgResult exec(const char* sql, std::initializer_list<PgParam> params = {});
    PgResult exec(const char* sql, const std::vector<PgParam>& params);
    // The password of the next connection (after it changed on the server).
    void setPassword(QByteArray password) { m_password = std::move(password); }
    // Runs statements with no parameters and no rows (schema scripts).
    void script(const char* sql);
    // Quotes an identifier or literal for the rare statement that takes no parameters there.
    QByteArray identifier(const QString& name);
    QByteArray literal(const QByteArray& value);
    void close();

private:
    pg_conn* connection();
    [[noreturn]] void failConnecting(bool timedOut);
    pg_result* run(const std::function<pg_result*(pg_conn*)>& send);
    [[noreturn]] void fail(pg_result* result);

    QByteArray m_conninfo;
    QByteArray m_password;
    pg_conn* m_conn = nullptr;
};

// BEGIN ... COMMIT; rolled back unless committed.
class PgTransaction
{
public:
    PgTransaction(PgConnection& connection, const char* begin = "BEGIN");
    ~PgTransaction();
    void commit();

private:
    PgConnection& m_connection;
    bool m_done = false;
};
