#pragma once

#include "shared/JsonCoding.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <optional>

// The real WebAuthn relying-party verifiers of tests/shared/peers: @simplewebauthn/server (node) and
// python3-fido2. Each reads one case (a registration and an assertion, byte strings in base64url)
// and prints "ok", or "refused: ..." and exits 1. User verification is required in both.
// Header-only: the paths come from the test program's QLT_SOURCE_DIR and QLT_BINARY_DIR.
namespace WebAuthnPeers {

inline QString base64url(const QByteArray& data)
{
    return QString::fromLatin1(data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The client data a browser builds; the authenticator sees only its SHA-256.
inline QByteArray clientData(const char* type, const QByteArray& challenge, const QString& origin)
{
    return QStringLiteral(R"({"type":"%1","challenge":"%2","origin":"%3","crossOrigin":false})")
        .arg(QLatin1String(type), base64url(challenge), origin)
        .toUtf8();
}

// One registration followed by one assertion of the same credential, as a relying party receives them.
struct Case
{
    QString rpId;
    QString origin;
    QByteArray userHandle;
    QByteArray credentialId;
    QByteArray createChallenge;
    QByteArray createClientData;
    QByteArray attestationObject;
    QByteArray getChallenge;
    QByteArray getClientData;
    QByteArray authenticatorData;
    QByteArray signature;

    QByteArray json() const
    {
        const Json::Value value = {
            {"rpId", Json::str(rpId)},
            {"origin", Json::str(origin)},
            {"userHandle", Json::str(base64url(userHandle))},
            {"credentialId", Json::str(base64url(credentialId))},
            {"createChallenge", Json::str(base64url(createChallenge))},
            {"createClientData", Json::str(base64url(createClientData))},
            {"attestationObject", Json::str(base64url(attestationObject))},
            {"getChallenge", Json::str(base64url(getChallenge))},
            {"getClientData", Json::str(base64url(getClientData))},
            {"authenticatorData", Json::str(base64url(authenticatorData))},
            {"signature", Json::str(base64url(signature))},
        };
        return Json::dump(value);
    }
};

struct PeerResult
{
    bool ran = false;
    bool accepted = false;
    QString output;
};

inline PeerResult runPeer(const QString& program, const QStringList& arguments, const QString& workingDir)
{
    QProcess process;
    process.setWorkingDirectory(workingDir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        return {};
    }
    const QString output = QString::fromUtf8(process.readAll()).trimmed();
    return {true, process.exitCode() == 0 && output.endsWith(QLatin1String("ok")), output};
}

inline const QString kPython = QStringLiteral("/usr/bin/python3");

// Whether Debian's python3 has python3-fido2.
inline bool hasFido2()
{
    return QFileInfo::exists(kPython) && QProcess::execute(kPython, {"-c", "import fido2.server"}) == 0;
}

inline QString fido2Script(const QString& sourceDir)
{
    return sourceDir + QStringLiteral("/tests/shared/peers/webauthn_fido2.py");
}

// Installs the verifier from npm into the build tree once, exactly as package-lock.json pins it and
// its dependencies; later runs reuse it, and a changed lockfile installs it again.
inline std::optional<QString> simpleWebAuthnFolder(const QString& sourceDir, const QString& binaryDir, QString* reason)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    const QString npm = QStandardPaths::findExecutable(QStringLiteral("npm"));
    if (node.isEmpty() || npm.isEmpty()) {
        *reason = QStringLiteral("node and npm are not installed");
        return std::nullopt;
    }
    QString folder = binaryDir + QStringLiteral("/test-peers/simplewebauthn");
    const QString source = sourceDir + QStringLiteral("/tests/shared/peers/");
    QDir().mkpath(folder);
    // Test programs run side by side and share this folder: one of them installs while the others
    // wait, and a file another one may be running is never removed unless it changed.
    QLockFile lock(folder + QStringLiteral("/.install.lock"));
    lock.setStaleLockTime(0);
    if (!lock.lock()) {
        *reason = QStringLiteral("the verifier's folder could not be locked: ") + folder;
        return std::nullopt;
    }
    bool packagesChanged = false;
    for (const char* name : {"package.json", "package-lock.json", "webauthn_simple.mjs"}) {
        QFile wanted(source + name);
        QFile present(folder + "/" + name);
        if (wanted.open(QIODevice::ReadOnly) && present.open(QIODevice::ReadOnly)
            && wanted.readAll() == present.readAll()) {
            continue;
        }
        present.close();
        QFile::remove(folder + "/" + name);
        QFile::copy(source + name, folder + "/" + name);
        packagesChanged = packagesChanged || QByteArray(name).startsWith("package");
    }
    if (packagesChanged || !QFileInfo::exists(folder + "/node_modules/.package-lock.json")) {
        QProcess install;
        install.setWorkingDirectory(folder);
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(npm, {"ci", "--ignore-scripts", "--no-audit", "--no-fund", "--loglevel=error"});
        if (!install.waitForFinished(300000) || install.exitCode() != 0) {
            install.kill();
            *reason = QStringLiteral("npm could not install the verifier of package-lock.json (offline?): ")
                + QString::fromUtf8(install.readAll()).left(300);
            return std::nullopt;
        }
    }
    return folder;
}

} // namespace WebAuthnPeers
