/*
 * Redirects the process environment into a temporary folder: the constructor saves each listed
 * variable before changing it, and the destructor puts the saved values back. The environment is
 * shared by the whole process, so objects whose lives overlap must end in reverse order.
 */
#include "support/TempHome.h"

#include "platform/files/GroupFolder.h"

#include <QDir>

namespace {
const char* const kVariables[]
    = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR", "CHROME_CONFIG_HOME"};
}

TempHome::TempHome()
{
    for (const char* name : kVariables) {
        // An unset variable is kept as nullopt, apart from one set to an empty value, so that it
        // is unset again later.
        m_saved[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    }
    const QString root = m_dir.path();
    const auto set = [&](const char* name, const QString& sub) {
        QDir().mkpath(root + sub);
        qputenv(name, QFile::encodeName(root + sub));
    };
    set("HOME", "/home");
    set("XDG_DATA_HOME", "/home/.local/share");
    set("XDG_CONFIG_HOME", "/home/.config");
    set("XDG_CACHE_HOME", "/home/.cache");
    set("XDG_RUNTIME_DIR", "/run");
    // The XDG specification requires the runtime folder to be accessible to its owner alone.
    QFile::setPermissions(root + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    set("TMPDIR", "/tmp");
    qunsetenv("CHROME_CONFIG_HOME");
}

TempHome::~TempHome()
{
    for (const auto& [name, value] : m_saved) {
        if (value) {
            qputenv(name.constData(), *value);
        } else {
            qunsetenv(name.constData());
        }
    }
}

bool TempHome::blockGroupFolder() const
{
    // Must match the XDG_DATA_HOME set in the constructor.
    const QString data = path() + QStringLiteral("/home/.local/share/qltpass");
    QFile blocker(data + u'/' + QLatin1String(GroupFolder::kGroupName));
    return QDir().mkpath(data) && blocker.open(QIODevice::WriteOnly);
}
