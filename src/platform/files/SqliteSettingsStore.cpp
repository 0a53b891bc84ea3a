#include "platform/files/SqliteSettingsStore.h"

#include "host/common/HostNames.h"
#include "platform/files/SettingsError.h"
#include "platform/files/SettingsValue.h"

#include <QFile>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <unistd.h>

namespace {

constexpr int kBusyTimeoutMs = HostNames::kSettingsBusyTimeoutMs;

using Json = nlohmann::json;

// A prepared statement that finalizes itself.
class Statement
{
public:
    Statement(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
            m_stmt = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return m_stmt != nullptr; }
    sqlite3_stmt* get() const { return m_stmt; }

    bool bindText(int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        return sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    bool bindBlob(int index, const QByteArray& data)
    {
        // A zero-length blob is still a blob, not NULL.
        return sqlite3_bind_blob(
                   m_stmt, index, data.isEmpty() ? "" : data.constData(), int(data.size()), SQLITE_TRANSIENT)
            == SQLITE_OK;
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

QString columnText(sqlite3_stmt* stmt, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt, column));
}

std::optional<QVariant> decode(sqlite3_stmt* stmt)
{
    const QString type = columnText(stmt, 0);
    const int storage = sqlite3_column_type(stmt, 1);
    if (type == QLatin1String("bool") && storage == SQLITE_INTEGER) {
        return QVariant(sqlite3_column_int64(stmt, 1) != 0);
    }
    if (type == QLatin1String("int") && storage == SQLITE_INTEGER) {
        return QVariant(qlonglong(sqlite3_column_int64(stmt, 1)));
    }
    if (type == QLatin1String("double") && (storage == SQLITE_FLOAT || storage == SQLITE_INTEGER)) {
        return QVariant(sqlite3_column_double(stmt, 1));
    }
    if (type == QLatin1String("string") && storage == SQLITE_TEXT) {
        return QVariant(columnText(stmt, 1));
    }
    if (type == QLatin1String("data") && storage == SQLITE_BLOB) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, 1));
        return QVariant(QByteArray(bytes, sqlite3_column_bytes(stmt, 1)));
    }
    if ((type == QLatin1String("list") || type == QLatin1String("map")) && storage == SQLITE_TEXT) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
        const Json json = Json::parse(text, text + sqlite3_column_bytes(stmt, 1), nullptr, false);
        if (type == QLatin1String("list") && json.is_array()) {
            QStringList texts;
            for (const Json& element : json) {
                if (!element.is_string()) {
                    return std::nullopt;
                }
                texts.append(QString::fromStdString(element.get<std::string>()));
            }
            return QVariant(texts);
        }
        if (type == QLatin1String("map") && json.is_object()) {
            QVariantMap map;
            for (auto it = json.begin(); it != json.end(); ++it) {
                if (!it.value().is_string()) {
                    return std::nullopt;
                }
                map.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value().get<std::string>()));
            }
            return QVariant(map);
        }
    }
    return std::nullopt;
}

std::string jsonText(const Json& json)
{
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Binds the type name to ?2 and the value to ?3.
bool bindValue(Statement& stmt, const QVariant& value)
{
    sqlite3_stmt* s = stmt.get();
    switch (value.typeId()) {
    case QMetaType::Bool:
        return stmt.bindText(2, QStringLiteral("bool"))
            && sqlite3_bind_int64(s, 3, value.toBool() ? 1 : 0) == SQLITE_OK;
    case QMetaType::LongLong:
        return stmt.bindText(2, QStringLiteral("int")) && sqlite3_bind_int64(s, 3, value.toLongLong()) == SQLITE_OK;
    case QMetaType::Double:
        return stmt.bindText(2, QStringLiteral("double")) && sqlite3_bind_double(s, 3, value.toDouble()) == SQLITE_OK;
    case QMetaType::QString:
        return stmt.bindText(2, QStringLiteral("string")) && stmt.bindText(3, value.toString());
    case QMetaType::QByteArray:
        return stmt.bindText(2, QStringLiteral("data")) && stmt.bindBlob(3, value.toByteArray());
    case QMetaType::QStringList: {
        Json json = Json::array();
        for (const QString& text : value.toStringList()) {
            json.push_back(text.toStdString());
        }
        return stmt.bindText(2, QStringLiteral("list")) && stmt.bindText(3, QString::fromStdString(jsonText(json)));
    }
    case QMetaType::QVariantMap: {
        Json json = Json::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            json[it.key().toStdString()] = it.value().toString().toStdString();
        }
        return stmt.bindText(2, QStringLiteral("map")) && stmt.bindText(3, QString::fromStdString(jsonText(json)));
    }
    default:
        return false;
    }
}

QVariant normalizedOrThrow(const QVariant& value)
{
    auto normalized = SettingsValue::normalized(value);
    if (!normalized) {
        throw SettingsException(SettingsError::unsupportedValue);
    }
    return *normalized;
}

} // namespace

