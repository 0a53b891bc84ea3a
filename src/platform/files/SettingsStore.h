#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <optional>

// A defaults suite: a typed key-value store shared by every process that opens the same file.
// Values are bool, qint64, double, QString, QStringList, QByteArray or a QVariantMap of QString
// values. Nothing is cached, so another process's write is seen at the next read. Registered
// defaults live in this object's memory only and answer for keys that were never written.
class SettingsStore
{
public:
    virtual ~SettingsStore() = default;

    // The stored value, else the registered default, else nothing.
    virtual std::optional<QVariant> value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;
    virtual void registerDefaults(const QVariantMap& defaults) = 0;

    // Read, change and write one key in a single transaction that other processes cannot
    // interleave. `change` gets the stored value (not the registered default) and returns the new
    // value, or nothing to remove the key.
    using Change = std::function<std::optional<QVariant>(const std::optional<QVariant>& stored)>;
    virtual void update(const QString& key, const Change& change) = 0;

    // Typed reads: the platform's zero value when absent or of another type.
    bool boolValue(const QString& key) const;
    qint64 intValue(const QString& key) const;
    double doubleValue(const QString& key) const;
    QString stringValue(const QString& key) const;
    QStringList stringListValue(const QString& key) const;
    QByteArray dataValue(const QString& key) const;
    bool contains(const QString& key) const { return value(key).has_value(); }
};
