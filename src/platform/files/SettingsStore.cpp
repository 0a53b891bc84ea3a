#include "platform/files/SettingsStore.h"

#include <cmath>
#include <limits>

// Numbers read across their kinds (a stored 3.0 reads as the integer 3, a stored 1 as true);
// any other mismatch reads as the zero value.
namespace {

bool isInteger(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

bool isFloating(const QVariant& v)
{
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

} // namespace

bool SettingsStore::boolValue(const QString& key) const
{
    const auto v = value(key);
    if (!v) {
        return false;
    }
    if (v->typeId() == QMetaType::Bool) {
        return v->toBool();
    }
    if (isInteger(*v)) {
        return v->toLongLong() != 0;
    }
    if (isFloating(*v)) {
        return v->toDouble() != 0.0;
    }
    return false;
}

qint64 SettingsStore::intValue(const QString& key) const
{
    const auto v = value(key);
    if (!v) {
        return 0;
    }
    if (v->typeId() == QMetaType::Bool) {
        return v->toBool() ? 1 : 0;
    }
    if (isInteger(*v)) {
        return v->toLongLong();
    }
    if (isFloating(*v)) {
        const double d = v->toDouble();
        if (!std::isfinite(d)) {
            return 0;
        }
        if (d >= 9.2233720368547758e18) {
            return std::numeric_limits<qint64>::max();
        }
        if (d <= -9.2233720368547758e18) {
            return std::numeric_limits<qint64>::min();
        }
        return qint64(d);
    }
    return 0;
}

double SettingsStore::doubleValue(const QString& key) const
{
    const auto v = value(key);
    if (!v) {
        return 0.0;
    }
    if (v->typeId() == QMetaType::Bool) {
        return v->toBool() ? 1.0 : 0.0;
    }
    if (isInteger(*v) || isFloating(*v)) {
        return v->toDouble();
    }
    return 0.0;
}

QString SettingsStore::stringValue(const QString& key) const
{
    const auto v = value(key);
    return v && v->typeId() == QMetaType::QString ? v->toString() : QString();
}

QStringList SettingsStore::stringListValue(const QString& key) const
{
    const auto v = value(key);
    if (!v) {
        return {};
    }
    if (v->typeId() == QMetaType::QStringList) {
        return v->toStringList();
    }
    if (v->typeId() == QMetaType::QVariantList) {
        QStringList texts;
        for (const QVariant& element : v->toList()) {
            if (element.typeId() != QMetaType::QString) {
                return {};
            }
            texts.append(element.toString());
        }
        return texts;
    }
    return {};
}

QByteArray SettingsStore::dataValue(const QString& key) const
{
    const auto v = value(key);
    return v && v->typeId() == QMetaType::QByteArray ? v->toByteArray() : QByteArray();
}