std::unique_ptr<SqliteSettingsStore> SqliteSettingsStore::open(const QString& path)
{
    try {
        return std::make_unique<SqliteSettingsStore>(path);
    } catch (const SettingsException&) {
        return nullptr;
    }
}

SqliteSettingsStore::SqliteSettingsStore(const QString& path)
    : m_path(path)
{
    const QByteArray native = QFile::encodeName(path);
    // Made here first so that it (and the WAL files SQLite derives from it) get mode 0600.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw SettingsException(SettingsError::cannotOpen);
    }
    ::close(fd);

    if (sqlite3_open_v2(native.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close(m_db);
        m_db = nullptr;
        throw SettingsException(SettingsError::cannotOpen);
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(m_db, 1);

    // Switching to WAL needs a moment alone with the file; another process opening it at the same
    // time can make it report busy even past the busy handler.
    bool ready = false;
    for (int attempt = 0; attempt < 100 && !ready; ++attempt) {
        ready = exec("PRAGMA journal_mode=WAL") && exec("PRAGMA synchronous=NORMAL")
            && exec("CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY NOT NULL, type TEXT NOT NULL, value)");
        const int code = sqlite3_errcode(m_db) & 0xff;
        if (!ready && code != SQLITE_BUSY && code != SQLITE_LOCKED) {
            break;
        }
        if (!ready) {
            QThread::msleep(20);
        }
    }
    if (!ready) {
        sqlite3_close(m_db);
        m_db = nullptr;
        throw SettingsException(SettingsError::cannotOpen);
    }
}

SqliteSettingsStore::~SqliteSettingsStore()
{
    sqlite3_close(m_db);
}

bool SqliteSettingsStore::exec(const char* sql) const
{
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::optional<QVariant> SqliteSettingsStore::value(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    std::optional<QVariant> stored;
    if (readLocked(key, stored) && stored) {
        return stored;
    }
    const auto it = m_defaults.constFind(key);
    if (it != m_defaults.cend()) {
        return *it;
    }
    return std::nullopt;
}

bool SqliteSettingsStore::readLocked(const QString& key, std::optional<QVariant>& stored) const
{
    stored.reset();
    Statement stmt(m_db, "SELECT type, value FROM settings WHERE key = ?1");
    if (!stmt || !stmt.bindText(1, key)) {
        return false;
    }
    const int step = sqlite3_step(stmt.get());
    if (step == SQLITE_ROW) {
        stored = decode(stmt.get());
        return true;
    }
    return step == SQLITE_DONE;
}

bool SqliteSettingsStore::writeLocked(const QString& key, const QVariant& normalizedValue)
{
    Statement stmt(m_db, "INSERT OR REPLACE INTO settings (key, type, value) VALUES (?1, ?2, ?3)");
    return stmt && stmt.bindText(1, key) && bindValue(stmt, normalizedValue) && sqlite3_step(stmt.get()) == SQLITE_DONE;
}

bool SqliteSettingsStore::removeLocked(const QString& key)
{
    Statement stmt(m_db, "DELETE FROM settings WHERE key = ?1");
    return stmt && stmt.bindText(1, key) && sqlite3_step(stmt.get()) == SQLITE_DONE;
}

void SqliteSettingsStore::setValue(const QString& key, const QVariant& value)
{
    if (!value.isValid()) {
        remove(key);
        return;
    }
    const QVariant normalized = normalizedOrThrow(value);
    QMutexLocker lock(&m_mutex);
    if (!writeLocked(key, normalized)) {
        throw SettingsException(SettingsError::cannotWrite);
    }
}

void SqliteSettingsStore::remove(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    if (!removeLocked(key)) {
        throw SettingsException(SettingsError::cannotWrite);
    }
}

void SqliteSettingsStore::registerDefaults(const QVariantMap& defaults)
{
    QVariantMap normalized;
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        normalized.insert(it.key(), normalizedOrThrow(it.value()));
    }
    QMutexLocker lock(&m_mutex);
    m_defaults.insert(normalized);
}

void SqliteSettingsStore::update(const QString& key, const Change& change)
{
    QMutexLocker lock(&m_mutex);
    if (!exec("BEGIN IMMEDIATE")) {
        throw SettingsException(SettingsError::cannotWrite);
    }
    bool ok = false;
    try {
        // A failed read must not look like an absent key, or the change would overwrite it.
        std::optional<QVariant> stored;
        if (readLocked(key, stored)) {
            const std::optional<QVariant> changed = change(stored);
            ok = changed && changed->isValid() ? writeLocked(key, normalizedOrThrow(*changed)) : removeLocked(key);
        }
    } catch (...) {
        exec("ROLLBACK");
        throw;
    }
    if (!ok || !exec("COMMIT")) {
        exec("ROLLBACK");
        throw SettingsException(SettingsError::cannotWrite);
    }
}
