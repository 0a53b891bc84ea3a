/*
 * Finds the computer's display name by scanning the first 64 KiB of a KEY=VALUE file, and falls
 * back to the system host name when the file cannot be opened or has no usable entry.
 */
#include "link/WindowsMachineName.h"

#include <QFile>
#include <QSysInfo>

namespace {

// The value of one KEY=VALUE line of an environment-style file, quotes and escapes removed.
QString unquoted(QString value)
{
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
        && value.back() == value.front()) {
        const QChar quote = value.front();
        value = value.mid(1, value.size() - 2);
        // Backslash escapes count inside double quotes alone: "Front \"Desk\"" gives Front "Desk".
        // A lone backslash at the very end stays.
        if (quote == QLatin1Char('"')) {
            QString plain;
            for (qsizetype i = 0; i < value.size(); ++i) {
                if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
                    ++i;
                }
                plain += value[i];
            }
            value = plain;
        }
    }
    return value;
}

} // namespace

QString windowsMachineName(const QString& machineInfoPath)
{
    QFile file(machineInfoPath);
    if (file.open(QIODevice::ReadOnly)) {
        const QStringList lines = QString::fromUtf8(file.read(64 * 1024)).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            if (line.startsWith(QLatin1String("PRETTY_HOSTNAME="))) {
                QString name = unquoted(line.mid(16));
                // An empty value does not end the search, so a later line may still supply the
                // name.
                if (!name.isEmpty()) {
                    return name;
                }
            }
        }
    }
    return QSysInfo::machineHostName();
}
