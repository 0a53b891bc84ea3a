#include "link/update/UpdateInstaller.h"

#include <QFile>
#include <QProcess>

// At global scope: the macro declares the resource's initialiser in the enclosing namespace.
static void loadResources()
{
    Q_INIT_RESOURCE(update); // the resource lives in a static library
}

namespace UpdateInstaller {

QString script()
{
    loadResources();
    QFile file(QStringLiteral(":/link/install-update.sh"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList bashArguments(const Request& request)
{
    return {QStringLiteral("-c"), script(), QStringLiteral("update"), request.newBundlePath,
        QString::number(request.processId), request.bundlePath, request.verifierPath, request.publicKey};
}

std::optional<QString> start(const Request& request)
{
    QProcess process;
    process.setProgram(QStringLiteral("/usr/bin/setsid"));
    process.setArguments(QStringList {QStringLiteral("/bin/bash")} + bashArguments(request));
    if (!process.startDetached()) {
        return process.errorString();
    }
    return std::nullopt;
}

} // namespace UpdateInstaller
