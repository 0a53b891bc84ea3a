#pragma once

#include <QVariant>
#include <optional>

// The value types a settings store keeps, in one canonical form each: bool, qint64 (qlonglong),
// double, QString, QStringList, QByteArray, QVariantMap whose values are all QString.
namespace SettingsValue {

// The canonical form of `value`: other integer types become qint64, float becomes double, a
// QVariantList of texts becomes a QStringList. Nothing when the value is not of a stored type
// (a map with a value that is not a text included).
std::optional<QVariant> normalized(const QVariant& value);

} // namespace SettingsValue
