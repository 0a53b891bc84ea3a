/*
 * Keeps written values and registered defaults in two maps; reads try the written one first, while
 * writes and removals leave the defaults alone. With a default of 5 and a written 7, value() gives
 * 7, and 5 again after remove().
 */
#include "support/fakes/MemorySettingsStore.h"

std::optional<QVariant> MemorySettingsStore::value(const QString& key) const
{
    if (const auto it = m_stored.constFind(key); it != m_stored.constEnd()) {
        return *it;
    }
    if (const auto it = m_defaults.constFind(key); it != m_defaults.constEnd()) {
        return *it;
    }
    return std::nullopt;
}

void MemorySettingsStore::setValue(const QString& key, const QVariant& value)
{
    m_stored.insert(key, value);
}

void MemorySettingsStore::remove(const QString& key)
{
    m_stored.remove(key);
}

void MemorySettingsStore::registerDefaults(const QVariantMap& defaults)
{
    for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it) {
        // Merges into earlier defaults: a repeated key takes the newer value, the others stay.
        m_defaults.insert(it.key(), it.value());
    }
}

void MemorySettingsStore::update(const QString& key, const Change& change)
{
    const auto it = m_stored.constFind(key);
    // The change function sees only a written value, so a key with just a default arrives as
    // nullopt. Returning nullopt removes the key.
    const auto next = change(it == m_stored.constEnd() ? std::nullopt : std::optional<QVariant>(*it));
    if (next) {
        m_stored.insert(key, *next);
    } else {
        m_stored.remove(key);
    }
}
