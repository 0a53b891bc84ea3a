/*
 * Puts off opening a settings file until a call needs it: each operation goes through store(),
 * which makes the SqliteSettingsStore once and reuses it from then on.
 */
#include "host/LazySettingsStore.h"

LazySettingsStore::LazySettingsStore(QString path)
    : m_path(std::move(path))
{ }

SqliteSettingsStore& LazySettingsStore::store() const
{
    if (!m_store) {
        // When this constructor throws, m_store stays empty, so the next call tries again.
        m_store = std::make_unique<SqliteSettingsStore>(m_path);
    }
    return *m_store;
}

std::optional<QVariant> LazySettingsStore::value(const QString& key) const
{
    return store().value(key);
}

void LazySettingsStore::setValue(const QString& key, const QVariant& value)
{
    store().setValue(key, value);
}

void LazySettingsStore::remove(const QString& key)
{
    store().remove(key);
}

void LazySettingsStore::registerDefaults(const QVariantMap& defaults)
{
    store().registerDefaults(defaults);
}

void LazySettingsStore::update(const QString& key, const Change& change)
{
    store().update(key, change);
}
