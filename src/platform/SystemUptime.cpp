/*
 * Parses the first field of the uptime file, treating a missing, unreadable or negative number as
 * nothing.
 */
#include "platform/SystemUptime.h"

#include <QFile>

std::optional<double> systemUptimeSeconds(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray first = file.readLine(64).trimmed().split(' ').value(0);
    bool ok = false;
    const double seconds = first.toDouble(&ok);
    if (!ok || seconds < 0) {
        return std::nullopt;
    }
    return seconds;
}
