#pragma once

#include "platform/files/SqliteSettingsStore.h"

#include <memory>

// A settings file opened at its first use, for a process that most often never touches it. A file
// that cannot be opened throws SettingsException(cannotOpen) from that use, and is tried again at
// the next. For one thread.
class LazySettingsStore final : public SettingsStore
{
public:
    explicit LazySettingsStore(QString path);

    // Opens the file now, throwing as a first use would.
    void open() const { store(); }

    std::optional<QVariant> value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    void registerDefaults(const QVariantMap& defaults) override;
    void update(const QString& key, const Change& change) override;

private:
    SqliteSettingsStore& store() const;

    QString m_path;
    mutable std::unique_ptr<SqliteSettingsStore> m_store;
};
