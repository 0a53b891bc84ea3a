#include "cloud/pg/PgConnection.h"

#include "cloud/pg/HouseholdRefusal.h"

#include <QMutex>
#include <QtEndian>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

// How long a caller waits before it tries a server again that went away.
constexpr double kRetryAfterSeconds = 2.0;

PgError retryable(CloudErrorCode code)
{
    return PgError(code, kRetryAfterSeconds);
}

// The code of a statement's failure from its SQLSTATE.
CloudError errorOf(const QByteArray& state)
{
    if (state.startsWith("08")) {
        return retryable(CloudErrorCode::networkFailure);
    }
    if (state == "57P01" || state == "57P02" || state == "57P03" || state == "53300") {
        return retryable(CloudErrorCode::serviceUnavailable);
    }
    if (state == "40001" || state == "40P01" || state == "55P03" || state == "23505") {
        return CloudError(CloudErrorCode::zoneBusy, 0.1);
    }
    if (state == "42501") {
        return CloudError(CloudErrorCode::permissionFailure);
    }
    if (state.startsWith("28")) {
        return CloudError(CloudErrorCode::notAuthenticated);
    }
    if (state == "53100") {
        return CloudError(CloudErrorCode::quotaExceeded);
    }
    if (state == "P0002") {
        return CloudError(CloudErrorCode::unknownItem);
    }
    if (state.startsWith("22")) {
        return CloudError(CloudErrorCode::invalidArguments);
    }
    return CloudError(CloudErrorCode::internalError);
}

// Options of a parsed connection string, by keyword.
QByteArray option(PQconninfoOption* options, const char* keyword)
{
    for (PQconninfoOption* option = options; option && option->keyword; ++option) {
        if (std::strcmp(option->keyword, keyword) == 0 && option->val) {
            return option->val;
        }
    }
    return {};
}

// How long a connection may make no progress when the string names no connect_timeout.
constexpr int kConnectSeconds = 10;

QMutex remoteMutex;
QList<QByteArray> takenAsRemote;

bool isTakenAsRemote(const QByteArray& address)
{
    const QMutexLocker lock(&remoteMutex);
    return takenAsRemote.contains(address);
}

// What libpq takes for a Unix socket: a path, or a name in the abstract namespace.
bool isSocketPath(const QByteArray& host)
{
    return host.startsWith('/') || host.startsWith('@');
}

QList<QByteArray> commaList(const QByteArray& list)
{
    return list.isEmpty() ? QList<QByteArray>() : list.split(',');
}

enum class Connecting
{
    made,
    failed,
    timedOut,
};

