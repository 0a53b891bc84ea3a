/*
 * Builds one JSON manifest naming the host executable and saves the same bytes under each browser
 * folder that exists. install() ties the steps together: browserFolders() extends the base chosen
 * by configHome(), and manifest() supplies the content. Nothing is cached, so each call looks at
 * the environment and the disk again.
 */
#include "hostlaunch/NativeHostManifests.h"

#include "platform/files/ProgramLayout.h"
#include "platform/files/XdgFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace NativeHostManifests {

namespace {
QString configHome()
{
    // An empty or relative value is passed over: CHROME_CONFIG_HOME=conf with XDG_CONFIG_HOME=/x
    // gives /x.
    for (const char* name : {"CHROME_CONFIG_HOME", "XDG_CONFIG_HOME"}) {
        QString value = qEnvironmentVariable(name);
        if (!value.isEmpty() && QDir::isAbsolutePath(value)) {
            return value;
        }
    }
    return XdgFolders::home() + QStringLiteral("/.config");
}
} // namespace

QStringList browserFolders()
{
    const QString base = configHome();
    QStringList folders;
    for (const char* name :
        {"google-chrome", "google-chrome-beta", "microsoft-edge", "BraveSoftware/Brave-Browser", "chromium"}) {
        folders << base + QLatin1Char('/') + QLatin1String(name);
    }
    return folders;
}

QString hostExecutablePath(const QString& mainExecutablePath)
{
    return ProgramLayout::of(mainExecutablePath).hostProgram();
}

Json::Value manifest(const QString& executablePath)
{
    return Json::Value {
        {"name", kHostName},
        {"description", "QLT Pass"},
        {"path", Json::str(executablePath)},
        {"type", "stdio"},
        {"allowed_origins", Json::Value::array({kExtensionOrigin})},
    };
}

QStringList install(const QString& executablePath)
{
    QStringList written;
    if (executablePath.isEmpty() || !QDir::isAbsolutePath(executablePath)) {
        return written;
    }
    // With the replace handler, invalid UTF-8 becomes U+FFFD; the default handler would make
    // dump() throw.
    const QByteArray text = QByteArray::fromStdString(
        manifest(executablePath).dump(2, ' ', false, nlohmann::detail::error_handler_t::replace) + "\n");
    for (const QString& folder : browserFolders()) {
        if (!QFileInfo::exists(folder)) {
            continue;
        }
        const QString hosts = folder + QStringLiteral("/NativeMessagingHosts");
        QDir().mkpath(hosts);
        QSaveFile file(hosts + QLatin1Char('/') + QLatin1String(kFileName));
        // QSaveFile writes to a temporary file that commit() renames into place, so a failed write
        // leaves the previous manifest whole. A failed mkpath() shows up here as open() failing.
        if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit()) {
            written << file.fileName();
        }
    }
    return written;
}

} // namespace NativeHostManifests
