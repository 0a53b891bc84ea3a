#pragma once

#include "platform/files/SettingsStore.h"

#include <QRecursiveMutex>
#include <memory>

struct sqlite3;

// A settings store in one SQLite file (WAL mode, busy timeout), shared by every process that opens
// the same path. One row per key in the table "settings" (key, type, value), with type one of
//   "bool" (INTEGER 0/1), "int" (INTEGER), "double" (REAL), "string" (TEXT),
//   "list" (TEXT: JSON array of strings), "data" (BLOB), "map" (TEXT: JSON object of strings).
// Every read goes to the file; registered defaults stay in this object's memory. Safe to use from
// any thread. The file is made with mode 0600 in an existing folder.
class SqliteSettingsStore final : public SettingsStore
{
public:
    // Throws SettingsException(cannotOpen) when the file cannot be opened or made.
    explicit SqliteSettingsStore(const QString& path);
    // Nothing when the file cannot be opened or made.
    static std::unique_ptr<SqliteSettingsStore> open(const QString& path);
    ~SqliteSettingsStore() override;
    SqliteSettingsStore(const SqliteSettingsStore&) = delete;
    SqliteSettingsStore& operator=(const SqliteSettingsStore&) = delete;

    QString path() const { return m_path; }

    // A stored row that cannot be read back (another type, broken JSON, a failing file) reads as
    // absent, so the registered default answers.
    std::optional<QVariant> value(const QString& key) const override;
    // An invalid QVariant removes the key. Throws SettingsException: unsupportedValue for other
    // types, cannotWrite when the file refuses the write.
    void setValue(const QString& key, const QVariant& value) override;
    // Throws SettingsException(cannotWrite) when the file refuses the write.
    void remove(const QString& key) override;
    // Throws SettingsException(unsupportedValue) when a value is not of a stored type.
    void registerDefaults(const QVariantMap& defaults) override;
    // Runs in one IMMEDIATE transaction, so concurrent updates from other processes wait rather
    // than interleave; other threads of this process wait too. `change` may read this store (it
    // sees the transaction) but not start another update. Throws SettingsException(cannotWrite)
    // when the transaction fails (nothing is changed then); an exception from `change` rolls back
    // and propagates.
    void update(const QString& key, const Change& change) override;

private:
    // False when the file could not be read; `stored` is then empty.
    bool readLocked(const QString& key, std::optional<QVariant>& stored) const;
    bool writeLocked(const QString& key, const QVariant& normalizedValue);
    bool removeLocked(const QString& key);
    bool exec(const char* sql) const;

    QString m_path;
    sqlite3* m_db = nullptr;
    mutable QRecursiveMutex m_mutex;
    QVariantMap m_defaults;
};
