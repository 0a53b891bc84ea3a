/*
 * Turns environment variables into absolute, cleaned folder paths. The data, config and cache
 * lookups go through one helper that falls back to a folder under home, so a missing home throws
 * from them as well. The runtime folder is checked on disk instead and has no fallback.
 */
#include "platform/files/XdgFolders.h"

#include "platform/files/FolderError.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::optional<QString> absoluteFromEnvironment(const char* name)
{
    const QString value = qEnvironmentVariable(name);
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) {
        return QDir::cleanPath(value);
    }
    return std::nullopt;
}

QString fromEnvironment(const char* name, const QString& fallbackUnderHome)
{
    // Home is looked up only after this fails, so a usable XDG_CONFIG_HOME works even without
    // HOME. With HOME=/home/u/ the fallback ".config" gives /home/u/.config.
    if (const auto value = absoluteFromEnvironment(name)) {
        return *value;
    }
    return QDir::cleanPath(XdgFolders::home() + QLatin1Char('/') + fallbackUnderHome);
}

} // namespace

QString XdgFolders::home()
{
    // Qt's home path falls back to "/" without HOME; nothing of ours may land there.
    const auto value = absoluteFromEnvironment("HOME");
    if (!value) {
        throw FolderException(FolderError::noHome);
    }
    return *value;
}

QString XdgFolders::dataHome()
{
    return fromEnvironment("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QString XdgFolders::configHome()
{
    return fromEnvironment("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString XdgFolders::cacheHome()
{
    return fromEnvironment("XDG_CACHE_HOME", QStringLiteral(".cache"));
}

std::optional<QString> XdgFolders::runtimeDir()
{
    auto value = absoluteFromEnvironment("XDG_RUNTIME_DIR");
    if (!value) {
        return std::nullopt;
    }
    struct stat info
    {
    };
    // lstat does not follow links, so a symbolic link fails S_ISDIR. The mask covers the group and
    // other bits: 0700 passes, 0750 does not.
    if (::lstat(QFile::encodeName(*value).constData(), &info) != 0 || !S_ISDIR(info.st_mode)
        || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        return std::nullopt;
    }
    return value;
}
