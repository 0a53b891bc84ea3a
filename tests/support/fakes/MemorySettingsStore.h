#pragma once

#include "platform/files/SettingsStore.h"

// A settings store held in memory, for tests of code that only reads and writes settings.
class MemorySettingsStore : public SettingsStore
{
public:
    std::optional<QVariant> value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    void registerDefaults(const QVariantMap& defaults) override;
    void update(const QString& key, const Change& change) override;

    // What was written, without the registered defaults.
    const QVariantMap& stored() const { return m_stored; }

private:
    QVariantMap m_stored;
    QVariantMap m_defaults;
};
