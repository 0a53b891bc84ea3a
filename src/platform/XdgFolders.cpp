/*
 * Resolves the base folders from the environment, falling back to a path under the home folder,
 * and returns them cleaned of repeated or trailing slashes.
 */
#include "platform/XdgFolders.h"

#include <QDir>

namespace {

QString fromEnvironment(const char* name, const QString& fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(name);
    // A relative value such as "data" would depend on the working directory, so it takes the
    // fallback too.
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) {
        return QDir::cleanPath(value);
    }
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + fallbackUnderHome);
}

} // namespace

QString XdgFolders::dataHome()
{
    return fromEnvironment("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QString XdgFolders::configHome()
{
    return fromEnvironment("XDG_CONFIG_HOME", QStringLiteral(".config"));
}