// Polls a started connection as libpq asks (write-ready first) until it is made or fails.
Connecting finishConnecting(pg_conn* conn, int timeoutSeconds)
{
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    for (;;) {
        if (status == PGRES_POLLING_OK) {
            return Connecting::made;
        }
        if (status == PGRES_POLLING_FAILED) {
            return Connecting::failed;
        }
        // The socket changes when libpq moves on to the next host.
        const int socket = PQsocket(conn);
        if (socket >= 0) {
            pollfd ready {socket, short(status == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
            int result = 0;
            do {
                result = ::poll(&ready, 1, timeoutSeconds * 1000);
            } while (result < 0 && errno == EINTR);
            if (result == 0) {
                return Connecting::timedOut;
            }
        }
        status = PQconnectPoll(conn);
    }
}

struct ParsedConnInfo
{
    explicit ParsedConnInfo(const QByteArray& conninfo)
    {
        char* error = nullptr;
        options = PQconninfoParse(conninfo.constData(), &error);
        PQfreemem(error);
    }
    ~ParsedConnInfo() { PQconninfoFree(options); }
    PQconninfoOption* options = nullptr;
};

} // namespace

PgResult::PgResult(pg_result* result)
    : m_result(result)
{ }

PgResult::~PgResult()
{
    PQclear(m_result);
}

PgResult::PgResult(PgResult&& other) noexcept
    : m_result(std::exchange(other.m_result, nullptr))
{ }

int PgResult::rows() const
{
    return PQntuples(m_result);
}

bool PgResult::isNull(int row, int column) const
{
    return PQgetisnull(m_result, row, column) != 0;
}

QString PgResult::text(int row, int column) const
{
    return QString::fromUtf8(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

QByteArray PgResult::bytes(int row, int column) const
{
    return QByteArray(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

qint64 PgResult::int8(int row, int column) const
{
    if (isNull(row, column) || PQgetlength(m_result, row, column) != 8) {
        throw CloudError(CloudErrorCode::internalError);
    }
    return qFromBigEndian<qint64>(PQgetvalue(m_result, row, column));
}

int PgResult::int4(int row, int column) const
{
    if (isNull(row, column) || PQgetlength(m_result, row, column) != 4) {
        throw CloudError(CloudErrorCode::internalError);
    }
    return qFromBigEndian<qint32>(PQgetvalue(m_result, row, column));
}

bool PgResult::boolean(int row, int column) const
{
    return !isNull(row, column) && PQgetlength(m_result, row, column) == 1 && PQgetvalue(m_result, row, column)[0] != 0;
}

PgConnection::PgConnection(QByteArray conninfo, QByteArray password)
    : m_conninfo(std::move(conninfo))
    , m_password(std::move(password))
{ }

PgConnection::~PgConnection()
{
    close();
}

void PgConnection::checkConnInfo(const QByteArray& conninfo)
{
    ParsedConnInfo parsed(conninfo);
    if (!parsed.options || !option(parsed.options, "password").isEmpty()) {
        throw PgError(CloudErrorCode::invalidArguments);
    }
}

void PgConnection::setTakenAsRemoteForTests(const QList<QByteArray>& addresses)
{
    const QMutexLocker lock(&remoteMutex);
    takenAsRemote = addresses;
}

bool PgConnection::isLoopbackAddress(const QByteArray& host)
{
    if (isTakenAsRemote(host)) {
        return false;
    }
    in_addr v4 {};
    if (inet_pton(AF_INET, host.constData(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6 {};
    return inet_pton(AF_INET6, host.constData(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool PgConnection::isLocal(const QByteArray& hosts, const QByteArray& hostaddrs)
{
    // libpq pairs the lists by position; an address given is what it connects to, over TCP, and the
    // host then only names it. No host and no address is libpq's default socket folder.
    const QList<QByteArray> names = commaList(hosts);
    const QList<QByteArray> addresses = commaList(hostaddrs);
    const qsizetype count = std::max<qsizetype>({names.size(), addresses.size(), 1});
    for (qsizetype i = 0; i < count; ++i) {
        const QByteArray host = i < names.size() ? names[i] : QByteArray();
        const QByteArray address = i < addresses.size() ? addresses[i] : QByteArray();
        const bool hostLocal = host.isEmpty() || isSocketPath(host) || isLoopbackAddress(host);
        if (!hostLocal || !(address.isEmpty() || isLoopbackAddress(address))) {
            return false;
        }
    }
    return true;
}

bool PgConnection::isLoopback(const QByteArray& conninfo)
{
    ParsedConnInfo parsed(conninfo);
    if (!parsed.options) {
        return false;
    }
    // Without a host in the string the environment or a service file may name one.
    const QByteArray hosts = option(parsed.options, "host");
    if (hosts.isEmpty()) {
        return false;
    }
    return isLocal(hosts, option(parsed.options, "hostaddr"));
}

pg_conn* PgConnection::connection()
{
    if (m_conn && PQstatus(m_conn) == CONNECTION_OK) {
        return m_conn;
    }
    close();
    checkConnInfo(m_conninfo);
    // libpq reads C strings: a NUL would cut the password short.
    if (m_password.contains('\0')) {
        throw householdRefusal(HouseholdRefusal::nulInText);
    }
    // Keywords are read in order, the last one winning; the environment and a service file fill in
    // only what none named. So "verify-full" named here keeps PGSSLMODE and a service file from
    // lowering it, and the string may still name less: that is refused below, before anything is
    // sent. GSS encryption, which would take the place of TLS, is never asked for.
    const QByteArray timeout = QByteArray::number(kConnectSeconds);
    std::vector<const char*> keywords {"connect_timeout", "application_name"};
    std::vector<const char*> values {timeout.constData(), "qltpass"};
    if (!isLoopback(m_conninfo)) {
        keywords.push_back("sslmode");
        values.push_back("verify-full");
    }
    keywords.insert(keywords.end(), {"dbname", "gssencmode"});
    values.insert(values.end(), {m_conninfo.constData(), "disable"});
    if (!m_password.isEmpty()) {
        keywords.push_back("password");
        values.push_back(m_password.constData());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    m_conn = PQconnectStartParams(keywords.data(), values.data(), 1);
    if (!m_conn || PQstatus(m_conn) == CONNECTION_BAD) {
        failConnecting(false);
    }
    // libpq has settled the options it will use (string, environment and service file) and has at
    // most begun the TCP connect: nothing was sent yet. Only this machine is reached without TLS;
    // anywhere else needs the server's name verified against a CA of the member's (the household's,
    // not the system's roots).
    QByteArray hosts;
    QByteArray hostaddrs;
    QByteArray sslmode;
    QByteArray rootCert;
    int timeoutSeconds = kConnectSeconds;
    {
        PQconninfoOption* options = PQconninfo(m_conn);
        hosts = option(options, "host");
        hostaddrs = option(options, "hostaddr");
        sslmode = option(options, "sslmode");
        rootCert = option(options, "sslrootcert");
        const int named = option(options, "connect_timeout").toInt();
        // As libpq counts it: less than 2 s is 2 s; none (or 0) is ours, never endless.
        timeoutSeconds = named > 0 ? std::max(named, 2) : kConnectSeconds;
        PQconninfoFree(options);
    }
    if (!isLocal(hosts, hostaddrs) && (sslmode != "verify-full" || rootCert == "system")) {
        close();
        throw householdRefusal(HouseholdRefusal::tlsRequired);
    }
    switch (finishConnecting(m_conn, timeoutSeconds)) {
    case Connecting::made:
        return m_conn;
    case Connecting::failed:
        failConnecting(false);
    case Connecting::timedOut:
        failConnecting(true);
    }
    failConnecting(false);
}

void PgConnection::failConnecting(bool timedOut)
{
    const QByteArray message = m_conn ? QByteArray(PQerrorMessage(m_conn)) : QByteArray();
    close();
    if (message.contains("certificate") || message.contains("does not support SSL")
        || message.contains("SSL was required") || message.contains("sslmode")) {
        throw householdRefusal(HouseholdRefusal::tlsRequired);
    }
    // A server too slow to answer in time is no refusal: tried again.
    if (timedOut || message.contains("timeout expired")) {
        throw retryable(CloudErrorCode::networkFailure);
    }
    if (message.contains("authentication failed") || message.contains("does not exist")
        || message.contains("no password supplied") || message.contains("expired")) {
        throw householdRefusal(HouseholdRefusal::passwordRejected);
    }
    if (message.contains("pg_hba.conf")) {
        throw PgError(CloudErrorCode::notAuthenticated);
    }
    if (message.contains("starting up") || message.contains("shutting down") || message.contains("too many clients")) {
        throw retryable(CloudErrorCode::serviceUnavailable);
    }
    throw retryable(CloudErrorCode::networkFailure);
}

void PgConnection::close()
{
    if (m_conn) {
        PQfinish(m_conn);
    }
    m_conn = nullptr;
}

void PgConnection::fail(pg_result* result)
{
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    CloudError error = state ? errorOf(state) : CloudError(CloudErrorCode::networkFailure, kRetryAfterSeconds);
    PQclear(result);
    // A connection that broke is dropped; the next call makes a new one.
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        close();
        if (error.code() != CloudErrorCode::serviceUnavailable) {
            error = CloudError(CloudErrorCode::networkFailure, kRetryAfterSeconds);
        }
    }
    throw PgError(error);
}

PgResult PgConnection::exec(const char* sql, std::initializer_list<PgParam> params)
{
    return exec(sql, std::vector<PgParam>(params));
}

PgResult PgConnection::exec(const char* sql, const std::vector<PgParam>& params)
{
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const PgParam& param : params) {
        // Text parameters end at their first NUL: one would cut a name short unseen.
        if (!param.binary && param.data.contains('\0')) {
            throw householdRefusal(HouseholdRefusal::nulInText);
        }
        values.push_back(param.data.constData());
        lengths.push_back(int(param.data.size()));
        formats.push_back(param.binary ? 1 : 0);
    }
    return PgResult(run([&](pg_conn* conn) {
        return PQexecParams(conn, sql, int(params.size()), nullptr, values.data(), lengths.data(), formats.data(), 1);
    }));
}

void PgConnection::script(const char* sql)
{
    PQclear(run([&](pg_conn* conn) { return PQexec(conn, sql); }));
}

pg_result* PgConnection::run(const std::function<pg_result*(pg_conn*)>& send)
{
    const auto succeeded = [](pg_result* result) {
        const ExecStatusType status = PQresultStatus(result);
        return status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
    };
    const bool kept = m_conn && PQstatus(m_conn) == CONNECTION_OK;
    pg_conn* conn = connection();
    const bool idle = PQtransactionStatus(conn) == PQTRANS_IDLE;
    pg_result* result = send(conn);
    // A connection kept from before the server restarted breaks at its first statement. Outside a
    // transaction that statement is BEGIN, a read or an idempotent call, so it is sent once more
    // over a new connection; inside one the caller gets the retryable error.
    if (!succeeded(result) && kept && idle && PQstatus(conn) != CONNECTION_OK) {
        PQclear(result);
        close();
        result = send(connection());
    }
    if (!succeeded(result)) {
        fail(result);
    }
    return result;
}

QByteArray PgConnection::identifier(const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    char* quoted = PQescapeIdentifier(connection(), utf8.constData(), size_t(utf8.size()));
    if (!quoted) {
        throw CloudError(CloudErrorCode::invalidArguments);
    }
    QByteArray out(quoted);
    PQfreemem(quoted);
    return out;
}

QByteArray PgConnection::literal(const QByteArray& value)
{
    char* quoted = PQescapeLiteral(connection(), value.constData(), size_t(value.size()));
    if (!quoted) {
        throw CloudError(CloudErrorCode::invalidArguments);
    }
    QByteArray out(quoted);
    PQfreemem(quoted);
    return out;
}

PgTransaction::PgTransaction(PgConnection& connection, const char* begin)
    : m_connection(connection)
{
    m_connection.script(begin);
}

PgTransaction::~PgTransaction()
{
    if (!m_done) {
        try {
            m_connection.script("ROLLBACK");
        } catch (const CloudError&) {
            // The connection is gone, and the transaction with it.
        }
    }
}

void PgTransaction::commit()
{
    m_done = true;
    m_connection.script("COMMIT");
}
