#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Starts the install script (the resource install-update.sh) detached in a session of its own:
// it unpacks the zip, has the verifier check the bundle against the public key, waits for the
// process to end, swaps the bundle with a way back and opens the application again. Every path is
// an argument of the script, never part of its text.
namespace UpdateInstaller {

struct Request
{
    QString zipPath;
    qint64 processId = 0;
    QString bundlePath;
    // Run as `verifier --verify-update <public key> <bundle>`; the running application itself.
    QString verifierPath;
    QString publicKey; // base64

    friend bool operator==(const Request&, const Request&) = default;
};

QString script();
// The arguments of /bin/bash: "-c", the script, "update", then the request's values.
QStringList bashArguments(const Request& request);
// Nothing when the script started; else why not.
std::optional<QString> start(const Request& request);

} // namespace UpdateInstaller
