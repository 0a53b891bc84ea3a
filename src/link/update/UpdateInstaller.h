#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Starts the install script (the resource install-update.sh) detached in a session of its own: it
// waits for the process to end, has the program check the new bundle against the public key once
// more, exchanges it with the installed one (`--swap-update`), removes the folder that held it and
// opens the application again. Every path is an argument of the script, never part of its text.
namespace UpdateInstaller {

struct Request
{
    // The new bundle, unpacked and checked in its folder beside the installed one (UpdateStaging).
    QString newBundlePath;
    qint64 processId = 0;
    QString bundlePath;
    // Run as `verifier --verify-update <public key> <bundle>` and `verifier --swap-update <new>
    // <bundle>`; the running application itself.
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
